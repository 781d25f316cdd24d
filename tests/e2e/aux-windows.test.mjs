// The auxiliary windows on the real desktop, signed in against the account service stand-in: the
// export window beside the panel and its close through openbox, the close of the main panel, the rail
// width preview and the native tooltip as X has them, and the font list.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { waitFor, sleep } from './harness.mjs';
import { AccountFixture, startSignedIn } from './account-fixture.mjs';
import { shownMainWindow, windowByTitle, windowShape } from './x11-window.mjs';

const root = mkdtempSync(join(tmpdir(), 'quorvelle-e2e-aux-'));
const accounts = new AccountFixture(root);
let session;
let page;
let mainId;

before(async () => {
  ({ session, page } = await startSignedIn(accounts, root, '13800000031'));
  mainId = await shownMainWindow(session);
});

after(async () => {
  await accounts.stop();
  rmSync(root, { recursive: true, force: true });
});

async function geometry(id) {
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

const findWindow = (name) => windowByTitle(session, name);

const invokeOk = async (command, args) => {
  const answer = await page.invoke(command, args);
  assert.equal(answer.ok, true, `${command}: ${JSON.stringify(answer.value)}`);
  return answer.value;
};

// Counts the events the page receives, without handing those named to the page's own handlers.
const watchEvents = (swallow) =>
  page.evaluate(`(() => {
    const transport = window.qt.webChannelTransport;
    window.__seen = [];
    const previous = transport.onmessage;
    transport.onmessage = (message) => {
      const text = typeof message.data === 'string' ? message.data : JSON.stringify(message.data);
      for (const name of ${JSON.stringify(swallow)}) if (text.includes('"' + name + '"') || text.includes('\\\\"' + name + '\\\\"')) { window.__seen.push(name); return; }
      previous.call(transport, message);
    };
    return true;
  })()`);

test('the export window opens 16 px left of the panel and is reused after alt+F4', { timeout: 120000 }, async () => {
  // The panel at the right edge, so that the export window has room on its left.
  await session.x('xdotool', ['windowmove', mainId, '780', '60']);
  await waitFor(async () => (await geometry(mainId)).left === 780, 'the panel at the right');
  await invokeOk('show_export_window');
  const exportId = await waitFor(() => findWindow('导出'), 'the export window');
  const main = await geometry(mainId);
  const shown = await waitFor(async () => {
    const g = await geometry(exportId);
    return g.mapState === 'IsViewable' ? g : null;
  }, 'the export window mapped');
  assert.equal(shown.left + shown.width, main.left - 16, `its right edge 16 px left of the panel: ${JSON.stringify({ shown, main })}`);
  assert.equal(shown.top, main.top, 'tops equal');
  // The page draws a moment after the map.
  await sleep(1500);
  await session.screenshotRoot('aux-export-window.png');

  await invokeOk('show_export_window');
  assert.equal(await findWindow('导出'), exportId, 'the same X window on a second show');

  await session.x('xdotool', ['windowactivate', '--sync', exportId]).catch(() => {});
  await session.x('xdotool', ['key', 'alt+F4']);
  await waitFor(async () => (await geometry(exportId)).mapState !== 'IsViewable', 'the export window hidden');
  assert.equal(await findWindow('导出'), exportId, 'kept, not destroyed');
  await invokeOk('show_export_window');
  await waitFor(async () => (await geometry(exportId)).mapState === 'IsViewable', 'the export window shown again');
  assert.equal(await findWindow('导出'), exportId);
  await invokeOk('hide_export_window');
});

test('alt+F4 on the main panel keeps it and asks the page to quit', { timeout: 60000 }, async () => {
  await watchEvents(['request-app-quit']);
  await session.x('xdotool', ['windowactivate', '--sync', mainId]).catch(() => {});
  await session.x('xdotool', ['key', 'alt+F4']);
  await waitFor(() => page.evaluate('window.__seen.includes("request-app-quit")'), 'request-app-quit in the page');
  assert.equal((await geometry(mainId)).mapState, 'IsViewable');
});

const row = (top, extra = {}) => ({
  anchor: 150, top, height: 40, clipTop: top, clipBottom: top + 40, corners: [8, 8, 8, 8],
  background: 0x00d08030, foreground: 0x00ffffff, label: '待办', fontFamily: 'Noto Sans CJK SC', fontSize: 13,
  fontWeight: 400, padding: 6, add: false, locked: false, group: false, ...extra,
});

test('the rail width preview is shaped, half transparent, click-through and goes after the buttons are let go', { timeout: 60000 }, async () => {
  const main = await geometry(mainId);
  // Tabs growing right from the panel's left edge, inside its client area.
  const preview = { width: 90, scale: 1, growsRight: true, rows: [row(60), row(104, { locked: true }), row(148, { add: true, label: '' })] };
  const refused = await page.invoke('update_rail_width_preview', { preview: { ...preview, width: 41 } });
  assert.deepEqual(refused, { ok: false, value: '无效的页签预览范围' });

  await session.x('xdotool', ['mousemove', String(main.left + 300), String(main.top + 400), 'mousedown', '1']);
  try {
    await invokeOk('update_rail_width_preview', { preview });
    const id = await waitFor(() => findWindow('rail-width-preview'), 'the preview window');
    const g = await waitFor(async () => {
      const got = await geometry(id);
      return got.mapState === 'IsViewable' ? got : null;
    }, 'the preview mapped');
    assert.deepEqual({ left: g.left, top: g.top, width: g.width, height: g.height }, { left: main.left + 150, top: main.top + 60, width: 90, height: 128 });
    const opacity = await session.x('xprop', ['-id', id, '_NET_WM_WINDOW_OPACITY']);
    assert.match(opacity, /= 2795939494/);
    const shape = await windowShape(session, id);
    assert.ok(shape && shape.length > 0, 'shaped');
    // Rounded tops: the first band does not reach the window's left edge.
    const top = shape.filter(([, y]) => y === 0);
    assert.ok(top.length > 0 && top.every(([x]) => x > 0), JSON.stringify(shape.slice(0, 4)));
    await session.screenshotRoot('aux-rail-preview.png');
    await sleep(1700);
    assert.equal((await geometry(id)).mapState, 'IsViewable', 'kept while a button is held');

    // A click on the preview reaches the panel below.
    await session.x('xdotool', ['mouseup', '1']);
    const released = Date.now();
    await page.evaluate(`window.__clicks = []; document.addEventListener('mousedown', (e) => window.__clicks.push([e.screenX, e.screenY]), true); true`);
    await session.x('xdotool', ['mousemove', String(main.left + 200), String(main.top + 70), 'click', '1']);
    await waitFor(() => page.evaluate('window.__clicks.length > 0'), 'the click in the panel');
    await waitFor(async () => (await geometry(id)).mapState !== 'IsViewable', 'the preview hidden', 4000, 25);
    const after = Date.now() - released;
    // The first tick after the release notes it, the second hides: 750 to 1500 ms later, up to one
    // tick more when a tick happens to see the click's own press.
    assert.ok(after >= 700 && after <= 2300, `hidden ${after} ms after the release`);
  } finally {
    await session.x('xdotool', ['mouseup', '1']).catch(() => {});
  }
});

test('the native tooltip sits left of the point, goes after 1500 ms and drops a stale point', { timeout: 60000 }, async () => {
  const main = await geometry(mainId);
  await session.x('xdotool', ['mousemove', String(main.left + 200), String(main.top + 100)]);
  await invokeOk('show_app_tooltip', { text: '新建待办', x: 200, y: 100, bg: 0x252525, fg: 0xffffff });
  const id = await waitFor(() => findWindow('tooltip:main'), 'the tooltip window');
  const g = await waitFor(async () => {
    const got = await geometry(id);
    return got.mapState === 'IsViewable' ? got : null;
  }, 'the tooltip mapped');
  assert.equal(g.left + g.width, main.left + 200 - 7, 'its right edge 7 px left of the point');
  assert.ok(Math.abs(g.top + g.height / 2 - (main.top + 100)) <= 1, 'centred on the point');
  assert.ok(g.width <= 234 && g.height <= 100);
  await session.screenshotRoot('aux-tooltip.png');
  await waitFor(async () => (await geometry(id)).mapState !== 'IsViewable', 'the tooltip gone', 2500, 50);

  await session.x('xdotool', ['mousemove', String(main.left + 200), String(main.top + 131)]);
  await invokeOk('show_app_tooltip', { text: '新建待办', x: 200, y: 100, bg: 0x252525, fg: 0xffffff });
  await sleep(300);
  assert.notEqual((await geometry(id)).mapState, 'IsViewable', 'a stale point is dropped');
  assert.deepEqual(await page.invoke('show_app_tooltip', { text: 'a'.repeat(2001), x: 1, y: 1, bg: 0, fg: 0 }), { ok: false, value: '无效的提示内容' });

  // Near the left edge of the work area: clamped to it.
  await session.x('xdotool', ['windowmove', mainId, '0', '60']);
  await waitFor(async () => (await geometry(mainId)).left === 0, 'the panel at the left edge');
  await session.x('xdotool', ['mousemove', '10', String(60 + 100)]);
  await invokeOk('show_app_tooltip', { text: '新建待办', x: 10, y: 100, bg: 0x252525, fg: 0xffffff });
  await waitFor(async () => (await geometry(id)).mapState === 'IsViewable', 'the tooltip at the edge');
  assert.equal((await geometry(id)).left, 0);

  // Another window has a tooltip of its own.
  await invokeOk('show_export_window');
  const exportPage = await session.attach((url) => url.includes('export=1'));
  const exportId = await waitFor(() => findWindow('导出'), 'the export window');
  const ex = await waitFor(async () => {
    const g = await geometry(exportId);
    return g.mapState === 'IsViewable' ? g : null;
  }, 'the export window mapped');
  await session.x('xdotool', ['mousemove', String(ex.left + 300), String(ex.top + 200)]);
  const answer = await exportPage.invoke('show_app_tooltip', { text: '导出', x: 300, y: 200, bg: 0x00ff00, fg: 0 });
  assert.equal(answer.ok, true, JSON.stringify(answer));
  const own = await waitFor(() => findWindow('tooltip:export'), 'the export window\'s tooltip');
  assert.notEqual(own, id);
  await waitFor(async () => (await geometry(own)).mapState === 'IsViewable', 'the export tooltip shown');
  await exportPage.invoke('hide_app_tooltip', {});
  await waitFor(async () => (await geometry(own)).mapState !== 'IsViewable', 'the export tooltip hidden');
  await invokeOk('hide_export_window');
});

test('the font list holds the CJK face once', async () => {
  const fonts = await invokeOk('list_system_fonts');
  assert.equal(fonts.filter((name) => name === 'Noto Sans CJK SC').length, 1, JSON.stringify(fonts));
  assert.ok(fonts.every((name) => !name.startsWith('@')));
});
