// The calendar window on the real desktop: opened from the panel's "日历视图" entry, undecorated and
// centred on the panel's screen, placed where it was left after a restart, brought back from an
// off-screen saved place, and showing the panel's to-dos, checked off from its grid and tinted by list
// or priority as its settings choose.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { waitFor, sleep } from './harness.mjs';
import { AccountFixture, addTodo, appStore, clickSelector, js, mouseClicks, pressKey, startSignedIn, visible } from './account-fixture.mjs';
import { CALENDAR_TITLE as TITLE, calendarPage as shownCalendarPage, openCalendar as openCalendarWindow } from './calendar-fixture.mjs';
import { shownMainWindow, windowByTitle, windowGeometry } from './x11-window.mjs';

const root = mkdtempSync(join(tmpdir(), 'quorvelle-e2e-calendar-'));
const accounts = new AccountFixture(root);
let session;
let page;

before(async () => {
  ({ session, page } = await startSignedIn(accounts, root, '13800000052'));
  await shownMainWindow(session);
});

after(async () => {
  await accounts.stop();
  rmSync(root, { recursive: true, force: true });
});

const calendarPage = () => shownCalendarPage(session);
const openCalendar = () => openCalendarWindow(session, page);

// Every saved "calendar-bounds.json" under the test's folders.
const boundsFiles = () =>
  execFileSync('find', [root, '-name', 'calendar-bounds.json'], { encoding: 'utf8' }).split('\n').filter(Boolean);
const savedBounds = () => {
  const [file] = boundsFiles();
  try {
    return file ? JSON.parse(readFileSync(file, 'utf8')) : null;
  } catch {
    return null;
  }
};

async function closeCalendar(calendar, id) {
  const box = await calendar.evaluate(`(() => { const r = document.querySelector('[aria-label="关闭日历"]').getBoundingClientRect(); return { left: r.left, top: r.top, width: r.width, height: r.height }; })()`);
  await mouseClicks(calendar, box);
  await waitFor(async () => !(await windowByTitle(session, TITLE)) || (await windowGeometry(session, id).catch(() => ({}))).mapState !== 'IsViewable', 'the calendar closed');
}

const boxIn = (calendar, expression) =>
  waitFor(
    () => calendar.evaluate(`(() => { const e = ${expression}; if (!e) return null; const r = e.getBoundingClientRect(); return r.width ? { left: r.left, top: r.top, width: r.width, height: r.height } : null; })()`),
    expression,
  );

test('the calendar opens undecorated and centred, shows a panel to-do and completes it from its grid', { timeout: 180000 }, async () => {
  const title = '日历里交房租';
  await addTodo(page, title);
  // Only dated to-dos have a day in the calendar: plan it for today through the store.
  await page.evaluate(appStore(`(() => { const todo = app.snapshot.todos.find((t) => t.title === ${js(title)}); const d = new Date(); const key = [d.getFullYear(), String(d.getMonth() + 1).padStart(2, '0'), String(d.getDate()).padStart(2, '0')].join('-'); app.scheduleTodos([todo.id], key + 'T00:00:00', null, false); return true; })()`));

  const { id, geometry, calendar } = await openCalendar();
  assert.equal(geometry.width, 1100, JSON.stringify(geometry));
  const main = await windowGeometry(session, await shownMainWindow(session));
  // The panel's screen is the one Xvfb screen: 1280 × 800, less what openbox keeps.
  assert.ok(Math.abs(geometry.left + geometry.width / 2 - 640) <= 1, `centred across: ${JSON.stringify({ geometry, main })}`);
  const hints = await session.x('xprop', ['-id', id, '_MOTIF_WM_HINTS']);
  const decorations = hints.split('=')[1]?.split(',').map((v) => Number(v.trim()));
  assert.ok(decorations && (decorations[0] & 2) && decorations[2] === 0, `undecorated: ${hints}`);

  const row = `[...document.querySelectorAll('.calendar-task')].find((e) => e.textContent.includes(${js(title)}))`;
  await waitFor(() => calendar.evaluate(`!!${row}`), 'the panel to-do in the grid', 15000);
  await sleep(800);
  await calendar.screenshot('calendar-week.png');

  await mouseClicks(calendar, await boxIn(calendar, `${row}?.querySelector('input[type=checkbox]')`));
  await waitFor(() => page.evaluate(appStore(`app.snapshot.todos.find((t) => t.title === ${js(title)})?.isDone === true`)), 'the to-do done in the panel', 15000);
  await waitFor(() => calendar.evaluate(`${row}?.classList.contains('done') === true`), 'the row shown done', 15000);

  await clickSelector(calendar, '[aria-label="日历展示方式"] button:last-child');
  await waitFor(() => calendar.evaluate(`document.querySelector('.calendar-view')?.dataset.viewMode === 'month'`), 'the month view');
  await sleep(500);
  await calendar.screenshot('calendar-month.png');

  await clickSelector(calendar, '[aria-label="日历设置"]');
  await waitFor(() => calendar.evaluate(`!!document.querySelector('.calendar-settings-menu')`), 'the settings menu');
  await sleep(300);
  await calendar.screenshot('calendar-settings.png');
  await closeCalendar(calendar, id);
});

test('a moved calendar reopens there after a restart; an off-screen saved place comes back on screen', { timeout: 240000 }, async () => {
  let { id, calendar } = await openCalendar();
  await session.x('xdotool', ['windowmove', id, '40', '30']);
  await waitFor(async () => (await windowGeometry(session, id)).left === 40, 'the calendar moved');
  await waitFor(() => savedBounds()?.x === 40 && savedBounds()?.y === 30, 'the new place saved', 10000);
  const moved = await windowGeometry(session, id);
  // Ended with the calendar still open: the session's end must not wait for the calendar's page.
  await session.restart();
  page = await session.attach();
  await waitFor(() => visible(page, 'todo-composer'), 'the panel after the restart', 30000);
  await shownMainWindow(session);
  ({ id, calendar } = await openCalendar());
  const reopened = await windowGeometry(session, id);
  assert.deepEqual({ left: reopened.left, top: reopened.top, width: reopened.width, height: reopened.height }, { left: moved.left, top: moved.top, width: moved.width, height: moved.height });
  await closeCalendar(calendar, id);

  for (const file of boundsFiles()) writeFileSync(file, JSON.stringify({ x: 9000, y: -7000, width: 900, height: 600 }));
  ({ id, calendar } = await openCalendar());
  const back = await windowGeometry(session, id);
  assert.ok(back.left >= 0 && back.top >= 0 && back.left + back.width <= 1280 && back.top + back.height <= 800, `on screen: ${JSON.stringify(back)}`);
  assert.equal(back.width, 900);
  await closeCalendar(calendar, id);
});

test('the grid paints to-dos by list or by priority as chosen, counts unplanned and overdue ones, and keeps tooltips off its settings', { timeout: 180000 }, async () => {
  const listed = '清单里的周会';
  const urgent = '高优先级的报销';
  const undated = '还没排期的事';
  const late = '上周没做完的';
  // The to-dos, their list, priorities and dates through the store; the colours are chosen in the calendar.
  await page.evaluate(
    appStore(`(() => {
      for (const title of ${js([listed, urgent, undated, late])}) if (!app.addTodo(title)) throw new Error('not added: ' + title);
      const id = (title) => app.snapshot.todos.find((t) => t.title === title).id;
      const key = (d) => [d.getFullYear(), String(d.getMonth() + 1).padStart(2, '0'), String(d.getDate()).padStart(2, '0')].join('-');
      const today = key(new Date());
      const lastWeek = key(new Date(Date.now() - 7 * 86400000));
      const list = app.saveTodoList({ name: '工作清单', color: '#3366cc' });
      app.setTodoList(id(${js(listed)}), list.id);
      app.updateTodo(id(${js(listed)}), { priority: 1 });
      app.updateTodo(id(${js(urgent)}), { priority: 3 });
      app.scheduleTodos([id(${js(listed)}), id(${js(urgent)})], today + 'T00:00:00', null, false);
      app.scheduleTodos([id(${js(late)})], lastWeek + 'T00:00:00', null, false);
      app.scheduleTodos([id(${js(undated)})], null, null, false);
      return true;
    })()`),
  );

  const { id, calendar } = await openCalendar();
  await clickSelector(calendar, '[aria-label="日历展示方式"] button:first-child');
  const row = (title) => `[...document.querySelectorAll('.calendar-task')].find((e) => e.textContent.includes(${js(title)}))`;
  // The wash under a row is its ::before; what the page really paints, not just the class.
  const wash = (title) => calendar.evaluate(`(() => { const e = ${row(title)}; return e ? getComputedStyle(e, '::before').backgroundColor : null; })()`);
  await waitFor(async () => (await wash(listed)) === 'rgb(51, 102, 204)', 'the listed to-do in its list colour', 15000);
  assert.equal(await calendar.evaluate(`${row(urgent)}.classList.contains('tinted')`), false, 'the default list stays plain');
  assert.equal(await calendar.evaluate(`!!${row(urgent)}.querySelector('.calendar-task-dot[data-priority="3"]')`), true, 'its priority dot shows');

  const special = () => calendar.evaluate(`[...document.querySelectorAll('.calendar-special button')].map((b) => b.textContent.replace(/\\s+/g, ' ').trim())`);
  assert.deepEqual(await special(), ['待安排 1', '逾期 1']);
  await clickSelector(calendar, '.calendar-special button:last-child');
  await waitFor(() => calendar.evaluate(`document.querySelector('.calendar-special button:last-child').getAttribute('aria-pressed') === 'true'`), 'the overdue list opened');
  // The toolbar's list opens in the drawer; the same button closes it again.
  await waitFor(() => calendar.evaluate(`[...document.querySelectorAll('.calendar-drawer .calendar-task-title')].map((e) => e.textContent).join('|') === ${js(late)}`), 'the overdue list in the drawer', 10000);
  await clickSelector(calendar, '.calendar-special button:last-child');
  await waitFor(() => calendar.evaluate(`!document.querySelector('.calendar-drawer')`), 'the drawer closed');

  // Opened by pointer, the menu comes up under it: no tooltip may cover its header.
  await clickSelector(calendar, '[aria-label="日历设置"]');
  await waitFor(() => calendar.evaluate(`!!document.querySelector('.calendar-settings-menu')`), 'the settings menu');
  await sleep(900);
  const overlap = await calendar.evaluate(`(() => {
    const tip = document.querySelector('.ui-tooltip-layer');
    if (!tip || tip.hidden) return null;
    const a = tip.getBoundingClientRect();
    const b = document.querySelector('.calendar-settings-head').getBoundingClientRect();
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom ? tip.textContent : null;
  })()`);
  assert.equal(overlap, null, `a tooltip over the settings header: ${overlap}`);

  await clickSelector(calendar, '[aria-label="待办背景色"] button:nth-child(2)');
  await waitFor(async () => (await wash(urgent)) === 'rgb(200, 85, 61)', 'the urgent to-do in the high priority colour', 10000);
  assert.equal(await wash(listed), 'rgb(111, 154, 114)', 'a low priority in sage');
  assert.equal(await calendar.evaluate(`${row(urgent)}.querySelector('.calendar-task-dot')`), null, 'no dots beside the priority colours');
  await sleep(300);
  await calendar.screenshot('calendar-colours-menu.png');
  await pressKey(calendar, 'Escape', 'Escape', 27);
  await waitFor(() => calendar.evaluate(`!document.querySelector('.calendar-settings-menu')`), 'the menu closed');
  await sleep(300);
  await calendar.screenshot('calendar-priority-colours.png');

  // Narrowed to its minimum the toolbar shrinks with the view and still fits in one row.
  await session.x('xdotool', ['windowsize', id, '700', '480']);
  const scaled = () =>
    calendar.evaluate(`(() => { const v = document.querySelector('.calendar-view'); const t = v.querySelector('.calendar-toolbar'); return { width: v.clientWidth, scale: Number(v.style.getPropertyValue('--calendar-toolbar-scale')), fits: t.scrollWidth <= t.clientWidth + 1 }; })()`);
  const narrow = await waitFor(async () => {
    const now = await scaled();
    return now.width < 720 && Math.abs(now.scale - Math.max(0.45, now.width / 1100)) < 0.001 ? now : null;
  }, 'the toolbar rescaled', 10000);
  assert.ok(narrow.fits, `the toolbar fits: ${JSON.stringify(narrow)}`);
  await sleep(300);
  await calendar.screenshot('calendar-narrow-toolbar.png');
  await closeCalendar(calendar, id);
});
