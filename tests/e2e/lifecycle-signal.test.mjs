// The end of the session (SIGTERM) right after an edit: the page writes it out before the program
// ends, so the next start on the same data shows it.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { waitFor } from './harness.mjs';
import { AccountFixture, addTodo, clickSelector, js, rowOf, startSignedIn, todoTitles, visible } from './account-fixture.mjs';
import { loggedEvents } from './lifecycle-support.mjs';

const root = mkdtempSync(join(tmpdir(), 'quorvelle-e2e-signal-'));
const accounts = new AccountFixture(root);
after(async () => {
  await accounts.stop();
  rmSync(root, { recursive: true, force: true });
});

const saved = (page, check) => waitFor(() => page.evaluate(`window.__e2eBridge.invoke('load_snapshot', {}).then((r) => r.ok && (${check})(r.value))`), 'the to-do saved');
const isDone = (page, title) => page.evaluate(`!!${rowOf(title)}?.classList.contains('done')`);

test('SIGTERM right after a completion and an added to-do keeps both for the next start', { timeout: 240000 }, async () => {
  const { session, page } = await startSignedIn(accounts, root, '13800000071');
  await waitFor(() => visible(page, 'todo-board'), 'the board');
  await addTodo(page, '买牛奶');
  await saved(page, `(s) => (s.todos ?? []).some((t) => t.title === '买牛奶')`);

  // Both edits land in the page's working copy; its delayed save has not run when the signal comes.
  await addTodo(page, '交电费');
  const milk = await page.evaluate(`${rowOf('买牛奶')}.dataset.todoId`);
  await clickSelector(page, `.todo-item[data-todo-id=${js(milk)}] [data-testid="todo-check"]`);
  await waitFor(() => isDone(page, '买牛奶'), 'the completed row');
  const ended = await session.restart();
  assert.deepEqual(ended, { code: 0, signal: null });

  const again = await session.attach();
  await waitFor(() => visible(again, 'todo-board'), 'the board after the restart', 30000);
  await waitFor(async () => (await todoTitles(again)).length > 0, 'the rows after the restart', 30000);
  assert.deepEqual((await todoTitles(again)).sort(), ['买牛奶', '交电费'].sort());
  assert.equal(await isDone(again, '买牛奶'), true);
  // The page's own exit ended the run, not the signal's bound.
  const events = loggedEvents(session);
  assert.ok(events.includes('app.quit_requested') && events.indexOf('app.quit_requested') < events.indexOf('app.exit_committed'), events.join(', '));
  await again.client.Input.dispatchMouseEvent({ type: 'mouseMoved', x: 2, y: 2 });
  await again.screenshot('lifecycle-signal-after-restart.png');
});
