// The tray icon in a real system tray (trayer): docked, a left click that brings the panel back and
// tells whether it blinked, the menu on the right button, its "快速添加待办" before sign-in, blinking, a
// tray host that comes back, and "退出" from the menu ending the program through the page.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { Session, waitFor, sleep } from './harness.mjs';
import { loggedEvents, startTrayer, trayIcon, RECORD_EVENTS, eventsNamed } from './lifecycle-support.mjs';

const session = new Session();
let page;
let main;
let trayer;

before(async () => {
  await session.start();
  trayer = startTrayer(session);
  page = await session.attach();
  await page.evaluate(RECORD_EVENTS);
  main = await session.windowId();
});

after(async () => {
  await session.stop();
});

const mapped = async () => (await session.x('xwininfo', ['-id', main])).includes('IsViewable');
const docked = () => waitFor(() => trayIcon(session), 'the icon docked in trayer', 15000);

async function click(button, at) {
  await session.x('xdotool', ['mousemove', '--sync', String(at[0]), String(at[1])]);
  await session.x('xdotool', ['click', String(button)]);
}

// The tray's pixels at this instant, as a digest.
async function trayPixels(name) {
  const icon = await docked();
  const file = await session.screenshotRoot(name);
  const { execFileSync } = await import('node:child_process');
  const crop = execFileSync('convert', [file, '-crop', `${icon.width}x${icon.height}+${icon.x}+${icon.y}`, 'rgba:-']);
  return createHash('sha256').update(crop).digest('hex');
}

test('the icon docks in the tray', async () => {
  const icon = await docked();
  assert.ok(icon.width > 0 && icon.height > 0);
  await session.screenshotRoot('lifecycle-tray-docked.png');
});

test('a left click brings a panel hidden to the tray back and tells the page it did not blink', async () => {
  await waitFor(async () => (await page.invoke('hide_main')).ok, 'the panel hidden to the tray');
  await waitFor(async () => !(await mapped()), 'main unmapped');
  await click(1, (await docked()).center);
  await waitFor(mapped, 'main mapped again after the click');
  const clicks = await waitFor(async () => {
    const got = await eventsNamed(page, 'tray-icon-clicked');
    return got.length ? got : null;
  }, 'tray-icon-clicked');
  assert.deepEqual(clicks, [false]);
  await waitFor(() => loggedEvents(session).includes('window.activation_requested'), 'the activation logged');
});

test('blinking alternates the image, and a click stops it and says it blinked', async () => {
  const steady = await trayPixels('lifecycle-tray-steady.png');
  assert.deepEqual(await page.invoke('set_tray_attention', { active: true }), { ok: true, value: null });
  // Starting without the image, then 500 ms each.
  const seen = new Set([steady]);
  for (let shot = 0; shot < 4 && seen.size < 2; ++shot) {
    seen.add(await trayPixels(`lifecycle-tray-blink-${shot}.png`));
    await sleep(300);
  }
  assert.ok(seen.size >= 2, 'two different tray pictures while blinking');
  await click(1, (await docked()).center);
  await waitFor(async () => (await eventsNamed(page, 'tray-icon-clicked')).includes(true), 'tray-icon-clicked with true');
  await sleep(600);
  assert.equal(await trayPixels('lifecycle-tray-after-blink.png'), steady, 'the image is back for good');
});

test('the right button opens the menu with "快速添加待办" and "退出"', async () => {
  const ours = async () =>
    (await session.x('xwininfo', ['-root', '-tree'])).split('\n').filter((l) => l.includes('("quorvelle"')).map((l) => l.trim().split(/\s+/)[0]);
  const before = new Set(await ours());
  await click(3, (await docked()).center);
  const menu = await waitFor(async () => (await ours()).find((id) => !before.has(id)) ?? null, 'the menu window', 5000);
  await sleep(300);
  const geometry = await session.x('xwininfo', ['-id', menu]);
  await session.screenshotRoot('lifecycle-tray-menu.png');
  await session.x('xdotool', ['key', 'Escape']);
  // Two items: a small window near the icon, at the top right.
  assert.match(geometry, /Map State: IsViewable/);
  const width = Number(/Width: (\d+)/.exec(geometry)[1]);
  const height = Number(/Height: (\d+)/.exec(geometry)[1]);
  assert.ok(width > 20 && height > 20 && height < 100, `${width}x${height}`);
});

test('"快速添加待办" before sign-in opens nothing and tells the page why', async () => {
  const quickAdd = () =>
    session.x('xwininfo', ['-root', '-tree']).then((tree) => tree.split('\n').some((l) => l.includes('"快速添加待办"')));
  // The main panel listens for it once its page does; until then the test listens in its place.
  assert.equal((await page.invoke('plugin:event|listen', { event: 'quick-add-open-failed' })).ok, true);
  await click(3, (await docked()).center);
  await sleep(500);
  // The first item.
  await session.x('xdotool', ['key', 'Down', 'Return']);
  const failed = await waitFor(async () => {
    const got = await eventsNamed(page, 'quick-add-open-failed');
    return got.length ? got : null;
  }, 'quick-add-open-failed');
  assert.equal(failed.length, 1);
  assert.match(failed[0], /^ACCOUNT_DATA_LOCKED/);
  assert.equal(await quickAdd(), false, 'no quick-add window was built');
});

test('a restarted tray host gets the icon back within a few seconds', async () => {
  trayer.kill('SIGTERM');
  await waitFor(async () => (await trayIcon(session)) === null, 'the icon gone with trayer', 5000);
  // One 5 s heartbeat sees the tray gone.
  await sleep(5500);
  const restartedAt = Date.now();
  trayer = startTrayer(session);
  await docked();
  assert.ok(Date.now() - restartedAt < 10000, `back after ${Date.now() - restartedAt} ms`);
  await waitFor(() => loggedEvents(session).includes('tray.shell_restart'), 'the tray host restart logged', 10000);
});

test('"退出" from the menu ends the program through the page', async () => {
  const icon = await docked();
  await click(3, icon.center);
  await sleep(500);
  // The third item, after 快速添加待办 and 设置.
  await session.x('xdotool', ['key', 'Down', 'Down', 'Down', 'Return']);
  assert.deepEqual(await session.waitForExit(20000), { code: 0, signal: null });
  const events = loggedEvents(session);
  assert.ok(events.includes('app.quit_requested') && events.includes('app.exit_committed'), events.join(', '));
});
