// Docking of the main panel on the real desktop: Xvfb with openbox, the commands called from the page,
// the results read back with xwininfo, xprop, xdotool and an XShape reader.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { Session, waitFor, sleep } from './harness.mjs';
import { invokeOk as invokeOkOn, windowGeometry, windowShape, workArea as workAreaOf } from './x11-window.mjs';

const session = new Session();
let page;
let windowId;

before(async () => {
  await session.start();
  page = await session.attach();
  windowId = await session.windowId('Quorvelle');
  await waitFor(async () => (await geometry()).mapState === 'IsViewable', 'the main window to be shown');
});

after(async () => {
  await session.stop();
});

const geometry = () => windowGeometry(session, windowId);

const workArea = () => workAreaOf(session);

const shape = () => windowShape(session, windowId);

const invokeOk = (command, args) => invokeOkOn(page, command, args);

async function dockMode(mode) {
  await invokeOk('configure_window_policy', { enabled: true, expandedWidth: 480, dockMode: mode });
}

test('widget_metrics reads the window, the pointer and the button as X has them', async () => {
  const metrics = await invokeOk('widget_metrics', { label: 'main' });
  const g = await geometry();
  assert.deepEqual(
    { left: metrics.physicalLeft, top: metrics.physicalTop, width: metrics.width, height: metrics.height },
    { left: g.left, top: g.top, width: g.width, height: g.height },
  );
  assert.equal(metrics.scaleFactor, 1);
  assert.equal(metrics.nativeDockCollapsed, null);

  await session.x('xdotool', ['mousemove', String(g.left + 40), String(g.top + 40)]);
  assert.equal((await invokeOk('widget_metrics', { label: 'main' })).cursorInside, true);
  await session.x('xdotool', ['mousemove', String(g.left + g.width + 5), String(g.top + 40)]);
  assert.equal((await invokeOk('widget_metrics', { label: 'main' })).cursorInside, false);

  await session.x('xdotool', ['mousemove', String(g.left + g.width + 5), String(g.top + 40), 'mousedown', '1']);
  try {
    const down = await invokeOk('widget_metrics', { label: 'main' });
    assert.equal(down.leftButtonDown, true);
    assert.equal(down.anyButtonDown, true);
  } finally {
    await session.x('xdotool', ['mouseup', '1']);
  }
  assert.equal((await invokeOk('widget_metrics', { label: 'main' })).leftButtonDown, false);

  const missing = await page.invoke('widget_metrics', { label: 'foo' });
  assert.deepEqual(missing, { ok: false, value: '窗口不存在：foo' });
});

test('the expanded panel sits on the edges of the work area', async () => {
  // A work area short of the screen on every side, as panels would leave it.
  await session.x('xprop', ['-root', '-f', '_NET_WORKAREA', '32c', '-set', '_NET_WORKAREA', '16, 24, 1200, 740']);
  const work = await workArea();
  assert.deepEqual(work, { left: 16, top: 24, right: 1216, bottom: 764 });
  const cases = [
    ['rail', (g) => assert.equal(g.left + g.width, work.right, 'right edge')],
    ['left-rail', (g) => assert.equal(g.left, work.left, 'left edge')],
    ['top-hidden', (g) => assert.equal(g.top, work.top, 'top edge')],
  ];
  for (const [mode, check] of cases) {
    await dockMode(mode);
    const metrics = await invokeOk('dock_window', { label: 'main', expanded: true, width: 480, height: 600 });
    const g = await waitFor(async () => {
      const now = await geometry();
      return now.width === 480 && now.height === 600 ? now : null;
    }, `the ${mode} panel's size`);
    check(g);
    assert.equal(metrics.physicalLeft, g.left, mode);
    assert.equal(metrics.physicalTop, g.top, mode);
    await sleep(200);
    await session.screenshotRoot(`docking-expanded-${mode}.png`);
  }
});

test('a collapsed rail moves to its tab; the top rail is shaped to its strip and unshaped again', async () => {
  const work = await workArea();
  await dockMode('rail');
  await invokeOk('dock_window', { label: 'main', expanded: true, width: 480, height: 600 });
  const collapsed = await invokeOk('dock_window', { label: 'main', expanded: false, width: 480, height: 600 });
  const g = await waitFor(async () => {
    const now = await geometry();
    return now.width === 158 ? now : null;
  }, 'the rail tab');
  assert.equal(g.left, work.right - 156, 'the tab reaches 2 px beyond the edge');
  assert.equal(collapsed.width, 158);
  assert.equal(await shape(), null, 'without recorded tab shapes the tab is not shaped');
  await sleep(200);
  await session.screenshotRoot('docking-rail-collapsed.png');

  await dockMode('top-rail');
  await invokeOk('dock_window', { label: 'main', expanded: true, width: 480, height: 600 });
  await invokeOk('dock_window', { label: 'main', expanded: false, width: 480, height: 600 });
  const strip = await shape();
  assert.deepEqual(strip, [[0, 0, 480, 34]], 'the top strip: ceil(32) + ceil(2) high');
  assert.match(await session.x('xwininfo', ['-shape', '-id', windowId]), /Window shape extents:\s+480x34\+0\+0/);
  assert.equal((await invokeOk('widget_metrics', { label: 'main' })).nativeDockCollapsed, true);
  await sleep(200);
  await session.screenshotRoot('docking-top-rail-collapsed.png');

  await invokeOk('dock_window', { label: 'main', expanded: true, width: 480, height: 600 });
  await dockMode('rail');
  await invokeOk('dock_window', { label: 'main', expanded: true, width: 480, height: 600 });
  assert.equal(await shape(), null, 'expanding removes the shape');
  const info = await session.x('xwininfo', ['-shape', '-id', windowId]);
  assert.match(info, /No window shape defined/);
});

test('bad arguments name the key and the command and change nothing', async () => {
  const before = await geometry();
  const answer = await page.invoke('dock_window', { label: 'main', expanded: 'yes', width: 480, height: 600 });
  assert.equal(answer.ok, false);
  assert.match(answer.value, /^invalid args `expanded` for command `dock_window`/);
  const policy = await page.invoke('configure_window_policy', { enabled: true, expandedWidth: 'wide' });
  assert.match(policy.value, /^invalid args `expandedWidth` for command `configure_window_policy`/);
  assert.deepEqual(await geometry(), before);
  assert.equal(await shape(), null);
});

test('while the sign-in surface shows, the auto-collapse preference keeps the taskbar button', async () => {
  await invokeOk('configure_window_policy', { enabled: true, expandedWidth: 480, autoCollapsePreference: true });
  await sleep(200);
  const state = await session.x('xprop', ['-id', windowId, '_NET_WM_STATE']);
  assert.doesNotMatch(state, /_NET_WM_STATE_SKIP_TASKBAR/);
});
