// Reminders reach a real notification daemon: dunst on the session bus of the test, logind stood in for
// by python-dbusmock on a private system bus. Signed in against the account service stand-in, a to-do
// due in 5 s gives one notification; while the session is locked nothing arrives, and the unlock
// delivers the held reminder once.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { waitFor, sleep } from './harness.mjs';
import { AccountFixture, js, startSignedIn, todoTitles, appStore as store } from './account-fixture.mjs';

const run = promisify(execFile);
const root = mkdtempSync(join(tmpdir(), 'quorvelle-e2e-reminders-'));
const accounts = new AccountFixture(root);
after(async () => {
  await accounts.stop();
  rmSync(root, { recursive: true, force: true });
});


// A dbus-daemon of its own; resolves to its address.
function privateBus(env) {
  const bus = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], { env, stdio: ['ignore', 'pipe', 'ignore'] });
  accounts.started.push(async () => {
    if (bus.exitCode === null) bus.kill('SIGTERM');
  });
  return new Promise((resolveAddress, reject) => {
    let text = '';
    bus.stdout.on('data', (d) => {
      text += d;
      if (text.includes('\n')) resolveAddress(text.trim());
    });
    bus.on('error', reject);
  });
}

// logind on a private system bus with this user's session "c1", active and unlocked.
async function mockLogind(env) {
  const address = await privateBus(env);
  const logind = spawn('/usr/bin/python3', ['-m', 'dbusmock', '--system', '--template', 'logind'], {
    env: { ...env, DBUS_SYSTEM_BUS_ADDRESS: address },
    stdio: 'ignore',
  });
  accounts.started.push(async () => {
    if (logind.exitCode === null) logind.kill('SIGTERM');
  });
  const send = (path, member, ...args) =>
    run('dbus-send', ['--system', '--print-reply', '--dest=org.freedesktop.login1', path, member, ...args], {
      env: { ...env, DBUS_SYSTEM_BUS_ADDRESS: address },
      timeout: 5000,
    });
  await waitFor(
    () =>
      send('/org/freedesktop/login1', 'org.freedesktop.DBus.Mock.AddSession', 'string:c1', 'string:seat0', 'uint32:1000', 'string:someone', 'boolean:true').then(
        () => true,
        () => false,
      ),
    'the stand-in logind',
  );
  const session = '/org/freedesktop/login1/session/c1';
  return {
    address,
    // As logind does it: the hint changes, then the signal tells the session's listeners.
    lock: async () => {
      await send(session, 'org.freedesktop.login1.Session.SetLockedHint', 'boolean:true');
      await send(session, 'org.freedesktop.login1.Session.Lock');
    },
    unlock: async () => {
      await send(session, 'org.freedesktop.login1.Session.SetLockedHint', 'boolean:false');
      await send(session, 'org.freedesktop.login1.Session.Unlock');
    },
  };
}

// Every Notify call on the bus as dbus-monitor prints it, one text per call.
function watchNotify(env, address) {
  const monitor = spawn('dbus-monitor', ['--address', address, "interface='org.freedesktop.Notifications',member='Notify'"], { env, stdio: ['ignore', 'pipe', 'ignore'] });
  accounts.started.push(async () => {
    if (monitor.exitCode === null) monitor.kill('SIGTERM');
  });
  let text = '';
  monitor.stdout.on('data', (d) => (text += d));
  return () =>
    text
      .split(/^(?=method call )/m)
      .filter((call) => call.startsWith('method call ') && call.includes('member=Notify'));
}

const dunstctl = async (env, ...args) => (await run('dunstctl', args, { env, timeout: 5000 })).stdout;

// The summaries dunst has shown, once the shown ones are closed into its history.
async function dunstSummaries(env) {
  await dunstctl(env, 'close-all');
  const history = JSON.parse(await dunstctl(env, 'history'));
  return history.data.flat().map((n) => n.summary.data);
}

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
  const logind = await mockLogind(base);
  let notifications;
  let daemonEnv;
  // The daemon and the watch on the session bus, before the page signs in.
  const startDaemon = async (started, bus) => {
    notifications = watchNotify(base, bus);
    daemonEnv = { ...started.env, DBUS_SESSION_BUS_ADDRESS: bus };
    const dunst = spawn('dunst', [], { env: daemonEnv, stdio: 'ignore' });
    accounts.started.push(async () => {
      if (dunst.exitCode === null) dunst.kill('SIGTERM');
    });
    await waitFor(() => dunstctl(daemonEnv, 'is-paused').then((out) => out.trim() === 'false', () => false), 'dunst on the session bus');
  };
  const { session, page } = await startSignedIn(accounts, root, '13800000036', { env: { DBUS_SYSTEM_BUS_ADDRESS: logind.address, XDG_SESSION_ID: 'c1' }, started: startDaemon });

  await addTimedTodo(page, '交水电费', 5);
  const first = await waitFor(() => (notifications().length >= 1 ? notifications() : null), 'the first notification', 20000, 200);
  assert.equal(first.length, 1);
  assert.match(first[0], /string "Quorvelle提醒"/);
  assert.match(first[0], /string "交水电费"/);
  assert.match(first[0], /string "desktop-entry"\s+variant\s+string "cn\.tivelark\.desktop"/);
  assert.match(first[0], /string "suppress-sound"\s+variant\s+boolean true/);
  await sleep(500);
  await session.screenshotRoot('reminder-delivery-notification.png');
  assert.deepEqual(await dunstSummaries(daemonEnv), ['交水电费']);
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
  assert.deepEqual(await dunstSummaries(daemonEnv), ['取快递', '交水电费']);
  assert.equal(await page.evaluate(store(`app.pendingReminderMessages.length`)), 2);
});
