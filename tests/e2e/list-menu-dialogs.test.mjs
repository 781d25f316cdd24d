// The board's list menu and the list editor in the real program, by pointer and keys: the question a
// changed editor asks before it closes shows above the editor and answers to keys and clicks; a
// right-click on a list in the menu opens that list's own menu over it, whose entries work.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { waitFor } from './harness.mjs';
import { AccountFixture, appStore, clickSelector, js, mouseClicks, pressKey, startSignedIn } from './account-fixture.mjs';

const root = mkdtempSync(join(tmpdir(), 'quorvelle-e2e-list-menu-'));
let page;
// Each test on a program and account service of its own, signed in with three lists on the today board.
async function start(t, phone) {
  const accounts = new AccountFixture(join(root, phone));
  t.after(() => accounts.stop());
  ({ page } = await startSignedIn(accounts, join(root, phone), phone));
  await page.evaluate(appStore(`(['工作', '家庭', '学习'].forEach((name) => app.saveTodoList({ name, color: '#4D7FA8' })), app.setBoardScope('today'), true)`));
}
after(() => rmSync(root, { recursive: true, force: true }));

const shown = (selector) => page.evaluate(`!!document.querySelector(${js(selector)})`);
const listNames = () => page.evaluate(appStore(`app.todoLists.filter((l) => l.id !== '__default__').map((l) => l.name + (l.isPinned ? '★' : ''))`));
const boxOf = (expression) =>
  page.evaluate(`(() => { const r = (${expression}).getBoundingClientRect(); return { left: r.left, top: r.top, width: r.width, height: r.height }; })()`);
const option = (name) => `[...document.querySelectorAll('.todo-list-option')].find((o) => o.querySelector('.todo-list-option__name')?.textContent === ${js(name)})`;
const button = (scope, text) => `[...document.querySelectorAll(${js(`${scope} button`)})].find((b) => b.textContent.trim() === ${js(text)})`;
const CONFIRMATION = '[data-testid="action-confirmation"]';
const ESCAPE = ['Escape', 'Escape', 27];
// Enter with its character, which is what presses a focused button.
async function pressEnter() {
  await page.client.Input.dispatchKeyEvent({ type: 'keyDown', key: 'Enter', code: 'Enter', text: '\r', windowsVirtualKeyCode: 13, nativeVirtualKeyCode: 13 });
  await page.client.Input.dispatchKeyEvent({ type: 'keyUp', key: 'Enter', code: 'Enter', windowsVirtualKeyCode: 13, nativeVirtualKeyCode: 13 });
}

// What the pointer would hit at the middle of the element: whether it is that element (or inside it).
const hitsItself = (expression) =>
  page.evaluate(`(() => { const e = ${expression}; const r = e.getBoundingClientRect(); const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2); return !!hit && e.contains(hit); })()`);

// Once the page's animations (dialogs and menus rising in) ended, what is seen and clicked stays put.
const settled = (what) => waitFor(() => page.evaluate(`document.getAnimations().every((a) => a.playState !== 'running')`), `the animations before ${what}`);
async function settledScreenshot(name) {
  await settled(name);
  await page.screenshot(name);
}
async function clickOn(expression) {
  await settled(expression);
  await mouseClicks(page, await boxOf(expression));
}

async function openListMenu() {
  if (!(await shown('.todo-list-menu'))) await clickSelector(page, '.todo-list-picker__trigger');
  await waitFor(() => shown('.todo-list-menu'), 'the list menu');
}

async function rightClick(expression) {
  await settled(expression);
  const box = await boxOf(expression);
  const at = { x: box.left + box.width / 3, y: box.top + box.height / 2 };
  await page.client.Input.dispatchMouseEvent({ type: 'mouseMoved', ...at, buttons: 0 });
  await page.client.Input.dispatchMouseEvent({ type: 'mousePressed', ...at, button: 'right', buttons: 2, clickCount: 1 });
  await page.client.Input.dispatchMouseEvent({ type: 'mouseReleased', ...at, button: 'right', buttons: 0, clickCount: 1 });
}

// The editor with its name changed, then asked to close by `how`; answers once the question shows.
async function askToLeave(how) {
  await settled('the editor');
  await clickSelector(page, '#todo-list-name');
  await page.client.Input.insertText({ text: '改' });
  await waitFor(() => page.evaluate(`document.querySelector('#todo-list-name').value.endsWith('改')`), 'the changed name');
  if (how === 'Escape') await pressKey(page, ...ESCAPE);
  else await clickSelector(page, how);
  await waitFor(() => shown(CONFIRMATION), 'the question before leaving the editor');
}

test('leaving a changed list editor asks above the editor, and keys and clicks answer it', { timeout: 300000 }, async (t) => {
  await start(t, '13800000341');
  // Each way in: a new list from the menu, or a list's own editor; each way of asking to leave.
  const cases = [
    { open: '.todo-list-menu__new', leave: '.todo-list-editor .todo-dialog__actions .ui-button:not(.is-primary)', name: '' },
    { open: `${option('家庭')}.querySelector('[aria-label="编辑清单：家庭"]')`, leave: '[aria-label="关闭清单编辑"]', name: '家庭' },
    { open: `${option('学习')}.querySelector('[aria-label="编辑清单：学习"]')`, leave: 'Escape', name: '学习' },
  ];
  const lists = await listNames();
  for (const [index, { open, leave, name }] of cases.entries()) {
    await openListMenu();
    await clickOn(open.startsWith('.') ? `document.querySelector(${js(open)})` : open);
    await waitFor(() => shown('.todo-list-editor'), `the editor of ${name || 'a new list'}`);

    await askToLeave(leave);
    const accept = `document.querySelector('${CONFIRMATION} [data-confirm-accept]')`;
    assert.equal(await page.evaluate(`${accept}.textContent.trim()`), '放弃修改');
    assert.ok(await hitsItself(accept), `the question is above the editor of ${name || 'a new list'}`);
    if (index === 0) await settledScreenshot('list-editor-discard-question.png');

    // Escape and Enter (on its focused "取消") keep the editor and what was typed.
    for (const [key, press] of [['Escape', () => pressKey(page, ...ESCAPE)], ['Enter', pressEnter]]) {
      if (!(await shown(CONFIRMATION))) await askToLeave(leave);
      assert.ok(await page.evaluate(`!!document.activeElement?.matches('${CONFIRMATION} [data-confirm-cancel]')`), `the question's "取消" has the focus before ${key}`);
      await press();
      await waitFor(async () => !(await shown(CONFIRMATION)), `the question closed by ${key}`);
      assert.ok(await shown('.todo-list-editor'), `the editor stays after ${key}`);
      assert.match(await page.evaluate(`document.querySelector('#todo-list-name').value`), /改$/);
    }
    // A click on "取消" keeps editing as well; a click on "放弃修改" closes the editor unsaved.
    await askToLeave(leave);
    await clickOn(`document.querySelector('${CONFIRMATION} [data-confirm-cancel]')`);
    await waitFor(async () => !(await shown(CONFIRMATION)), 'the question closed by its cancel button');
    assert.ok(await shown('.todo-list-editor'), 'the editor stays after the cancel button');
    await askToLeave(leave);
    await clickOn(accept);
    await waitFor(async () => !(await shown('.todo-list-editor')) && !(await shown(CONFIRMATION)), 'the editor closed without saving');
    assert.deepEqual(await listNames(), lists, 'no list made or renamed');
  }
});

test('a right-click on a list in the list menu opens its own menu there, whose entries work', { timeout: 300000 }, async (t) => {
  await start(t, '13800000342');
  await openListMenu();
  const actions = '.todo-list-actions';
  const entry = (text) => button(actions, text);
  const steps = [
    { list: '家庭', choose: '置顶', after: ['家庭★', '工作', '学习'] },
    { list: '工作', choose: '下移', after: ['家庭★', '学习', '工作'] },
    { list: '工作', choose: '上移', after: ['家庭★', '工作', '学习'] },
    { list: '家庭', choose: '取消置顶', after: (names) => names.length === 3 && !names.some((name) => name.endsWith('★')) },
  ];
  const holds = (order, names) => (typeof order === 'function' ? order(names) : JSON.stringify(names) === JSON.stringify(order));
  for (const [index, { list, choose, after: order }] of steps.entries()) {
    await rightClick(`${option(list)}.querySelector('.todo-list-option__choose')`);
    await waitFor(() => shown(actions), `the menu of ${list}`);
    assert.ok(await shown('.todo-list-menu'), `the list menu stays open under the menu of ${list}`);
    assert.ok(await hitsItself(entry(choose)), `"${choose}" is above the list menu`);
    if (index === 0) await settledScreenshot('list-menu-list-actions.png');
    await clickOn(entry(choose));
    await waitFor(async () => holds(order, await listNames()), `${list} after ${choose}`);
    assert.ok(await shown('.todo-list-menu'), `the list menu stays open after ${choose}`);
    if (await shown(actions)) await pressKey(page, ...ESCAPE);
    await waitFor(async () => !(await shown(actions)), 'the list menu of one list closed');
  }

  // The context menu key on a focused list does the same; Escape closes only that list's menu.
  await page.evaluate(`${option('学习')}.querySelector('.todo-list-option__choose').focus()`);
  await pressKey(page, 'F10', 'F10', 121, 8);
  await waitFor(() => shown(actions), 'the menu of 学习 from the keyboard');
  assert.ok(await shown('.todo-list-menu'), 'the list menu stays open under the keyboard one');
  await pressKey(page, ...ESCAPE);
  await waitFor(async () => !(await shown(actions)), 'the menu of 学习 closed by Escape');
  assert.ok(await shown('.todo-list-menu'), 'the list menu stays open after Escape');
});
