// The board's composer and row menu in the real program, signed in against the account service stand-in,
// reached only by clicks and keys: a typed sentence gets its date and time, a pasted list of three is
// reviewed and added, and the row menu's reminder page sets a follow-up interval.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { sleep, waitFor } from './harness.mjs';
import { AccountFixture, js, mouseClicks, pressEnter, showDayInPicker, startSignedIn, visible, appStore as store } from './account-fixture.mjs';

const root = mkdtempSync(join(tmpdir(), 'quorvelle-e2e-board-composer-'));
const accounts = new AccountFixture(root);
after(async () => {
  await accounts.stop();
  rmSync(root, { recursive: true, force: true });
});

const FIELD = `document.querySelector('[data-testid="todo-composer"] [contenteditable]')`;
const boxOf = (page, expression) => page.evaluate(`(() => { const r = (${expression}).getBoundingClientRect(); return { left: r.left, top: r.top, width: r.width, height: r.height }; })()`);
const rowOf = (title) => `[...document.querySelectorAll('.todo-item')].find((row) => row.querySelector('[data-testid="todo-item"]')?.textContent === ${js(title)})`;
const byText = (selector, text) => `[...document.querySelectorAll(${js(selector)})].find((e) => e.textContent.trim() === ${js(text)})`;
const clickOn = async (page, expression, what) => {
  try {
    await waitFor(() => page.evaluate(`!!(${expression})`), what);
  } catch (error) {
    await page.screenshot('board-composer-failure.png').catch(() => {});
    throw error;
  }
  await page.evaluate(`(${expression}).scrollIntoView({ block: 'nearest' })`);
  // Menus place themselves after each render; the click waits until the target stands still.
  let box = await boxOf(page, expression);
  await waitFor(async () => {
    await sleep(80);
    const next = await boxOf(page, expression);
    const still = JSON.stringify(next) === JSON.stringify(box);
    box = next;
    return still;
  }, `${what} standing still`);
  await mouseClicks(page, box);
};
const todo = (page, title) => page.evaluate(store(`(() => { const t = app.snapshot.todos.find((t) => t.title === ${js(title)}); return t ? { dueDate: t.dueDate, scheduleHasTime: !!t.scheduleHasTime, remindAt: t.remindAt } : null; })()`));

function putTextOnClipboard(session, file) {
  return new Promise((resolve, reject) => {
    const child = spawn('xclip', ['-selection', 'clipboard', '-t', 'UTF8_STRING', '-i', file], { env: session.env, stdio: 'ignore' });
    child.on('error', reject);
    child.on('exit', (code) => (code === 0 ? resolve() : reject(new Error(`xclip ended with ${code}`))));
  });
}

const dayAfter = (page, days) =>
  page.evaluate(`(() => { const d = new Date(); d.setDate(d.getDate() + ${days}); return d.getFullYear() + '-' + String(d.getMonth() + 1).padStart(2, '0') + '-' + String(d.getDate()).padStart(2, '0'); })()`);

test('the board composer recognises a date and time, reviews a pasted list, and the row menu sets a follow-up', { timeout: 300000 }, async () => {
  const { session, page } = await startSignedIn(accounts, root, '13800000061');
  await waitFor(() => visible(page, 'todo-board'), 'the board');
  const tomorrow = await dayAfter(page, 1);

  // Typed into the composer: the chip shows the schedule, Enter adds 开会 tomorrow at 15:00.
  await clickOn(page, FIELD, 'the composer');
  await page.client.Input.insertText({ text: '明天下午3点开会' });
  await waitFor(() => page.evaluate(`document.querySelector('[data-testid="todo-composer-suggestions"]')?.textContent.includes('安排')`), 'the schedule chip');
  await page.client.Input.dispatchMouseEvent({ type: 'mouseMoved', x: 2, y: 2 });
  await page.screenshot('board-composer-recognition.png');
  await pressEnter(page);
  await waitFor(async () => !!(await todo(page, '开会')), 'the to-do 开会');
  assert.deepEqual(await todo(page, '开会'), { dueDate: `${tomorrow}T15:00:00`, scheduleHasTime: true, remindAt: null });
  assert.equal(await page.evaluate(`${FIELD}.textContent`), '');

  // A list of three pasted with Ctrl+V into the empty composer is reviewed, then added in its order.
  const list = join(root, 'list.txt');
  writeFileSync(list, '1. 买牛奶\n2. 交水电费\n3. 给妈妈打电话');
  await putTextOnClipboard(session, list);
  await clickOn(page, FIELD, 'the composer');
  await session.x('xdotool', ['key', '--window', await session.windowId(), 'ctrl+v']);
  await waitFor(() => page.evaluate(`document.querySelector('[data-testid="action-confirmation"]')?.textContent.includes('识别到 3 条待办，请核对后创建。')`), 'the paste review');
  assert.match(await page.evaluate(`document.querySelector('[data-testid="action-confirmation"]').textContent`), /买牛奶.*交水电费.*给妈妈打电话/s);
  // The dialog fades in; the picture and the click wait until it stands still.
  await waitFor(() => page.evaluate(`document.querySelector('[data-testid="action-confirmation"]').getAnimations({ subtree: true }).length === 0`), 'the dialog shown');
  await page.screenshot('board-composer-paste-review.png');
  await clickOn(page, `document.querySelector('[data-confirm-accept]')`, 'the accept button');
  const titles = ['买牛奶', '交水电费', '给妈妈打电话'];
  try {
    await waitFor(() => page.evaluate(`${titles.map((t) => `!!${rowOf(t)}`).join(' && ')}`), 'the three rows');
  } catch (error) {
    await page.screenshot('board-composer-paste-failure.png').catch(() => {});
    throw error;
  }
  const order = await page.evaluate(`[...document.querySelectorAll('[data-testid="open-list"] [data-testid="todo-item"]')].map((e) => e.textContent).filter((t) => ${js(titles)}.includes(t))`);
  assert.deepEqual(order, titles);

  // The row menu's 设置提醒: a moment tomorrow with a follow-up every 30 minutes.
  const main = await boxOf(page, `${rowOf('买牛奶')}.querySelector('.todo-item__main')`);
  const x = main.left + main.width / 2;
  const y = main.top + main.height / 2;
  await page.client.Input.dispatchMouseEvent({ type: 'mousePressed', x, y, button: 'right', clickCount: 1 });
  await page.client.Input.dispatchMouseEvent({ type: 'mouseReleased', x, y, button: 'right', clickCount: 1 });
  await clickOn(page, `document.querySelector('[data-menu-item="reminder"]')`, 'the reminder item');
  await showDayInPicker(page, tomorrow, '[data-testid="todo-menu"] ');
  await clickOn(page, `document.querySelector('[data-testid="todo-menu"] .date-time-picker__day[data-day="${tomorrow}"]')`, 'tomorrow in the calendar');
  await clickOn(page, byText('.todo-schedule-popover__footer button', '高级提醒'), 'the cycle page');
  await clickOn(page, `${byText('.todo-schedule-popover__frequencies label', '按间隔')}.querySelector('input')`, 'the interval choice');
  await clickOn(page, `${byText('.todo-schedule-popover__interval label', '按小时或分钟')}.querySelector('input')`, 'the minutes choice');
  for (const [label, value] of [['间隔小时', '0'], ['间隔分钟', '30']]) {
    const input = `document.querySelector('[data-testid="todo-menu"] input[aria-label="${label}"]')`;
    await clickOn(page, input, label);
    await page.client.Input.dispatchKeyEvent({ type: 'keyDown', key: 'a', code: 'KeyA', modifiers: 2, windowsVirtualKeyCode: 65 });
    await page.client.Input.dispatchKeyEvent({ type: 'keyUp', key: 'a', code: 'KeyA', modifiers: 2, windowsVirtualKeyCode: 65 });
    await page.client.Input.insertText({ text: value });
  }
  await page.screenshot('board-menu-follow-up.png');
  await clickOn(page, `document.querySelector('.todo-schedule-popover__header button[aria-label="返回"]')`, 'back to the moment');
  await clickOn(page, byText('.todo-schedule-popover__footer button', '确定'), 'the confirm button');
  await waitFor(() => page.evaluate(`!document.querySelector('[data-testid="todo-menu"]')`), 'the menu closed');
  const reminders = await page.evaluate(
    store(`(() => { const t = app.snapshot.todos.find((t) => t.title === '买牛奶'); return { remindAt: t.remindAt, follow: app.advancedRemindersForTodo(t.id).map((r) => ({ kind: r.kind, minutes: r.repeatIntervalMinutes })) }; })()`),
  );
  assert.equal(reminders.remindAt.slice(0, 10), tomorrow);
  assert.deepEqual(reminders.follow, [{ kind: 'follow_up', minutes: 30 }]);
  await page.client.Input.dispatchMouseEvent({ type: 'mouseMoved', x: 2, y: 2 });
  await page.screenshot('board-menu-follow-up-set.png');
});
