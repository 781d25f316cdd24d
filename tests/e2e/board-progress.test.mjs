// A to-do's progress on the board in the real program, signed in against the account service stand-in:
// drawn in the one place its style puts it (the title's capsule, the bar under the row, the ring of the
// check), set from the capsule's dialog with the mouse, and gone from a completed row.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { waitFor, sleep } from './harness.mjs';
import { AccountFixture, addTodo, appStore, clickSelector, js, rowOf, startSignedIn } from './account-fixture.mjs';

const root = mkdtempSync(join(tmpdir(), 'quorvelle-e2e-board-progress-'));
const accounts = new AccountFixture(root);
after(async () => {
  await accounts.stop();
  rmSync(root, { recursive: true, force: true });
});

const TITLE = '整理书架';

// Where the row draws its progress.
const drawn = (page) =>
  page.evaluate(`(() => {
    const row = ${rowOf(TITLE)};
    return {
      title: [...row.querySelectorAll('.todo-item__title-line .task-progress-display')].map((e) => e.textContent.trim()),
      under: row.querySelectorAll('.task-progress-under').length,
      ring: row.querySelector('[data-testid="todo-check"]').classList.contains('task-progress-ring'),
    };
  })()`);
const setStyle = (page, style) => page.evaluate(appStore(`(Object.assign(app.settings, { showTodoProgress: true, todoProgressScope: 'all', todoProgressStyle: ${js(style)} }), true)`));

test("a to-do's progress shows where its style draws it, is set from its capsule and leaves the completed row", { timeout: 180000 }, async () => {
  const { page } = await startSignedIn(accounts, root, '13800138777');
  await addTodo(page, TITLE);
  await setStyle(page, 'capsule');
  await waitFor(async () => JSON.stringify(await drawn(page)) === JSON.stringify({ title: ['0%'], under: 0, ring: false }), 'the capsule in the title');

  // The capsule opens the progress dialog; 50% and 确定 set it.
  await clickSelector(page, '.todo-item__title-line .task-progress-display');
  await waitFor(() => page.evaluate(`!!document.querySelector('.todo-progress')`), 'the progress dialog');
  await clickSelector(page, '.todo-progress__presets button:nth-child(3)');
  await sleep(200);
  await page.screenshot('board-progress-dialog.png');
  assert.equal(await page.evaluate(`document.querySelector('.todo-progress button.is-primary').textContent.trim()`), '确定');
  await clickSelector(page, '.todo-progress button.is-primary');
  await waitFor(() => page.evaluate(appStore(`app.snapshot.todos.find((t) => t.title === ${js(TITLE)}).progressPercent === 50`)), 'the to-do at 50 %');
  await waitFor(async () => (await drawn(page)).title.join() === '50%', 'the capsule showing 50 %');
  await page.screenshot('board-progress-capsule.png');

  // Another style moves the drawing: the bar under the row, then the ring of the check.
  await setStyle(page, 'line');
  await waitFor(async () => JSON.stringify(await drawn(page)) === JSON.stringify({ title: [], under: 1, ring: false }), 'the bar under the row');
  await setStyle(page, 'ring');
  await waitFor(async () => JSON.stringify(await drawn(page)) === JSON.stringify({ title: [], under: 0, ring: true }), 'the ring of the check');

  // Completed with the check, the row draws no progress.
  await clickSelector(page, `[data-testid="todo-check"]`);
  await waitFor(() => page.evaluate(appStore(`app.snapshot.todos.find((t) => t.title === ${js(TITLE)}).isDone`)), 'the to-do completed');
  await waitFor(async () => {
    const now = await page.evaluate(`(() => { const row = ${rowOf(TITLE)}; return row ? row.querySelectorAll('.task-progress-display, .task-progress-ring').length : 0; })()`);
    return now === 0;
  }, 'no progress on the completed row');
});
