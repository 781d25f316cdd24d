// The to-do board in the real program, signed in against the account service stand-in: five to-dos
// (one with steps, one repeating, one with tags), one completed, one dragged into a new place and one
// moved to another day, the scopes switched; after a restart on the same data everything is as left.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { waitFor, sleep } from './harness.mjs';
import { AccountFixture, addTodo, clickEditorClose, js, openEditorWindow, pressEnter, showDayInPicker, startSignedIn, visible, appStore as store } from './account-fixture.mjs';

const root = mkdtempSync(join(tmpdir(), 'quorvelle-e2e-board-'));
const accounts = new AccountFixture(root);
after(async () => {
  await accounts.stop();
  rmSync(root, { recursive: true, force: true });
});

const TITLES = ['买牛奶', '写周报', '晨跑', '读书笔记', '整理照片'];

// The page's `app` store, to read the working copy back.

const rowSelector = (title) => `[...document.querySelectorAll('.todo-item')].find((row) => row.querySelector('[data-testid="todo-item"]')?.textContent === ${js(title)})`;
const clickIn = (page, title, selector) => page.evaluate(`${rowSelector(title)}.querySelector(${js(selector)}).click()`);
const clickText = (page, selector, text) =>
  page.evaluate(`(() => { const el = [...document.querySelectorAll(${js(selector)})].find((e) => e.textContent.trim() === ${js(text)}); if (!el) throw new Error('no ' + ${js(text)}); el.click(); })()`);
async function openMenu(page, title) {
  const box = await page.evaluate(`(() => { const r = ${rowSelector(title)}.querySelector('.todo-item__main').getBoundingClientRect(); return { x: r.left + r.width / 2, y: r.top + r.height / 2 }; })()`);
  await page.client.Input.dispatchMouseEvent({ type: 'mousePressed', x: box.x, y: box.y, button: 'right', clickCount: 1 });
  await page.client.Input.dispatchMouseEvent({ type: 'mouseReleased', x: box.x, y: box.y, button: 'right', clickCount: 1 });
  await waitFor(() => visible(page, 'todo-menu'), `the menu of ${title}`);
}

// What the board shows, scope by scope.
const boardState = (page) =>
  page.evaluate(`({
    scope: document.querySelector('.todo-board').dataset.scope,
    rows: [...document.querySelectorAll('.todo-item')].map((row) => ({
      title: row.querySelector('[data-testid="todo-item"]').textContent,
      done: row.classList.contains('done'),
      tags: [...row.querySelectorAll('.fit-tag-chips [data-tag-id], .fit-tag-chip, .task-tag')].map((t) => t.textContent.trim()).filter(Boolean),
      repeat: !!row.querySelector('.task-repeat-indicator, [class*="repeat"]'),
      steps: row.classList.contains('has-steps'),
    })),
  })`);

async function dragRow(page, from, to) {
  const at = (title) => page.evaluate(`(() => { const r = ${rowSelector(title)}.querySelector('.todo-item__main').getBoundingClientRect(); return { x: r.left + r.width / 3, y: r.top + r.height / 2, h: r.height }; })()`);
  const a = await at(from);
  const b = await at(to);
  const mouse = (type, x, y) => page.client.Input.dispatchMouseEvent({ type, x, y, button: 'left', buttons: type === 'mouseReleased' ? 0 : 1, clickCount: 1 });
  await mouse('mousePressed', a.x, a.y);
  await sleep(400);
  const steps = 8;
  for (let i = 1; i <= steps; i++) {
    await mouse('mouseMoved', a.x, a.y + ((b.y + b.h / 3 - a.y) * i) / steps);
    await sleep(30);
  }
  await mouse('mouseReleased', a.x, b.y + b.h / 3);
}

const saved = (page, check) => waitFor(() => page.evaluate(`window.__e2eBridge.invoke('load_snapshot', {}).then((r) => r.ok && (${check})(r.value))`), 'the board saved');

test('the board keeps five to-dos, a completion, an order, a moved day and the scope across a restart', { timeout: 300000 }, async () => {
  const { session, page: signedIn } = await startSignedIn(accounts, root, '13800000021');
  let page = signedIn;
  await waitFor(() => visible(page, 'todo-board'), 'the board');
  assert.match(await page.evaluate(`document.querySelector('[data-testid="board-empty"]').textContent`), /还没有待办.*从上方写下一件要做的事/);

  for (const title of TITLES) await addTodo(page, title);

  // Steps on one, added in the editor window that a double click opens; a click on the chevron folds them.
  const editor = await openEditorWindow(session, page, '写周报');
  assert.equal(await visible(page, 'editor-fallback'), false, 'no editor inside the panel as well');
  const stepComposer = `document.querySelector('[placeholder="添加一个子任务，Enter创建"]')`;
  for (const step of ['汇总数据', '写结论']) {
    await editor.evaluate(`${stepComposer}.focus()`);
    await editor.client.Input.insertText({ text: step });
    await pressEnter(editor);
    await waitFor(() => editor.evaluate(`[...document.querySelectorAll('.todo-detail-fields__step')].some((e) => e.textContent.includes(${js(step)})) && ${stepComposer}.value === ''`), `the step ${step}`);
  }
  await clickEditorClose(editor);
  await waitFor(() => page.evaluate(`${rowSelector('写周报')}.querySelectorAll('[data-step-id]').length === 2`), 'the steps shown');
  await clickIn(page, '写周报', '.todo-item__chevron');
  await waitFor(() => page.evaluate(`${rowSelector('写周报')}.querySelectorAll('[data-step-id]').length === 0`), 'the steps folded');
  await clickIn(page, '写周报', '.todo-item__chevron');

  // Repeating every day, from the row menu.
  await openMenu(page, '晨跑');
  await page.evaluate(`document.querySelector('[data-menu-item="repeat"]').click()`);
  await waitFor(() => page.evaluate(`!!document.querySelector('.repeat-options')`), 'the repeat panel');
  await clickText(page, '.repeat-options__option', '每天每天按安排日期生成下一条');
  await clickText(page, '.repeat-options button', '确定');
  await waitFor(() => page.evaluate(`!document.querySelector('[data-testid="todo-menu"]') && !!${rowSelector('晨跑')}.querySelector('.todo-item__side')`), 'the repeat marker');

  // Two tags, made in the tag panel; the menu stays open meanwhile.
  await openMenu(page, '读书笔记');
  await page.evaluate(`document.querySelector('[data-menu-item="tags"]').click()`);
  for (const tag of ['阅读', '学习']) {
    await page.evaluate(`(() => { const input = document.querySelector('.tag-selector input'); input.value = ${js(tag)}; input.dispatchEvent(new Event('input')); })()`);
    await page.evaluate(`document.querySelector('.tag-selector__add').click()`);
    await waitFor(() => page.evaluate(store(`app.snapshot.tags.some((t) => t.name === ${js(tag)})`)), `the tag ${tag}`);
  }
  await page.client.Input.dispatchKeyEvent({ type: 'keyDown', key: 'Escape', code: 'Escape', windowsVirtualKeyCode: 27 });
  await waitFor(() => page.evaluate(`!document.querySelector('[data-testid="todo-menu"]')`), 'the menu closed');

  // Completed.
  await clickIn(page, '买牛奶', '[data-testid="todo-check"]');
  await waitFor(() => page.evaluate(`${rowSelector('买牛奶')}?.classList.contains('done')`), 'the completed row');

  // A real pointer drag puts 整理照片 (newest, first) after 晨跑.
  const openTitles = () => page.evaluate(`[...document.querySelectorAll('[data-testid="open-list"] .todo-item [data-testid="todo-item"]')].map((e) => e.textContent)`);
  assert.deepEqual(await openTitles(), ['整理照片', '读书笔记', '晨跑', '写周报']);
  await dragRow(page, '整理照片', '晨跑');
  await waitFor(async () => JSON.stringify(await openTitles()) === JSON.stringify(['读书笔记', '晨跑', '整理照片', '写周报']), 'the dragged order');

  // 写周报 goes to tomorrow from its date panel.
  const tomorrow = await page.evaluate(`(() => { const d = new Date(); d.setDate(d.getDate() + 1); return d.getFullYear() + '-' + String(d.getMonth() + 1).padStart(2, '0') + '-' + String(d.getDate()).padStart(2, '0'); })()`);
  await openMenu(page, '写周报');
  await page.evaluate(`document.querySelector('[data-menu-item="date"]').click()`);
  await showDayInPicker(page, tomorrow);
  await page.evaluate(`document.querySelector('.date-time-picker__day[data-day=${js(tomorrow)}]').click()`);
  await clickText(page, '.todo-schedule-popover__footer button', '确定安排');
  await waitFor(async () => !(await openTitles()).includes('写周报'), 'the row gone to tomorrow');
  // The pointer off the rows, so that no hover or tooltip shows in the pictures.
  await page.client.Input.dispatchMouseEvent({ type: 'mouseMoved', x: 2, y: 2 });
  await page.screenshot('board-today.png');

  // The week shows it under tomorrow; the month lists everything of the month.
  await page.evaluate(`document.querySelector('[data-testid="nav-week"] [data-nav-trigger]').click()`);
  await waitFor(() => page.evaluate(`document.querySelector('.todo-board').dataset.scope === 'week'`), 'the week');
  await page.screenshot('board-week.png');
  // On the last day of the week, tomorrow is in the next one.
  const dayShown = () => page.evaluate(`!!document.querySelector('.todo-board__day[data-day=${js(tomorrow)}]')`);
  if (!(await dayShown())) {
    await page.evaluate(`document.querySelector('[aria-label="查看下一周"]').click()`);
    await waitFor(dayShown, 'the next week');
    assert.equal(await page.evaluate(`document.querySelector('[aria-label="回到本周"]')?.textContent`), '回本周');
  }
  const tomorrowRows = await page.evaluate(`[...document.querySelectorAll('.todo-board__day[data-day=${js(tomorrow)}] [data-testid="todo-item"]')].map((e) => e.textContent)`);
  assert.ok(tomorrowRows.includes('写周报'), JSON.stringify(tomorrowRows));
  await page.screenshot('board-week-of-tomorrow.png');
  await page.evaluate(`document.querySelector('[data-testid="nav-month"] [data-nav-trigger]').click()`);
  await waitFor(() => visible(page, 'month-calendar'), 'the month');
  await page.client.Input.dispatchMouseEvent({ type: 'mouseMoved', x: 2, y: 2 });
  await sleep(300);
  await page.screenshot('board-month.png');
  const monthBefore = await boardState(page);

  await saved(page, `(s) => (s.todos ?? []).length >= 5 && s.settings?.boardScope === 2 && (s.todos ?? []).some((t) => t.title === '买牛奶' && t.isDone)`);
  await session.restart();
  page = await session.attach();
  await waitFor(() => visible(page, 'todo-board'), 'the board after the restart', 30000);
  await waitFor(() => page.evaluate(`document.querySelectorAll('.todo-item').length >= 5`), 'the rows after the restart', 30000);
  assert.deepEqual(await boardState(page), monthBefore);

  await page.evaluate(`document.querySelector('[data-testid="nav-today"] [data-nav-trigger]').click()`);
  await waitFor(() => page.evaluate(`document.querySelector('.todo-board').dataset.scope === 'today'`), 'today');
  assert.deepEqual(await openTitles(), ['读书笔记', '晨跑', '整理照片']);
  const after = await page.evaluate(store(`app.snapshot.todos.map((t) => ({ title: t.title, done: t.isDone, steps: t.steps.map((s) => s.title), tags: t.tagIds.map((id) => app.snapshot.tags.find((g) => g.id === id)?.name), repeat: t.repeatRule, day: (t.dueDate ?? '').slice(0, 10) }))`));
  const byTitle = Object.fromEntries(after.map((t) => [t.title, t]));
  assert.equal(byTitle['买牛奶'].done, true);
  assert.deepEqual(byTitle['写周报'].steps, ['汇总数据', '写结论']);
  assert.equal(byTitle['写周报'].day, tomorrow);
  assert.equal(byTitle['晨跑'].repeat, 'daily');
  assert.deepEqual(byTitle['读书笔记'].tags.sort(), ['学习', '阅读']);
  assert.equal(await page.evaluate(`${rowSelector('买牛奶')}.classList.contains('done')`), true);
});
