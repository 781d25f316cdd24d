// A locked timeline note's reminder in the real program: the page cannot read the note, so the native
// privacy thread fires it; the panel shows a notification that tells only how many reminders wait, never
// their text, and the note stays locked. Notifications reach dunst on the test's session bus, logind is
// stood in for with an unlocked session.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { waitFor, sleep } from './harness.mjs';
import { AccountFixture, appStore, js, mouseClicks, pressKey, startSignedIn, visible } from './account-fixture.mjs';
import { dunstSummaries, mockLogind, notificationDaemon } from './notification-support.mjs';

const root = mkdtempSync(join(tmpdir(), 'quorvelle-e2e-privacy-reminder-'));
const accounts = new AccountFixture(root);
after(async () => {
  await accounts.stop();
  rmSync(root, { recursive: true, force: true });
});

const SECRET = '给妈妈打电话，问体检结果';
const TAB = '[data-rail-tab="note:n-diary"]';
const boxOf = (page, expression) => page.evaluate(`(() => { const e = ${expression}; if (!e) return null; const r = e.getBoundingClientRect(); return r.width ? { left: r.left, top: r.top, width: r.width, height: r.height } : null; })()`);
const localText = (ms) => {
  const at = new Date(ms);
  const pad = (n, w = 2) => String(n).padStart(w, '0');
  return `${at.getFullYear()}-${pad(at.getMonth() + 1)}-${pad(at.getDate())}T${pad(at.getHours())}:${pad(at.getMinutes())}:${pad(at.getSeconds())}.000`;
};

test("a locked timeline note's reminder is fired natively and shown without its text", { timeout: 300000 }, async () => {
  const base = { PATH: process.env.PATH, HOME: join(root, 'home') };
  const logind = await mockLogind(base, accounts.started);
  const daemon = notificationDaemon(base, accounts.started);
  let { session, page } = await startSignedIn(accounts, root, '13800000121', { env: logind.env, started: daemon.start });

  // Arranged through the stored data: a timeline note on the tab strip whose entry reminds 90 s ahead.
  const stored = await page.invoke('load_snapshot', {});
  assert.equal(stored.ok, true);
  const snapshot = stored.value;
  const todo = snapshot.categories.find((c) => c.kind === 1);
  const remindAt = Date.now() + 90000;
  const timeline = { version: 1, entries: [{ id: 'e1', text: SECRET, createdAt: localText(Date.now() - 60000), remindAt: localText(remindAt) }] };
  snapshot.categories = snapshot.categories.filter((c) => c.kind !== 0);
  snapshot.categories.push({ ...todo, id: 'n-diary', kind: 0, title: '日记', sortOrder: 1, content: `zq-timeline-v1:${JSON.stringify(timeline)}`, railPinOrder: 0 });
  snapshot.settings.dockMode = 'rail';
  assert.equal((await page.invoke('save_snapshot', { snapshot })).ok, true);
  await session.restart({ signal: 'SIGKILL' });
  page = await session.attach();
  await waitFor(() => visible(page, 'side-rail'), 'the tab strip', 30000);
  await waitFor(() => page.evaluate(appStore('app.ready')), 'the data loaded', 30000);

  // Locked from the tab's menu, the first lock asking for a new password twice.
  const tab = await waitFor(() => boxOf(page, `document.querySelector(${js(TAB)})`), 'the note tab');
  await page.evaluate(`document.querySelector(${js(TAB)}).dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: ${tab.left + tab.width / 2}, clientY: ${tab.top + tab.height / 2} }))`);
  await waitFor(() => visible(page, 'rail-menu'), 'the tab menu');
  await sleep(200);
  const entry = `[...document.querySelectorAll('[data-testid="rail-menu"] [role="menuitem"]')].find((e) => e.textContent.trim() === '加隐私锁')`;
  await mouseClicks(page, await waitFor(() => boxOf(page, entry), 'the lock entry'));
  await waitFor(() => page.evaluate(`document.activeElement?.dataset.testid === 'privacy-password'`), 'the set-up dialog');
  await page.client.Input.insertText({ text: 'a1b2c3' });
  await pressKey(page, 'Tab', 'Tab', 9);
  await page.client.Input.insertText({ text: 'a1b2c3' });
  // Enter as a keyboard types it (with its character), which submits the form.
  await page.client.Input.dispatchKeyEvent({ type: 'keyDown', key: 'Enter', code: 'Enter', windowsVirtualKeyCode: 13, nativeVirtualKeyCode: 13, text: '\r' });
  await page.client.Input.dispatchKeyEvent({ type: 'keyUp', key: 'Enter', code: 'Enter', windowsVirtualKeyCode: 13, nativeVirtualKeyCode: 13 });
  const note = () => page.evaluate(appStore(`(() => { const n = app.snapshot.categories.find((c) => c.id === 'n-diary'); return { content: n.content, locked: n.privacyLocked === true }; })()`));
  await waitFor(async () => (await note()).locked, 'the note locked', 30000);
  assert.ok(Date.now() < remindAt - 5000, 'the note was locked before its reminder came due');
  assert.equal(daemon.notifications().length, 0);

  const shown = await waitFor(() => (daemon.notifications().length >= 1 ? daemon.notifications() : null), 'the protected notice', remindAt - Date.now() + 30000, 250);
  assert.match(shown[0], /string "便签提醒"/);
  assert.match(shown[0], /string "受保护便签有1条提醒，请解锁后查看"/);
  assert.ok(!shown[0].includes(SECRET), 'the notification shows the locked text');
  await sleep(500);
  await session.screenshotRoot('privacy-reminder-notice.png');
  assert.deepEqual(await dunstSummaries(daemon.env), ['便签提醒']);

  // The message waits in the panel's list; the note stays locked and its text out of the page.
  const messages = await page.evaluate(appStore(`app.pendingTimelineReminderMessages.map((m) => [m.noteId, m.entryId, m.kind, m.status])`));
  assert.deepEqual(messages, [['n-diary', 'e1', 'base', 'pending']]);
  assert.deepEqual(await note(), { content: '', locked: true });
  assert.equal(await page.evaluate(`document.body.innerText.includes(${js(SECRET)})`), false);
  // Fired once.
  await sleep(5000);
  assert.equal(daemon.notifications().length, 1);
});
