// Note windows as the window system sees them, signed in against the account service stand-in: three
// notes of the panel opened in windows of their own are 360 × 500 (at least 300 × 260), frameless, in
// the taskbar and above the others unless unpinned; moved and resized, closed and opened again with
// that layout they come back where they were; the relay answers only registered windows; the panel's
// close of all and signing out close them all.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { waitFor, sleep } from './harness.mjs';
import { AccountFixture, js, signOut, startSignedIn, visible, APP_STORE as STORE } from './account-fixture.mjs';
import { windowByTitle, windowGeometry, workArea } from './x11-window.mjs';

const root = mkdtempSync(join(tmpdir(), 'quorvelle-e2e-note-windows-'));
const accounts = new AccountFixture(root);
let session;
let page;
const notes = [];

const titleOf = (note) => `${note.title} - Quorvelle`;

before(async () => {
  ({ session, page } = await startSignedIn(accounts, root, '13800000133'));
  await waitFor(() => visible(page, 'todo-board'), 'the board');
  for (const title of ['会议记录', '读书笔记', '购物清单']) {
    const id = await page.evaluate(`${STORE}.addNoteCategory(${js(title)}).id`);
    notes.push({ id, title });
  }
});

after(async () => {
  await accounts.stop();
  rmSync(root, { recursive: true, force: true });
});

const netStates = async (id) => (await session.x('xprop', ['-id', id, '_NET_WM_STATE'])).split('=')[1]?.trim() ?? '';

// The minimum size the window asks the window manager for.
async function minimumSize(id) {
  const hints = await session.x('xprop', ['-id', id, 'WM_NORMAL_HINTS']);
  const found = /minimum size: (\d+) by (\d+)/.exec(hints);
  return found ? [Number(found[1]), Number(found[2])] : null;
}

async function decorations(id) {
  const hints = await session.x('xprop', ['-id', id, '_MOTIF_WM_HINTS']);
  return Number(hints.split('=')[1].split(',')[2].trim());
}

// The note's window page, attached, and its X window, mapped, found by the title the page sets once it
// has the note.
async function noteWindow(note) {
  const notePage = await session.attach((url) => url.includes(`note-window=1&noteId=${note.id}`));
  const id = await waitFor(() => windowByTitle(session, titleOf(note)), `the window of ${note.title}`);
  const geometry = await waitFor(async () => {
    const g = await windowGeometry(session, id);
    return g.mapState === 'IsViewable' ? g : null;
  }, `the window of ${note.title} shown`);
  return { notePage, id, geometry };
}

const open = (note, layout) => page.invoke('open_note_window', layout ? { noteId: note.id, layout } : { noteId: note.id });

const gone = (note) => waitFor(async () => (await windowByTitle(session, titleOf(note))) === null && !(await session.targets()).some((t) => t.url.includes(`noteId=${note.id}`)), `the window of ${note.title} gone`);

test('three notes open in frameless windows of 360 × 500, in the taskbar, above unless unpinned', { timeout: 180000 }, async () => {
  // The window's label; its page names the window after the note.
  assert.deepEqual(await open(notes[0]), { ok: true, value: true });
  const first = await session.attach((url) => url.includes(`noteId=${notes[0].id}`));
  assert.equal(await first.evaluate('window.__e2eBridge.label()'), `note-${notes[0].id}`);

  assert.deepEqual(await open(notes[1]), { ok: true, value: true });
  assert.deepEqual(await open(notes[2], { pinned: false }), { ok: true, value: true });
  const area = await workArea(session);
  for (const [index, note] of notes.entries()) {
    const { id, geometry } = await noteWindow(note);
    note.window = id;
    assert.deepEqual([geometry.width, geometry.height], [360, 500], note.title);
    assert.ok(geometry.left >= area.left && geometry.left + 360 <= area.right, `${note.title} inside the work area: ${JSON.stringify(geometry)}`);
    assert.ok(geometry.top >= area.top && geometry.top + 500 <= area.bottom, `${note.title} inside the work area: ${JSON.stringify(geometry)}`);
    assert.match(await session.x('xprop', ['-id', id, 'WM_NAME']), new RegExp(`= "${titleOf(note)}"`), note.title);
    assert.deepEqual(await minimumSize(id), [300, 260], note.title);
    const states = await netStates(id);
    assert.doesNotMatch(states, /SKIP_TASKBAR/, `${note.title} in the taskbar: ${states}`);
    if (index === 2) assert.doesNotMatch(states, /ABOVE/, `${note.title} unpinned: ${states}`);
    else assert.match(states, /_NET_WM_STATE_ABOVE/, `${note.title} above: ${states}`);
    assert.equal(await decorations(id), 0, `${note.title} undecorated`);
  }
  // The same note again only brings its window forward.
  assert.deepEqual(await open(notes[0]), { ok: true, value: false });
  assert.equal((await session.x('xwininfo', ['-root', '-tree'])).split(titleOf(notes[0])).length - 1, 1, 'one window per note');

  // Cascaded by hand so that the screenshot shows all three.
  for (const [index, note] of notes.entries()) await session.x('xdotool', ['windowmove', note.window, String(40 + index * 400), '80']);
  await sleep(800);
  await session.screenshotRoot('note-windows.png');
});

// Without a compositor (openbox here) the transparent corners of a note window would show black: X has
// the window cut to the page's rounded card, so a white window behind shows through the corner.
test('a note window\'s corner over a white window shows the white, not black', { timeout: 60000 }, async () => {
  const white = spawn('display', ['-title', 'e2e-white', '-geometry', '+0+0', '-size', '1200x700', 'xc:white'], { env: session.env, stdio: 'ignore' });
  try {
    const backdrop = await waitFor(() => windowByTitle(session, 'e2e-white'), 'the white window');
    await waitFor(async () => (await windowGeometry(session, backdrop)).mapState === 'IsViewable', 'the white window shown');
    // Left of the panel, where only the white window is behind it.
    const { id } = await noteWindow(notes[0]);
    await session.x('xdotool', ['windowmove', id, '20', '100']);
    const g = await waitFor(async () => {
      const at = await windowGeometry(session, id);
      return at.left === 20 && at.top === 100 ? at : null;
    }, 'the note window moved');
    await sleep(800);
    const file = await session.screenshotRoot('note-window-corner.png');
    const pixel = async (x, y) => (await session.x('convert', [file, '-crop', `1x1+${x}+${y}`, '-depth', '8', 'txt:-'])).split('\n')[1] ?? '';
    for (const [x, y] of [[g.left, g.top], [g.left + g.width - 1, g.top], [g.left, g.top + g.height - 1], [g.left + g.width - 1, g.top + g.height - 1]]) {
      const text = await pixel(x, y);
      assert.match(text, /#FFFFFF/i, `the corner at ${x},${y} shows the white window: ${text}`);
    }
    assert.doesNotMatch(await pixel(g.left + Math.floor(g.width / 2), g.top + Math.floor(g.height / 2)), /#000000/i, 'the card itself is drawn');
  } finally {
    white.kill();
  }
});

test('the relay answers registered note windows only', { timeout: 60000 }, async () => {
  const { notePage } = await noteWindow(notes[1]);
  assert.deepEqual(await notePage.invoke('note_window_request', { request: { id: 'r1', kind: 'load', value: null, scope: '' } }), { ok: true, value: null });
  assert.deepEqual(await notePage.invoke('note_window_request', { request: { id: 'r'.repeat(129) } }), { ok: false, value: '便签请求标识无效' });
  assert.deepEqual(await page.invoke('note_window_request', { request: { id: 'r2' } }), { ok: false, value: '便签窗口已关闭或账号已切换' });
  assert.deepEqual(await page.invoke('reply_note_window', { label: `note-${notes[1].id}`, reply: { id: 'r1', value: null } }), { ok: true, value: null });
  assert.deepEqual(await notePage.invoke('reply_note_window', { label: `note-${notes[1].id}`, reply: {} }), { ok: false, value: '仅主面板可提交便签回复' });
  assert.deepEqual(await notePage.invoke('open_note_window', { noteId: notes[0].id }), { ok: false, value: '请从主面板打开独立便签' });
  assert.deepEqual(await page.invoke('open_note_window', { noteId: 'a.b' }), { ok: false, value: '便签标识无效' });
  assert.match((await page.invoke('open_note_window', { noteId: notes[0].id, layout: { x: 1.5 } })).value, /^invalid args `layout` for command `open_note_window`/);
});

test('moved and resized, closed and opened again with that layout, a window comes back the same', { timeout: 180000 }, async () => {
  const moves = [
    { note: notes[0], to: [120, 90], size: [420, 560] },
    { note: notes[2], to: [700, 160], size: [330, 300] },
  ];
  for (const { note, to, size } of moves) {
    await session.x('xdotool', ['windowmove', note.window, String(to[0]), String(to[1])]);
    await session.x('xdotool', ['windowsize', note.window, String(size[0]), String(size[1])]);
    note.layout = await waitFor(async () => {
      const g = await windowGeometry(session, note.window);
      return g.left === to[0] && g.top === to[1] && g.width === size[0] && g.height === size[1] ? g : null;
    }, `${note.title} moved and resized`);
  }
  for (const { note } of moves) {
    const pinned = note === notes[0];
    const { notePage } = await noteWindow(note);
    await notePage.invoke('plugin:window|close', {}).catch(() => {});
    await gone(note);
    assert.equal(await page.invoke('reply_note_window', { label: `note-${note.id}`, reply: {} }).then((r) => r.value), '便签窗口已关闭或账号已切换', 'forgotten once destroyed');
    const { left: x, top: y, width, height } = note.layout;
    assert.deepEqual(await open(note, { x, y, width, height, pinned }), { ok: true, value: true });
    const again = await noteWindow(note);
    note.window = again.id;
    assert.deepEqual(
      { left: again.geometry.left, top: again.geometry.top, width: again.geometry.width, height: again.geometry.height },
      { left: x, top: y, width, height },
      `${note.title} where it was`,
    );
    const states = await netStates(again.id);
    if (pinned) assert.match(states, /_NET_WM_STATE_ABOVE/, `${note.title} still pinned`);
    else assert.doesNotMatch(states, /ABOVE/, `${note.title} still unpinned`);
  }
  await sleep(500);
  await session.screenshotRoot('note-windows-reopened.png');
});

test('a note opened from the panel for the first time stands beside the panel, not in the corner', { timeout: 120000 }, async () => {
  const note = { id: await page.evaluate(`${STORE}.addNoteCategory('旅行计划').id`), title: '旅行计划' };
  const panel = await windowGeometry(session, await session.windowId('Quorvelle'));
  const clickOn = async (selector) => {
    const box = await waitFor(() => page.evaluate(`(() => { const e = document.querySelector(${js(selector)}); if (!e) return null; const r = e.getBoundingClientRect(); return r.width > 0 ? { x: r.left + r.width / 2, y: r.top + r.height / 2 } : null; })()`), selector);
    for (const type of ['mousePressed', 'mouseReleased'])
      await page.client.Input.dispatchMouseEvent({ type, x: box.x, y: box.y, button: 'left', buttons: type === 'mousePressed' ? 1 : 0, clickCount: 1 });
  };
  await clickOn(`[data-rail-tab="note:${note.id}"]`);
  await clickOn('.note-window-open');
  const { geometry } = await noteWindow(note);
  const area = await workArea(session);
  assert.notDeepEqual([geometry.left, geometry.top], [area.left, area.top], 'not in the corner');
  // Left of the panel 12 px apart, or right of it where the left has no room, kept on the screen; the
  // tops level.
  const leftOf = panel.left - 12 - geometry.width;
  const expected = leftOf >= area.left ? leftOf : Math.min(panel.left + panel.width + 12, area.right - geometry.width);
  assert.equal(geometry.left, expected, JSON.stringify({ geometry, panel }));
  assert.equal(geometry.top, Math.min(panel.top, area.bottom - geometry.height));
  await sleep(500);
  await session.screenshotRoot('note-window-beside-panel.png');
});

test('the panel closes them all at once; signing out closes every note window', { timeout: 120000 }, async () => {
  assert.deepEqual(await page.invoke('close_note_windows', {}), { ok: true, value: null });
  for (const note of notes) await gone(note);
  assert.deepEqual(await page.invoke('close_note_windows', {}), { ok: true, value: null }, 'none left: nothing to do');
  for (const note of notes.slice(1)) {
    assert.deepEqual(await open(note), { ok: true, value: true });
    await noteWindow(note);
  }
  await signOut(page);
  for (const note of notes) await gone(note);
  assert.deepEqual(await page.invoke('open_note_window', { noteId: notes[0].id }), { ok: false, value: 'ACCOUNT_DATA_LOCKED' });
});
