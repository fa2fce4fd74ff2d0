// The web build's figures: page load to the first frame ORB shows, the size
// of orb.wasm and orb.js as served gzipped, the tab's CPU time while ORB
// waits (a window of the tour, and the main screen with its clock) over
// 30 s each, from Chrome's own performance metrics, and how long the main
// screen with its clock takes, after a rest, to show a key's moved highlight
// (from the page's own record of input and frames). Builds nothing: run
// `make web` first.
//
//   node bench/web_figures.mjs [SECONDS]
import {readFileSync} from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';

import {answerMs, launch, recordFrames, serve, webBuild} from '../tests/web/harness.mjs';

const idleSeconds = Number(process.argv[2] || 30);
const loads = 5;
const keyRounds = 10;

function gzipped(name) {
  return zlib.gzipSync(readFileSync(path.join(webBuild, name)), {level: 9}).length;
}

async function firstFrameMs(browser, url) {
  const context = await browser.newContext();
  const page = await context.newPage();
  await page.goto(url);
  await page.waitForFunction(() => performance.getEntriesByName('orb-first-frame').length > 0);
  const ms = await page.evaluate(() => performance.getEntriesByName('orb-first-frame')[0].startTime);
  await context.close();
  return ms;
}

// The share of one core that the tab's main thread spent on tasks.
async function idleCpu(page, seconds) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Performance.enable');
  const taskSeconds = async () =>
    (await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === 'TaskDuration').value;
  const before = await taskSeconds();
  await page.waitForTimeout(seconds * 1000);
  return (100 * (await taskSeconds() - before)) / seconds;
}

const server = await serve();
const browser = await launch();
try {
  const times = [];
  for (let i = 0; i < loads; ++i) times.push(await firstFrameMs(browser, server.url));
  const mean = times.reduce((a, b) => a + b, 0) / times.length;
  console.log(`load to first frame: mean ${mean.toFixed(0)} ms, max ${Math.max(...times).toFixed(0)} ms (${loads} loads)`);
  console.log(`orb.wasm ${gzipped('orb.wasm')} bytes gzipped, orb.js ${gzipped('orb.js')} bytes gzipped`);

  const context = await browser.newContext();
  const page = await context.newPage();
  await page.addInitScript(recordFrames);
  await page.goto(server.url);
  await page.waitForFunction(() => performance.getEntriesByName('orb-first-frame').length > 0);
  await page.locator('#canvas').focus();
  console.log(`idle CPU, a tour window: ${(await idleCpu(page, idleSeconds)).toFixed(2)}% of one core`);
  for (const key of ['Enter', 'Enter', 'x', 'y', 'k', 'A', 'd', 'a', 'Enter']) {
    await page.keyboard.press(key);
    await page.waitForTimeout(100);
  }
  // The start-up logo, its animation, and the acknowledgement after it.
  await page.waitForTimeout(500);
  await page.keyboard.press('s');
  await page.waitForTimeout(5000);
  await page.keyboard.press('a');
  await page.waitForTimeout(1000);
  console.log(`idle CPU, the main screen with its clock: ${(await idleCpu(page, idleSeconds)).toFixed(2)}% of one core`);
  const answers = [];
  for (let i = 0; i < keyRounds; ++i) {
    await page.waitForTimeout(1300);  // longer than the longest idle wait
    await page.keyboard.press(i % 2 ? 'ArrowLeft' : 'ArrowRight');
    answers.push(await answerMs(page, 'keydown', (first, count) => first < 460 && first + count > 400 && count < 100));
  }
  const worst = Math.max(...answers);
  const middle = [...answers].sort((a, b) => a - b)[Math.floor(answers.length / 2)];
  console.log(`key to moved highlight on the main screen after a rest: median ${middle.toFixed(0)} ms, ` +
              `max ${worst.toFixed(0)} ms (${keyRounds} keys)`);
  await context.close();
} finally {
  await browser.close();
  server.close();
}
