// The page as a web page should behave around ORB: the browser's own keys,
// the focus after a file chooser, a focus ring, a message line that moves
// nothing, the README the About window names, and a second tab that starts
// ORB by itself once the first one's ORB has ended.
import assert from 'node:assert/strict';
import path from 'node:path';
import {after, test} from 'node:test';

import {START, START_UTC, headless, openThroughChooser, pageServer, pngIndices, serve, settingsFile,
        waitForScreen, started} from './harness.mjs';


const shared = pageServer();

async function openPage(context) {
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (error) => problems.push(String(error)));
  await page.clock.setFixedTime(new Date(START_UTC));
  await page.goto(shared.server.url);
  return {page, problems};
}

function newContext() {
  return shared.browser.newContext({timezoneId: 'UTC', viewport: {width: 1400, height: 1100}});
}

let shots = null;
function headlessShots() {
  if (!shots) shots = headless([`time ${START}`, 'wait 200', 'shot tour1.png', 'key Enter', 'wait 200', 'shot tour2.png']);
  return (name) => pngIndices(path.join(shots, `${name}.png`));
}

test('the browser keeps its own keys; ORB takes the keys it reads', async () => {
  const shot = headlessShots();
  const context = await newContext();
  const {page, problems} = await openPage(context);
  await waitForScreen(page, shot('tour1'), 'tour1');
  // Whether the page cancels each key's own action in the browser.
  const cancelled = await page.evaluate((keys) => {
    const canvas = document.getElementById('canvas');
    return keys.map(([key, mods]) => {
      const event = new KeyboardEvent('keydown', {key, bubbles: true, cancelable: true, ...mods});
      canvas.dispatchEvent(event);
      return [key + (Object.keys(mods).join('+') ? '+' + Object.keys(mods).join('+') : ''), event.defaultPrevented];
    });
  }, [['F5', {}], ['F12', {}], ['r', {ctrlKey: true}], ['ArrowLeft', {altKey: true}],
      ['ArrowRight', {altKey: true}], ['Tab', {ctrlKey: true}], ['ArrowLeft', {}], ['Tab', {}], ['x', {}]]);
  assert.deepEqual(Object.fromEntries(cancelled), {
    F5: false, F12: false, 'r+ctrlKey': false, 'ArrowLeft+altKey': false, 'ArrowRight+altKey': false,
    'Tab+ctrlKey': false, ArrowLeft: true, Tab: true, x: true,
  });
  assert.deepEqual(problems, []);
  await context.close();
});

test('after a file chooser the keys go to ORB again; the canvas shows its focus and the message line moves nothing',
     async () => {
  const shot = headlessShots();
  const context = await newContext();
  const {page, problems} = await openPage(context);
  await waitForScreen(page, shot('tour1'), 'tour1');
  const box = await page.locator('#canvas').boundingBox();
  // The chooser opens and is left without a file.
  await Promise.all([page.waitForEvent('filechooser'), page.click('#open-diary')]);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'canvas');
  assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('screen')).outlineStyle), 'solid');
  await page.keyboard.press('Enter');
  await waitForScreen(page, shot('tour2'), 'tour2 after Enter');
  await page.click('#save-diary');  // nothing to save yet: the message line says so
  await page.locator('#message', {hasText: 'no ORB.DAT'}).waitFor();
  assert.deepEqual(await page.locator('#canvas').boundingBox(), box, 'the canvas stays where it was');
  // The README that the About window asks the user to read is beside the page.
  const readme = await page.request.get(new URL(await page.locator('#readme').getAttribute('href'), page.url()).href);
  assert.equal(readme.status(), 200);
  assert.match(await readme.text(), /ORB/);
  assert.deepEqual(problems, []);
  await context.close();
});

test('a second tab starts ORB by itself when ORB ends in the first one', async () => {
  const shot = headlessShots();
  const context = await newContext();
  const first = await openPage(context);
  assert.match(await openThroughChooser(first.page, '#open-settings', 'orb.ini', settingsFile('Ada')), /replaced/);
  await first.page.reload();
  await started(first.page);
  const second = await openPage(context);
  await second.page.locator('#message', {hasText: 'already open in another tab'}).waitFor();
  // The tour, then EXIT on the main screen, and YES.
  for (const key of ['Enter', 'Enter', 'x', 'y', 'ArrowDown', 'ArrowRight', 'ArrowRight', 'Enter', 'Enter']) {
    await first.page.keyboard.press(key);
    await first.page.waitForTimeout(150);
  }
  await first.page.locator('#message', {hasText: 'ORB has ended'}).waitFor();
  await waitForScreen(second.page, shot('tour1'), 'the second tab');
  assert.equal(await second.page.locator('#message').textContent(), '');
  assert.deepEqual([...first.problems, ...second.problems], []);
  await context.close();
});

test('the page installs as an app, and once its service worker is in place it starts offline', async () => {
  const shot = headlessShots();
  const own = await serve();  // stopped below, as a network that is gone
  after(() => own.close());
  const context = await newContext();
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (error) => problems.push(String(error)));
  await page.goto(own.url);
  await waitForScreen(page, shot('tour1'), 'online');
  // The only reason left not to install it: the test's browser profile is a
  // private one.
  const cdp = await context.newCDPSession(page);
  const errors = (await cdp.send('Page.getInstallabilityErrors')).installabilityErrors.map((e) => e.errorId);
  await page.evaluate(() => navigator.serviceWorker.ready);
  own.close();
  assert.deepEqual(errors.filter((id) => id !== 'in-incognito'), []);
  await page.reload();
  await waitForScreen(page, shot('tour1'), 'offline');
  // The manifest's icons, as the app is installed with them.
  const icons = await page.evaluate(async () => {
    const manifest = await (await fetch('manifest.webmanifest')).json();
    return Promise.all(manifest.icons.map(async (icon) => {
      const image = new Image();
      image.src = icon.src;
      await image.decode();
      return [icon.sizes, `${image.naturalWidth}x${image.naturalHeight}`];
    }));
  });
  assert.deepEqual(icons, [['192x192', '192x192'], ['512x512', '512x512']]);
  assert.deepEqual(problems, []);
  await context.close();
});
