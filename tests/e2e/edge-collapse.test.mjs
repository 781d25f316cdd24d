// The main panel's interactive region, its resize and its drag on the real desktop: Xvfb with openbox,
// read back with xwininfo and an XShape reader, driven with xdotool.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { Session, waitFor, sleep } from './harness.mjs';
import { invokeOk as invokeOkOn, windowShape } from './x11-window.mjs';

const session = new Session();
let page;
let windowId;

const watched = ['main-window-resize-finished', 'main-window-move-finished', 'native-window-collapsed', 'native-window-expanded'];

before(async () => {
  await session.start();
  page = await session.attach();
  windowId = await session.windowId('Quorvelle');
  await waitFor(async () => (await geometry()).mapState === 'IsViewable', 'the main window to be shown');
  // The page keeps every docking event with the time it came.
  await page.evaluate(`(async () => {
    window.__edgeEvents = [];
    for (const event of ${JSON.stringify(watched)}) {
      const listened = await window.__e2eBridge.invoke('plugin:event|listen', { event });
      if (!listened.ok) throw new Error(JSON.stringify(listened));
    }
    const transport = window.qt.webChannelTransport;
    const previous = transport.onmessage;
    transport.onmessage = (m) => {
      previous.call(transport, m);
      const data = JSON.parse(m.data);
      if (data.type === 1 && data.args && ${JSON.stringify(watched)}.includes(data.args[0]))
        window.__edgeEvents.push({ event: data.args[0], at: Date.now() });
    };
  })()`);
});

after(async () => {
  await session.stop();
});

async function geometry(id = windowId) {
  const info = await session.x('xwininfo', ['-id', id]);
  const field = (name) => Number(new RegExp(`${name}:\\s+(-?\\d+)`).exec(info)[1]);
  return {
    left: field('Absolute upper-left X'),
    top: field('Absolute upper-left Y'),
    width: field('Width'),
    height: field('Height'),
    mapState: /Map State:\s+(\w+)/.exec(info)[1],
  };
}

const shape = () => windowShape(session, windowId);

const invokeOk = (command, args) => invokeOkOn(page, command, args);

async function events(name) {
  return (await page.evaluate('window.__edgeEvents')).filter((e) => e.event === name);
}

async function dockExpanded(mode) {
  await invokeOk('configure_window_policy', { enabled: true, expandedWidth: 480, dockMode: mode });
  await invokeOk('dock_window', { label: 'main', expanded: true, width: 480, height: 600 });
  return waitFor(async () => {
    const g = await geometry();
    return g.width === 480 && g.height === 600 ? g : null;
  }, `the ${mode} panel`);
}

// The rectangles as the X server keeps a region: bands from top to bottom, spans merged in each.
function banded(rects) {
  const ys = [...new Set(rects.flatMap(([x, y, w, h]) => [y, y + h]))].sort((a, b) => a - b);
  const out = [];
  for (let i = 0; i + 1 < ys.length; i++) {
    const [top, bottom] = [ys[i], ys[i + 1]];
    const spans = rects
      .filter(([, y, , h]) => y <= top && y + h >= bottom)
      .map(([x, , w]) => [x, x + w])
      .sort((a, b) => a[0] - b[0]);
    const merged = [];
    for (const s of spans) {
      if (merged.length && s[0] <= merged.at(-1)[1]) merged.at(-1)[1] = Math.max(merged.at(-1)[1], s[1]);
      else merged.push([...s]);
    }
    for (const [l, r] of merged) out.push([l, top, r - l, bottom - top]);
  }
  return out;
}

test('the shown rail and the panel column are the window shape, and clicks outside reach the window below', async () => {
  const g = await dockExpanded('rail');
  const viewport = await page.evaluate('({ w: window.innerWidth, h: window.innerHeight, s: window.devicePixelRatio })');
  const applied = await invokeOk('set_window_interactive_region', {
    label: 'main', railTop: 100, railHeight: 200, railWidth: 56, panelVisible: true, railOnRight: true,
    viewportWidth: viewport.w, viewportHeight: viewport.h, viewportScale: viewport.s,
  });
  assert.equal(applied, true);
  // The rail at the window's right side and the panel column from the left edge 6 px into the rail.
  const expected = banded([[424, 100, 56, 200], [0, 0, 430, 600]]);
  assert.deepEqual(await shape(), expected);

  // A stale page measurement leaves the region as it was.
  assert.equal(await invokeOk('set_window_interactive_region', {
    label: 'main', railTop: 0, railHeight: 50, railWidth: 20, panelVisible: false, railOnRight: false,
    viewportWidth: viewport.w + 3, viewportScale: 1,
  }), false);
  assert.deepEqual(await shape(), expected);

  // A window below the panel takes the click that falls outside the shape.
  const below = spawn('xev', ['-geometry', `300x300+${g.left + 300}+${g.top + 320}`, '-event', 'button', '-name', 'edge-below'], {
    env: { ...process.env, DISPLAY: session.display },
  });
  let seen = '';
  below.stdout.on('data', (chunk) => { seen += chunk; });
  try {
    const belowId = await session.windowId('edge-below');
    await waitFor(async () => (await geometry(belowId)).mapState === 'IsViewable', 'the window below');
    await invokeOk('dock_window', { label: 'main', expanded: true, width: 480, height: 600 });
    await invokeOk('set_window_interactive_region', {
      label: 'main', railTop: 100, railHeight: 200, railWidth: 56, panelVisible: true, railOnRight: true,
      viewportWidth: viewport.w, viewportHeight: viewport.h, viewportScale: viewport.s,
    });
    await sleep(200);
    await session.screenshotRoot('edge-region-shown-rail.png');
    // Inside the panel's rectangle, right of the column and below the rail: not the panel's.
    await session.x('xdotool', ['mousemove', String(g.left + 455), String(g.top + 450), 'click', '1']);
    await waitFor(async () => /ButtonPress/.test(seen), 'the click on the window below');
    seen = '';
    // Inside the column the panel takes it.
    await session.x('xdotool', ['mousemove', String(g.left + 350), String(g.top + 450), 'click', '1']);
    await sleep(300);
    assert.doesNotMatch(seen, /ButtonPress/);
  } finally {
    below.kill();
  }
  assert.equal(await invokeOk('clear_window_interactive_region', { label: 'main' }), null);
  assert.equal(await shape(), null);
});

test('a prepared resize that never starts ends about 5 s later', async () => {
  await dockExpanded('rail');
  const before = (await events('main-window-resize-finished')).length;
  const g = await geometry();
  await session.x('xdotool', ['mousemove', String(g.left + 200), String(g.top + 300), 'mousedown', '1']);
  let prepared;
  try {
    prepared = Date.now();
    assert.equal(await invokeOk('prepare_main_window_resize', { label: 'main' }), null);
    assert.deepEqual(await page.invoke('prepare_main_window_resize', { label: 'main' }), { ok: false, value: '正在调整主面板大小' });
  } finally {
    await session.x('xdotool', ['mouseup', '1']);
  }
  assert.deepEqual(await page.invoke('prepare_main_window_resize', { label: 'main' }), { ok: false, value: 'WINDOW_RESIZE_CANCELLED' });
  const finished = await waitFor(async () => {
    const all = await events('main-window-resize-finished');
    return all.length > before ? all.at(-1) : null;
  }, 'main-window-resize-finished', 8000);
  const took = finished.at - prepared;
  assert.ok(took >= 4900 && took < 6500, `the event came after ${took} ms`);
});

test('a title-bar drag past the screen edge is clamped back into the work area', async () => {
  const g = await dockExpanded('rail');
  const before = (await events('main-window-move-finished')).length;
  await session.x('xdotool', ['mousemove', String(g.left + 100), String(g.top + 20), 'mousedown', '1']);
  try {
    await invokeOk('plugin:window|start_dragging', { label: 'main' });
    for (const dx of [20, 60, 120, 200])
      await session.x('xdotool', ['mousemove', String(g.left + 100 + dx), String(g.top + 20)]);
    const dragged = await waitFor(async () => {
      const now = await geometry();
      return now.left > g.left + 100 ? now : null;
    }, 'the window manager to move the panel');
    assert.ok(dragged.left + dragged.width > 1280, 'dragged past the screen edge');
  } finally {
    await session.x('xdotool', ['mouseup', '1']);
  }
  await waitFor(async () => (await events('main-window-move-finished')).length > before, 'main-window-move-finished');
  const after = await geometry();
  const text = await session.x('xprop', ['-root', '_NET_WORKAREA']);
  const [left, , width] = text.split('=')[1].split(',').map((v) => Number(v.trim()));
  assert.equal(after.left + after.width, left + width, 'clamped flush with the work area edge');
  await session.screenshotRoot('edge-drag-clamped.png');
});
