// A big account in the real program, signed in against the account service stand-in: 10,000 to-dos
// and 2,000 notes opened at start, one to-do completed by its check box, one dragged into a new place,
// one found by the search page; after a restart every change is there. Then an account past every
// size the page expects (50,000 to-dos, a note of 64 MiB, 10,000 tags) still opens to a board.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { sleep, waitFor } from './harness.mjs';
import { AccountFixture, APP_STORE as STORE, fromSystemMenu, js, mouseClicks, startSignedIn, visible } from './account-fixture.mjs';

// Each test signs in on a data home of its own.
function dataHome(t) {
  const root = mkdtempSync(join(tmpdir(), 'quorvelle-e2e-big-account-'));
  const accounts = new AccountFixture(root);
  t.after(async () => {
    await accounts.stop();
    rmSync(root, { recursive: true, force: true });
  });
  return { root, accounts };
}

const BOARD_ROWS = 6;

// Runs in the page: the account's data replaced through the store. The first BOARD_ROWS to-dos are
// due today ("今日 0" …), the others spread over the coming months; every note has a body.
const arrange = ({ todos, notes, tags = 0, bigNote = 0 }) => `(async () => {
  const app = ${STORE};
  const pad = (n) => String(n).padStart(2, '0');
  const key = (d) => d.getFullYear() + '-' + pad(d.getMonth() + 1) + '-' + pad(d.getDate());
  const now = new Date();
  const list = [];
  for (let i = 0; i < ${todos}; i++) {
    const day = i < ${BOARD_ROWS} ? key(now) : key(new Date(now.getFullYear(), now.getMonth(), now.getDate() + 1 + (i % 200)));
    list.push({ id: 'big-' + i, title: (i < ${BOARD_ROWS} ? '今日 ' : '大账户待办 ') + i, isDone: false, createdAt: '2026-01-01T08:00:00', dueDate: day + 'T00:00:00',
      sortOrder: i, priority: i < ${BOARD_ROWS} ? 0 : i % 4, tagIds: [], categoryId: app.todoCategory?.id ?? null,
      steps: i % 9 === 0 ? [{ id: 'big-' + i + '-s', title: '步骤', isDone: false, notes: '', priority: 0, dueDate: null, remindAt: null, reminderFired: false }] : [] });
  }
  const raw = JSON.parse(JSON.stringify(app.snapshot));
  const notes = [];
  for (let i = 0; i < ${notes}; i++)
    notes.push({ id: 'big-note-' + i, kind: 0, title: '大便签 ' + i, sortOrder: i + 1, content: '<p>便签正文 ' + i + '</p>', createdAt: '2026-01-01T08:00:00', updatedAt: '2026-01-01T08:00:00', tagIds: [] });
  if (${bigNote} > 0) notes.push({ id: 'big-note-huge', kind: 0, title: '巨大便签', sortOrder: ${notes} + 1, content: '<p>' + 'x'.repeat(${bigNote}) + '</p>', createdAt: '2026-01-01T08:00:00', updatedAt: '2026-01-01T08:00:00', tagIds: [] });
  const tags = [];
  for (let i = 0; i < ${tags}; i++) tags.push({ id: 'big-tag-' + i, name: '标签' + i, color: '#4D7FA8', sortOrder: i });
  app.applyDataManagementSnapshot(app.normalise({ ...raw, todos: list, tags, categories: [...raw.categories, ...notes] }));
  // Replacing the data does not save by itself.
  await app.saveNow(true);
  if (app.hasUnsavedChanges() || app.lastError !== '') throw new Error('not saved: ' + app.lastError);
  return { todos: app.snapshot.todos.length, notes: app.snapshot.categories.filter((c) => c.kind === 0).length, tags: app.snapshot.tags.length };
})()`;

const openTitles = (page) => page.evaluate(`[...document.querySelectorAll('[data-testid="open-list"] [data-testid="todo-item"]')].map((e) => e.textContent)`);
const rowSelector = (title) => `[...document.querySelectorAll('.todo-item')].find((row) => row.querySelector('[data-testid="todo-item"]')?.textContent === ${js(title)})`;
const counts = (page) => page.evaluate(`(() => { const app = ${STORE}; return { todos: app.snapshot.todos.length, notes: app.snapshot.categories.filter((c) => c.kind === 0).length, tags: app.snapshot.tags.length }; })()`);
const saved = (page) => waitFor(() => page.evaluate(`!${STORE}.hasUnsavedChanges() && ${STORE}.lastError === ''`), 'the changes saved', 60000);
const boxOf = (page, selector) =>
  page.evaluate(`(() => { const e = ${selector}; if (!e) return null; e.scrollIntoView({ block: 'nearest' }); const r = e.getBoundingClientRect(); return { left: r.left, top: r.top, width: r.width, height: r.height }; })()`);

async function dragRow(page, from, to) {
  const at = (title) => page.evaluate(`(() => { const r = ${rowSelector(title)}.querySelector('.todo-item__main').getBoundingClientRect(); return { x: r.left + r.width / 3, y: r.top + r.height / 2, h: r.height }; })()`);
  const a = await at(from);
  const b = await at(to);
  const mouse = (type, x, y) => page.client.Input.dispatchMouseEvent({ type, x, y, button: 'left', buttons: type === 'mouseReleased' ? 0 : 1, clickCount: 1 });
  await mouse('mousePressed', a.x, a.y);
  await sleep(400);
  const steps = 8;
  for (let i = 1; i <= steps; i++) {
    await mouse('mouseMoved', a.x, a.y + ((b.y + b.h / 3 - a.y) * i) / steps);
    await sleep(30);
  }
  await mouse('mouseReleased', a.x, b.y + b.h / 3);
}

// `ms`: how long the board may take; an account past every expected size is slow to open on a busy machine.
async function restarted(session, ms = 60000) {
  await session.restart();
  const page = await session.attach();
  await waitFor(() => visible(page, 'todo-board'), 'the board after the restart', ms);
  return page;
}

test('10,000 to-dos and 2,000 notes: a completion, a drag and a search by the user survive a restart', { timeout: 600000 }, async (t) => {
  const { root, accounts } = dataHome(t);
  const { session, page: signedIn } = await startSignedIn(accounts, root, '13800000041');
  let page = signedIn;
  await waitFor(() => visible(page, 'todo-board'), 'the board');
  const made = await page.evaluate(arrange({ todos: 10000, notes: 2000 }), { timeoutMs: 120000 });
  assert.equal(made.todos, 10000);

  // The program opens the big account at start.
  page = await restarted(session);
  await waitFor(async () => (await openTitles(page)).length === BOARD_ROWS, 'today\'s rows of the big account', 60000);
  assert.deepEqual(await counts(page), made);
  await page.client.Input.dispatchMouseEvent({ type: 'mouseMoved', x: 2, y: 2 });
  await page.screenshot('big-account-board.png');
  const before = await openTitles(page);

  // A completion by the row's check box.
  const done = before[0];
  await mouseClicks(page, await boxOf(page, `${rowSelector(done)}.querySelector('[data-testid="todo-check"]')`));
  await waitFor(async () => !(await openTitles(page)).includes(done), `${done} completed`);
  // Its save over before the drag starts, so that the hold is not cut short by a busy page.
  await saved(page);

  // A real pointer drag: the first open row after the third.
  const [first, , third] = await openTitles(page);
  await dragRow(page, first, third);
  await waitFor(async () => {
    const now = await openTitles(page);
    return now.indexOf(first) > now.indexOf(third);
  }, 'the dragged order');
  const order = await openTitles(page);

  // The search page finds a to-do far from today by what the user types.
  await fromSystemMenu(page, 'search');
  await waitFor(() => visible(page, 'search-drawer'), 'the search page');
  await mouseClicks(page, await boxOf(page, `document.querySelector('[data-testid="search-tab-todo"]')`));
  await mouseClicks(page, await boxOf(page, `document.querySelector('[data-testid="search-input"]')`));
  await page.client.Input.insertText({ text: '大账户待办 9876' });
  await waitFor(() => page.evaluate(`document.querySelector('[data-testid="search-drawer"]').textContent.includes('大账户待办 9876')`), 'the to-do found', 30000);
  await page.screenshot('big-account-search.png');
  await mouseClicks(page, await boxOf(page, `document.querySelector('[data-testid="search-close"]')`));
  await waitFor(async () => !(await visible(page, 'search-drawer')), 'the search page closed');

  await saved(page);
  page = await restarted(session);
  await waitFor(async () => (await openTitles(page)).length === BOARD_ROWS - 1, 'the rows after the restart', 60000);
  assert.deepEqual(await openTitles(page), order);
  assert.equal(await page.evaluate(`${rowSelector(done)}?.classList.contains('done') ?? false`), true);
  assert.deepEqual(await counts(page), made);
});

test('50,000 to-dos, a note of 64 MiB and 10,000 tags still open to the board', { timeout: 900000 }, async (t) => {
  const { root, accounts } = dataHome(t);
  const { session, page: signedIn } = await startSignedIn(accounts, root, '13800000042');
  let page = signedIn;
  await waitFor(() => visible(page, 'todo-board'), 'the board');
  const made = await page.evaluate(arrange({ todos: 50000, notes: 10, tags: 10000, bigNote: 64 * 1024 * 1024 }), { timeoutMs: 300000 });
  assert.deepEqual([made.todos, made.tags], [50000, 10000]);
  page = await restarted(session, 300000);
  await waitFor(async () => (await openTitles(page)).length === BOARD_ROWS, 'today\'s rows', 120000);
  assert.deepEqual(await counts(page), made);
  assert.equal(await page.evaluate(`${STORE}.snapshot.categories.find((c) => c.id === 'big-note-huge')?.content.length`), 64 * 1024 * 1024 + 7);
  assert.equal(await page.evaluate(`${STORE}.lastError`), '');
  await page.client.Input.dispatchMouseEvent({ type: 'mouseMoved', x: 2, y: 2 });
  await page.screenshot('big-account-past-limits.png');
});
