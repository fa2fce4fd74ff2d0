// The page on screens from a small window to a phone: the whole picture in
// the viewport, sharp at whole device-pixel factors where they fit, a tap
// that clicks, and names typed through the on-screen keyboard's text field.
import assert from 'node:assert/strict';
import path from 'node:path';
import {test} from 'node:test';

import {START, START_UTC, headless, pageServer, pngIndices, waitForScreen} from './harness.mjs';

// The "Next" button of the tour's first page, in ORB's pixels.
const NEXT = [170, 326];

const shared = pageServer();

let shots = null;
function headlessShots() {
  if (!shots) {
    shots = headless([`time ${START}`, 'wait 200', 'shot tour1.png', 'key Enter', 'wait 200', 'shot tour2.png',
                      'key Enter', 'key x', 'key y', 'key k', 'keys Adx', 'key Backspace', 'keys a', 'wait 200',
                      'shot typed.png', 'key Enter', 'key s', 'key a', 'wait 1500', 'shot main.png']);
  }
  return (name) => pngIndices(path.join(shots, `${name}.png`));
}

async function touchPage(viewport, deviceScaleFactor) {
  const context = await shared.browser.newContext({timezoneId: 'UTC', viewport, deviceScaleFactor, hasTouch: true,
                                            isMobile: viewport.width < viewport.height});
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (error) => problems.push(String(error)));
  await page.clock.setFixedTime(new Date(START_UTC));
  await page.goto(shared.server.url);
  return {context, page, problems};
}

// Where ORB's pixel (x, y) is on the page.
async function pageAt(page, [x, y]) {
  const box = await page.locator('#canvas').boundingBox();
  return [box.x + (x + 0.5) * (box.width / 640), box.y + (y + 0.5) * (box.height / 480)];
}

const SCREENS = [
  {viewport: {width: 320, height: 240}, scale: 1},
  {viewport: {width: 480, height: 320}, scale: 1},
  {viewport: {width: 390, height: 844}, scale: 3},
  {viewport: {width: 1280, height: 800}, scale: 2, devicePixels: 3},
  {viewport: {width: 1400, height: 1100}, scale: 1.5, devicePixels: 3},
];

test('the whole picture is in the viewport on every screen, and a tap on "Next" works', async () => {
  const shot = headlessShots();
  for (const {viewport, scale, devicePixels} of SCREENS) {
    const what = `${viewport.width}x${viewport.height} at ${scale}`;
    const {context, page, problems} = await touchPage(viewport, scale);
    await waitForScreen(page, shot('tour1'), `${what}: tour1`);
    const box = await page.locator('#canvas').boundingBox();
    assert.ok(box.x >= -0.5 && box.y >= -0.5 && box.x + box.width <= viewport.width + 0.5 &&
              box.y + box.height <= viewport.height + 0.5, `${what}: the picture at ${JSON.stringify(box)}`);
    assert.ok(Math.abs(box.width * 480 - box.height * 640) < 640, `${what}: the picture keeps its shape`);
    if (devicePixels) {
      assert.equal(Math.round((box.width * scale) / 640 * 100) / 100, devicePixels,
                   `${what}: device pixels for one of ORB's`);
      assert.equal(await page.evaluate(() => document.getElementById('canvas').className), 'sharp', what);
    }
    await page.touchscreen.tap(...(await pageAt(page, NEXT)));
    await waitForScreen(page, shot('tour2'), `${what}: tour2 after the tap`);
    assert.deepEqual(problems, [], what);
    await context.close();
  }
});

test('a long press holds the button down until the finger lifts', async () => {
  const shot = headlessShots();
  const folder = headless([`time ${START}`, 'wait 200', `press ${NEXT.join(' ')}`, 'wait 1000', 'shot held.png']);
  const {context, page, problems} = await touchPage({width: 390, height: 844}, 3);
  await waitForScreen(page, shot('tour1'), 'tour1');
  const [x, y] = await pageAt(page, NEXT);
  const cdp = await context.newCDPSession(page);
  await cdp.send('Input.dispatchTouchEvent', {type: 'touchStart', touchPoints: [{x, y}]});
  await page.waitForTimeout(1000);
  await waitForScreen(page, pngIndices(path.join(folder, 'held.png')), 'pressed while the finger stays');
  await cdp.send('Input.dispatchTouchEvent', {type: 'touchEnd', touchPoints: []});
  await waitForScreen(page, shot('tour2'), 'tour2 after the finger lifts');
  assert.deepEqual(problems, []);
  await context.close();
});

test('an input dialog on a touch screen takes typed text through the on-screen keyboard\'s field',
     async () => {
  const shot = headlessShots();
  const {context, page, problems} = await touchPage({width: 390, height: 844}, 3);
  await waitForScreen(page, shot('tour1'), 'tour1');
  await page.touchscreen.tap(...(await pageAt(page, NEXT)));
  await waitForScreen(page, shot('tour2'), 'tour2');
  for (const key of ['Enter', 'x', 'y', 'k']) {
    await page.keyboard.press(key);
    await page.waitForTimeout(100);
  }
  await page.waitForFunction(() => document.activeElement.id === 'typing');
  // As an on-screen keyboard types: text without key names, and its keys.
  await page.keyboard.insertText('Adx');
  await page.keyboard.press('Backspace');
  await page.keyboard.insertText('a');
  await waitForScreen(page, shot('typed'), 'typed');
  await page.keyboard.press('Enter');
  await page.waitForTimeout(300);
  await page.keyboard.insertText('s');  // the start-up logo waits for a key too
  await page.waitForTimeout(300);
  await page.keyboard.insertText('a');
  await waitForScreen(page, shot('main'), 'main', {ignore: (x, y) => x >= 480 && x <= 630 && y >= 180 && y <= 200});
  assert.equal(await page.evaluate(() => document.activeElement.id), 'canvas', 'the keys go to the canvas again');
  assert.deepEqual(problems, []);
  await context.close();
});
