// The panel's places reached as a user reaches them, in the real program signed in against the account
// service stand-in: the system menu's search, archive, trash, templates and settings; a deleted to-do
// brought back with Ctrl+Z; a to-do and a note restored from the trash; a template saved in the
// template manager filling a new to-do; the board's rows driven by the keys.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { waitFor } from './harness.mjs';
import { AccountFixture, clickSelector, fromSystemMenu, js, mouseClicks, pressKey, rowOf, startSignedIn, visible, APP_STORE as STORE } from './account-fixture.mjs';

const root = mkdtempSync(join(tmpdir(), 'quorvelle-e2e-panel-reach-'));
const accounts = new AccountFixture(root);
let session;
let page;

before(async () => {
  ({ session, page } = await startSignedIn(accounts, root, '13800000091'));
  await waitFor(() => visible(page, 'todo-board'), 'the board');
});

after(async () => {
  await accounts.stop();
  rmSync(root, { recursive: true, force: true });
});

const todoState = (title) => page.evaluate(`(() => { const t = ${STORE}.snapshot.todos.find((x) => x.title === ${js(title)}); return t ? { deleted: !!t.deletedAt } : null; })()`);
const arrangeTodo = async (title) => {
  await page.evaluate(`${STORE}.addTodo(${js(title)}).id`);
  await waitFor(() => page.evaluate(`!!${rowOf(title)}`), `the row ${title}`);
};
const ctrl = (letter, shift = false) => pressKey(page, letter, `Key${letter.toUpperCase()}`, letter.toUpperCase().charCodeAt(0), shift ? 10 : 2);
const escape = () => pressKey(page, 'Escape', 'Escape', 27);

async function rowMenu(title, item) {
  await page.evaluate(`(() => { const main = ${rowOf(title)}.querySelector('.todo-item__main'); const r = main.getBoundingClientRect();
    main.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, clientX: r.left + 20, clientY: r.top + 10 })); return true; })()`);
  await waitFor(() => visible(page, 'todo-menu'), `the menu of ${title}`);
  await clickSelector(page, `[data-testid="todo-menu"] [data-menu-item="${item}"]`);
}
async function confirm(message) {
  await waitFor(() => page.evaluate(`document.querySelector('.action-confirmation__message')?.textContent === ${js(message)}`), `the question ${message}`);
  await clickSelector(page, '[data-confirm-accept]');
}

test('the system menu opens search, the archive, the trash and the templates, and Escape closes each', { timeout: 180000 }, async () => {
  for (const [action, shown] of [
    ['search', '[data-testid="search-drawer"]'],
    ['archive', '[data-testid="archive-drawer"]'],
    ['trash', '[data-testid="trash-drawer"]'],
    ['templates', '.template-manager'],
  ]) {
    await fromSystemMenu(page, action);
    await waitFor(() => page.evaluate(`!!document.querySelector(${js(shown)})`), `the ${action} page`);
    await page.screenshot(`panel-reach-${action}.png`);
    await escape();
    await waitFor(() => page.evaluate(`!document.querySelector(${js(shown)})`), `the ${action} page closed by Escape`);
  }
});

test('the system menu\'s settings opens the settings window on its first page', { timeout: 120000 }, async () => {
  await fromSystemMenu(page, 'settings');
  const settings = await session.attach((url) => url.includes('settings=1'), `!!document.querySelector('.settings-window')`);
  await waitFor(() => settings.evaluate(`!!document.querySelector('[data-testid="settings-form"]')`), 'the settings page');
  await settings.screenshot('panel-reach-settings.png');
  // No launch is left failing behind it.
  assert.equal(await page.evaluate(`!!document.querySelector('[data-testid="app-notice"]')`), false);
});

test('a to-do deleted from its menu comes back with Ctrl+Z; one left in the trash and a note come back from 回收站', { timeout: 180000 }, async () => {
  await arrangeTodo('整理发票');
  await rowMenu('整理发票', 'delete');
  await confirm('「整理发票」及其子任务将移到回收站，可在回收站恢复。');
  await waitFor(async () => (await todoState('整理发票'))?.deleted === true, 'the to-do in the trash');
  await waitFor(() => visible(page, 'undo-line'), 'the undo line');
  await page.screenshot('panel-reach-undo-line.png');
  await ctrl('z');
  await waitFor(async () => (await todoState('整理发票'))?.deleted === false, 'the to-do back after Ctrl+Z');
  await waitFor(() => page.evaluate(`!!${rowOf('整理发票')}`), 'its row back');

  // Moved to the trash again, with a note beside it; both restored from the trash page.
  await rowMenu('整理发票', 'delete');
  await confirm('「整理发票」及其子任务将移到回收站，可在回收站恢复。');
  await waitFor(async () => (await todoState('整理发票'))?.deleted === true, 'the to-do in the trash again');
  const noteId = await page.evaluate(`(() => { const id = ${STORE}.addNoteCategory('旧便签').id; ${STORE}.switchCategory('todo'); return id; })()`);
  await page.evaluate(`${STORE}.trashCategory(${STORE}.snapshot.categories.find((c) => c.id === ${js(noteId)})), true`);
  await waitFor(() => page.evaluate(`!!${STORE}.snapshot.categories.find((c) => c.id === ${js(noteId)})?.deletedAt`), 'the note in the trash');
  await fromSystemMenu(page, 'trash');
  await waitFor(() => visible(page, 'trash-drawer'), 'the trash page');
  await waitFor(() => page.evaluate(`!!${rowOf('整理发票')}`), 'the to-do in the trash list');
  await page.screenshot('panel-reach-trash.png');
  await rowMenu('整理发票', 'restore');
  await waitFor(async () => (await todoState('整理发票'))?.deleted === false, 'the to-do restored');
  await clickSelector(page, '[data-testid="trash-tab-note"]');
  await clickSelector(page, `[data-note-id="${noteId}"] [data-testid="vault-restore"]`);
  await waitFor(() => page.evaluate(`!${STORE}.snapshot.categories.find((c) => c.id === ${js(noteId)})?.deletedAt`), 'the note restored');
});

test('a template saved in the template manager fills a new to-do', { timeout: 120000 }, async () => {
  await fromSystemMenu(page, 'templates');
  await waitFor(() => page.evaluate(`!!document.querySelector('.template-form__name')`), 'the new template form');
  await clickSelector(page, '.template-form__name');
  await page.client.Input.insertText({ text: '每周复盘' });
  await clickSelector(page, 'input[placeholder="使用模板时创建的待办标题"]');
  await page.client.Input.insertText({ text: '写本周复盘' });
  await clickSelector(page, '.template-form__area');
  await page.client.Input.insertText({ text: '回顾目标\n记录问题' });
  await clickSelector(page, '.template-manager [data-primary-action]');
  await waitFor(() => page.evaluate(`${STORE}.templates.length === 1`), 'the template saved');
  await page.screenshot('panel-reach-template.png');
  await page.evaluate(`(() => { const b = [...document.querySelectorAll('.template-manager button')].find((e) => e.textContent.trim() === '使用'); b.setAttribute('data-e2e-use', ''); return true; })()`);
  await clickSelector(page, '[data-e2e-use]');
  await waitFor(() => page.evaluate(`!!${rowOf('写本周复盘')}`), 'the new to-do on the board');
  const made = await page.evaluate(`${STORE}.snapshot.todos.find((t) => t.title === '写本周复盘').steps.map((s) => s.title)`);
  assert.deepEqual(made, ['回顾目标', '记录问题']);
  await page.screenshot('panel-reach-template-todo.png');
});

test('the board\'s rows answer the keys: arrows select, Space checks, the menu key opens the menu and Delete asks first', { timeout: 120000 }, async () => {
  await escape();
  await waitFor(() => page.evaluate(`!document.querySelector('.template-manager, [data-testid="trash-drawer"], [data-testid="search-drawer"]')`), 'no page over the board');
  await arrangeTodo('键盘甲');
  await arrangeTodo('键盘乙');
  const selected = (title) => page.evaluate(`!!${rowOf(title)}?.classList.contains('keyboard-selected')`);
  const selectWithArrows = async (title) => {
    const rows = await page.evaluate(`document.querySelectorAll('[data-testid="todo-board"] .todo-item').length`);
    for (let i = 0; i <= rows && !(await selected(title)); i++) await pressKey(page, 'ArrowDown', 'ArrowDown', 40);
    assert.equal(await selected(title), true, `${title} selected with the arrows`);
  };
  // A press on a row takes the focus from the composer; the keys then walk the rows.
  const box = await page.evaluate(`(() => { const r = ${rowOf('键盘甲')}.querySelector('.todo-item__title').getBoundingClientRect(); return { left: r.left, top: r.top, width: r.width, height: r.height }; })()`);
  await mouseClicks(page, box);
  await selectWithArrows('键盘乙');
  await page.screenshot('panel-reach-keyboard-selected.png');
  await pressKey(page, ' ', 'Space', 32);
  await waitFor(() => page.evaluate(`${STORE}.snapshot.todos.find((t) => t.title === '键盘乙')?.isDone === true`), '键盘乙 checked by Space');

  await selectWithArrows('键盘甲');
  await pressKey(page, 'ContextMenu', 'ContextMenu', 93);
  await waitFor(() => visible(page, 'todo-menu'), 'the row menu from the menu key');
  await escape();
  await waitFor(() => page.evaluate(`!document.querySelector('[data-testid="todo-menu"]')`), 'the menu closed');
  await selectWithArrows('键盘甲');
  await pressKey(page, 'Delete', 'Delete', 46);
  await waitFor(() => page.evaluate(`document.querySelector('.action-confirmation__message')?.textContent === '「键盘甲」及其子任务将移到回收站，可在回收站恢复。'`), 'the question before deleting');
  // The open question takes the keys: a second Delete does not ask again.
  await pressKey(page, 'Delete', 'Delete', 46);
  await page.screenshot('panel-reach-keyboard-delete.png');
  assert.equal(await page.evaluate(`document.querySelectorAll('.action-confirmation__message').length`), 1);
  await clickSelector(page, '[data-confirm-accept]');
  await waitFor(async () => (await todoState('键盘甲'))?.deleted === true, '键盘甲 in the trash');
});
