// The note view in the real program, signed in against the account service stand-in: every character
// the panel shows (emoji in titles and text, the icons of the note header and of a to-do's menu) is
// drawn by some installed font, and the note's 插入 menu closes on Escape, on a click in the note, on a
// click on the rail and when the format toolbar opens.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { waitFor, sleep } from './harness.mjs';
import { AccountFixture, addTodo, js, mouseClicks, rowOf, startSignedIn, visible } from './account-fixture.mjs';

const root = mkdtempSync(join(tmpdir(), 'quorvelle-e2e-note-header-'));
const accounts = new AccountFixture(root);
let session;
let page;

const TODO = '🎉 准备发布会';
const NOTE = { id: 'n-trip', title: '旅行 ✈️ 计划' };
const RICH = 'zq-rich-note-v1:';
const content = {
  type: 'doc',
  content: [
    { type: 'paragraph', content: [{ type: 'text', text: '行李清单 🧳 记得带伞 ☂️ 和相机 📷' }] },
    { type: 'paragraph', content: [{ type: 'editorFile', attrs: { fileId: '0123456789abcdef0123456789abcdef', fileName: '行程.pdf', extension: 'pdf', byteSize: 2048 } }] },
  ],
};

before(async () => {
  ({ session, page } = await startSignedIn(accounts, root, '13800000162'));
  await addTodo(page, TODO);
  await waitFor(() => page.evaluate(`window.__e2eBridge.invoke('load_snapshot', {}).then((r) => r.ok && r.value.todos.some((t) => t.title === ${js(TODO)}))`), 'the to-do saved');
  // The note is stored beside the to-do, and the program started again on it.
  const stored = await page.invoke('load_snapshot', {});
  assert.equal(stored.ok, true);
  const snapshot = stored.value;
  const list = snapshot.categories.find((c) => c.kind === 1);
  snapshot.categories = snapshot.categories.filter((c) => c.kind !== 0);
  snapshot.categories.push({ ...list, id: NOTE.id, kind: 0, title: NOTE.title, sortOrder: 1, railPinOrder: 0, content: RICH + JSON.stringify(content) });
  snapshot.settings.dockMode = 'rail';
  assert.equal((await page.invoke('save_snapshot', { snapshot })).ok, true);
  // Ended at once: an orderly quit would save the page's own copy over this one.
  await session.restart({ signal: 'SIGKILL' });
  page = await session.attach();
  await waitFor(() => visible(page, 'side-rail'), 'the tab strip after the restart', 30000);
  await sleep(300);
}, { timeout: 180000 });

after(async () => {
  await accounts.stop();
  rmSync(root, { recursive: true, force: true });
});

const boxOf = (expression) =>
  page.evaluate(`(() => { const el = ${expression}; if (!el) return null; const r = el.getBoundingClientRect(); return { left: r.left, top: r.top, width: r.width, height: r.height }; })()`);
const clickOn = async (expression, what) => mouseClicks(page, await waitFor(() => boxOf(expression), what));
async function rightClickOn(expression, what) {
  const box = await waitFor(() => boxOf(expression), what);
  const x = box.left + box.width / 2;
  const y = box.top + box.height / 2;
  await page.client.Input.dispatchMouseEvent({ type: 'mousePressed', x, y, button: 'right', buttons: 2, clickCount: 1 });
  await page.client.Input.dispatchMouseEvent({ type: 'mouseReleased', x, y, button: 'right', buttons: 0, clickCount: 1 });
}
async function pressEscape() {
  for (const type of ['rawKeyDown', 'keyUp']) await page.client.Input.dispatchKeyEvent({ type, key: 'Escape', code: 'Escape', windowsVirtualKeyCode: 27, nativeVirtualKeyCode: 27 });
}

const TAB = (key) => `document.querySelector('[data-rail-tab=${js(key)}]')`;
const SURFACE = `document.querySelector('.note-document-editor .ProseMirror')`;
const INSERT = `document.querySelector('[aria-label="插入内容或添加标签"]')`;
const insertOpen = () => page.evaluate(`!!document.querySelector('.note-document-menu')`);

async function openNote() {
  await clickOn(TAB(`note:${NOTE.id}`), 'the note tab');
  await waitFor(() => page.evaluate(`!!${SURFACE}?.editor && !!document.querySelector('.note-window-open')`), 'the note with its header').catch(async (error) => {
    throw new Error(`${error.message}; the page shows: ${await page.evaluate(`document.querySelector('.main-panel')?.innerHTML.slice(0, 2000)`)}`);
  });
}

// Every visible text (and field value) of the page, grapheme by grapheme: a character is missing when it
// draws exactly what an unassigned code point draws in the same font, the box of a glyph no font has.
const MISSING = `(() => {
  const canvas = document.createElement('canvas');
  canvas.width = 48;
  canvas.height = 48;
  const ctx = canvas.getContext('2d', { willReadFrequently: true });
  const draw = (family, text) => {
    ctx.clearRect(0, 0, 48, 48);
    ctx.font = '32px ' + family;
    ctx.textBaseline = 'top';
    ctx.fillStyle = '#000';
    ctx.fillText(text, 4, 4);
    return ctx.getImageData(0, 0, 48, 48).data;
  };
  const tofu = new Map();
  const missing = [];
  const graphemes = new Intl.Segmenter('zh', { granularity: 'grapheme' });
  const check = (element, text) => {
    const family = getComputedStyle(element).fontFamily;
    if (!tofu.has(family)) {
      const box = draw(family, '\u{10FFFD}');
      // Were the missing glyph blank, a blank character could not be told from it.
      if (!box.some((value, i) => i % 4 === 3 && value > 0)) missing.push({ text: 'the missing glyph draws nothing', family });
      tofu.set(family, box.join(','));
    }
    for (const { segment } of graphemes.segment(text)) {
      if (/^[\x00-\x7f]$/.test(segment) || /^\s+$/u.test(segment)) continue;
      if (draw(family, segment).join(',') === tofu.get(family)) missing.push({ text: segment, code: [...segment].map((c) => c.codePointAt(0).toString(16)).join(' '), in: String(element.className || element.tagName) });
    }
  };
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  let shown = 0;
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const element = node.parentElement;
    if (!element || !node.textContent.trim() || element.getClientRects().length === 0 || element.closest('script, style')) continue;
    shown += 1;
    check(element, node.textContent);
  }
  for (const field of document.querySelectorAll('input:not([type=hidden]), textarea')) if (field.value && field.getClientRects().length) check(field, field.value);
  return { shown, missing };
})()`;

async function assertAllDrawn(scene) {
  await sleep(200);
  await page.screenshot(`note-header-${scene}.png`);
  const { shown, missing } = await page.evaluate(MISSING);
  assert.ok(shown > 5, `${scene}: only ${shown} texts seen`);
  assert.deepEqual(missing, [], `${scene}: characters no installed font draws`);
}

test('the panel draws every character it shows: emoji, the note header and a to-do menu', { timeout: 120000 }, async () => {
  await openNote();
  await waitFor(() => page.evaluate(`!!document.querySelector('.editor-file')`), 'the attached file');
  await assertAllDrawn('note');

  await clickOn(TAB('todo'), 'the to-do tab');
  await waitFor(() => page.evaluate(`!!(${rowOf(TODO)})`), 'the to-do row');
  await rightClickOn(`${rowOf(TODO)}.querySelector('.todo-item__title')`, 'the to-do title');
  await waitFor(() => visible(page, 'todo-menu'), 'the row menu');
  await assertAllDrawn('todo-menu');
  await clickOn(`[...document.querySelectorAll('[data-testid="todo-menu"] .todo-menu__item')].find((b) => b.textContent.includes('复制与副本'))`, '复制与副本');
  await waitFor(() => page.evaluate(`!!document.querySelector('.task-copy-menu')`), 'the copy panel');
  await assertAllDrawn('copy-menu');
  await pressEscape();
});

test("the note's 插入 menu closes on Escape, a click in the note, a click on the rail and the format toolbar", { timeout: 120000 }, async () => {
  await openNote();
  const openInsert = async () => {
    await clickOn(INSERT, 'the 插入 button');
    await waitFor(insertOpen, 'the insert menu');
  };

  // A spot inside `area` (a page expression) that `accept` takes and the menu does not cover, so that
  // the click reaches only what it aims at.
  const spotIn = (area, accept) =>
    page.evaluate(`(() => {
      const box = (${area}).getBoundingClientRect();
      for (let y = box.bottom - 4; y > box.top; y -= 4) {
        const x = box.left + Math.min(24, box.width / 2);
        const hit = document.elementFromPoint(x, y);
        if (hit && !hit.closest('.note-document-menu') && (${accept})(hit)) return { left: x - 1, top: y - 1, width: 2, height: 2 };
      }
      return null;
    })()`);
  // Nothing but the closing happened: no insertion began and the note stays open.
  const nothingElse = async () => {
    assert.equal(await page.evaluate(`document.querySelector('.rich-note-message')?.textContent ?? null`), null);
    assert.equal(await page.evaluate(`${TAB(`note:${NOTE.id}`)}.classList.contains('is-active')`), true);
  };

  await openInsert();
  await page.screenshot('note-header-insert-menu.png');
  await pressEscape();
  await waitFor(async () => !(await insertOpen()), 'the insert menu closed by Escape');
  await nothingElse();

  await openInsert();
  const text = await spotIn(`${SURFACE}.closest('.rich-note-surface')`, `(hit) => !!hit.closest('.rich-note-surface')`);
  assert.ok(text, 'a spot in the note text');
  await mouseClicks(page, text);
  await waitFor(async () => !(await insertOpen()), 'the insert menu closed by a click in the note');
  await nothingElse();

  // A spot of the rail between its tabs and its buttons.
  await openInsert();
  const rail = await spotIn(`document.querySelector('[data-rail]')`, `(hit) => !!hit.closest('[data-rail]') && !hit.closest('button, [data-rail-tab], a, input')`);
  assert.ok(rail, 'an empty spot on the rail');
  await mouseClicks(page, rail);
  await waitFor(async () => !(await insertOpen()), 'the insert menu closed by a click on the rail');
  await nothingElse();

  await openInsert();
  await clickOn(`document.querySelector('.note-format-toggle')`, 'the format toggle');
  await waitFor(() => page.evaluate(`!!document.querySelector('.note-format-toolbar')`), 'the format toolbar');
  assert.equal(await insertOpen(), false);
  await sleep(200);
  await page.screenshot('note-header-format-toolbar.png');
});
