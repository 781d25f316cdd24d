// The quadrant board in the real program, signed in against the account service stand-in: a to-do
// without priority is dragged with the X pointer (press, hold, move, release) from 不重要不紧急 into
// 重要且紧急; after a restart on the same data it still has the high priority and stands there.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { waitFor, sleep } from './harness.mjs';
import { AccountFixture, addTodo, js, startSignedIn, visible, appStore as store } from './account-fixture.mjs';
import { shownMainWindow, windowGeometry } from './x11-window.mjs';

const root = mkdtempSync(join(tmpdir(), 'quorvelle-e2e-quadrant-'));
const accounts = new AccountFixture(root);
after(async () => {
  await accounts.stop();
  rmSync(root, { recursive: true, force: true });
});

const TITLE = '季度复盘';
const quadrantOf = (page, title) =>
  page.evaluate(`(() => { const row = [...document.querySelectorAll('.quadrant-item')].find((r) => r.querySelector('[data-testid="quadrant-title"]')?.textContent === ${js(title)}); return row?.closest('.quadrant-card')?.dataset.quadrant ?? null; })()`);
const centre = (page, expression) => page.evaluate(`(() => { const r = (${expression}).getBoundingClientRect(); return { x: r.left + r.width / 2, y: r.top + r.height / 2 }; })()`);
const openBoard = async (page) => {
  await page.evaluate(`document.querySelector('.todo-board__quadrant').click()`);
  await waitFor(() => visible(page, 'quadrant-board'), 'the quadrant board');
};
const saved = (page, check) => waitFor(() => page.evaluate(`window.__e2eBridge.invoke('load_snapshot', {}).then((r) => r.ok && (${check})(r.value))`), 'the change saved');

test('a to-do dragged into 重要且紧急 keeps its high priority across a restart', { timeout: 300000 }, async () => {
  const { session, page: signedIn } = await startSignedIn(accounts, root, '13800000061');
  let page = signedIn;
  await waitFor(() => visible(page, 'todo-board'), 'the board');
  await addTodo(page, TITLE);
  await addTodo(page, '买菜');

  await openBoard(page);
  assert.equal(await quadrantOf(page, TITLE), 'not-important-not-urgent');

  // Page coordinates to the screen: the panel's client area starts at its X window's corner.
  const win = await windowGeometry(session, await shownMainWindow(session));
  const rowExpression = `[...document.querySelectorAll('.quadrant-item')].find((r) => r.querySelector('[data-testid="quadrant-title"]')?.textContent === ${js(TITLE)})`;
  const from = await centre(page, `${rowExpression}.querySelector('.quadrant-item__title')`);
  const to = await centre(page, `document.querySelector('.quadrant-card[data-quadrant="important-urgent"] .quadrant-card__list')`);
  const screen = (p) => [String(Math.round(win.left + p.x)), String(Math.round(win.top + p.y))];
  await session.x('xdotool', ['mousemove', ...screen(from)]);
  await sleep(300);
  await session.x('xdotool', ['mousedown', '1']);
  await sleep(300);
  assert.equal(await page.evaluate(`${rowExpression}.classList.contains('dragging')`), true, 'the row follows the pointer');
  for (let i = 1; i <= 6; i++) {
    await session.x('xdotool', ['mousemove', ...screen({ x: from.x + ((to.x - from.x) * i) / 6, y: from.y + ((to.y - from.y) * i) / 6 })]);
    await sleep(40);
  }
  assert.equal(await page.evaluate(`document.querySelector('.quadrant-card[data-quadrant="important-urgent"]').classList.contains('drop-empty')`), true, 'the empty card is the target');
  await session.x('xdotool', ['mouseup', '1']);

  await waitFor(async () => (await quadrantOf(page, TITLE)) === 'important-urgent', 'the to-do in 重要且紧急');
  assert.equal(await page.evaluate(store(`app.snapshot.todos.find((t) => t.title === ${js(TITLE)}).priority`)), 3);
  assert.equal(await page.evaluate(`document.documentElement.classList.contains('todo-pointer-dragging') || !!document.querySelector('.quadrant-drag-ghost')`), false);
  await session.x('xdotool', ['mousemove', String(win.left + 20), String(win.top + 20)]);
  await sleep(300);
  await page.screenshot('quadrant-board.png');

  await saved(page, `(s) => (s.todos ?? []).some((t) => t.title === ${js(TITLE)} && t.priority === 3)`);
  await session.restart();
  page = await session.attach();
  await waitFor(() => visible(page, 'todo-board'), 'the board after the restart', 30000);
  await waitFor(() => page.evaluate(store(`app.snapshot.todos.length === 2`)), 'the to-dos after the restart', 30000);
  assert.equal(await page.evaluate(store(`app.snapshot.todos.find((t) => t.title === ${js(TITLE)}).priority`)), 3);
  await openBoard(page);
  assert.equal(await quadrantOf(page, TITLE), 'important-urgent');
  assert.equal(await quadrantOf(page, '买菜'), 'not-important-not-urgent');

  // The settings dialog on both tabs, looked at once.
  await page.evaluate(`document.querySelector('[data-testid="quadrant-settings"]').click()`);
  await waitFor(() => visible(page, 'quadrant-dialog'), 'the settings dialog');
  await page.screenshot('quadrant-settings-view.png');
  await page.evaluate(`document.querySelector('[role="tab"][data-tab="rules"]').click()`);
  await waitFor(() => visible(page, 'quadrant-rules-tab'), 'the rules tab');
  await page.screenshot('quadrant-settings.png');
  await page.evaluate(`[...document.querySelectorAll('[data-testid="quadrant-dialog"] button')].find((b) => b.textContent.trim() === '取消').click()`);
  await waitFor(async () => !(await visible(page, 'quadrant-dialog')), 'the dialog closed');
});
