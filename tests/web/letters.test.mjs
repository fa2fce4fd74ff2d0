// The user's own letters on the web page: a name typed with the browser's
// keys, or through the on-screen keyboard's text field, is stored in orb.ini
// as code page 437 bytes (é 0x82); a letter the page lacks (Ł) is left out.
import assert from 'node:assert/strict';
import {readFileSync} from 'node:fs';
import {test} from 'node:test';

import {START_UTC, pageServer, started} from './harness.mjs';

const shared = pageServer();
const TOUR = ['Enter', 'Enter', 'x', 'y'];
const NEXT = [190, 333];  // the first tour page's Next

// The stored orb.ini, as the page's "Save orb.ini" button gives it.
async function savedSettings(page) {
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#save-settings')]);
  return readFileSync(await download.path());
}

// A fresh page at the wizard's name dialog; `touch` works it by touch, so
// that the on-screen keyboard's field takes the focus there.
async function atTheNameDialog(touch) {
  const context = await shared.browser.newContext({timezoneId: 'UTC', hasTouch: touch, acceptDownloads: true});
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (error) => problems.push(String(error)));
  await page.clock.setFixedTime(new Date(START_UTC));
  await page.goto(shared.server.url);
  await started(page);
  const keys = [...TOUR, 'k'];  // the tour's pages, the wizard's first window
  if (touch) {  // the first page's Next tapped
    const box = await page.locator('#canvas').boundingBox();
    await page.touchscreen.tap(box.x + NEXT[0] * box.width / 640, box.y + NEXT[1] * box.height / 480);
    keys.shift();
  }
  for (const key of keys) {
    await page.keyboard.press(key);
    await page.waitForTimeout(100);
  }
  return {context, page, problems};
}

// Key events as a browser sends them for a letter of the user's layout
// (which Playwright's own keyboard, a US one, has no key for).
async function pressLetters(page, text) {
  const cdp = await page.context().newCDPSession(page);
  for (const letter of text) {
    await cdp.send('Input.dispatchKeyEvent', {type: 'keyDown', key: letter, text: letter});
    await cdp.send('Input.dispatchKeyEvent', {type: 'keyUp', key: letter});
  }
}

const cases = [
  {what: 'keys of one character each', touch: false,
   type: (page) => pressLetters(page, 'JoséŁ')},
  {what: 'the on-screen keyboard\'s text', touch: true,
   type: async (page) => {
     await page.waitForFunction(() => document.activeElement.id === 'typing');
     await page.keyboard.insertText('JoséŁ');
   }},
  {what: 'compositions in the on-screen keyboard\'s field (a dead key, an accent menu)', touch: true,
   type: async (page) => {
     await page.waitForFunction(() => document.activeElement.id === 'typing');
     const cdp = await page.context().newCDPSession(page);
     for (const letter of 'JoséŁ') {
       await cdp.send('Input.imeSetComposition', {text: letter, selectionStart: 1, selectionEnd: 1});
       await cdp.send('Input.insertText', {text: letter});
     }
   }},
];

for (const c of cases) {
  test(`'José' typed as ${c.what} is stored as code page 437`, async () => {
    const {context, page, problems} = await atTheNameDialog(c.touch);
    await c.type(page);
    await page.waitForTimeout(200);
    await page.keyboard.press('Enter');
    let stored = null;
    for (let tries = 0; tries < 50 && !(stored && stored[6] === 0x4A); ++tries) {
      await page.waitForTimeout(100);
      stored = await savedSettings(page);
    }
    assert.deepEqual([...stored.subarray(6, 11)], [0x4A, 0x6F, 0x73, 0x82, 0x00]);
    assert.deepEqual(problems, []);
    await context.close();
  });
}
