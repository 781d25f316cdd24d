// What the reminder tests share: a private bus, logind stood in for by python-dbusmock on a private
// system bus, a watch on every Notify call and dunst as the notification daemon. `cleanup` is the list
// of stops the test runs at its end (the account fixture's `started`).
import { execFile, spawn } from 'node:child_process';
import { promisify } from 'node:util';
import { waitFor } from './harness.mjs';

const run = promisify(execFile);

// A dbus-daemon of its own; resolves to its address.
export function privateBus(env, cleanup) {
  const bus = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], { env, stdio: ['ignore', 'pipe', 'ignore'] });
  cleanup.push(async () => {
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
export async function mockLogind(env, cleanup) {
  const address = await privateBus(env, cleanup);
  const logind = spawn('/usr/bin/python3', ['-m', 'dbusmock', '--system', '--template', 'logind'], {
    env: { ...env, DBUS_SYSTEM_BUS_ADDRESS: address },
    stdio: 'ignore',
  });
  cleanup.push(async () => {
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
    // The program's environment for this session.
    env: { DBUS_SYSTEM_BUS_ADDRESS: address, XDG_SESSION_ID: 'c1' },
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
export function watchNotify(env, address, cleanup) {
  const monitor = spawn('dbus-monitor', ['--address', address, "interface='org.freedesktop.Notifications',member='Notify'"], { env, stdio: ['ignore', 'pipe', 'ignore'] });
  cleanup.push(async () => {
    if (monitor.exitCode === null) monitor.kill('SIGTERM');
  });
  let text = '';
  monitor.stdout.on('data', (d) => (text += d));
  return () =>
    text
      .split(/^(?=method call )/m)
      .filter((call) => call.startsWith('method call ') && call.includes('member=Notify'));
}

export const dunstctl = async (env, ...args) => (await run('dunstctl', args, { env, timeout: 5000 })).stdout;

// The summaries dunst has shown, once the shown ones are closed into its history.
export async function dunstSummaries(env) {
  await dunstctl(env, 'close-all');
  const history = JSON.parse(await dunstctl(env, 'history'));
  return history.data.flat().map((n) => n.summary.data);
}

// dunst on the program's session bus, with the watch on it; for `startSignedIn`'s `started`, before
// the page signs in. `notifications()` lists the Notify calls so far, `env` reaches dunst.
export function notificationDaemon(base, cleanup) {
  const daemon = { notifications: () => [], env: null };
  daemon.start = async (started, bus) => {
    daemon.notifications = watchNotify(base, bus, cleanup);
    daemon.env = { ...started.env, DBUS_SESSION_BUS_ADDRESS: bus };
    const dunst = spawn('dunst', [], { env: daemon.env, stdio: 'ignore' });
    cleanup.push(async () => {
      if (dunst.exitCode === null) dunst.kill('SIGTERM');
    });
    await waitFor(() => dunstctl(daemon.env, 'is-paused').then((out) => out.trim() === 'false', () => false), 'dunst on the session bus');
  };
  return daemon;
}
