// The older JSON data folder in the real program: started from a working folder that holds "data",
// a fresh program imports its to-dos at start, and the first account to sign in takes them over from
// the ownership dialog and sees them in its panel. The older folder is left as it was.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { waitFor } from './harness.mjs';
import { AccountFixture, click, clickSelector, startSignedIn, todoTitles, visible } from './account-fixture.mjs';

const root = mkdtempSync(join(tmpdir(), 'quorvelle-e2e-legacy-folder-'));
const accounts = new AccountFixture(root);
after(async () => {
  await accounts.stop();
  rmSync(root, { recursive: true, force: true });
});

test('a working folder with older data gives its to-dos to the first account', { timeout: 240000 }, async () => {
  const working = join(root, 'working');
  mkdirSync(join(working, 'data'), { recursive: true });
  const todos = JSON.stringify([
    { id: 'older-1', title: '旧版的第一条', sortOrder: 1 },
    { id: 'older-2', title: '旧版的第二条', sortOrder: 2, isDone: false, floatLeft: 'NaN' },
  ]);
  writeFileSync(join(working, 'data', 'todos.json'), todos);

  const { page } = await startSignedIn(accounts, root, '13800000021', { cwd: working, until: 'ownership-dialog' });
  await page.screenshot('legacy-folder-dialog.png');
  await click(page, 'ownership-claim');
  await waitFor(() => visible(page, 'todo-composer'), 'the panel after the claim', 30000);
  // They carry no date: the panel lists them under "待安排".
  await clickSelector(page, '[data-testid="nav-unplanned"] [data-nav-trigger]');
  await waitFor(async () => (await todoTitles(page)).length === 2, 'the imported to-dos');
  assert.deepEqual((await todoTitles(page)).sort(), ['旧版的第一条', '旧版的第二条'].sort());
  await page.screenshot('legacy-folder-panel.png');

  // The older folder is only read; its bytes wait in the safety copy beside the data home's database.
  assert.deepEqual(readdirSync(join(working, 'data')), ['todos.json']);
  assert.equal(readFileSync(join(working, 'data', 'todos.json'), 'utf8'), todos);
  const home = join(root, 'data', 'Quorvelle');
  const copies = readdirSync(home).filter((name) => name.startsWith('legacy-backup-'));
  assert.equal(copies.length, 1);
  assert.equal(readFileSync(join(home, copies[0], 'todos.json'), 'utf8'), todos);
  assert.ok(!existsSync(join(home, copies[0], 'notes.json')));
});
