// The quick-add and to-do editor windows on the real desktop, signed in against the account service
// stand-in: the global shortcut opens the quick-add window centred, above and out of the taskbar; the
// editor opens beside the panel and hands the focus back to it when hidden or closed; a signed-in start
// makes both ahead. The pages of these windows are checked elsewhere: here only what X and the window
// manager see.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { waitFor, sleep } from './harness.mjs';
import { AccountFixture, startSignedIn } from './account-fixture.mjs';
import { invokeOk, shownMainWindow, windowByTitle, windowGeometry, windowShape, workArea } from './x11-window.mjs';

const root = mkdtempSync(join(tmpdir(), 'quorvelle-e2e-quick-add-'));
const accounts = new AccountFixture(root);
let session;
let page;
let mainId;

before(async () => {
  ({ session, page } = await startSignedIn(accounts, root, '13800000032'));
  mainId = await shownMainWindow(session);
});

after(async () => {
  await accounts.stop();
  rmSync(root, { recursive: true, force: true });
});

const findWindow = (name) => windowByTitle(session, name);

const mapped = (id) =>
  waitFor(async () => {
    const g = await windowGeometry(session, id);
    return g.mapState === 'IsViewable' ? g : null;
  }, `${id} mapped`);

const unmapped = (id) =>
  waitFor(async () => (await windowGeometry(session, id)).mapState !== 'IsViewable', `${id} unmapped`);

const netStates = async (id) => (await session.x('xprop', ['-id', id, '_NET_WM_STATE'])).match(/_NET_WM_STATE_\w+/g) ?? [];

const activeWindow = async () => Number(/0x[0-9a-f]+/.exec(await session.x('xprop', ['-root', '_NET_ACTIVE_WINDOW']))[0]);

// Without a compositor (openbox here) a transparent window's corners would show black: X has the window
// cut to the page's rounded card, `inset` pixels in from its edge.
async function cutToItsCard(id, shown, inset) {
  const rects = await waitFor(() => windowShape(session, id), 'the window cut to its card', 5000);
  const covers = (x, y) => rects.some(([rx, ry, rw, rh]) => x >= rx && x < rx + rw && y >= ry && y < ry + rh);
  assert.ok(!covers(inset, inset) && !covers(shown.width - 1 - inset, shown.height - 1 - inset), 'the corners cut away');
  assert.ok(covers(shown.width / 2, shown.height / 2) && covers(inset + 20, shown.height / 2), 'the card kept');
}

test('ctrl+shift+Return opens the quick-add window centred, above and without a taskbar entry', { timeout: 120000 }, async () => {
  await session.x('xdotool', ['key', 'ctrl+shift+Return']);
  const id = await waitFor(() => findWindow('快速添加待办'), 'the quick-add window');
  const shown = await mapped(id);
  const area = await workArea(session);
  const expectedLeft = area.left + Math.floor((area.right - area.left - shown.width) / 2);
  const expectedTop = area.top + Math.floor((area.bottom - area.top - shown.height) / 2);
  assert.ok(Math.abs(shown.left - expectedLeft) <= 1 && Math.abs(shown.top - expectedTop) <= 1,
    `centred in the work area: ${JSON.stringify({ shown, area })}`);
  assert.deepEqual([shown.width, shown.height], [460, 218]);
  const states = await netStates(id);
  assert.ok(states.includes('_NET_WM_STATE_ABOVE'), `above: ${states}`);
  assert.ok(states.includes('_NET_WM_STATE_SKIP_TASKBAR'), `no taskbar entry: ${states}`);
  await cutToItsCard(id, shown, 0);
  await waitFor(async () => (await activeWindow()) === Number(id), 'the quick-add window focused');
  await sleep(1000);
  await session.screenshotRoot('quick-add-window.png');

  // The system's close only hides it; the next press shows the same window again, centred again.
  await session.x('xdotool', ['key', 'alt+F4']);
  await unmapped(id);
  await session.x('xdotool', ['windowmove', id, '0', '0']);
  await session.x('xdotool', ['key', 'ctrl+shift+Return']);
  const again = await mapped(id);
  assert.equal(await findWindow('快速添加待办'), id, 'the same X window');
  assert.ok(Math.abs(again.left - expectedLeft) <= 1 && Math.abs(again.top - expectedTop) <= 1, 're-centred');
  const statesAgain = await netStates(id);
  assert.ok(statesAgain.includes('_NET_WM_STATE_ABOVE') && statesAgain.includes('_NET_WM_STATE_SKIP_TASKBAR'),
    `the states after a new map: ${statesAgain}`);
  await session.x('xdotool', ['key', 'alt+F4']);
  await unmapped(id);
});

test('the editor opens beside the panel and gives the focus back to it', { timeout: 120000 }, async () => {
  // The panel at the right, so that the editor has room on its left.
  await session.x('xdotool', ['windowmove', mainId, '780', '60']);
  await waitFor(async () => (await windowGeometry(session, mainId)).left === 780, 'the panel at the right');
  const payload = JSON.stringify({ todoId: 'e2e-todo', canGoBack: false });
  await invokeOk(page, 'show_todo_editor', { payloadJson: payload });
  const id = await waitFor(() => findWindow('编辑待办'), 'the editor window');
  const shown = await mapped(id);
  const main = await windowGeometry(session, mainId);
  assert.equal(shown.left + shown.width, main.left, `its right edge on the panel's left edge: ${JSON.stringify({ shown, main })}`);
  assert.equal(shown.top, main.top, 'tops equal');
  assert.ok((await netStates(id)).includes('_NET_WM_STATE_SKIP_TASKBAR'));
  await cutToItsCard(id, shown, 6);
  assert.deepEqual(await invokeOk(page, 'get_todo_editor_payload'), JSON.parse(payload));
  await sleep(1000);
  await session.screenshotRoot('todo-editor-window.png');

  await invokeOk(page, 'hide_todo_editor', { keepMainOpen: true });
  await unmapped(id);
  await waitFor(async () => (await activeWindow()) === Number(mainId), 'main focused after the hide');

  // Closed by the system: hidden, not destroyed, and the panel has the focus again.
  await invokeOk(page, 'show_todo_editor', { payloadJson: payload });
  await mapped(id);
  await waitFor(async () => (await activeWindow()) === Number(id), 'the editor focused');
  await session.x('xdotool', ['key', 'alt+F4']);
  await unmapped(id);
  assert.equal(await findWindow('编辑待办'), id, 'kept for the next show');
  await waitFor(async () => (await activeWindow()) === Number(mainId), 'main focused after the close');
});

// The presentation after a sign-in does not start the prewarm; a signed-in start does. The windows are
// not on the X server before their first show, but their pages load: the DevTools targets show them.
test('a signed-in start loads the quick-add and editor pages ahead, their windows hidden', { timeout: 120000 }, async () => {
  await session.restart();
  await waitFor(async () => (await windowGeometry(session, await session.windowId('Quorvelle'))).mapState === 'IsViewable',
    'the panel shown after the restart');
  for (const [query, title] of [['quick-add=1', '快速添加待办'], ['todo-editor=1', '编辑待办']]) {
    await waitFor(async () => (await session.targets()).some((t) => t.type === 'page' && t.url.includes(`index.html?${query}`)),
      `the page ${query} loaded ahead`);
    const id = await findWindow(title);
    assert.ok(id === null || (await windowGeometry(session, id)).mapState !== 'IsViewable', `${title} stays hidden`);
  }
  // The pages loaded ahead share the panel's renderer process instead of each starting one.
  assert.equal(rendererProcesses(session.program.pid), 1, 'one renderer process for the panel and the pages loaded ahead');
});

// The web engine's renderer processes among the descendants of `pid`.
function rendererProcesses(pid) {
  const children = new Map();
  for (const entry of readdirSync('/proc').filter((e) => /^\d+$/.test(e))) {
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      children.set(parent, [...(children.get(parent) ?? []), Number(entry)]);
    } catch {}
  }
  let renderers = 0;
  const stack = [...(children.get(pid) ?? [])];
  while (stack.length) {
    const next = stack.pop();
    try {
      // The engine rewrites its processes' titles, so the arguments may be one text.
      if (/(^|[\s\0])--type=renderer([\s\0]|$)/.test(readFileSync(`/proc/${next}/cmdline`, 'utf8'))) renderers += 1;
    } catch {}
    stack.push(...(children.get(next) ?? []));
  }
  return renderers;
}
