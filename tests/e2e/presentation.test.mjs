// How the signed-in panel appears on the real desktop (Xvfb, openbox, a trayer tray): not before the
// page has drawn it, hidden to the tray and brought back with the focus, and quietly below the other
// programs after an automatic start.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { waitFor, sleep } from './harness.mjs';
import { AccountFixture, startSignedIn, visible } from './account-fixture.mjs';
import { invokeOk, onDocking } from './x11-window.mjs';

const root = mkdtempSync(join(tmpdir(), 'quorvelle-e2e-presentation-'));
const accounts = new AccountFixture(root);
let session;
const helpers = [];
let page;

before(async () => {
  const tray = (started) => helpers.push(spawn('trayer', ['--edge', 'top', '--align', 'right', '--widthtype', 'pixel', '--width', '120', '--height', '24'], { env: started.env, stdio: 'ignore' }));
  ({ session, page } = await startSignedIn(accounts, root, '13800000032', { started: tray }));
}, { timeout: 180000 });

after(async () => {
  for (const helper of helpers) helper.kill('SIGTERM');
  await accounts.stop();
  rmSync(root, { recursive: true, force: true });
});

async function mapState(id) {
  const info = await session.x('xwininfo', ['-id', id]).catch(() => '');
  return /Map State:\s+(\w+)/.exec(info)?.[1] ?? 'gone';
}

const activeWindow = async () => Number((await session.x('xprop', ['-root', '_NET_ACTIVE_WINDOW'])).split('#')[1]?.split(',')[0]);

async function restartWith(args = []) {
  session.launch = { ...session.launch, args };
  await session.restart();
  page = await session.attach();
}

// Qt may make the window anew before it first shows it: the id is looked up each time.
const mainState = async () => mapState(await session.windowId('Quorvelle'));

test('a signed-in start maps the panel only once the page has drawn it', { timeout: 90000 }, async () => {
  await restartWith();
  // Poll both sides: the first time X shows the window, the panel must already be on the page.
  const shownDrawn = await waitFor(async () => {
    if ((await mainState()) !== 'IsViewable') return null;
    return { drawn: await visible(page, 'app-title-bar') };
  }, 'the panel to be shown', 30000, 20);
  assert.equal(shownDrawn.drawn, true);
  const state = await session.x('xprop', ['-id', await session.windowId('Quorvelle'), '_NET_WM_STATE']);
  assert.match(state, /SKIP_TASKBAR/);
});

test('hiding to the tray unmaps the panel; focus_main maps it again with the focus', { timeout: 60000 }, async () => {
  const id = await session.windowId('Quorvelle');
  await waitFor(async () => (await mapState(id)) === 'IsViewable', 'the panel');
  // The tray holds the program's icon before the panel hides into it.
  await waitFor(async () => (await session.x('xwininfo', ['-root', '-tree'])).includes('panel'), 'the tray', 10000).catch(() => {});
  await page.invoke('hide_main', {}).then((reply) => assert.deepEqual(reply, { ok: true, value: null }));
  await waitFor(async () => (await mapState(id)) !== 'IsViewable', 'the panel to hide', 5000);
  await session.screenshotRoot('presentation-hidden-to-tray.png');
  await invokeOk(page, 'focus_main', {});
  await waitFor(async () => (await mapState(id)) === 'IsViewable', 'the panel to come back', 5000);
  await waitFor(async () => (await activeWindow()) === Number(id), 'the panel to have the focus', 5000);
});

test('an automatic start with the panel not on top maps it below the window in front, without the focus', { timeout: 90000 }, async () => {
  // The panel unpinned through the docking controller, saved for the next start.
  await waitFor(() => onDocking(page, 'docking !== null'), 'the docking controller');
  await onDocking(page, 'docking.setAlwaysOnTop(false).then(() => true)');
  // The stored settings say so too, whatever the page saves next.
  const snapshot = await invokeOk(page, 'load_snapshot', {});
  snapshot.settings = { ...snapshot.settings, alwaysOnTop: false };
  await invokeOk(page, 'save_snapshot', { snapshot });
  await waitFor(async () => (await invokeOk(page, 'load_snapshot', {})).settings.alwaysOnTop === false, 'the unpinned panel saved');
  const other = spawn('xmessage', ['-name', 'front-window', '-geometry', '600x400+300+150', '在前面的窗口'], { env: session.env, stdio: 'ignore' });
  helpers.push(other);
  const front = await session.windowId('front-window');
  await session.x('xdotool', ['windowactivate', '--sync', front]).catch(() => {});
  await restartWith(['--tivelark-autostart']);
  await waitFor(async () => (await mainState()) === 'IsViewable', 'the panel after the automatic start', 30000);
  await sleep(500);
  const id = await session.windowId('Quorvelle');
  const stacking = (await session.x('xprop', ['-root', '_NET_CLIENT_LIST_STACKING'])).split('#')[1].split(',').map((v) => Number(v.trim()));
  const frontClient = Number(front);
  assert.ok(stacking.indexOf(Number(id)) >= 0, `the panel ${id} is in ${stacking}`);
  assert.ok(stacking.indexOf(Number(id)) < stacking.indexOf(frontClient), `the panel is below the front window in ${stacking}`);
  assert.notEqual(await activeWindow(), Number(id));
  await session.screenshotRoot('presentation-quiet-start.png');
  other.kill('SIGTERM');
});
