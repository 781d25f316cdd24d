// Long lists in the real program, signed in against the account service stand-in: 500 notes in the
// library, 500 archived notes, 500 to-dos in the trash and in the search results. Each page keeps only
// a window of rows in the page; the wheel takes it to the end, where the last row shows and opens.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { sleep, waitFor } from './harness.mjs';
import { AccountFixture, fromSystemMenu, js, mouseClicks, startSignedIn, visible, APP_STORE as STORE } from './account-fixture.mjs';

const root = mkdtempSync(join(tmpdir(), 'quorvelle-e2e-long-lists-'));
const accounts = new AccountFixture(root);
after(async () => {
  await accounts.stop();
  rmSync(root, { recursive: true, force: true });
});

const COUNT = 500;
const rich = (text) => `zq-rich-note-v1:${JSON.stringify({ type: 'doc', content: [{ type: 'paragraph', content: [{ type: 'text', text }] }] })}`;
const boxOf = (page, expression) =>
  page.evaluate(`(() => { const e = ${expression}; if (!e) return null; const r = e.getBoundingClientRect(); return { left: r.left, top: r.top, width: r.width, height: r.height }; })()`);
const count = (page, selector) => page.evaluate(`document.querySelectorAll(${js(selector)}).length`);
async function clickOn(page, expression, what, counts = [1]) {
  const box = await waitFor(() => boxOf(page, expression), what);
  await mouseClicks(page, box, counts);
}

// Wheels over the list until its end is in view; the last row is then among the rows in the page.
async function wheelToEnd(page, list) {
  const box = await boxOf(page, `document.querySelector(${js(list)})`);
  const at = { x: box.left + box.width / 2, y: box.top + Math.min(box.height / 2, 120) };
  const atEnd = `(() => { const e = document.querySelector(${js(list)}); return e.scrollHeight - e.scrollTop - e.clientHeight < 2; })()`;
  for (let turn = 0; turn < 400 && !(await page.evaluate(atEnd)); turn++) {
    await page.client.Input.dispatchMouseEvent({ type: 'mouseWheel', ...at, deltaX: 0, deltaY: 1200 });
    await sleep(30);
  }
  // The end may move as rows are measured and more rows load; wheel until it stays.
  await waitFor(async () => {
    await page.client.Input.dispatchMouseEvent({ type: 'mouseWheel', ...at, deltaX: 0, deltaY: 1200 });
    await sleep(120);
    return page.evaluate(atEnd);
  }, `the end of ${list}`);
}

// Whether the element is wholly inside the list's visible box.
const inView = (page, list, expression) =>
  page.evaluate(`(() => { const e = ${expression}; const l = document.querySelector(${js(list)}); if (!e || !l) return false; const a = e.getBoundingClientRect(); const b = l.getBoundingClientRect(); return a.top >= b.top - 1 && a.bottom <= b.bottom + 1 && a.height > 0; })()`);

test('the library, the archive, the trash and the results show a window of a long list; the last row is reached by the wheel and opens', { timeout: 300000 }, async () => {
  const { page } = await startSignedIn(accounts, root, '13800000071');
  await waitFor(() => visible(page, 'todo-board'), 'the board');

  // The data, arranged through the store: notes placed in the library, archived notes, trashed and live to-dos.
  await page.evaluate(`(() => {
    const s = ${STORE};
    for (let i = 0; i < ${COUNT}; i++) {
      const n = s.addNoteCategory('长列表便签 ' + String(i).padStart(3, '0'));
      s.updateNote(${js(rich('正文 '))} .replace('正文 ', '正文 ' + i), n.id);
    }
    const raw = JSON.parse(JSON.stringify(s.snapshot));
    const note = raw.categories.find((c) => c.title === '长列表便签 000');
    const archived = Array.from({ length: ${COUNT} }, (_, i) => ({ ...note, id: 'arch-' + i, title: '归档长列表 ' + String(i).padStart(3, '0'), sortOrder: 10000 + i,
      isArchived: true, archivedAt: '2026-03-01T08:' + String(Math.floor(i / 60) % 60).padStart(2, '0') + ':' + String(59 - (i % 60)).padStart(2, '0'), archivedFromIndex: null }));
    const todo = (i, deleted) => ({ id: (deleted ? 'gone-' : 'live-') + i, title: (deleted ? '删除的待办 ' : '长列表待办 ') + String(i).padStart(3, '0'), isDone: false, completedAt: null,
      createdAt: '2026-01-01T08:' + String(Math.floor(i / 60)).padStart(2, '0') + ':' + String(i % 60).padStart(2, '0'), dueDate: null, dueEndDate: null, sortOrder: i, priority: 0, tagIds: [], steps: [], notes: '',
      categoryId: raw.categories.find((c) => c.kind === 1)?.id ?? null, deletedAt: deleted ? '2026-03-02T08:00:00' : null });
    const todos = [...Array.from({ length: ${COUNT} }, (_, i) => todo(i, true)), ...Array.from({ length: ${COUNT} }, (_, i) => todo(i, false))];
    s.applyDataManagementSnapshot({ ...raw, categories: [...raw.categories, ...archived], todos: [...raw.todos, ...todos] });
    return true;
  })()`);

  // The library: a window of cards; the last card reached by the wheel and opened with a click.
  await clickOn(page, `document.querySelector('[data-testid="rail-library"]')`, 'the library tab');
  await waitFor(() => visible(page, 'note-navigator'), 'the library page');
  await waitFor(async () => (await count(page, '[data-card-key]')) > 0, 'the first cards');
  const firstCards = await count(page, '[data-card-key]');
  assert.ok(firstCards < 200, `${firstCards} of ${COUNT} cards in the page`);
  await page.screenshot('long-lists-library.png');
  await wheelToEnd(page, '[data-testid="library-list"]');
  const lastCard = `[...document.querySelectorAll('[data-card-key]')].find((c) => c.querySelector('.library-card__title')?.textContent === '长列表便签 499')`;
  await waitFor(() => inView(page, '[data-testid="library-list"]', lastCard), 'the last card in view');
  assert.ok((await count(page, '[data-card-key]')) < 200, 'still a window at the end');
  await page.screenshot('long-lists-library-end.png');
  await clickOn(page, lastCard, 'the last card');
  await waitFor(() => page.evaluate(`${STORE}.activeCategory?.title === '长列表便签 499' && !document.querySelector('[data-testid="note-navigator"]')`), 'the last note opened');

  // The archive: newest archive first, so the oldest is last.
  await fromSystemMenu(page, 'archive');
  await waitFor(() => visible(page, 'archive-drawer'), 'the archive page');
  await waitFor(async () => (await count(page, '[data-testid="vault-item"]')) > 0, 'the first archived notes');
  assert.ok((await count(page, '[data-testid="vault-item"]')) < 100, 'a window of archived notes');
  const oldest = await page.evaluate(`${STORE}.archivedCategories.at(-1).id`);
  await wheelToEnd(page, '[data-testid="archive-list"]');
  const lastArchived = `document.querySelector('[data-note-id="${oldest}"]')`;
  await waitFor(() => inView(page, '[data-testid="archive-list"]', lastArchived), 'the last archived note in view');
  await page.screenshot('long-lists-archive-end.png');
  await clickOn(page, `${lastArchived}.querySelector('.vault-item__title')`, 'the last archived note');
  await waitFor(() => visible(page, 'note-reader'), 'the archived note opened');
  await clickOn(page, `document.querySelector('[data-testid="archive-close"]') ?? document.querySelector('.note-reader button')`, 'back');
  await fromSystemMenu(page, 'trash');

  // The trash: the last deleted to-do reached and its menu opened with the right button.
  await waitFor(() => visible(page, 'trash-drawer'), 'the trash page');
  await waitFor(async () => (await count(page, '[data-testid="trash-list"] .todo-item')) > 0, 'the first trashed to-dos');
  assert.ok((await count(page, '[data-testid="trash-list"] .todo-item')) < 100, 'a window of trashed to-dos');
  await wheelToEnd(page, '[data-testid="trash-list"]');
  const lastTrashed = `[...document.querySelectorAll('[data-testid="trash-list"] .todo-item')].find((r) => r.textContent.includes('删除的待办 499'))`;
  await waitFor(() => inView(page, '[data-testid="trash-list"]', lastTrashed), 'the last trashed to-do in view');
  const box = await boxOf(page, lastTrashed);
  const at = { x: box.left + box.width / 2, y: box.top + box.height / 2 };
  await page.client.Input.dispatchMouseEvent({ type: 'mousePressed', ...at, button: 'right', buttons: 2, clickCount: 1 });
  await page.client.Input.dispatchMouseEvent({ type: 'mouseReleased', ...at, button: 'right', buttons: 0, clickCount: 1 });
  await waitFor(() => page.evaluate(`!!document.querySelector('[role="menu"]')`), 'the trashed to-do menu');
  await page.screenshot('long-lists-trash-end.png');
  await clickOn(page, `[...document.querySelectorAll('[role="menu"] [role="menuitem"], [role="menu"] button')].find((b) => b.textContent.trim() === '恢复')`, 'the restore entry');
  await waitFor(() => page.evaluate(`${STORE}.snapshot.todos.find((t) => t.id === 'gone-499')?.deletedAt === null`), 'the last trashed to-do restored');

  // Search: all 500 to-dos found; the window and the paging take the wheel to the last one, which opens.
  await fromSystemMenu(page, 'search');
  await waitFor(() => visible(page, 'search-drawer'), 'the search page');
  await clickOn(page, `document.querySelector('[data-testid="search-input"]')`, 'the search field');
  await page.client.Input.insertText({ text: '长列表待办' });
  await waitFor(() => page.evaluate(`document.querySelector('[data-testid="search-selected-count"]')?.textContent.includes('共 ${COUNT} 条')`), 'all the to-dos found');
  await wheelToEnd(page, '[data-testid="search-list"]');
  assert.ok((await count(page, '[data-testid="search-list"] .search-row')) < 100, 'a window of results');
  const oldestTodo = `[...document.querySelectorAll('[data-testid="search-list"] .search-row')].find((r) => r.textContent.includes('长列表待办 000'))`;
  await waitFor(() => inView(page, '[data-testid="search-list"]', oldestTodo), 'the last result in view');
  await clickOn(page, `${oldestTodo}.querySelector('.search-row__check')`, 'the last result\'s box');
  await waitFor(() => page.evaluate(`document.querySelector('[data-testid="search-selected-count"]')?.textContent.includes('已选 1 /')`), 'the last result selected');
  await page.screenshot('long-lists-search-end.png');
});
