// How fast the page answers on the main screen with its clock running, the
// screen where a waiting program is most often found: a key after a rest, a
// press and a quick click after a rest, three keys typed at once, and the
// clock's digits, with the Time window and then each second. Every figure
// is read from the page's own record of when input came and when rows
// reached the canvas (harness.mjs, recordFrames), so a slow answer fails
// however long the test waits to look.
import assert from 'node:assert/strict';
import path from 'node:path';
import {test} from 'node:test';

import {START, START_UTC, answerMs, canvasIndices, difference, headless, openThroughChooser, pageServer,
        pngIndices, recordFrames, settingsFile, waitForScreen, started} from './harness.mjs';

// Input is answered well within this, on a loaded test machine too.
const BOUND_MS = 250;
// Longer than the longest idle wait, so that ORB is waiting when input comes.
const REST_MS = 1300;
const TOUR = ['Enter', 'Enter', 'x', 'y'];
// The CLOCK button of the main screen, in ORB's pixels, and the rows of the
// buttons; a window drawn over the screen puts more rows than these at once.
const CLOCK_BUTTON = [478, 418];
const buttonRows = (first, count) => first < 460 && first + count > 400 && count < 100;
const newScreen = (first, count) => count > 200;
// The clock's digits on the main screen, and the Time window around them.
const digitRows = (first, count) => first <= 195 && first + count >= 185 && count <= 110;
const timeWindow = (first, count) => first <= 150 && first + count > 250 && count < 200;
const clockDigits = (x, y) => x >= 480 && x <= 630 && y >= 180 && y <= 200;

const shared = pageServer();

// A page on the main screen of a user who has been through the wizard, with
// the clock on; the browser's clock stands at START unless `realTime`.
async function mainScreen({realTime = false} = {}) {
  const context = await shared.browser.newContext({timezoneId: 'UTC', viewport: {width: 1400, height: 1100}});
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (error) => problems.push(String(error)));
  await page.addInitScript(recordFrames);
  if (!realTime) await page.clock.setFixedTime(new Date(START_UTC));
  await page.goto(shared.server.url);
  assert.match(await openThroughChooser(page, '#open-settings', 'orb.ini', settingsFile('Ada')), /replaced/);
  await page.reload();
  await started(page);
  for (const key of TOUR) {
    await page.keyboard.press(key);
    await page.waitForTimeout(100);
  }
  await page.waitForFunction(() => window.orbFrames.length > 0);
  return {context, page, problems};
}

// Where ORB's pixel (x, y) is on the page.
async function pageAt(page, [x, y]) {
  const box = await page.locator('#canvas').boundingBox();
  return [box.x + (x + 0.5) * (box.width / 640), box.y + (y + 0.5) * (box.height / 480)];
}

let shots = null;
function headlessShots() {
  if (!shots) {
    const script = [`time ${START}`, ...TOUR.map((k) => `key ${k}`), 'wait 1500', 'shot main.png',
                    'ext Right', 'wait 200', 'shot right.png'];
    shots = headless(script, {files: {'orb.ini': settingsFile('Ada')}});
  }
  return (name) => pngIndices(path.join(shots, `${name}.png`));
}

test('a key after a rest moves the highlight at once, and keys typed together all count', async () => {
  const shot = headlessShots();
  const {context, page, problems} = await mainScreen();
  await waitForScreen(page, shot('main'), 'main', {ignore: clockDigits});
  for (const [key, screen] of [['ArrowRight', 'right'], ['ArrowLeft', 'main']]) {
    await page.waitForTimeout(REST_MS);
    await page.keyboard.press(key);
    const ms = await answerMs(page, 'keydown', buttonRows);
    assert.ok(ms <= BOUND_MS, `${key}: the highlight moved ${ms} ms after the key`);
    assert.equal(difference(await canvasIndices(page), shot(screen), clockDigits).count, 0, key);
  }
  // Right, Right, Enter within a few milliseconds open the clock screen.
  await page.waitForTimeout(REST_MS);
  for (const key of ['ArrowRight', 'ArrowRight', 'Enter']) await page.keyboard.press(key);
  const ms = await answerMs(page, 'keydown', newScreen);
  assert.ok(ms <= BOUND_MS, `the clock screen came ${ms} ms after the last key`);
  assert.deepEqual(problems, []);
  await context.close();
});

test('a press after a rest shows the pressed look at once; the release opens the clock', async () => {
  const {context, page, problems} = await mainScreen();
  await page.mouse.move(...(await pageAt(page, CLOCK_BUTTON)));
  await page.waitForTimeout(REST_MS);
  await page.mouse.down();
  const pressed = await answerMs(page, 'mousedown', buttonRows);
  await page.waitForTimeout(600);
  await page.mouse.up();
  const opened = await answerMs(page, 'mouseup', newScreen);
  assert.ok(pressed <= BOUND_MS, `the button looked pressed ${pressed} ms after the press`);
  assert.ok(opened <= BOUND_MS, `the clock screen came ${opened} ms after the release`);
  assert.deepEqual(problems, []);
  await context.close();
});

test('quick clicks after a rest are never lost', async () => {
  const {context, page, problems} = await mainScreen();
  const at = await pageAt(page, CLOCK_BUTTON);
  const late = [];
  for (let round = 0; round < 10; ++round) {
    await page.mouse.move(...at);
    await page.waitForTimeout(REST_MS);
    await page.mouse.down();
    await page.waitForTimeout(80);
    await page.mouse.up();
    const ms = await answerMs(page, 'mouseup', newScreen);
    if (ms > BOUND_MS) late.push(`click ${round + 1}: ${ms} ms`);
    await page.keyboard.press('Escape');  // back to the main screen
    await answerMs(page, 'keydown', newScreen);
  }
  assert.deepEqual(late, [], 'clicks answered late or lost');
  assert.deepEqual(problems, []);
  await context.close();
});

test('the clock\'s digits come with the Time window and change each second', async () => {
  const {context, page, problems} = await mainScreen({realTime: true});
  await page.waitForTimeout(4500);
  const frames = await page.evaluate(() => window.orbFrames);
  const window = frames.find((f) => timeWindow(f.first, f.count));
  assert.ok(window, 'the Time window is drawn');
  const ticks = frames.filter((f) => f.at >= window.at && digitRows(f.first, f.count)).map((f) => f.at);
  assert.ok(ticks.length > 0 && ticks[0] - window.at <= BOUND_MS,
            `the digits came ${ticks[0] - window.at} ms after the window`);
  // Frames within the bound of each other are one change (the window, then
  // its digits a poll later); the first change shows the time mid-second,
  // each later one a second after the one before.
  const changes = [];
  for (const at of ticks) if (!changes.length || at - changes[changes.length - 1] > BOUND_MS) changes.push(at);
  assert.ok(changes.length >= 4, `${changes.length} changes of the digits in 4.5 s`);
  assert.ok(changes[1] - changes[0] <= 1000 + BOUND_MS, `the first tick ${changes[1] - changes[0]} ms after the digits came`);
  for (let i = 2; i < changes.length; ++i) {
    const gap = changes[i] - changes[i - 1];
    assert.ok(gap >= 1000 - BOUND_MS && gap <= 1000 + BOUND_MS, `a tick ${gap} ms after the one before`);
  }
  assert.deepEqual(problems, []);
  await context.close();
});
