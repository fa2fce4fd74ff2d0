// ORB's web build in a real browser: the machine's Chromium, headless, on the
// page served from the build folder. Screens are compared with the same
// screens drawn by the headless back-end, colour index for colour index.
import assert from 'node:assert/strict';
import {readFileSync} from 'node:fs';
import path from 'node:path';
import {test} from 'node:test';

import {START, START_UTC, canvasIndices, difference, headless, openThroughChooser, pageServer, pngIndices,
        settingsFile, waitForScreen, started} from './harness.mjs';


// The desktop clock's digits on the main screen: they tick in the headless
// run while the browser's clock stands still.
const clockDigits = (x, y) => x >= 480 && x <= 630 && y >= 180 && y <= 200;

const shared = pageServer();

// A fresh page of ORB; `init` runs in it before the page's own scripts, and
// the page has `permissions`.
async function openPage({init, permissions} = {}) {
  const context = await shared.browser.newContext({timezoneId: 'UTC', viewport: {width: 1400, height: 1100}, permissions});
  const page = await context.newPage();
  if (init) await page.addInitScript(init);
  const problems = [];
  page.on('pageerror', (error) => problems.push(String(error)));
  await page.clock.setFixedTime(new Date(START_UTC));
  await page.goto(shared.server.url);
  await started(page);
  return {context, page, problems};
}

// Browser key names for the headless script's words.
const BROWSER_KEYS = {Enter: 'Enter', Esc: 'Escape', Up: 'ArrowUp', Down: 'ArrowDown',
                      Left: 'ArrowLeft', Right: 'ArrowRight'};

// Plays one list of steps on both sides: `key K`, `ext K`, `keys TEXT`, and
// `check NAME` (the headless run saves NAME.png; the browser must show it).
// Returns the browser's side, to be run after the headless one.
function plan(steps) {
  const script = [`time ${START}`];
  for (const step of steps) {
    const [word, ...rest] = step.split(' ');
    if (word === 'check') script.push('wait 200', `shot ${rest[0]}.png`);
    else script.push(step);
  }
  return {
    script,
    async play(page, folder, options = {}) {
      for (const step of steps) {
        const [word, ...rest] = step.split(' ');
        const arg = rest.join(' ');
        if (word === 'check')
          await waitForScreen(page, pngIndices(path.join(folder, `${arg}.png`)), arg, options[arg]);
        else if (word === 'keys') await page.keyboard.type(arg, {delay: 20});
        else await page.keyboard.press(BROWSER_KEYS[arg] || arg);
        await page.waitForTimeout(30);
      }
    },
  };
}

const TOUR = ['key Enter', 'key Enter', 'key x', 'key y'];

// Backspace, which a browser might take for itself, reaches the name input.
const FIRST_RUN = [...TOUR, 'check wizard', 'key k', 'keys Adx', 'key Backspace', 'keys a', 'key Enter', 'check logo', 'key s',
                   'key a', 'check main', 'key Enter', 'check menu'];
const ADD = ['keys Dentist', 'key Enter', 'key Enter', 'keys 9-30', 'key Enter', 'key Enter'];
const first = plan([...FIRST_RUN, 'ext Down', 'key Enter', ...ADD, 'check added']);
const second = plan([...TOUR, 'key s', 'key a', 'check alert', 'key Enter', 'check greeting',
                     'key Enter', 'ext Up', 'ext Right', 'key Enter', 'check listed']);
const masked = {main: {ignore: clockDigits}, greeting: {ignore: clockDigits}};
let appointmentRuns = null;  // the headless runs of `first` and `second`, in one folder

function headlessAppointmentRuns() {
  if (!appointmentRuns) {
    appointmentRuns = headless(first.script);
    headless(second.script, {folder: appointmentRuns});
  }
  return appointmentRuns;
}

test('tour, wizard and a new appointment; after a reload it is listed and the name greets',
     async () => {
  const folder = headlessAppointmentRuns();
  const {context, page, problems} = await openPage();
  await first.play(page, folder, masked);
  await page.reload();
  await started(page);
  await second.play(page, folder, masked);
  assert.deepEqual(problems, []);
  await context.close();
});

test('a write the browser refuses is reported, and the next one is stored', async () => {
  const folder = headlessAppointmentRuns();
  const {context, page, problems} = await openPage();
  // From now on, until told otherwise, the browser's storage is full.
  await page.evaluate(() => {
    const put = IDBObjectStore.prototype.put;
    IDBObjectStore.prototype.put = function(...args) {
      if (window.storageFull) throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
      return put.apply(this, args);
    };
  });
  await plan(FIRST_RUN).play(page, folder, masked);
  await page.evaluate(() => { window.storageFull = true; });
  await plan(['ext Down', 'key Enter', ...ADD]).play(page, folder);
  await page.locator('#message', {hasText: 'QuotaExceededError'}).waitFor();
  // The program's "NOT SAVED" window stands over the menu until a key.
  const diff = difference(await canvasIndices(page), pngIndices(path.join(folder, 'added.png')));
  assert.ok(diff.count > 0, 'the failure is shown');
  await page.evaluate(() => { window.storageFull = false; });
  await plan(['key Enter', 'check added', 'key Enter', ...ADD, 'check added']).play(page, folder);
  await page.reload();
  await started(page);
  await second.play(page, folder, masked);  // one appointment, the second one
  assert.deepEqual(problems, []);
  await context.close();
});

test('the main screen in the canvas equals the headless one byte for byte', async () => {
  const steps = plan([...TOUR, 'check main']);
  const ini = settingsFile('Ada');
  const folder = headless(steps.script, {files: {'orb.ini': ini}});

  const {context, page, problems} = await openPage();
  assert.match(await openThroughChooser(page, '#open-settings', 'orb.ini', ini), /replaced/);
  await page.reload();
  await started(page);
  await steps.play(page, folder);
  const expected = pngIndices(path.join(folder, 'main.png'));
  assert.equal(difference(await canvasIndices(page), expected).count, 0);
  assert.deepEqual(problems, []);
  await context.close();
});

// Appointments [name, day, month, year, hour, minute] as ORB stores them; by
// default two, of which the hour 10 is the byte 0x0A that the file holds as
// 0x0D 0x0A.
function diaryFile(appointments = [['Dentist', 24, 12, 2026, 10, 30], ['Tea', 25, 12, 2026, 16, 0]]) {
  const record = (name, dd, mm, yy, h, m) => {
    const bytes = Buffer.alloc(50);
    bytes.write(name, 0, 'latin1');
    [dd, mm, yy, h, m].forEach((v, i) => bytes.writeInt16LE(v, 40 + 2 * i));
    return bytes;
  };
  const decoded = Buffer.concat(appointments.map((a) => record(...a)));
  const stored = [];
  for (const b of decoded) {
    if (b === 0x0A) stored.push(0x0D);
    stored.push(b);
  }
  return Buffer.from(stored);
}

test('a diary file opened through the chooser is saved back with the same bytes', async () => {
  const {context, page, problems} = await openPage();
  const diary = diaryFile();
  assert.match(await openThroughChooser(page, '#open-diary', 'ORB.DAT', Buffer.from('not a diary'), false),
               /not an ORB diary file/);
  assert.match(await openThroughChooser(page, '#open-diary', 'ORB.DAT', diary), /replaced/);
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#save-diary')]);
  const saved = readFileSync(await download.path());
  assert.deepEqual(saved, diary);
  assert.deepEqual(problems, []);
  await context.close();
});

test('a press and its release within one frame are both seen: the click works', async () => {
  const folder = headless([`time ${START}`, 'wait 200', 'shot tour1.png', 'key Enter', 'wait 200',
                           'shot tour2.png']);
  const {context, page, problems} = await openPage();
  await waitForScreen(page, pngIndices(path.join(folder, 'tour1.png')), 'tour1');
  // The "Next" button of the first page, pressed and released in one task.
  await page.evaluate(([x, y]) => {
    const canvas = document.getElementById('canvas');
    const box = canvas.getBoundingClientRect();
    const scale = box.width / 640;
    const at = {clientX: box.left + x * scale, clientY: box.top + y * scale, bubbles: true, button: 0};
    canvas.dispatchEvent(new MouseEvent('mousedown', {...at, buttons: 1}));
    canvas.dispatchEvent(new MouseEvent('mouseup', {...at, buttons: 0}));
  }, [170, 326]);
  await waitForScreen(page, pngIndices(path.join(folder, 'tour2.png')), 'tour2');
  assert.deepEqual(problems, []);
  await context.close();
});

test('a second tab does not run ORB on the same files until the first is closed', async () => {
  const folder = headless([`time ${START}`, 'wait 200', 'shot tour1.png']);
  const tour1 = pngIndices(path.join(folder, 'tour1.png'));
  const {context, page, problems} = await openPage();
  await waitForScreen(page, tour1, 'first tab');
  const second = await context.newPage();
  await second.goto(shared.server.url);
  await second.locator('#message', {hasText: 'already open in another tab'}).waitFor();
  await page.close();
  await second.reload();
  await waitForScreen(second, tour1, 'second tab');
  assert.deepEqual(problems, []);
  await context.close();
});

test('a move between buttons clicks through the page\'s AudioWorklet, then the speaker falls silent', async () => {
  const folder = headless([`time ${START}`, 'wait 200', 'shot tour1.png']);
  const {context, page, problems} = await openPage({
    // The loudest sample of every block the page hands to the audio thread.
    init: () => {
      window.blockPeaks = [];
      const post = MessagePort.prototype.postMessage;
      MessagePort.prototype.postMessage = function(data, ...rest) {
        if (data instanceof Float32Array) window.blockPeaks.push(data.reduce((peak, v) => Math.max(peak, Math.abs(v)), 0));
        return post.call(this, data, ...rest);
      };
    },
  });
  const warnings = [];
  page.on('console', (message) => { if (/deprecated/i.test(message.text())) warnings.push(message.text()); });
  await waitForScreen(page, pngIndices(path.join(folder, 'tour1.png')), 'tour1');
  await page.keyboard.press('ArrowRight');
  await page.waitForFunction(() => window.blockPeaks.some((peak) => peak > 0.1));
  await page.waitForTimeout(500);
  const peaks = await page.evaluate(() => window.blockPeaks);
  assert.ok(peaks.slice(-5).every((peak) => peak === 0), `the speaker still sounds: ${peaks.slice(-5)}`);
  assert.deepEqual(warnings, []);
  assert.deepEqual(problems, []);
  await context.close();
});

// Notifications: the page asks for them only from its button, and shows
// one for an alarm once allowed; the title flashes either way.
for (const allowed of [false, true]) {
  test(`an alarm that rings while the page is in the background flashes its title until it has the focus${
           allowed ? ', with a notification that names the appointment' : ''}`, async () => {
    const {context, page, problems} = await openPage({
      permissions: allowed ? ['notifications'] : undefined,
      init: () => {
        window.focused = false;
        document.hasFocus = () => window.focused;
        window.notifications = [];
        window.asked = 0;
        const Shown = window.Notification;
        window.Notification = class extends Shown {
          static get permission() { return Shown.permission; }
          constructor(title, options) {
            super(title, options);
            window.notifications.push([title, options.body, 'open']);
            const entry = window.notifications[window.notifications.length - 1];
            this.close = () => { entry[2] = 'closed'; };
          }
        };
        const ask = Shown.requestPermission.bind(Shown);
        window.Notification.requestPermission = () => {
          ++window.asked;
          return ask();
        };
      },
    });
    assert.match(await openThroughChooser(page, '#open-settings', 'orb.ini', settingsFile('Ada')), /replaced/);
    const diary = diaryFile([['Dentist', 24, 12, 2026, 8, 1]]);
    assert.match(await openThroughChooser(page, '#open-diary', 'ORB.DAT', diary), /replaced/);
    await page.reload();
    await started(page);
    assert.equal(await page.evaluate(() => window.asked), 0, 'no question at load');
    assert.equal(await page.locator('#notify').isVisible(), !allowed, 'the button shows while the browser can ask');
    if (!allowed) {
      await page.click('#notify');
      await page.waitForFunction(() => window.asked === 1);
    }
    await page.locator('#canvas').focus();
    await plan([...TOUR, 'key Enter']).play(page, null);  // the tour, then today's count
    await page.waitForTimeout(500);
    assert.equal(await page.title(), 'ORB');
    await page.clock.setFixedTime(new Date('2026-12-24T08:01:00Z'));
    await page.waitForFunction(() => document.title !== 'ORB');
    await page.waitForFunction(() => document.title === 'ORB');  // it alternates
    await page.waitForFunction(() => document.title !== 'ORB');
    assert.deepEqual(await page.evaluate(() => window.notifications),
                     allowed ? [['ORB alarm', 'Dentist', 'open']] : []);
    await page.evaluate(() => {
      window.focused = true;
      window.dispatchEvent(new Event('focus'));
    });
    assert.equal(await page.title(), 'ORB');
    await page.waitForTimeout(2500);
    assert.equal(await page.title(), 'ORB', 'the flashing ends with the focus');
    assert.deepEqual(await page.evaluate(() => window.notifications),
                     allowed ? [['ORB alarm', 'Dentist', 'closed']] : [], 'the notification goes with the focus');
    assert.deepEqual(problems, []);
    await context.close();
  });
}
