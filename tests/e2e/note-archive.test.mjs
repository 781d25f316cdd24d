// The archive, the trash and search in the real program, signed in against the account service
// stand-in: notes archived through the library's menu, one restored from the archive page, trashed
// through the library's menu and removed by emptying the trash, an archived note found by search and opened read-only; after a restart everything is as left.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { waitFor } from './harness.mjs';
import { AccountFixture, fromSystemMenu, js, mouseClicks, startSignedIn, visible, APP_STORE as STORE } from './account-fixture.mjs';

const root = mkdtempSync(join(tmpdir(), 'quorvelle-e2e-note-archive-'));
const accounts = new AccountFixture(root);
after(async () => {
  await accounts.stop();
  rmSync(root, { recursive: true, force: true });
});

const rich = (text) => `zq-rich-note-v1:${JSON.stringify({ type: 'doc', content: [{ type: 'paragraph', content: [{ type: 'text', text }] }] })}`;
const boxOf = (page, selector) =>
  page.evaluate(`(() => { const e = document.querySelector(${js(selector)}); if (!e) return null; e.scrollIntoView({ block: 'nearest' }); const r = e.getBoundingClientRect(); return { left: r.left, top: r.top, width: r.width, height: r.height }; })()`);
async function clickOn(page, selector, counts = [1]) {
  const box = await waitFor(() => boxOf(page, selector), selector);
  await mouseClicks(page, box, counts);
}
const noteState = (page, id) =>
  page.evaluate(`(() => { const n = ${STORE}.snapshot.categories.find((c) => c.id === ${js(id)}); return n ? { archived: !!n.isArchived, deleted: !!n.deletedAt } : null; })()`);
const saved = (page) => waitFor(() => page.evaluate(`!${STORE}.hasUnsavedChanges()`), 'the changes saved');
// A library card's own menu entry, chosen with the real pointer.
async function libraryEntry(page, title, entry) {
  const card = `[...document.querySelectorAll('[data-card-key]')].find((c) => c.querySelector('.library-card__title')?.textContent === ${js(title)})`;
  await waitFor(() => page.evaluate(`!!${card}`), `the card ${title}`);
  await page.evaluate(`${card}.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, clientX: 200, clientY: 240 })), true`);
  await clickOn(page, `[data-testid="library-menu"] [data-entry="${entry}"]`);
}
async function openLibrary(page) {
  await clickOn(page, '[data-testid="rail-library"]');
  await waitFor(() => visible(page, 'note-navigator'), 'the library page');
}
async function confirmDialog(page, message) {
  await waitFor(() => page.evaluate(`document.querySelector('.action-confirmation__message')?.textContent === ${js(message)}`), `the question ${message}`);
  await clickOn(page, '[data-confirm-accept]');
}

test('archive, restore, trash, empty and a search opening an archived note; a restart keeps it all', { timeout: 300000 }, async () => {
  const { session, page: signedIn } = await startSignedIn(accounts, root, '13800000054');
  let page = signedIn;
  await waitFor(() => visible(page, 'todo-board'), 'the board');

  const make = async (title, text) => {
    const id = await page.evaluate(`${STORE}.addNoteCategory(${js(title)}).id`);
    await page.evaluate(`${STORE}.updateNote(${js(rich(text))}, ${js(id)})`);
    return id;
  };
  const kept = await make('季度复盘', '预算和里程碑的复盘记录');
  const gone = await make('临时草稿', '用完即弃');
  await openLibrary(page);
  for (const [title, id] of [['季度复盘', kept], ['临时草稿', gone]]) {
    await libraryEntry(page, title, 'archive');
    await waitFor(async () => (await noteState(page, id))?.archived === true, `${title} archived`);
  }
  await saved(page);

  // The archive: both notes; the draft restored with its button.
  await fromSystemMenu(page, 'archive');
  await waitFor(() => visible(page, 'archive-drawer'), 'the archive page');
  await waitFor(() => page.evaluate(`document.querySelectorAll('[data-testid="vault-item"]').length === 2`), 'two archived notes');
  await page.screenshot('note-archive.png');
  await clickOn(page, `[data-note-id="${gone}"] [data-testid="vault-restore"]`);
  await waitFor(async () => (await noteState(page, gone))?.archived === false, 'the draft restored');
  assert.deepEqual(await noteState(page, kept), { archived: true, deleted: false });

  // The trash: the draft trashed from the library after asking, then the note tab emptied.
  await clickOn(page, '[data-testid="archive-close"]');
  await openLibrary(page);
  await libraryEntry(page, '临时草稿', 'delete');
  await confirmDialog(page, '将“临时草稿”移到回收站？');
  await waitFor(async () => (await noteState(page, gone))?.deleted === true, 'the draft in the trash');
  await fromSystemMenu(page, 'trash');
  await waitFor(() => visible(page, 'trash-drawer'), 'the trash page');
  await clickOn(page, '[data-testid="trash-tab-note"]');
  await waitFor(() => page.evaluate(`!!document.querySelector('[data-note-id="${gone}"]')`), 'the draft in the trash');
  await page.screenshot('note-archive-trash.png');
  await clickOn(page, '[data-testid="trash-empty-button"]');
  await confirmDialog(page, '彻底删除回收站里的全部便签？此操作无法撤销。');
  await waitFor(async () => (await noteState(page, gone)) === null, 'the draft removed for good');
  await waitFor(() => page.evaluate(`document.querySelector('[data-testid="trash-list"]')?.textContent.includes('回收站是空的')`), 'the empty trash');
  await clickOn(page, '[data-testid="trash-close"]');

  // Search: the archived note found by its text and opened read-only in place.
  await fromSystemMenu(page, 'search');
  await waitFor(() => visible(page, 'search-drawer'), 'the search page');
  await clickOn(page, '[data-testid="search-tab-note"]');
  await clickOn(page, '[data-testid="search-input"]');
  await page.client.Input.insertText({ text: '里程碑' });
  await waitFor(() => page.evaluate(`[...document.querySelectorAll('[data-testid="search-note"]')].map((e) => e.dataset.noteId).join() === ${js(kept)}`), 'the archived note found');
  assert.equal(await page.evaluate(`document.querySelector('[data-testid="search-note"] mark')?.textContent`), '里程碑');
  await page.screenshot('note-archive-search.png');
  await clickOn(page, `[data-testid="search-note"][data-note-id="${kept}"]`, [1, 2]);
  await waitFor(() => visible(page, 'note-reader'), 'the note opened from the results');
  assert.match(await page.evaluate(`document.querySelector('nav[aria-label="检索结果导航"]')?.textContent ?? ''`), /季度复盘/);
  await page.screenshot('note-archive-search-open.png');
  await saved(page);

  await session.restart();
  page = await session.attach();
  await waitFor(() => page.evaluate(`${STORE}.ready`), 'the account loaded after the restart', 60000);
  assert.deepEqual(await noteState(page, kept), { archived: true, deleted: false });
  assert.equal(await noteState(page, gone), null);
  await waitFor(() => page.evaluate(`document.hasFocus() && !!document.querySelector('[data-testid="todo-board"]')`), 'the panel shown after the restart');
  await fromSystemMenu(page, 'archive');
  await waitFor(() => page.evaluate(`[...document.querySelectorAll('[data-testid="vault-item"]')].map((e) => e.dataset.noteId).join() === ${js(kept)}`), 'the archive as left');
  await page.screenshot('note-archive-restarted.png');
});
