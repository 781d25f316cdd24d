// The calendar on the desktop under openbox: pinned below the other windows (no taskbar entry, never
// minimised, kept after a restart and a new window manager), and joined to the desktop layer itself,
// where it still takes the pointer, moves by its title bar and comes back after a restart.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { waitFor, sleep } from './harness.mjs';
import { AccountFixture, addTodo, appStore, clickSelector, fromSystemMenu, js, startSignedIn, visible } from './account-fixture.mjs';
import { shownMainWindow, windowByTitle, windowGeometry } from './x11-window.mjs';
import { openCalendar as openCalendarWindow, shownCalendar as shownCalendarWindow } from './calendar-fixture.mjs';

const PIN = '.calendar-window-buttons > button:nth-child(1)';
const BOTTOM = '.calendar-window-buttons > button:nth-child(2)';
const root = mkdtempSync(join(tmpdir(), 'quorvelle-e2e-calendar-desktop-'));
const accounts = new AccountFixture(root);
let session;
let page;
const helpers = [];

before(async () => {
  ({ session, page } = await startSignedIn(accounts, root, '13800000057'));
  await shownMainWindow(session);
});

after(async () => {
  for (const child of helpers) child.kill();
  await accounts.stop();
  rmSync(root, { recursive: true, force: true });
});

const openCalendar = () => openCalendarWindow(session, page);
const shownCalendar = () => shownCalendarWindow(session);

const property = async (id, name) => (await session.x('xprop', ['-id', id, name])).split('=')[1]?.trim() ?? '';
const states = (id) => property(id, '_NET_WM_STATE');
const windowType = (id) => property(id, '_NET_WM_WINDOW_TYPE');
const viewable = async (id) => (await windowGeometry(session, id)).mapState === 'IsViewable';
const stacking = async () => (await session.x('xprop', ['-root', '_NET_CLIENT_LIST_STACKING'])).split('#')[1].split(',').map((v) => Number(v.trim()));
const preference = (name) => {
  const [file] = execFileSync('find', [root, '-name', name], { encoding: 'utf8' }).split('\n').filter(Boolean);
  return file && existsSync(file) ? readFileSync(file, 'utf8') : null;
};
const pinnedStates = async (id) => {
  const now = await states(id);
  return ['_NET_WM_STATE_BELOW', '_NET_WM_STATE_SKIP_TASKBAR', '_NET_WM_STATE_SKIP_PAGER'].every((s) => now.includes(s));
};

// A plain X program's window with `title`, once mapped.
async function helperWindow(title, args = []) {
  const child = spawn('xmessage', ['-title', title, ...args, title], { env: session.env, stdio: 'ignore' });
  helpers.push(child);
  const id = await waitFor(() => windowByTitle(session, title), title);
  await waitFor(() => viewable(id), `${title} mapped`);
  return { child, id };
}

// The screen point of an element's centre: the window's client corner plus the page's CSS pixels.
async function screenPoint(id, calendar, expression) {
  const g = await windowGeometry(session, id);
  const box = await waitFor(() => calendar.evaluate(`(() => { const e = ${expression}; if (!e) return null; const r = e.getBoundingClientRect(); return { x: r.left + r.width / 2, y: r.top + r.height / 2, ratio: devicePixelRatio }; })()`), expression);
  return { x: Math.round(g.left + box.x * box.ratio), y: Math.round(g.top + box.y * box.ratio) };
}

test('a pinned calendar stays below, out of the taskbar and unminimised, after a restart and a new window manager', { timeout: 240000 }, async () => {
  let { id, calendar } = await openCalendar();
  const prior = await states(id);
  await clickSelector(calendar, PIN);
  await waitFor(() => pinnedStates(id), 'BELOW, SKIP_TASKBAR and SKIP_PAGER', 10000);
  assert.equal(await calendar.evaluate(`document.querySelector('[aria-label="最小化日历"]').disabled`), true);
  assert.equal(preference('calendar-fixed.json'), 'true');

  await session.x('xdotool', ['windowminimize', id]);
  await sleep(1000);
  await waitFor(() => viewable(id), 'viewable after windowminimize', 10000);
  await session.x('wmctrl', ['-k', 'on']);
  await sleep(1000);
  await waitFor(() => viewable(id), 'viewable after wmctrl -k on', 10000);
  assert.equal(await pinnedStates(id), true, await states(id));

  const above = await helperWindow('quorvelle-above', ['-geometry', '300x150+900+420']);
  await session.x('xdotool', ['windowactivate', '--sync', above.id]);
  await sleep(500);
  const order = await stacking();
  assert.ok(order.indexOf(Number(above.id)) > order.indexOf(Number(id)), `xmessage above the calendar: ${order} ${above.id} ${id}`);
  await session.screenshotRoot('calendar-pinned.png');
  // Activated, the calendar comes up like any window until the focus goes elsewhere.
  await session.x('xdotool', ['windowactivate', '--sync', id]);
  await waitFor(async () => !(await states(id)).includes('_NET_WM_STATE_BELOW'), 'BELOW lifted while active', 10000);
  await session.x('xdotool', ['windowactivate', '--sync', above.id]);
  await waitFor(() => pinnedStates(id), 'BELOW again once the focus left', 10000);
  above.child.kill();

  const check = await session.x('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK']);
  helpers.push(spawn('openbox', ['--replace', '--sm-disable'], { env: session.env, stdio: 'ignore' }));
  await waitFor(async () => {
    const now = await session.x('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK']);
    return now.includes('window id') && now !== check;
  }, 'the new openbox', 15000);
  await sleep(2500);
  assert.equal(await pinnedStates(id), true, `after openbox --replace: ${await states(id)}`);
  assert.equal(await viewable(id), true);

  // The pin restore of the next start shows it pinned again.
  await session.restart();
  page = await session.attach();
  await waitFor(() => visible(page, 'todo-composer'), 'the panel after the restart', 30000);
  ({ id, calendar } = await shownCalendar());
  await waitFor(() => pinnedStates(id), 'pinned after the restart', 15000);
  await waitFor(() => calendar.evaluate(`document.querySelector('${PIN}').getAttribute('aria-pressed') === 'true'`), 'the pin button pressed');

  await clickSelector(calendar, PIN);
  await waitFor(async () => (await states(id)) === prior, `the states of before (${prior})`, 10000);
  assert.equal(preference('calendar-fixed.json'), 'false');
  assert.equal(await calendar.evaluate(`document.querySelector('[aria-label="最小化日历"]').disabled`), false);
});

test('in the desktop layer the calendar keeps its place and input, moves by its title, and comes back after a restart', { timeout: 300000 }, async () => {
  const title = '桌面上的日历事项';
  await addTodo(page, title);
  await page.evaluate(appStore(`(() => { const todo = app.snapshot.todos.find((t) => t.title === ${js(title)}); const d = new Date(); const key = [d.getFullYear(), String(d.getMonth() + 1).padStart(2, '0'), String(d.getDate()).padStart(2, '0')].join('-'); app.scheduleTodos([todo.id], key + 'T00:00:00', null, false); return true; })()`));
  let { id, calendar } = await shownCalendar().catch(() => openCalendar());
  await clickSelector(calendar, PIN);
  await waitFor(() => pinnedStates(id), 'pinned', 10000);

  // Another program's desktop covering the calendar: no place below its icons, so window mode stays.
  const fake = await helperWindow('quorvelle-fake-desktop', ['-geometry', '1280x800+0+0']);
  await session.x('xprop', ['-id', fake.id, '-f', '_NET_WM_WINDOW_TYPE', '32a', '-set', '_NET_WM_WINDOW_TYPE', '_NET_WM_WINDOW_TYPE_DESKTOP']);
  await clickSelector(calendar, BOTTOM);
  const notice = await waitFor(() => calendar.evaluate(`document.querySelector('.calendar-notice')?.textContent ?? null`), 'the refusal', 15000);
  // The reply's text and the fall-back message ("置底画面暂不可用…原因：" it) may arrive in either order.
  assert.ok(notice.includes('未找到位于桌面图标下方的可用 Windows 显示层，日历未裁切；请稍后重试'), notice);
  assert.ok(!(await windowType(id)).includes('DESKTOP'));
  assert.notEqual(preference('calendar-bottom.json'), 'true');
  fake.child.kill();
  await waitFor(async () => !(await windowByTitle(session, 'quorvelle-fake-desktop')), 'the fake desktop gone');

  const place = await windowGeometry(session, id);
  await clickSelector(calendar, BOTTOM);
  await waitFor(async () => (await windowType(id)).includes('_NET_WM_WINDOW_TYPE_DESKTOP'), 'typed DESKTOP', 15000);
  await waitFor(() => viewable(id), 'viewable in the desktop', 10000);
  await waitFor(() => preference('calendar-bottom.json') === 'true', 'calendar-bottom.json true', 10000);
  await waitFor(() => calendar.evaluate(`document.querySelector('.calendar-window').hasAttribute('data-desktop-bottom')`), 'the root marked');
  const joined = await windowGeometry(session, id);
  assert.deepEqual([joined.left, joined.top], [place.left, place.top], JSON.stringify({ place, joined }));
  await sleep(500);
  await session.screenshotRoot('calendar-bottom.png');

  // Real pointer input through X: a double click on the to-do opens its editor.
  const row = `[...document.querySelectorAll('.calendar-task-title')].find((e) => e.textContent.includes(${js(title)}))`;
  const at = await screenPoint(id, calendar, row);
  await session.x('xdotool', ['mousemove', String(at.x), String(at.y), 'click', '--repeat', '2', '--delay', '80', '1']);
  const editor = await session.attach((url) => url.includes('todo-editor=1'), `!!document.querySelector('[data-testid="editor-title"]')`);
  await waitFor(() => editor.evaluate(`document.querySelector('[data-testid="editor-title"]')?.textContent === ${js(title)}`), 'the editor of the to-do', 15000);
  await session.x('xdotool', ['key', 'Escape']);

  // A drag on the title bar moves the window, which openbox does not do for desktop windows.
  const grip = await screenPoint(id, calendar, `document.querySelector('.calendar-title')`);
  await session.x('xdotool', ['mousemove', String(grip.x + 120), String(grip.y), 'mousedown', '1']);
  // The drag starts from where the pointer is when the page's press reaches the program.
  await sleep(300);
  for (let step = 1; step <= 6; step++) {
    await session.x('xdotool', ['mousemove', String(grip.x + 120 - step * 10), String(grip.y + step * 8)]);
    await sleep(40);
  }
  await session.x('xdotool', ['mouseup', '1']);
  await waitFor(async () => {
    const g = await windowGeometry(session, id);
    return g.left === joined.left - 60 && g.top === joined.top + 48 ? g : null;
  }, 'the calendar moved by the drag', 10000);
  assert.ok((await windowType(id)).includes('DESKTOP'));

  // Opened from the panel the calendar comes forward as a window; the file keeps the mode for later.
  await fromSystemMenu(page, 'calendar');
  await waitFor(async () => !(await windowType(id)).includes('DESKTOP'), 'back among the windows', 15000);
  await waitFor(() => viewable(id), 'viewable as a window');
  assert.equal(preference('calendar-bottom.json'), 'true');
  await waitFor(() => calendar.evaluate(`!document.querySelector('.calendar-window').hasAttribute('data-desktop-bottom')`), 'the root unmarked');

  // The next start restores it without activating: the desktop mode is back.
  await session.restart();
  page = await session.attach();
  await waitFor(() => visible(page, 'todo-composer'), 'the panel after the restart', 30000);
  ({ id, calendar } = await shownCalendar());
  await waitFor(async () => (await windowType(id)).includes('_NET_WM_WINDOW_TYPE_DESKTOP'), 'typed DESKTOP after the restart', 20000);
  await waitFor(() => viewable(id), 'viewable');
  await sleep(500);
  await session.screenshotRoot('calendar-bottom-restored.png');

  await clickSelector(calendar, PIN);
  await waitFor(async () => !(await windowType(id)).includes('DESKTOP') && !(await pinnedStates(id)), 'a plain window again', 15000);
  assert.equal(preference('calendar-bottom.json'), 'false');
  assert.equal(preference('calendar-fixed.json'), 'false');
});
