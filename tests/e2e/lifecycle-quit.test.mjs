// Quit and exit with the page taking part, an unclean end seen by the next start, and the second start
// that activates the running copy (or, from start with the desktop, stays quiet).
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Session, waitFor, sleep } from './harness.mjs';
import { dataHome, loggedEvents, secondCopy, startTrayer, RECORD_EVENTS, eventsNamed } from './lifecycle-support.mjs';

const sessions = [];
const roots = [];
after(async () => {
  for (const session of sessions) await session.stop();
  for (const root of roots) rmSync(root, { recursive: true, force: true });
});

async function started(options = {}) {
  const session = new Session();
  sessions.push(session);
  await session.start(options);
  const page = await session.attach();
  return { session, page };
}

const activeWindow = async (session) => (await session.x('xdotool', ['getactivewindow'])).trim();

test('closing "main" with alt+F4 goes through the page to a clean exit', async () => {
  const { session } = await started();
  const main = await session.windowId();
  await waitFor(async () => (await session.x('xwininfo', ['-id', main])).includes('IsViewable'), 'the main window mapped');
  await session.x('xdotool', ['windowactivate', '--sync', main]);
  await session.x('xdotool', ['key', '--window', main, 'alt+F4']);
  assert.deepEqual(await session.waitForExit(20000), { code: 0, signal: null });
  assert.equal(existsSync(join(dataHome(session), 'session-active')), false);
  const events = loggedEvents(session);
  const order = ['app.quit_requested', 'app.exit_committed', 'app.clean_shutdown'].map((e) => events.indexOf(e));
  assert.ok(order.every((at) => at >= 0), `all three logged: ${events.join(', ')}`);
  assert.deepEqual([...order].sort((a, b) => a - b), order);
});

test('a killed run is reported unclean by the next start', async () => {
  const root = mkdtempSync(join(tmpdir(), 'quorvelle-e2e-'));
  roots.push(root);
  const { session, page } = await started({ root });
  assert.equal((await page.invoke('get_startup_health')).value.previousExitUnclean, false);
  for (const client of session.clients) await client.close().catch(() => {});
  session.clients = [];
  session.program.kill('SIGKILL');
  await session.waitForExit();
  await session.spawnProgram(session.launch);
  const again = await session.attach();
  assert.equal((await again.invoke('get_startup_health')).value.previousExitUnclean, true);
});

test('a second start activates the running copy and ends with 0', async () => {
  const { session, page } = await started();
  startTrayer(session);
  await page.evaluate(RECORD_EVENTS);
  const main = await session.windowId();
  await waitFor(async () => (await session.x('xwininfo', ['-id', main])).includes('IsViewable'), 'the main window mapped');
  // In the tray, so that the activation has something to bring back.
  await waitFor(async () => (await page.invoke('hide_main')).ok, 'the panel hidden to the tray');
  await waitFor(async () => (await session.x('xwininfo', ['-id', main])).includes('IsUnMapped'), 'main unmapped');
  const ended = await secondCopy(session);
  assert.equal(ended.code, 0, ended.output);
  await waitFor(async () => (await session.x('xwininfo', ['-id', main])).includes('IsViewable'), 'main mapped again');
  await waitFor(async () => (await activeWindow(session)) === String(parseInt(main, 16)), '"main" as _NET_ACTIVE_WINDOW');
  const requests = await waitFor(async () => {
    const got = await eventsNamed(page, 'request-surface-activation');
    return got.length ? got : null;
  }, 'request-surface-activation on the page');
  assert.equal(requests[0].id, 1);
  await waitFor(() => loggedEvents(session).includes('window.activation_requested'), 'the activation logged');
  await session.screenshotRoot('lifecycle-second-start.png');

  // From start with the desktop: accepted, and nothing happens.
  const before = (await eventsNamed(page, 'request-surface-activation')).length;
  const quiet = await secondCopy(session, ['--tivelark-autostart']);
  assert.equal(quiet.code, 0, quiet.output);
  await sleep(500);
  assert.equal((await eventsNamed(page, 'request-surface-activation')).length, before);
  assert.equal(session.program.exitCode, null, 'the running copy goes on');
});
