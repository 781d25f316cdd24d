// The week board in the real program: three to-dos on a day of this week that is not today, the last
// one dragged with the real pointer above the first; the new order is saved and shown again after a
// restart.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { waitFor, sleep } from './harness.mjs';
import { AccountFixture, js, startSignedIn, visible, appStore as store } from './account-fixture.mjs';

const root = mkdtempSync(join(tmpdir(), 'quorvelle-e2e-week-drag-'));
const accounts = new AccountFixture(root);
after(async () => {
  await accounts.stop();
  rmSync(root, { recursive: true, force: true });
});

const dayRows = (day) => `[...document.querySelectorAll('.todo-board__day[data-day=${js(day)}] .todo-item')]`;
const titlesOn = (page, day) => page.evaluate(`${dayRows(day)}.map((row) => row.querySelector('[data-testid="todo-item"]').textContent)`);
const boxIn = (page, day, title) =>
  page.evaluate(`(() => {
    const row = ${dayRows(day)}.find((r) => r.querySelector('[data-testid="todo-item"]').textContent === ${js(title)});
    const r = row.querySelector('.todo-item__main').getBoundingClientRect();
    return { x: r.left + r.width / 3, y: r.top + r.height / 2, h: r.height };
  })()`);
const openWeek = async (page) => {
  await page.evaluate(`document.querySelector('[data-testid="nav-week"] [data-nav-trigger]').click()`);
  await waitFor(() => page.evaluate(`document.querySelector('.todo-board')?.dataset.scope === 'week'`), 'the week board');
};

test('a row dragged on a day of the week board that is not today takes its new place and keeps it', { timeout: 300000 }, async () => {
  const { session, page: signedIn } = await startSignedIn(accounts, root, '13800000061');
  let page = signedIn;
  await waitFor(() => visible(page, 'todo-board'), 'the board');
  await openWeek(page);
  const day = await page.evaluate(`[...document.querySelectorAll('.todo-board__day')].find((g) => !g.classList.contains('is-today')).dataset.day`);

  // Newest first: 丙, 乙, 甲.
  await page.evaluate(store(`['甲', '乙', '丙'].forEach((title) => app.addTodoWithDetails({ title, dueDate: ${js(day)} + 'T00:00:00' }, true))`));
  await waitFor(async () => (await titlesOn(page, day)).length === 3, 'the three rows of the day');
  assert.deepEqual(await titlesOn(page, day), ['丙', '乙', '甲']);

  // Hold past the arming time, then move up over the upper half of 丙.
  const from = await boxIn(page, day, '甲');
  const to = await boxIn(page, day, '丙');
  const mouse = (type, x, y) => page.client.Input.dispatchMouseEvent({ type, x, y, button: 'left', buttons: type === 'mouseReleased' ? 0 : 1, clickCount: 1 });
  await mouse('mousePressed', from.x, from.y);
  await sleep(400);
  const targetY = to.y - to.h / 4;
  for (let i = 1; i <= 8; i++) {
    await mouse('mouseMoved', from.x, from.y + ((targetY - from.y) * i) / 8);
    await sleep(30);
  }
  await waitFor(() => page.evaluate(`${dayRows(day)}.some((row) => row.classList.contains('drag-before'))`), 'the drop marker before 丙');
  await page.screenshot('board-week-drag-marker.png');
  await mouse('mouseReleased', from.x, targetY);
  await waitFor(async () => JSON.stringify(await titlesOn(page, day)) === JSON.stringify(['甲', '丙', '乙']), 'the dragged order');
  await page.client.Input.dispatchMouseEvent({ type: 'mouseMoved', x: 2, y: 2 });
  await sleep(300);
  await page.screenshot('board-week-drag-dropped.png');

  // Stored: the saved snapshot orders them so.
  const storedOrder = `(s) => (s.todos ?? []).filter((t) => ['甲', '乙', '丙'].includes(t.title)).sort((a, b) => a.sortOrder - b.sortOrder).map((t) => t.title).join() === '甲,丙,乙'`;
  await waitFor(() => page.evaluate(`window.__e2eBridge.invoke('load_snapshot', {}).then((r) => r.ok && (${storedOrder})(r.value))`), 'the order saved');

  await session.restart();
  page = await session.attach();
  await waitFor(() => visible(page, 'todo-board'), 'the board after the restart', 30000);
  if (!(await page.evaluate(`document.querySelector('.todo-board').dataset.scope === 'week'`))) await openWeek(page);
  await waitFor(async () => (await titlesOn(page, day)).length === 3, 'the rows after the restart', 30000);
  assert.deepEqual(await titlesOn(page, day), ['甲', '丙', '乙']);
});
