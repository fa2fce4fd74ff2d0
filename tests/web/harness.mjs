// What the browser tests of the web build share: a local HTTP server for the
// build folder, the machine's Chromium driven by playwright-core, the screen
// read back from the canvas as colour indices, and the same screens drawn by
// the headless back-end (build/orb_screenshot) for comparison.
import {execFileSync} from 'node:child_process';
import {mkdtempSync, readFileSync, writeFileSync} from 'node:fs';
import http from 'node:http';
import {tmpdir} from 'node:os';
import path from 'node:path';
import {fileURLToPath} from 'node:url';
import zlib from 'node:zlib';
import {after, before} from 'node:test';

import {chromium} from 'playwright-core';

const top = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const webBuild = process.env.ORB_WEB_BUILD || path.join(top, 'build-web');
const screenshotTool = process.env.ORB_SCREENSHOT || path.join(top, 'build/orb_screenshot');

export const WIDTH = 640, HEIGHT = 480;
// Both clocks, the headless back-end's and the browser's, read this
// wall-clock time (the browser's stands still unless a test moves it).
export const START = '2026-12-24 08:00:00';
export const START_UTC = '2026-12-24T08:00:00Z';
// The standard 16-colour VGA palette, as the back-ends present it.
const PALETTE = [0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
                 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF];

const TYPES = {'.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm',
               '.TXT': 'text/plain; charset=utf-8', '.png': 'image/png',
               '.webmanifest': 'application/manifest+json'};

// Serves the build folder's page files on the loopback address.
export async function serve() {
  const server = http.createServer((request, response) => {
    const name = path.normalize(decodeURIComponent(new URL(request.url, 'http://127.0.0.1').pathname));
    const type = TYPES[path.extname(name)];
    let body = null;
    try {
      if (type && !name.split(path.sep).includes('..')) body = readFileSync(path.join(webBuild, name));
    } catch {}
    if (!body) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, {'Content-Type': type, 'Cache-Control': 'no-store'}).end(body);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const close = () => {
    server.close();
    server.closeAllConnections();
  };
  return {url: `http://127.0.0.1:${server.address().port}/orb.html`, close};
}

// For a test file: the build folder served and the browser started before
// its tests, both closed after them.
export function pageServer() {
  const shared = {server: null, browser: null};
  before(async () => {
    shared.server = await serve();
    shared.browser = await launch();
  });
  after(async () => {
    await shared.browser?.close();
    shared.server?.close();
  });
  return shared;
}

export function chromiumPath() {
  return process.env.CHROMIUM || execFileSync('sh', ['-c', 'command -v chromium'], {encoding: 'utf8'}).trim();
}

export function launch() {
  return chromium.launch({
    executablePath: chromiumPath(),
    args: ['--disable-gpu', '--disable-background-networking', '--disable-component-update',
           '--disable-sync', '--no-first-run', '--disable-quic'],
  });
}

// The program's frame (the page's #frame, which the canvas shows scaled) as
// 640x480 colour indices; a pixel of no palette colour reads 255.
export async function canvasIndices(page) {
  const rgb = await page.evaluate(() => {
    const data = document.getElementById('frame').getContext('2d').getImageData(0, 0, 640, 480).data;
    let text = '';
    for (let i = 0; i < data.length; i += 4)
      text += String.fromCharCode(data[i], data[i + 1], data[i + 2]);
    return btoa(text);
  });
  const bytes = Buffer.from(rgb, 'base64');
  const index = new Map(PALETTE.map((c, i) => [c, i]));
  const out = Buffer.alloc(WIDTH * HEIGHT);
  for (let p = 0; p < out.length; ++p) {
    const c = (bytes[p * 3] << 16) | (bytes[p * 3 + 1] << 8) | bytes[p * 3 + 2];
    out[p] = index.has(c) ? index.get(c) : 255;
  }
  return out;
}

// The pixels of a palette PNG as orb_screenshot writes it (8 bits a pixel,
// filter 0 on every row).
export function pngIndices(file) {
  const png = readFileSync(file);
  const data = [];
  let width = 0, height = 0;
  for (let at = 8; at < png.length;) {
    const length = png.readUInt32BE(at);
    const type = png.toString('latin1', at + 4, at + 8);
    const body = png.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') [width, height] = [body.readUInt32BE(0), body.readUInt32BE(4)];
    if (type === 'IDAT') data.push(body);
    at += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(data));
  const out = Buffer.alloc(width * height);
  for (let y = 0; y < height; ++y) {
    if (raw[y * (width + 1)] !== 0) throw new Error(`${file}: row ${y} is filtered`);
    raw.copy(out, y * width, y * (width + 1) + 1, (y + 1) * (width + 1));
  }
  return out;
}

// Runs orb_screenshot on `script` (lines as the tool reads them) in `folder`,
// a scratch folder by default, after writing `files` ({name: bytes}) there;
// `shot NAME` lines save NAME.png there. Returns the folder.
export function headless(script, {folder = mkdtempSync(path.join(tmpdir(), 'orb-web-')), files = {}} = {}) {
  for (const [name, bytes] of Object.entries(files)) writeFileSync(path.join(folder, name), bytes);
  const file = path.join(folder, 'script.txt');
  writeFileSync(file, script.join('\n') + '\n');
  execFileSync(screenshotTool, [file], {cwd: folder, stdio: ['ignore', 'ignore', 'inherit']});
  return folder;
}

// Where two screens differ, ignoring the pixels that `ignore(x, y)` names:
// the count and the first such pixel.
export function difference(a, b, ignore = () => false) {
  let count = 0, first = null;
  for (let p = 0; p < WIDTH * HEIGHT; ++p) {
    if (a[p] === b[p] || ignore(p % WIDTH, Math.floor(p / WIDTH))) continue;
    if (!first) first = {x: p % WIDTH, y: Math.floor(p / WIDTH), got: a[p], want: b[p]};
    ++count;
  }
  return {count, first};
}

// Waits until the program has drawn its first frame, and so listens for
// keys, then gives the canvas the focus. A key pressed while the page's
// program is still loading reaches nobody, as on any page; the tests type
// as a user does, once they see ORB.
export async function started(page) {
  // Polled: the page's animation frames may run on the test's clock.
  await page.waitForFunction(() => document.getElementById('frame').dataset.drawn === 'yes', null, {polling: 20});
  await page.locator('#canvas').focus();
}

// Waits until the canvas shows `expected` (within `ignore`), and fails
// with where it differs when it does not within `timeoutMs`.
export async function waitForScreen(page, expected, what, {ignore, timeoutMs = 10000} = {}) {
  const end = Date.now() + timeoutMs;
  let diff;
  for (;;) {
    diff = difference(await canvasIndices(page), expected, ignore);
    if (diff.count === 0) return;
    if (Date.now() > end) break;
    await page.waitForTimeout(100);
  }
  throw new Error(`${what}: the canvas differs from the headless screen in ${diff.count} pixels, ` +
                  `first at (${diff.first.x}, ${diff.first.y}): ${diff.first.got} instead of ${diff.first.want}`);
}

// orb.ini as the wizard would write it for `name`, without the start-up
// animation, with the desktop clock.
export function settingsFile(name) {
  const bytes = Buffer.alloc(25);
  bytes.writeInt16LE(0, 0);
  bytes.writeInt16LE(0, 2);
  bytes.writeInt16LE(1, 4);
  bytes.write(name, 6, 'latin1');
  let sum = 0;
  for (const c of Buffer.from(name, 'latin1')) sum += c < 128 ? c : c - 256;
  bytes.writeInt16LE(0, 21);
  bytes.writeUInt16LE((sum * 3) & 0xFFFF, 23);
  return bytes;
}

// Chooses `bytes` as `name` in the page's file chooser behind `button`,
// accepts the page's question if `asks`, and returns the page's message.
export async function openThroughChooser(page, button, name, bytes, asks = true) {
  if (asks) page.once('dialog', (dialog) => dialog.accept());
  await page.evaluate(() => { document.getElementById('message').textContent = ''; });
  const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click(button)]);
  await chooser.setFiles({name, mimeType: 'application/octet-stream', buffer: bytes});
  const message = page.locator('#message');
  await message.filter({hasText: /./}).waitFor();
  return message.textContent();
}

// Runs in the page before its own scripts: notes when each key and button
// event reached the page and when the program put rows into the canvas, on
// the page's own clock, so that a test reads how long an answer took from
// the page's record, however long the test takes to look.
export function recordFrames() {
  window.orbFrames = [];
  window.orbInputs = [];
  const put = CanvasRenderingContext2D.prototype.putImageData;
  CanvasRenderingContext2D.prototype.putImageData = function(image, x, y) {
    if (this.canvas.id === 'frame') window.orbFrames.push({at: performance.now(), first: y, count: image.height});
    return put.apply(this, arguments);
  };
  for (const type of ['keydown', 'mousedown', 'mouseup'])
    window.addEventListener(type, (event) => window.orbInputs.push({type, at: event.timeStamp}), true);
}

// How long after the last `type` input event the program first put rows
// that meet `touches(first, count)` into the canvas; Infinity when it has
// not within `withinMs` (the page's record is read when it has, or then).
export async function answerMs(page, type, touches, withinMs = 2000) {
  const find = ([type, touches]) => {
    const input = window.orbInputs.filter((i) => i.type === type).pop();
    const test = new Function('first', 'count', `return (${touches})(first, count);`);
    const frame = input && window.orbFrames.find((f) => f.at >= input.at && test(f.first, f.count));
    // An object, so that an answer in the same millisecond (0) counts as found.
    return frame ? {ms: frame.at - input.at} : null;
  };
  const args = [type, touches.toString()];
  try {
    await page.waitForFunction(find, args, {timeout: withinMs});
  } catch {
    return Infinity;
  }
  return (await page.evaluate(find, args)).ms;
}
