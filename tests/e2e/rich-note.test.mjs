// The rich note editor as the panel's notes body, signed in against the account service stand-in: a
// note typed with real input events holds a heading, a list, a mention of a to-do chosen in the
// reference picker, a table and a picture inserted through the program's pick dialog; after a restart
// the stored text and what the editor shows are the same.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { waitFor } from './harness.mjs';
import { AccountFixture, addTodo, js, mouseClicks, startSignedIn, visible, APP_STORE as STORE } from './account-fixture.mjs';
import { png } from './png.mjs';

const root = mkdtempSync(join(tmpdir(), 'quorvelle-e2e-rich-note-'));
const accounts = new AccountFixture(root);
after(async () => {
  await accounts.stop();
  rmSync(root, { recursive: true, force: true });
});

const SURFACE = `document.querySelector('.note-document-editor .ProseMirror')`;

const insertText = (page, text) => page.client.Input.insertText({ text });
async function press(page, key, { code = key, keyCode = 0, modifiers = 0 } = {}) {
  for (const type of ['rawKeyDown', 'keyUp']) await page.client.Input.dispatchKeyEvent({ type, key, code, windowsVirtualKeyCode: keyCode, nativeVirtualKeyCode: keyCode, modifiers });
}
const enter = (page) => press(page, 'Enter', { keyCode: 13 });
const tab = (page) => press(page, 'Tab', { keyCode: 9 });

// The mounted rich editor component, found in the page's component tree (its toolbar comes later; the
// test opens the picture dialog through the editor's own operation, as that toolbar will).
const editorComponent = `(() => {
  const seen = new Set();
  const visit = (vnode) => {
    if (!vnode || typeof vnode !== 'object' || seen.has(vnode)) return null;
    seen.add(vnode);
    if (vnode.component) return vnode.component.type.__name === 'RichNoteEditor' ? vnode.component : visit(vnode.component.subTree);
    if (Array.isArray(vnode.children)) for (const child of vnode.children) { const found = visit(child); if (found) return found; }
    return null;
  };
  return visit(document.querySelector('#app')._vnode);
})()`;

const dialogWindow = (session, title) =>
  waitFor(async () => (await session.x('xdotool', ['search', '--onlyvisible', '--name', title]).catch(() => '')).trim().split('\n').find(Boolean) ?? null, `the dialog ${title}`);

// What the editor shows, read from its DOM.
const shown = (page) =>
  page.evaluate(`(() => {
    const surface = ${SURFACE};
    const image = surface.querySelector('.note-image img');
    return {
      // The heading's text without its folding toggle.
      heading: (() => { const h = surface.querySelector('h2')?.cloneNode(true); h?.querySelectorAll('[contenteditable="false"]').forEach((e) => e.remove()); return h?.textContent ?? null; })(),
      items: [...surface.querySelectorAll('ul > li')].map((li) => li.textContent.trim()),
      text: [...surface.querySelectorAll('p')].map((p) => p.textContent).find((t) => t.startsWith('关联')) ?? null,
      reference: surface.querySelector('[data-note-reference]')?.textContent ?? null,
      cells: [...surface.querySelectorAll('table td, table th')].map((cell) => cell.textContent.trim()),
      picture: image ? { loaded: image.complete && image.naturalWidth > 0, width: image.naturalWidth } : null,
    };
  })()`);

test('a note typed with a heading, a list, a mention, a table and a picture reads the same after a restart', { timeout: 300000 }, async () => {
  const { session, page: signedIn } = await startSignedIn(accounts, root, '13800000044');
  let page = signedIn;
  await waitFor(() => visible(page, 'todo-board'), 'the board');
  await addTodo(page, '整理周报');

  const noteId = await page.evaluate(`${STORE}.addNoteCategory('项目记录').id`);
  await waitFor(() => page.evaluate(`!!${SURFACE}?.editor`), 'the note editor');
  const stored = () => page.evaluate(`(() => { const note = ${STORE}.snapshot.categories.find((c) => c.id === ${js(noteId)}); return note ? note.content : ''; })()`);
  const box = await page.evaluate(`(() => { const r = ${SURFACE}.getBoundingClientRect(); return { left: r.left, top: r.top, width: r.width, height: Math.min(r.height, 40) }; })()`);
  await mouseClicks(page, box);
  await waitFor(() => page.evaluate(`${SURFACE}.editor.isFocused`), 'the editor focused');

  // A heading by its key, then a list by its input rule.
  await press(page, '2', { code: 'Digit2', keyCode: 50, modifiers: 1 | 2 });
  await insertText(page, '本周计划');
  await enter(page);
  await insertText(page, '- ');
  await insertText(page, '买牛奶');
  await enter(page);
  await insertText(page, '写周报');
  await enter(page);
  await enter(page);

  // A mention: the picker lists the to-do; Down makes it the current row, Enter takes it.
  await insertText(page, '关联 @');
  await insertText(page, '整理');
  await waitFor(() => page.evaluate(`document.querySelector('.note-reference-popup')?.textContent.includes('整理周报') ?? false`), 'the reference picker listing the to-do');
  await page.screenshot('rich-note-picker.png');
  await press(page, 'ArrowDown', { keyCode: 40 });
  await enter(page);
  await waitFor(() => page.evaluate(`!!${SURFACE}.querySelector('[data-note-reference]')`), 'the reference in the text');
  await insertText(page, ' 已完成');
  // An input method's composition writes nothing until it is committed.
  const composed = await stored();
  await page.client.Input.imeSetComposition({ text: 'zhong', selectionStart: 5, selectionEnd: 5 });
  await page.client.Input.imeSetComposition({ text: 'zhongwen', selectionStart: 8, selectionEnd: 8 });
  assert.equal(await stored(), composed);
  await page.client.Input.insertText({ text: '中文' });
  await waitFor(async () => (await stored()).includes('已完成中文'), 'the committed composition stored');
  assert.doesNotMatch(await stored(), /zhong/);
  await enter(page);

  // A table (its toolbar button comes later: the editor's command), filled with Tab.
  await page.evaluate(`${SURFACE}.editor.chain().focus().insertTable({ rows: 2, cols: 2, withHeaderRow: false }).run()`);
  for (const [i, cell] of ['a', 'b', 'c', 'd'].entries()) {
    if (i > 0) await tab(page);
    await insertText(page, cell);
  }

  // A picture through the pick dialog, uploaded and stored.
  const picture = join(root, 'shot.png');
  writeFileSync(picture, png(120, 80));
  // A press below the trailing table opens a paragraph after it.
  const below = await page.evaluate(`(() => { const r = ${SURFACE}.querySelector('table').getBoundingClientRect(); return { left: r.left, top: r.bottom + 12, width: r.width, height: 8 }; })()`);
  await mouseClicks(page, below);
  await waitFor(() => page.evaluate(`${SURFACE}.editor.state.selection.$from.parent.type.name === 'paragraph' && ${SURFACE}.editor.state.selection.$from.depth === 1`), 'the caret in a paragraph after the table');
  await page.evaluate(`${editorComponent}.exposed.openInsert('image'), true`);
  const dialog = await dialogWindow(session, '插入图片');
  await session.x('xdotool', ['windowactivate', '--sync', dialog]).catch(() => session.x('xdotool', ['windowfocus', '--sync', dialog]));
  await session.x('xdotool', ['key', 'ctrl+a']);
  await session.x('xdotool', ['type', '--delay', '5', picture]);
  await session.x('xdotool', ['key', 'Return']);
  try {
    await waitFor(async () => /"noteImage","attrs":\{"attachmentId":"[0-9a-f]{32}"/.test(await stored()), 'the picture stored in the note');
  } catch (error) {
    await session.screenshotRoot('rich-note-picture-failure.png');
    throw new Error(`${error.message}: ${await stored()} / ${await page.evaluate(`document.querySelector('.rich-note-message')?.textContent ?? ''`)}\n${session.output.slice(-3000)}`);
  }

  const error = await page.evaluate(`(async () => { await ${STORE}.saveContentNow(); return ${STORE}.lastError; })()`);
  assert.equal(error, '');
  const before = await stored();
  const expected = { heading: '本周计划', items: ['买牛奶', '写周报'], text: '关联 整理周报 已完成中文', reference: '整理周报', cells: ['a', 'b', 'c', 'd'], picture: { loaded: true, width: 120 } };
  await waitFor(async () => (await shown(page)).picture?.loaded, 'the picture drawn');
  assert.deepEqual(await shown(page), expected);
  assert.match(before, /"type":"heading","attrs":\{"level":2\}/);
  assert.match(before, /"type":"bulletList"/);
  assert.match(before, /"type":"noteReference","attrs":\{"noteId":"[^"]+","kind":"todo"/);
  assert.match(before, /"type":"table"/);
  await page.screenshot('rich-note.png');

  // The outline lists the heading and marks it when chosen.
  await mouseClicks(page, await page.evaluate(`(() => { const r = document.querySelector('.note-outline-trigger').getBoundingClientRect(); return { left: r.left, top: r.top, width: r.width, height: r.height }; })()`));
  await waitFor(() => page.evaluate(`[...document.querySelectorAll('.note-outline-item')].map((b) => b.textContent.trim()).join() === '本周计划'`), 'the outline listing the heading');
  await page.screenshot('rich-note-outline.png');
  // The mark lasts 850 ms: an observer notes it, however slowly the test polls.
  await page.evaluate(`window.__marked = ''; new MutationObserver(() => { const e = ${SURFACE}.querySelector('.is-outline-jump-target'); if (e) window.__marked = e.textContent; }).observe(document.body, { attributes: true, subtree: true, attributeFilter: ['class'] }); true`);
  await mouseClicks(page, await page.evaluate(`(() => { const r = document.querySelector('.note-outline-item').getBoundingClientRect(); return { left: r.left, top: r.top, width: r.width, height: r.height }; })()`));
  await waitFor(() => page.evaluate(`window.__marked.includes('本周计划')`), 'the chosen heading marked');

  await session.restart();
  page = await session.attach();
  await waitFor(() => page.evaluate(`!!${SURFACE}?.editor`), 'the note editor after the restart', 60000);
  assert.equal(await stored(), before);
  await waitFor(async () => (await shown(page)).picture?.loaded, 'the picture drawn after the restart');
  assert.deepEqual(await shown(page), expected);
  await page.screenshot('rich-note-restarted.png');
});
