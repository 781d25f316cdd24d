// SIGTERM after the settings window was opened and closed again: the program still ends in an orderly
// way within the harness's limit, and the next start has what the panel held.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { waitFor } from './harness.mjs';
import { AccountFixture, addTodo, clickToClose, fromSystemMenu, startSignedIn, todoTitles, visible } from './account-fixture.mjs';

const root = mkdtempSync(join(tmpdir(), 'quorvelle-e2e-settings-shutdown-'));
const accounts = new AccountFixture(root);
after(async () => {
  await accounts.stop();
  rmSync(root, { recursive: true, force: true });
});

test('SIGTERM ends the program after the settings window was opened and closed', { timeout: 180000 }, async () => {
  const { session, page } = await startSignedIn(accounts, root, '13800000131');
  await waitFor(() => visible(page, 'todo-board'), 'the board');
  await addTodo(page, '关设置后还在');
  await fromSystemMenu(page, 'settings');
  const settings = await session.attach((url) => url.includes('settings=1'), `!!document.querySelector('.settings-window')`);
  await waitFor(() => settings.evaluate(`!!document.querySelector('[data-testid="settings-form"]')`), 'the general settings');
  await clickToClose(settings, '[aria-label="关闭设置"]');
  await waitFor(async () => !(await session.targets()).some((t) => t.type === 'page' && t.url.includes('settings=1')), 'the settings window gone');

  // restart() fails when the program outlives the limit after SIGTERM.
  assert.deepEqual(await session.restart(), { code: 0, signal: null });
  const again = await session.attach();
  await waitFor(() => visible(again, 'todo-board'), 'the board after the restart', 30000);
  await waitFor(async () => (await todoTitles(again)).includes('关设置后还在'), 'the to-do after the restart', 30000);
});
