// The pages the main panel opens over the board, in the real program signed in against the account
// service stand-in: the tag manager from a row's tag panel, and back to that panel when it closes.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { waitFor } from './harness.mjs';
import { AccountFixture, addTodo, js, startSignedIn, visible } from './account-fixture.mjs';

const root = mkdtempSync(join(tmpdir(), 'quorvelle-e2e-pages-'));
const accounts = new AccountFixture(root);
after(async () => {
  await accounts.stop();
  rmSync(root, { recursive: true, force: true });
});

const present = (page, selector) => page.evaluate(`!!document.querySelector(${js(selector)})`);
const clickOn = (page, selector) => page.evaluate(`document.querySelector(${js(selector)}).click()`);

test('the tag manager opens from a row menu over the board and gives the tag panel back', { timeout: 120000 }, async () => {
  const { page } = await startSignedIn(accounts, root, '13800000031');
  await addTodo(page, '整理书架');

  await page.evaluate(`(() => { const r = document.querySelector('.todo-item__main').getBoundingClientRect();
    document.querySelector('.todo-item__main').dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, clientX: r.left + 20, clientY: r.top + 10 })); })()`);
  await waitFor(() => visible(page, 'todo-menu'), 'the row menu');
  await clickOn(page, '[data-testid="todo-menu"] [data-menu-item="tags"]');
  await waitFor(() => present(page, '.tag-selector__manage'), 'the tag panel');
  await clickOn(page, '.tag-selector__manage');
  await waitFor(() => present(page, '.tag-manager'), 'the tag manager');
  // The page covers the board, which stays mounted underneath.
  assert.ok(await page.evaluate(`(() => { const r = document.querySelector('.tag-manager').getBoundingClientRect(); const b = document.querySelector('[data-testid="todo-board"]').getBoundingClientRect(); return r.top <= b.top && r.bottom >= b.bottom; })()`));

  await page.evaluate(`(() => { const input = document.querySelector('#new-tag-name'); input.value = '家务'; input.dispatchEvent(new Event('input', { bubbles: true })); })()`);
  await clickOn(page, '.tag-manager__create [type="submit"]');
  await waitFor(() => page.evaluate(`[...document.querySelectorAll('.tag-manager__list li')].some((e) => e.textContent.includes('家务'))`), 'the new tag');
  await page.screenshot('panel-tag-manager.png');

  await clickOn(page, '.tag-manager [aria-label="关闭标签管理"]');
  await waitFor(async () => !(await present(page, '.tag-manager')), 'the tag manager closed');
  await waitFor(() => present(page, '[data-testid="todo-menu"] .tag-selector__manage'), 'the tag panel again');
  assert.ok(await page.evaluate(`document.querySelector('[data-testid="todo-menu"]').textContent.includes('家务')`));
});
