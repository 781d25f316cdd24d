// Reminders reach a real notification daemon: dunst on the session bus of the test, logind stood in for
// by python-dbusmock on a private system bus. Signed in against the account service stand-in, a to-do
// due in 5 s gives one notification; while the session is locked nothing arrives, and the unlock
// delivers the held reminder once.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { waitFor, sleep } from './harness.mjs';
import { AccountFixture, js, startSignedIn, todoTitles, appStore as store } from './account-fixture.mjs';
import { dunstSummaries, mockLogind, notificationDaemon } from './notification-support.mjs';

const root = mkdtempSync(join(tmpdir(), 'quorvelle-e2e-reminders-'));
const accounts = new AccountFixture(root);
after(async () => {
  await accounts.stop();
  rmSync(root, { recursive: true, force: true });
});

async function addTimedTodo(page, title, seconds) {
  await page.evaluate(store(`(() => {
    const at = new Date(Date.now() + ${seconds} * 1000);
    const pad = (n) => String(n).padStart(2, '0');
    const text = at.getFullYear() + '-' + pad(at.getMonth() + 1) + '-' + pad(at.getDate()) + 'T' + pad(at.getHours()) + ':' + pad(at.getMinutes()) + ':' + pad(at.getSeconds());
    return app.addTodoWithDetails({ title: ${js(title)}, dueDate: text.slice(0, 10) + 'T00:00:00', remindAt: text }).id;
  })()`));
  await waitFor(async () => (await todoTitles(page)).includes(title), `the to-do ${title}`);
}

test('a due to-do notifies once; a locked session holds it until the unlock', { timeout: 300000 }, async () => {
  const base = { PATH: process.env.PATH, HOME: join(root, 'home') };
  const logind = await mockLogind(base, accounts.started);
  // The daemon and the watch on the session bus, before the page signs in.
  const daemon = notificationDaemon(base, accounts.started);
  const notifications = () => daemon.notifications();
  const { session, page } = await startSignedIn(accounts, root, '13800000036', { env: logind.env, started: daemon.start });

  await addTimedTodo(page, '交水电费', 5);
  const first = await waitFor(() => (notifications().length >= 1 ? notifications() : null), 'the first notification', 20000, 200);
  assert.equal(first.length, 1);
  assert.match(first[0], /string "Quorvelle提醒"/);
  assert.match(first[0], /string "交水电费"/);
  assert.match(first[0], /string "desktop-entry"\s+variant\s+string "cn\.tivelark\.desktop"/);
  assert.match(first[0], /string "suppress-sound"\s+variant\s+boolean true/);
  await sleep(500);
  await session.screenshotRoot('reminder-delivery-notification.png');
  assert.deepEqual(await dunstSummaries(daemon.env), ['交水电费']);
  await sleep(4000);
  assert.equal(notifications().length, 1, 'one notification for one reminder');

  await logind.lock();
  await waitFor(() => page.evaluate(`window.__e2eBridge.invoke('reminder_desktop_ready', {}).then((r) => r.ok && r.value === false)`), 'the locked desktop');
  await addTimedTodo(page, '取快递', 5);
  await sleep(9000);
  assert.equal(notifications().length, 1, 'nothing arrives while the session is locked');
  assert.equal(await page.evaluate(store(`app.snapshot.todos.find((t) => t.title === '取快递').reminderFired`)), false);

  await logind.unlock();
  const second = await waitFor(() => (notifications().length >= 2 ? notifications() : null), 'the held notification after the unlock', 20000, 200);
  assert.match(second[1], /string "取快递"/);
  await sleep(500);
  await session.screenshotRoot('reminder-delivery-after-unlock.png');
  await sleep(6000);
  assert.equal(notifications().length, 2, 'the held reminder is delivered once');
  assert.deepEqual(await dunstSummaries(daemon.env), ['取快递', '交水电费']);
  assert.equal(await page.evaluate(store(`app.pendingReminderMessages.length`)), 2);
});
