// What the page keeps in the browser's storage when saving goes wrong: a
// replacement of orb.ini that the browser refuses to store, and a database
// that is closed under the page. The settings are saved by leaving the
// options screen, as a user does; the headless back-end runs the same keys
// and writes the orb.ini that the browser must then hold.
import assert from 'node:assert/strict';
import {readFileSync} from 'node:fs';
import path from 'node:path';
import {test} from 'node:test';

import {START, START_UTC, canvasIndices, difference, headless, openThroughChooser, pageServer, pngIndices,
        settingsFile, waitForScreen, started} from './harness.mjs';

const TOUR = ['Enter', 'Enter', 'x', 'y'];
// From the main screen: OPTIONS, the first toggle, and Esc, which saves.
const TOGGLE_AND_SAVE = ['ArrowDown', 'ArrowRight', 'Enter', 'Enter', 'Escape'];
// OPTIONS again, and Esc at once: the settings saved as they are.
const SAVE_AGAIN = ['Enter', 'Escape'];
const HEADLESS_KEYS = {ArrowDown: 'ext Down', ArrowRight: 'ext Right', Enter: 'key Enter', Escape: 'key Esc'};
const clockDigits = (x, y) => x >= 480 && x <= 630 && y >= 180 && y <= 200;
const ADA = settingsFile('Ada');

const shared = pageServer();

// The headless run of `rounds` of keys from the main screen, each followed
// by a shot ROUND.png; returns its folder, which holds the orb.ini written.
function headlessRun(...rounds) {
  const script = [`time ${START}`, ...TOUR.map((k) => `key ${k}`), 'wait 1500', 'shot main.png'];
  rounds.forEach((keys, i) => script.push(...keys.map((k) => HEADLESS_KEYS[k]), 'wait 300', `shot ${i}.png`));
  return headless(script, {files: {'orb.ini': ADA}});
}

// A page on the main screen with Ada's orb.ini stored.
async function mainScreen(folder) {
  const context = await shared.browser.newContext({timezoneId: 'UTC', viewport: {width: 1400, height: 1100}});
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (error) => problems.push(String(error)));
  await page.clock.setFixedTime(new Date(START_UTC));
  await page.goto(shared.server.url);
  assert.match(await openThroughChooser(page, '#open-settings', 'orb.ini', ADA), /replaced/);
  await page.reload();
  await started(page);
  await press(page, TOUR);
  await waitForScreen(page, pngIndices(path.join(folder, 'main.png')), 'main', {ignore: clockDigits});
  return {context, page, problems};
}

async function press(page, keys) {
  for (const key of keys) {
    await page.keyboard.press(key);
    await page.waitForTimeout(100);
  }
}

// The records of the page's database: name -> bytes (none while there is no
// database, which this leaves uncreated).
function storedFiles(page) {
  return page.evaluate(async () => {
    if (!(await indexedDB.databases()).some((db) => db.name === 'ORB')) return {};
    return new Promise((resolve, reject) => {
    const request = indexedDB.open('ORB');
    request.onerror = () => reject(request.error);
    request.onsuccess = () => {
      const db = request.result;
      const found = {};
      const t = db.transaction('files', 'readonly');
      t.objectStore('files').openCursor().onsuccess = (event) => {
        const cursor = event.target.result;
        if (!cursor) return;
        found[cursor.key] = Array.from(new Uint8Array(cursor.value));
        cursor.continue();
      };
      t.oncomplete = () => {
        db.close();
        resolve(found);
      };
      t.onerror = () => reject(t.error);
    };
    });
  });
}

test('a replacement the browser refuses to store is shown, and leaves the stored file and nothing else',
     async () => {
  const folder = headlessRun(TOGGLE_AND_SAVE, SAVE_AGAIN);
  const {context, page, problems} = await mainScreen(folder);
  // The browser refuses to store orb.ini, and only orb.ini.
  await page.evaluate(() => {
    const put = IDBObjectStore.prototype.put;
    IDBObjectStore.prototype.put = function(value, key) {
      if (window.refuse && key === 'orb.ini') throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
      return put.call(this, value, key);
    };
    window.refuse = true;
  });
  await press(page, TOGGLE_AND_SAVE);
  await page.locator('#message', {hasText: 'QuotaExceededError'}).waitFor();
  const shown = difference(await canvasIndices(page), pngIndices(path.join(folder, '0.png')), clockDigits);
  assert.ok(shown.count > 0, 'the failure window stands over the main screen');
  assert.deepEqual(await storedFiles(page), {'orb.ini': Array.from(ADA)}, 'the old file, alone');

  await page.evaluate(() => { window.refuse = false; });
  await press(page, ['Enter', ...SAVE_AGAIN]);  // the failure window goes with a key
  await waitForScreen(page, pngIndices(path.join(folder, '1.png')), 'saved again', {ignore: clockDigits});
  const saved = Array.from(readFileSync(path.join(folder, 'orb.ini')));
  assert.deepEqual(await storedFiles(page), {'orb.ini': saved});
  assert.deepEqual(problems, []);
  await context.close();
});

test('a database closed under the page is opened again by the next save, which stores every file',
     async () => {
  const folder = headlessRun(TOGGLE_AND_SAVE);
  const {context, page, problems} = await mainScreen(folder);
  // The site's data cleared while the page runs.
  const cdp = await context.newCDPSession(page);
  await cdp.send('Storage.clearDataForOrigin', {origin: new URL(shared.server.url).origin, storageTypes: 'indexeddb'});
  assert.deepEqual(await storedFiles(page), {});
  await press(page, TOGGLE_AND_SAVE);
  await waitForScreen(page, pngIndices(path.join(folder, '0.png')), 'saved', {ignore: clockDigits});
  const message = page.locator('#message');
  await message.filter({hasText: /persistent/}).waitFor();
  assert.doesNotMatch(await message.textContent(), /refused/);
  assert.deepEqual(await storedFiles(page), {'orb.ini': Array.from(readFileSync(path.join(folder, 'orb.ini')))});
  assert.deepEqual(problems, []);
  await context.close();
});

test('a refused save of the first run is shown, and closed before the start-up logo is painted', async () => {
  const folder = headless([`time ${START}`, ...TOUR.map((k) => `key ${k}`), 'key k', 'keys Ada', 'key Enter',
                           'wait 300', 'shot logo.png']);
  const context = await shared.browser.newContext({timezoneId: 'UTC', viewport: {width: 1400, height: 1100}});
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (error) => problems.push(String(error)));
  await page.addInitScript(() => {
    IDBObjectStore.prototype.put = function() {
      throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
    };
  });
  await page.clock.setFixedTime(new Date(START_UTC));
  await page.goto(shared.server.url);
  await started(page);
  await press(page, [...TOUR, 'k', 'A', 'd', 'a', 'Enter']);
  await page.locator('#message', {hasText: 'QuotaExceededError'}).waitFor();
  const logo = pngIndices(path.join(folder, 'logo.png'));
  assert.ok(difference(await canvasIndices(page), logo).count > 0, 'the failure is shown');
  await press(page, ['Enter']);
  await waitForScreen(page, logo, 'the logo, with no notice left in it');
  assert.deepEqual(await storedFiles(page), {});
  assert.deepEqual(problems, []);
  await context.close();
});
