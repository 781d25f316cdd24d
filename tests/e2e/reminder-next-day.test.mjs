// Reminders across program starts on a moved clock: libfaketime preloaded into the program, whose web
// engine processes inherit it, so that the page's Date moves with the native side's clock. A daily to-do
// started on the next day before its reminder time has that day's occurrence stored and reminds; a
// reminder missed while the program was closed comes at the start and blinks the collapsed panel's tray.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { waitFor, sleep } from './harness.mjs';
import { AccountFixture, js, startSignedIn, appStore as store } from './account-fixture.mjs';
import { startTrayer, trayIcon } from './lifecycle-support.mjs';
import { dunstctl, mockLogind, notificationDaemon } from './notification-support.mjs';
import { onDocking, workArea } from './x11-window.mjs';

const roots = [];
const fixtures = [];
after(async () => {
  for (const accounts of fixtures) await accounts.stop();
  for (const root of roots) rmSync(root, { recursive: true, force: true });
});

const FAKETIME_LIBRARY = '/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1';
const pad = (n) => String(n).padStart(2, '0');
const dayKey = (d) => `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
const localText = (d) => `${dayKey(d)}T${pad(d.getHours())}:${pad(d.getMinutes())}:${pad(d.getSeconds())}`;
const addMs = (d, ms) => new Date(d.getTime() + ms);
const DAY_MS = 86400000;

// The program's clock starts at `at` and runs on from there, in every process it starts.
const clockAt = (at) => ({ LD_PRELOAD: FAKETIME_LIBRARY, FAKETIME: `@${localText(at).replace('T', ' ')}`, FAKETIME_DONT_RESET: '1' });

const pageNow = async (page) => new Date(await page.evaluate('Date.now()'));
const storedTodos = async (page) => {
  const reply = await page.evaluate(`window.__e2eBridge.invoke('load_snapshot', {})`);
  assert.equal(reply.ok, true, JSON.stringify(reply));
  return (typeof reply.value === 'string' ? JSON.parse(reply.value) : reply.value).todos;
};

// Signed in on a data folder of its own, a tray and a notification daemon, the clock started at `at`.
async function startOn(phone, at) {
  const root = mkdtempSync(join(tmpdir(), 'quorvelle-e2e-next-day-'));
  const accounts = new AccountFixture(root);
  roots.push(root);
  fixtures.push(accounts);
  const base = { PATH: process.env.PATH, HOME: join(root, 'home') };
  const logind = await mockLogind(base, accounts.started);
  const daemon = notificationDaemon(base, accounts.started);
  const started = async (session, bus) => {
    startTrayer(session);
    await daemon.start(session, bus);
  };
  const { session, page } = await startSignedIn(accounts, root, phone, { env: { ...logind.env, ...clockAt(at) }, started });
  assert.equal(dayKey(await pageNow(page)), dayKey(at), 'the page reads the moved clock');
  const notifiedFor = (count) => waitFor(() => (daemon.notifications().length >= count ? daemon.notifications() : null), `notification ${count}`, 60000, 200);
  return { session, page, daemon, notifiedFor };
}

// Quits the program and starts it again on the same data with the clock at `at`.
async function restartAt(session, at) {
  session.launch.env = { ...session.launch.env, ...clockAt(at) };
  await session.restart();
  return session.attach();
}

// A to-do reminding `lead` ms after the page's now; its reminder time.
async function addReminded(page, title, lead, fields = {}) {
  const remindAt = addMs(await pageNow(page), lead);
  remindAt.setMilliseconds(0);
  const series = await page.evaluate(store(`app.addTodoWithDetails({ title: ${js(title)}, dueDate: ${js(dayKey(remindAt) + 'T00:00:00')}, remindAt: ${js(localText(remindAt))}, ...${js(fields)} }).repeatSeriesId`));
  return { remindAt, series };
}

// The tray icon's pixels at this instant, as a digest.
async function trayPixels(session, name) {
  const icon = await waitFor(() => trayIcon(session), 'the icon docked in trayer', 15000);
  const file = await session.screenshotRoot(name);
  return createHash('sha256').update(execFileSync('convert', [file, '-crop', `${icon.width}x${icon.height}+${icon.x}+${icon.y}`, 'rgba:-'])).digest('hex');
}

// Within the session's week: the days after today.
const morningIn = (days) => {
  const day = addMs(new Date(), days * DAY_MS);
  day.setHours(8, 58, 0, 0);
  return day;
};

test('a daily to-do gets its occurrence and its reminder on the day the program starts', { timeout: 300000 }, async () => {
  const { session, page: first, notifiedFor } = await startOn('13800000041', morningIn(1));
  const title = '晨跑打卡';
  const { remindAt, series } = await addReminded(first, title, 20000, { repeatRule: 'daily' });
  assert.match((await notifiedFor(1))[0], new RegExp(`string "${title}"`));

  // The next day, 30 s before the reminder: the day's occurrence is stored at the start, and reminds.
  const nextStart = addMs(remindAt, DAY_MS - 30000);
  const page = await restartAt(session, nextStart);
  const occurrence = await waitFor(
    async () => (await storedTodos(page)).find((t) => t.id === `occ:${series}:${dayKey(nextStart)}`) ?? null,
    'the occurrence of the next day stored',
  );
  assert.equal(occurrence.remindAt, localText(addMs(remindAt, DAY_MS)));
  assert.equal(occurrence.reminderFired, false);
  assert.ok((await pageNow(page)) < addMs(remindAt, DAY_MS), 'stored before its reminder time');
  assert.match((await notifiedFor(2))[1], new RegExp(`string "${title}"`));
  await session.screenshotRoot('reminder-next-day.png');
});

// The collapsed strip comes back at its edge, collapsed, before the missed reminder is presented, so the
// reminder asks for the tray's attention.
test('a reminder missed while the program was closed blinks the tray of the collapsed panel', { timeout: 300000 }, async () => {
  const { session, page: first, daemon, notifiedFor } = await startOn('13800000042', morningIn(2));
  const title = '交电费';
  const { remindAt } = await addReminded(first, title, 60000);
  // The user leaves the panel before the reminder: it collapses into its rail.
  const area = await workArea(session);
  await session.x('xdotool', ['mousemove', String(area.right - 200), String(area.top + 200)]);
  await waitFor(() => onDocking(first, 'docking !== null'), 'the docking controller');
  await onDocking(first, 'docking.resetLayout().then(() => true)');
  await session.x('xdotool', ['mousemove', String(area.left + 40), String(area.top + 300)]);
  await waitFor(async () => (await onDocking(first, 'docking.state.value')) === 'docked-collapsed', 'the collapse', 8000);
  await waitFor(() => first.evaluate(store('!app.hasUnsavedChanges()')), 'the collapsed state saved');

  assert.equal(daemon.notifications().length, 0, 'quit before the reminder time');

  // Started again after the reminder time: the reminder comes at the start, and the tray blinks.
  const page = await restartAt(session, addMs(remindAt, 30000));
  assert.match((await notifiedFor(1))[0], new RegExp(`string "${title}"`));
  await session.screenshotRoot('reminder-missed-collapsed.png');
  await waitFor(() => onDocking(page, 'docking !== null'), 'the docking controller after the restart');
  assert.equal(await onDocking(page, 'docking.state.value'), 'docked-collapsed');
  // The notification is closed so that it covers nothing of the tray.
  await dunstctl(daemon.env, 'close-all');
  const seen = new Set();
  for (let shot = 0; shot < 6; ++shot) {
    seen.add(await trayPixels(session, `reminder-missed-tray-${shot}.png`));
    await sleep(300);
  }
  assert.ok(seen.size >= 2, 'the tray blinks');
});
