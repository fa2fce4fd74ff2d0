// The page's service worker: keeps the files of one build in a cache of
// their own, named after their contents, so that the page starts offline and
// a new build, whose worker differs in that name, replaces the old one's
// files whole when it takes over.
'use strict';
const CACHE = 'orb-@ORB_WEB_VERSION@';
const FILES = ['orb.html', 'orb.js', 'orb.wasm', 'manifest.webmanifest', 'README.TXT',
               'icons/192x192/orb.png', 'icons/512x512/orb.png'];

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(CACHE).then((cache) => cache.addAll(FILES)).then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys()
                      .then((names) => Promise.all(names.filter((name) => name.startsWith('orb-') && name !== CACHE)
                                                       .map((name) => caches.delete(name))))
                      .then(() => self.clients.claim()));
});

// This build's files from its cache; anything else from the network.
self.addEventListener('fetch', (event) => {
  if (event.request.method !== 'GET') return;
  event.respondWith(caches.open(CACHE)
                        .then((cache) => cache.match(event.request, {ignoreSearch: true}))
                        .then((cached) => cached || fetch(event.request)));
});
