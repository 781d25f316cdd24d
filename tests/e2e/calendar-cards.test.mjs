// The calendar's cards on the real desktop: a day's drawer opened by a double click, the task menu of a
// card, a multi-day to-do drawn as a band, and a card dragged with the real pointer to another day, kept
// there after a restart; a repeating to-do asks before it moves, and cancelling leaves it. Inside a card
// the steps fold and reorder by a held drag, progress is set from the card, and the menu's tag entry
// opens the panel's tag manager.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { waitFor, sleep } from './harness.mjs';
import { AccountFixture, addTodo, appStore, clickSelector, js, mouseClicks, startSignedIn, visible } from './account-fixture.mjs';
import { CALENDAR_TITLE as TITLE, calendarPage as shownCalendarPage, openCalendar as openCalendarWindow } from './calendar-fixture.mjs';
import { shownMainWindow, windowByTitle, windowGeometry } from './x11-window.mjs';

const root = mkdtempSync(join(tmpdir(), 'quorvelle-e2e-calendar-cards-'));
const accounts = new AccountFixture(root);
let session;
let page;

before(async () => {
  ({ session, page } = await startSignedIn(accounts, root, '13800000053'));
  await shownMainWindow(session);
});

after(async () => {
  await accounts.stop();
  rmSync(root, { recursive: true, force: true });
});

const calendarPage = () => shownCalendarPage(session);
const openCalendar = () => openCalendarWindow(session, page);

const boxIn = (calendar, expression) =>
  waitFor(
    () => calendar.evaluate(`(() => { const e = ${expression}; if (!e) return null; const r = e.getBoundingClientRect(); return r.width ? { left: r.left, top: r.top, width: r.width, height: r.height } : null; })()`),
    expression,
    15000,
  );
const cardOf = (title) => `[...document.querySelectorAll('.calendar-day .calendar-card')].find((e) => e.querySelector('.calendar-task-title')?.textContent === ${js(title)})`;
const dueOf = (title) => page.evaluate(appStore(`app.snapshot.todos.find((t) => t.title === ${js(title)})?.dueDate ?? null`));
const dayKeyExpr = `((d) => [d.getFullYear(), String(d.getMonth() + 1).padStart(2, '0'), String(d.getDate()).padStart(2, '0')].join('-'))`;

// The other day of a drag is the next one in the shown week, or the one before on its last day. A to-do
// on a past day is overdue, and overdue to-dos are drawn on today by default: the drags keep them on
// their own day, so that every weekday checks the same move.
const otherDay = (calendar, today) =>
  calendar.evaluate(`(() => { const days = [...document.querySelectorAll('.calendar-day[data-day]')].map((e) => e.dataset.day); const i = days.indexOf(${js(today)}); return days[i + 1] ?? days[i - 1]; })()`);
// Sets the overdue mode; answers the one it replaces.
const overdueMode = (mode) => page.evaluate(appStore(`(() => { const was = app.settings.overdueTodoMode ?? 'show'; app.settings.overdueTodoMode = ${js(mode)}; return was; })()`));

// Plans `title` through the store: the arrangement, not the action under test.
const plan = (title, start, end, extra = '{}') =>
  page.evaluate(appStore(`(() => { const todo = app.snapshot.todos.find((t) => t.title === ${js(title)}); app.scheduleTodos([todo.id], ${js(start)} + 'T00:00:00', ${end ? `${js(end)} + 'T00:00:00'` : 'null'}, false); const more = ${extra}; if (Object.keys(more).length) app.updateTodo(todo.id, more); return true; })()`));

// A real pointer drag with xdotool: press, hold 300 ms, move in steps, release; `to` is the box's
// middle, or a point `toY` px below its top.
async function dragWithPointer(id, from, to, toY = null) {
  const g = await windowGeometry(session, id);
  const at = (box, dy = null) => [Math.round(g.left + box.left + box.width / 2), Math.round(g.top + box.top + (dy ?? Math.min(box.height / 2, 12)))];
  const [x0, y0] = at(from);
  const [x1, y1] = at(to, toY);
  await session.x('xdotool', ['mousemove', String(x0), String(y0), 'mousedown', '1']);
  await sleep(300);
  for (let i = 1; i <= 6; i++) {
    await session.x('xdotool', ['mousemove', String(Math.round(x0 + ((x1 - x0) * i) / 6)), String(Math.round(y0 + ((y1 - y0) * i) / 6))]);
    await sleep(40);
  }
  await sleep(150);
  await session.x('xdotool', ['mouseup', '1']);
}

test('drawer, menu and bands; a dragged card lands on another day and stays there after a restart', { timeout: 300000 }, async () => {
  const moved = '日历里拖去另一天';
  const repeating = '例会要先问';
  const trip = '外地出差';
  for (const title of [moved, repeating, trip]) await addTodo(page, title);
  const today = await page.evaluate(`${dayKeyExpr}(new Date())`);
  await plan(moved, today);
  await plan(repeating, today, null, `{ repeatRule: 'weekly' }`);

  let { id, calendar } = await openCalendar();
  const other = await otherDay(calendar, today);
  const wasMode = await overdueMode('keep');
  await plan(trip, today < other ? today : other, today < other ? other : today);
  await waitFor(() => calendar.evaluate(`!!${cardOf(moved)} && !!${cardOf(repeating)} && document.querySelectorAll('.calendar-range-band').length === 2`), 'the cards and the band', 15000);
  await sleep(600);
  await calendar.screenshot('calendar-bands.png');

  // A double click on the day opens its drawer with both to-dos.
  await mouseClicks(calendar, await boxIn(calendar, `document.querySelector('.calendar-day[data-day=${js(today)}] .calendar-day-note')`), [1, 2]);
  await waitFor(() => calendar.evaluate(`[...document.querySelectorAll('.calendar-drawer .calendar-task-title')].map((e) => e.textContent).join('|')`).then((t) => t.includes(moved) && t.includes(repeating)), 'the day drawer', 10000);
  await sleep(400);
  await calendar.screenshot('calendar-drawer.png');
  await mouseClicks(calendar, await boxIn(calendar, `document.querySelector('[aria-label="关闭日期列表"]')`));
  await waitFor(() => calendar.evaluate(`!document.querySelector('.calendar-drawer')`), 'the drawer closed');

  // A right click opens the task menu.
  const card = await boxIn(calendar, cardOf(moved));
  await calendar.client.Input.dispatchMouseEvent({ type: 'mousePressed', x: card.left + 20, y: card.top + 8, button: 'right', buttons: 2, clickCount: 1 });
  await calendar.client.Input.dispatchMouseEvent({ type: 'mouseReleased', x: card.left + 20, y: card.top + 8, button: 'right', buttons: 0, clickCount: 1 });
  await waitFor(() => calendar.evaluate(`!!document.querySelector('.calendar-task-menu [data-menu-item="unschedule"]')`), 'the task menu', 10000);
  await sleep(300);
  await calendar.screenshot('calendar-menu.png');
  for (const type of ['keyDown', 'keyUp']) await calendar.client.Input.dispatchKeyEvent({ type, key: 'Escape', code: 'Escape', windowsVirtualKeyCode: 27 });
  await waitFor(() => calendar.evaluate(`!document.querySelector('.calendar-task-menu')`), 'the menu closed');

  // The repeating to-do asks first; cancelling leaves it on its day.
  const target = `document.querySelector('.calendar-day[data-day=${js(other)}] .calendar-day-tasks')`;
  await dragWithPointer(id, await boxIn(calendar, cardOf(repeating)), await boxIn(calendar, target));
  await waitFor(() => calendar.evaluate(`!!document.querySelector('[aria-label="调整安排日期"]')`), 'the move confirmation', 10000);
  await sleep(300);
  await calendar.screenshot('calendar-move-confirm.png');
  await mouseClicks(calendar, await boxIn(calendar, `document.querySelector('[aria-label="取消日历改期"]')`));
  await sleep(500);
  assert.equal((await dueOf(repeating))?.slice(0, 10), today);

  await dragWithPointer(id, await boxIn(calendar, cardOf(moved)), await boxIn(calendar, target));
  await waitFor(async () => (await dueOf(moved))?.slice(0, 10) === other, `the to-do moved to ${other}`, 15000);
  await waitFor(() => calendar.evaluate(`${cardOf(moved)}?.closest('[data-day]')?.dataset.day === ${js(other)}`), 'the card on its new day', 10000);

  // Stored before the session ends: the saved snapshot has the new day.
  await waitFor(() => page.evaluate(`window.__e2eBridge.invoke('load_snapshot', {}).then((r) => r.ok && r.value.todos.some((t) => t.title === ${js(moved)} && t.dueDate?.slice(0, 10) === ${js(other)}))`), 'the move saved', 15000);
  await session.restart();
  page = await session.attach();
  await waitFor(() => visible(page, 'todo-composer'), 'the panel after the restart', 30000);
  await shownMainWindow(session);
  assert.equal((await dueOf(moved))?.slice(0, 10), other);
  ({ id, calendar } = await openCalendar());
  await waitFor(() => calendar.evaluate(`${cardOf(moved)}?.closest('[data-day]')?.dataset.day === ${js(other)}`), 'the card on its day after the restart', 15000);
  await overdueMode(wasMode);
});

test('a band across three days of a week row reads as one line over its cells', { timeout: 180000 }, async () => {
  const title = '跨三天的集训营：报到、分组与结营总结';
  await addTodo(page, title);
  const calendar = (await windowByTitle(session, TITLE)) ? await calendarPage() : (await openCalendar()).calendar;
  // Three shown days in a row of the grid: the first three of today's row.
  const days = await calendar.evaluate(`(() => {
    const grid = document.querySelector('.calendar-grid');
    const columns = getComputedStyle(grid).gridTemplateColumns.split(' ').length;
    const cells = [...grid.querySelectorAll('.calendar-day[data-day]')].map((e) => e.dataset.day);
    const row = Math.floor(cells.indexOf(${dayKeyExpr}(new Date())) / columns);
    return cells.slice(row * columns, row * columns + 3);
  })()`);
  assert.equal(days.length, 3);
  await plan(title, days[0], days[2]);

  const pieces = `[...document.querySelectorAll('.calendar-range-band')].filter((e) => e.querySelector('.calendar-range-title')?.textContent === ${js(title)})`;
  await waitFor(() => calendar.evaluate(`${pieces}.length === 3 && document.querySelector('.calendar-grid').classList.contains('range-ink-ready')`), 'the band and its ink', 15000);
  await sleep(400);
  const ink = await calendar.evaluate(`(() => {
    const bands = ${pieces};
    const id = bands[0].dataset.segmentId;
    const boxes = [...document.querySelectorAll('.calendar-range-ink-box')].filter((e) => e.dataset.segmentId === id);
    const rect = (e) => { const r = e.getBoundingClientRect(); return { left: r.left, right: r.right, top: r.top }; };
    const first = bands.find((b) => b.dataset.offset === '0');
    return {
      boxes: boxes.length,
      titles: boxes.flatMap((b) => [...b.querySelectorAll('.calendar-range-title')].map((t) => t.textContent)),
      box: boxes[0] && rect(boxes[0]),
      cells: bands.map((b) => rect(b.closest('.calendar-day'))),
      copy: boxes[0]?.querySelector('.calendar-range-title') && rect(boxes[0].querySelector('.calendar-range-title')),
      source: rect(first.querySelector('.calendar-range-title')),
      hidden: getComputedStyle(first.querySelector('.calendar-range-title')).webkitTextFillColor,
    };
  })()`);
  // One clip box across the three cells, holding the title once, where the band itself starts it.
  assert.equal(ink.boxes, 1, JSON.stringify(ink));
  assert.deepEqual(ink.titles, [title]);
  const [left, , right] = [...ink.cells].sort((a, b) => a.left - b.left);
  assert.ok(ink.box.left < left.right && ink.box.right > right.left, JSON.stringify(ink));
  assert.ok(Math.abs(ink.copy.left - ink.source.left) <= 1 && Math.abs(ink.copy.top - ink.source.top) <= 1, JSON.stringify(ink));
  assert.equal(ink.hidden, 'rgba(0, 0, 0, 0)');
  await calendar.screenshot('calendar-range-ink.png');
});

test('a card\'s steps fold and reorder by a held drag, its progress is set from it, and its tag entry opens the panel\'s tag manager', { timeout: 180000 }, async () => {
  const title = '搬家清单';
  await addTodo(page, title);
  const today = await page.evaluate(`${dayKeyExpr}(new Date())`);
  await plan(title, today);
  await page.evaluate(appStore(`(() => {
    const id = app.snapshot.todos.find((t) => t.title === ${js(title)}).id;
    const pack = app.addTodoStep(id, '打包');
    app.addTodoStep(id, '装箱', pack.id);
    app.addTodoStep(id, '联系搬家公司');
    app.addTodoStep(id, '退押金');
    Object.assign(app.settings, { showTodoProgress: true, todoProgressScope: 'all', todoProgressStyle: 'capsule' });
    return true;
  })()`));
  const stepOrder = () => page.evaluate(appStore(`app.snapshot.todos.find((t) => t.title === ${js(title)}).steps.map((s) => s.title).join('|')`));
  assert.equal(await stepOrder(), '打包|装箱|联系搬家公司|退押金');

  const id = await windowByTitle(session, TITLE);
  const calendar = id ? await calendarPage() : (await openCalendar()).calendar;
  const windowId = id ?? (await windowByTitle(session, TITLE));
  const card = cardOf(title);
  const shownSteps = () => calendar.evaluate(`[...(${card})?.querySelectorAll('.calendar-card-step-title') ?? []].map((e) => e.textContent).join('|')`);
  await boxIn(calendar, card);
  await mouseClicks(calendar, await boxIn(calendar, `${card}.querySelector('.calendar-card-expander')`));
  await waitFor(async () => (await shownSteps()) === '打包|装箱|联系搬家公司|退押金', 'the steps in the card', 10000);

  // The branch folds and unfolds.
  await mouseClicks(calendar, await boxIn(calendar, `${card}.querySelector('[aria-label="收起下级任务"]')`));
  await waitFor(async () => (await shownSteps()) === '打包|联系搬家公司|退押金', 'the branch folded', 10000);
  await mouseClicks(calendar, await boxIn(calendar, `${card}.querySelector('[aria-label="展开下级任务"]')`));
  await waitFor(async () => (await shownSteps()) === '打包|装箱|联系搬家公司|退押金', 'the branch unfolded', 10000);

  // "退押金" held and dropped on the upper part of "联系搬家公司" goes before it.
  const row = (name) => `[...${card}.querySelectorAll('.calendar-card-step')].find((e) => e.querySelector('.calendar-card-step-title')?.textContent === ${js(name)})`;
  await dragWithPointer(windowId, await boxIn(calendar, `${row('退押金')}.querySelector('.calendar-card-step-title')`), await boxIn(calendar, row('联系搬家公司')), 3);
  await waitFor(async () => (await stepOrder()) === '打包|装箱|退押金|联系搬家公司', 'the steps reordered in the store', 15000);
  await waitFor(async () => (await shownSteps()) === '打包|装箱|退押金|联系搬家公司', 'the card in the new order', 10000);
  // The card stays expanded: the click that ended the drag did not fold it.
  await sleep(400);
  assert.equal(await shownSteps(), '打包|装箱|退押金|联系搬家公司');
  await calendar.screenshot('calendar-card-steps.png');

  // The step's progress, set from its row.
  await mouseClicks(calendar, await boxIn(calendar, `${row('退押金')}.querySelector('.task-progress-display')`));
  await boxIn(calendar, `document.querySelector('.todo-progress')`);
  await mouseClicks(calendar, await boxIn(calendar, `[...document.querySelectorAll('.todo-progress button')].find((b) => b.textContent.trim() === '50%')`));
  await sleep(300);
  await calendar.screenshot('calendar-card-progress.png');
  await mouseClicks(calendar, await boxIn(calendar, `[...document.querySelectorAll('.todo-progress button')].find((b) => b.textContent.trim() === '确定')`));
  await waitFor(() => page.evaluate(appStore(`app.snapshot.todos.find((t) => t.title === ${js(title)}).steps.find((s) => s.title === '退押金').progressPercent === 50`)), 'the step at 50 %', 15000);
  await waitFor(() => calendar.evaluate(`${row('退押金')}.querySelector('.task-progress-display')?.textContent.trim() === '50%'`), 'the card showing 50 %', 10000);

  // The menu's tag page: "管理标签" opens the tag manager in the panel.
  const box = await boxIn(calendar, `${card}.querySelector('.calendar-task-title')`);
  await calendar.client.Input.dispatchMouseEvent({ type: 'mousePressed', x: box.left + 10, y: box.top + 5, button: 'right', buttons: 2, clickCount: 1 });
  await calendar.client.Input.dispatchMouseEvent({ type: 'mouseReleased', x: box.left + 10, y: box.top + 5, button: 'right', buttons: 0, clickCount: 1 });
  await mouseClicks(calendar, await boxIn(calendar, `document.querySelector('.calendar-task-menu [data-menu-item="tags"]')`));
  await mouseClicks(calendar, await boxIn(calendar, `document.querySelector('.calendar-task-menu .tag-selector__manage')`));
  await waitFor(() => calendar.evaluate(`!document.querySelector('.calendar-task-menu')`), 'the menu closed', 10000);
  await waitFor(() => page.evaluate(`!!document.querySelector('.tag-manager')`), 'the tag manager in the panel', 15000);
  await sleep(300);
  await page.screenshot('calendar-manage-tags-panel.png');
  await clickSelector(page, '.tag-manager [aria-label="关闭标签管理"]');
  await waitFor(() => page.evaluate(`!document.querySelector('.tag-manager')`), 'the tag manager closed', 10000);
});

test('a dated step with a reminder asks before it moves to another day, and its reminder moves with it when chosen', { timeout: 180000 }, async () => {
  const title = '报销材料';
  const stepTitle = '交发票';
  await addTodo(page, title);
  const today = await page.evaluate(`${dayKeyExpr}(new Date())`);
  await page.evaluate(appStore(`(() => {
    const id = app.snapshot.todos.find((t) => t.title === ${js(title)}).id;
    const step = app.addTodoStep(id, ${js(stepTitle)});
    app.updateTodoStep(id, step.id, { dueDate: ${js(today)} + 'T00:00:00', remindAt: '2099-01-10T09:00:00' });
    return true;
  })()`));
  const stepOf = () => page.evaluate(appStore(`(() => { const s = app.snapshot.todos.find((t) => t.title === ${js(title)}).steps[0]; return { due: s.dueDate, remind: s.remindAt }; })()`));

  const id = await windowByTitle(session, TITLE);
  const calendar = id ? await calendarPage() : (await openCalendar()).calendar;
  const windowId = id ?? (await windowByTitle(session, TITLE));
  const other = await otherDay(calendar, today);
  const wasMode = await overdueMode('keep');
  await waitFor(() => calendar.evaluate(`${cardOf(stepTitle)}?.classList.contains('step') === true`), 'the step as its own card', 15000);
  await dragWithPointer(windowId, await boxIn(calendar, cardOf(stepTitle)), await boxIn(calendar, `document.querySelector('.calendar-day[data-day=${js(other)}] .calendar-day-head')`));
  await waitFor(() => calendar.evaluate(`!!document.querySelector('[aria-label="调整安排日期"]')`), 'the move confirmation', 10000);
  assert.ok((await calendar.evaluate(`document.querySelector('[aria-label="调整安排日期"]').textContent`)).includes('提醒时间'));
  assert.equal((await stepOf()).due.slice(0, 10), today);
  await mouseClicks(calendar, await boxIn(calendar, `[...document.querySelectorAll('[aria-label="调整安排日期"] label')].find((l) => l.textContent.includes('随改期一起平移'))`));
  await sleep(300);
  await calendar.screenshot('calendar-step-move-confirm.png');
  await mouseClicks(calendar, await boxIn(calendar, `[...document.querySelectorAll('[aria-label="调整安排日期"] button')].find((b) => b.textContent.trim() === '确认改期')`));
  const shift = other > today ? 1 : -1;
  await waitFor(async () => (await stepOf()).due.slice(0, 10) === other, `the step moved to ${other}`, 15000);
  assert.equal((await stepOf()).remind.slice(0, 10), shift > 0 ? '2099-01-11' : '2099-01-09');
  await waitFor(() => calendar.evaluate(`${cardOf(stepTitle)}?.closest('[data-day]')?.dataset.day === ${js(other)}`), 'the step card on its new day', 10000);
  await overdueMode(wasMode);
});

test('a day of ninety to-dos lists them in its drawer a window at a time; scrolling brings the rest', { timeout: 180000 }, async () => {
  const id = await windowByTitle(session, TITLE);
  const calendar = id ? await calendarPage() : (await openCalendar()).calendar;
  const today = await page.evaluate(`${dayKeyExpr}(new Date())`);
  // A day still to come: an earlier day's to-dos are overdue and drawn on today instead. On the
  // week's last day the next week holds one.
  const laterDay = () => calendar.evaluate(`[...document.querySelectorAll('.calendar-day[data-day]')].map((e) => e.dataset.day).find((d) => d > ${js(today)} && document.querySelector('.calendar-day[data-day="' + d + '"] .calendar-day-note'))`);
  let day = await laterDay();
  if (!day) {
    await mouseClicks(calendar, await boxIn(calendar, `document.querySelector('[aria-label="下一期间"]')`));
    day = await waitFor(laterDay, 'a later day in the next period', 10000);
  }
  const titles = Array.from({ length: 90 }, (_, i) => `长列表 ${String(i + 1).padStart(2, '0')}`);
  await page.evaluate(appStore(`(${js(titles)}.forEach((title) => app.addTodoWithDetails({ title, dueDate: ${js(day)} + 'T00:00:00' }, true)), true)`));
  await waitFor(() => calendar.evaluate(`document.querySelectorAll('.calendar-day[data-day=${js(day)}] .calendar-card').length >= 90`), 'the ninety cards in the grid', 15000);

  await mouseClicks(calendar, await boxIn(calendar, `document.querySelector('.calendar-day[data-day=${js(day)}] .calendar-day-note')`), [1, 2]);
  const rendered = () => calendar.evaluate(`[...document.querySelectorAll('.calendar-drawer .calendar-task-title')].map((e) => e.textContent).filter((t) => t.startsWith('长列表'))`);
  await waitFor(async () => (await rendered()).length > 0, 'the drawer with its first cards', 10000);
  // The heading counts every listed item, the day's earlier ones too.
  assert.ok(Number(await calendar.evaluate(`document.querySelector('.calendar-drawer-count')?.textContent`)) >= 90);
  const first = await rendered();
  assert.ok(first.length < 90, `a window of cards, not all ninety: ${first.length}`);

  // The wheel over the list scrolls it to its end; the cards there are drawn, those at the top let go.
  const content = await boxIn(calendar, `document.querySelector('.calendar-drawer-content')`);
  for (let i = 0; i < 12; i++) {
    await calendar.client.Input.dispatchMouseEvent({ type: 'mouseWheel', x: content.left + content.width / 2, y: content.top + content.height / 2, deltaX: 0, deltaY: 1200 });
    await sleep(60);
  }
  await waitFor(() => calendar.evaluate(`(() => { const c = document.querySelector('.calendar-drawer-content'); return c.scrollTop > 0 && c.scrollTop + c.clientHeight >= c.scrollHeight - 2; })()`), 'the list scrolled to its end', 10000);
  await sleep(300);
  const last = await rendered();
  assert.ok(last.length < 90, `still a window of cards: ${last.length}`);
  assert.ok(last.some((title) => !first.includes(title)), 'new cards drawn at the end');
  const order = await calendar.evaluate(`[...document.querySelectorAll('.calendar-drawer .calendar-task-title')].map((e) => e.textContent).filter((t) => t.startsWith('长列表')).pop()`);
  assert.ok(titles.includes(order));
  await calendar.screenshot('calendar-drawer-long.png');
  for (const type of ['keyDown', 'keyUp']) await calendar.client.Input.dispatchKeyEvent({ type, key: 'Escape', code: 'Escape', windowsVirtualKeyCode: 27 });
  await waitFor(() => calendar.evaluate(`!document.querySelector('.calendar-drawer')`), 'the drawer closed', 10000);
});
