// The message centre and the overdue review in the real program, signed in against the account service
// stand-in: a to-do whose reminder has already fired is listed in the centre; "10分钟后" takes it out,
// and it stays out after a restart; in the asking mode the overdue to-dos are offered for review.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { waitFor } from './harness.mjs';
import { AccountFixture, addTodo, click, js, startSignedIn, visible, appStore as store } from './account-fixture.mjs';

const root = mkdtempSync(join(tmpdir(), 'quorvelle-e2e-reminder-centre-'));
const accounts = new AccountFixture(root);
after(async () => {
  await accounts.stop();
  rmSync(root, { recursive: true, force: true });
});

const pad = (n) => String(n).padStart(2, '0');
const localText = (date) => `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}T${pad(date.getHours())}:${pad(date.getMinutes())}:00`;
const entryTitles = (page) => page.evaluate(`[...document.querySelectorAll('[data-testid="reminder-entry-title"]')].map((e) => e.textContent.trim())`);
const saved = (page, check) => waitFor(() => page.evaluate(`window.__e2eBridge.invoke('load_snapshot', {}).then((r) => r.ok && (${check})(r.value))`), 'the change saved');

test('the message centre lists a fired reminder, postpones it across a restart, and the overdue review asks', { timeout: 300000 }, async () => {
  const { session, page: signedIn } = await startSignedIn(accounts, root, '13800000036');
  let page = signedIn;
  await waitFor(() => visible(page, 'todo-board'), 'the board');

  for (const title of ['交电费：本月电费账单在网上营业厅缴纳并保存电子发票到共享文件夹', '回复邮件', '预约体检', '整理发票']) await addTodo(page, title);
  // The bill had a reminder two minutes ago that the delivery recorded; the other three are overdue.
  const past = localText(new Date(Date.now() - 2 * 60_000));
  await page.evaluate(
    store(`(() => {
      const byTitle = (t) => app.snapshot.todos.find((todo) => todo.title === t);
      const bill = byTitle('交电费：本月电费账单在网上营业厅缴纳并保存电子发票到共享文件夹');
      app.updateTodo(bill.id, { remindAt: ${js(past)} });
      app.recordReminderMessage(bill.id, ${js(past)});
      for (const [title, day] of [['回复邮件', '2026-01-05'], ['预约体检', '2026-01-12'], ['整理发票', '2026-02-02']]) app.updateTodo(byTitle(title).id, { dueDate: day + 'T00:00:00' });
    })()`),
  );

  // The title bar's message button carries the count and opens the centre.
  await waitFor(() => page.evaluate(`document.querySelector('[data-testid="app-messages"] [data-testid="message-count-badge"]')?.textContent === '1'`), 'the message count');
  await click(page, 'app-messages');
  await waitFor(() => visible(page, 'reminder-center'), 'the message centre');
  assert.deepEqual(await entryTitles(page), ['交电费：本月电费账单在网上营业厅缴纳并保存电子发票到共享文件夹']);

  // The cut-off title shows the task card under the resting pointer.
  const box = await page.evaluate(`(() => { const r = document.querySelector('[data-testid="reminder-entry-title"]').getBoundingClientRect(); return { x: r.left + 30, y: r.top + r.height / 2 }; })()`);
  await page.client.Input.dispatchMouseEvent({ type: 'mouseMoved', x: box.x, y: box.y });
  await waitFor(() => visible(page, 'task-tooltip'), 'the task card');
  assert.match(await page.evaluate(`document.querySelector('[data-testid="task-tooltip"]').textContent`), /未完成.*无优先级.*提醒时间/);
  await page.screenshot('reminder-hover-card.png');
  await page.client.Input.dispatchMouseEvent({ type: 'mouseMoved', x: 300, y: 650 });
  await waitFor(async () => !(await visible(page, 'task-tooltip')), 'the task card gone');
  assert.equal(await page.evaluate(`document.querySelector('[data-testid="reminder-center-count"]').textContent.trim()`), '1 条提醒 · 0 条反馈有新回复');
  await page.evaluate(`document.querySelector('[data-testid="reminder-postpone"]').click()`);
  await waitFor(() => visible(page, 'reminder-postpone-panel'), 'the postpone panel');
  await page.screenshot('reminder-centre.png');

  const postponedAt = Date.now();
  await page.evaluate(`document.querySelector('[data-testid="reminder-preset-10分钟后"]').click()`);
  await waitFor(() => visible(page, 'reminder-center-empty'), 'the empty centre');
  assert.equal(await page.evaluate(`document.querySelector('[data-testid="reminder-center-count"]').textContent.trim()`), '0 条提醒 · 0 条反馈有新回复');
  await saved(page, `(s) => (s.settings.reminderMessages ?? []).some((m) => m.status === 'snoozed')`);

  await session.restart();
  page = await session.attach();
  await waitFor(() => visible(page, 'todo-board'), 'the board after the restart', 30000);
  await click(page, 'app-messages');
  await waitFor(() => visible(page, 'reminder-center'), 'the message centre after the restart');
  assert.equal(await visible(page, 'reminder-center-empty'), true, 'the postponed reminder stays out after a restart');
  const until = Date.parse(await page.evaluate(store(`app.pendingReminderMessages.find((m) => m.status === 'snoozed')?.snoozedUntil`)));
  assert.ok(Math.abs(until - (postponedAt + 10 * 60_000)) < 60_000, `postponed by ten minutes, not to ${new Date(until)}`);
  await page.evaluate(`document.querySelector('[data-testid="reminder-center-close"]').click()`);
  await waitFor(async () => !(await visible(page, 'reminder-center')), 'the centre closed');

  // The asking mode offers the three overdue to-dos once the panel is free.
  await page.evaluate(store(`(app.setOverdueTodoMode('ask'), true)`));
  await waitFor(() => visible(page, 'historical-review'), 'the overdue review', 10000);
  assert.equal(await page.evaluate(`document.querySelector('[data-testid="historical-review-all-label"]').textContent`), '全选（3/3）');
  assert.deepEqual(
    (await page.evaluate(`[...document.querySelectorAll('[data-testid="historical-review-item"] .historical-review__title')].map((e) => e.textContent.trim())`)).sort(),
    ['回复邮件', '预约体检', '整理发票'].sort(),
  );
  await page.screenshot('overdue-review.png');

  await page.evaluate(`document.querySelector('[data-testid="historical-review-move"]').click()`);
  await waitFor(async () => !(await visible(page, 'historical-review')), 'the review closed');
  const today = localText(new Date()).slice(0, 10);
  await saved(page, `(s) => ['回复邮件', '预约体检', '整理发票'].every((t) => s.todos.find((todo) => todo.title === t)?.dueDate?.startsWith(${js(today)}))`);
});
