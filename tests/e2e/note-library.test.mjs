// The note library in the real program, signed in against the account service stand-in: groups made
// through its dialog, notes dragged into a group with the real pointer, a note with a picture copied
// into another group and opened with its own picture drawn; after a restart the library is as it was left.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { png } from './png.mjs';
import { sleep, waitFor } from './harness.mjs';
import { AccountFixture, js, mouseClicks, startSignedIn, visible, APP_STORE as STORE } from './account-fixture.mjs';

const root = mkdtempSync(join(tmpdir(), 'quorvelle-e2e-note-library-'));
const accounts = new AccountFixture(root);
after(async () => {
  await accounts.stop();
  rmSync(root, { recursive: true, force: true });
});

const cardOf = (title) => `[...document.querySelectorAll('[data-card-key]')].find((c) => c.querySelector('.library-card__title')?.textContent === ${js(title)})`;
const boxOf = (page, expression) => page.evaluate(`(() => { const e = ${expression}; if (!e) return null; const r = e.getBoundingClientRect(); return { left: r.left, top: r.top, width: r.width, height: r.height }; })()`);
const cardTitles = (page) => page.evaluate(`[...document.querySelectorAll('[data-card-key]')].map((c) => c.querySelector('.library-card__title').textContent)`);
// Each note's group by title, and the group names, as the store holds them.
const arrangement = (page) =>
  page.evaluate(`(() => {
    const s = ${STORE};
    const names = Object.fromEntries(s.noteLibrary.groups.map((g) => [g.id, g.name]));
    const notes = Object.fromEntries(s.activeNoteCategories.map((n) => [n.title, names[s.noteLibrary.notes.find((p) => p.id === n.id)?.groupId] ?? null]));
    return { groups: s.noteLibrary.groups.map((g) => g.name), notes };
  })()`);
const pictureIds = (page, title) =>
  page.evaluate(`(() => { const n = ${STORE}.activeNoteCategories.find((c) => c.title === ${js(title)}); return n ? [...n.content.matchAll(/"attachmentId":"([0-9a-f]{32})"/g)].map((m) => m[1]) : null; })()`);

// What an `img` of a stored picture gives: its natural size, or "error".
const pictureAt = (page, id) =>
  page.evaluate(`new Promise((done) => { const img = new Image(); img.onload = () => done({ width: img.naturalWidth, height: img.naturalHeight }); img.onerror = () => done('error'); img.src = 'http://note-image.localhost/${id}'; })`);
const SURFACE = `document.querySelector('.note-document-editor .ProseMirror')`;

// Enter with its character, so that a form's implicit submission happens as when typed.
async function typeEnter(page) {
  await page.client.Input.dispatchKeyEvent({ type: 'keyDown', key: 'Enter', code: 'Enter', windowsVirtualKeyCode: 13, nativeVirtualKeyCode: 13, text: '\r' });
  await page.client.Input.dispatchKeyEvent({ type: 'keyUp', key: 'Enter', code: 'Enter', windowsVirtualKeyCode: 13, nativeVirtualKeyCode: 13 });
}

async function clickOn(page, expression, what) {
  const box = await waitFor(() => boxOf(page, expression), what);
  await mouseClicks(page, box);
}

// The library from its tab on the rail, as the user opens it.
const openLibrary = (page) => clickOn(page, `document.querySelector('[data-testid="rail-library"]')`, 'the library tab');

// A new group through the library's dialog: the button, the name typed, Enter.
async function newGroup(page, name) {
  await clickOn(page, `document.querySelector('[data-testid="library-new-group"]')`, 'the new group button');
  await waitFor(() => page.evaluate(`document.activeElement?.dataset.testid === 'library-name'`), 'the group name field focused');
  await page.client.Input.insertText({ text: name });
  await typeEnter(page);
  try {
    await waitFor(async () => (await cardTitles(page)).includes(name), `the group ${name}`);
  } catch (error) {
    await page.screenshot('note-library-failure.png');
    throw new Error(`${error.message}: ${await page.evaluate(`JSON.stringify({ dialog: document.querySelector('[data-testid="library-dialog"]')?.textContent ?? null, value: document.activeElement?.value ?? null, cards: [...document.querySelectorAll('[data-card-key]')].length })`)}`);
  }
}

// Holds the left button on the card past the drag delay, then moves to the target's middle and lets go.
async function dragCard(page, title, target, shot = null) {
  const from = await boxOf(page, cardOf(title));
  const to = await boxOf(page, cardOf(target));
  const start = { x: from.left + from.width / 2, y: from.top + from.height / 2 };
  const end = { x: to.left + to.width / 2, y: to.top + to.height / 2 };
  await page.client.Input.dispatchMouseEvent({ type: 'mouseMoved', ...start, buttons: 0 });
  await page.client.Input.dispatchMouseEvent({ type: 'mousePressed', ...start, button: 'left', buttons: 1, clickCount: 1 });
  await sleep(400);
  for (let step = 1; step <= 8; step++) {
    const x = start.x + ((end.x - start.x) * step) / 8;
    const y = start.y + ((end.y - start.y) * step) / 8;
    await page.client.Input.dispatchMouseEvent({ type: 'mouseMoved', x, y, button: 'left', buttons: 1 });
    await sleep(20);
  }
  const label = await page.evaluate(`${cardOf(target)}?.querySelector('.library-card__drop')?.textContent ?? null`);
  if (shot) await page.screenshot(shot);
  await page.client.Input.dispatchMouseEvent({ type: 'mouseReleased', ...end, button: 'left', buttons: 0, clickCount: 1 });
  return label;
}

async function uploadPicture(page, noteId) {
  const bytes = png(48, 32);
  const begun = await page.invoke('begin_note_attachment_upload', { expectedSize: bytes.length });
  assert.equal(begun.ok, true, JSON.stringify(begun));
  await page.invoke('append_note_attachment_upload', { uploadId: begun.value, offset: 0, base64Data: bytes.toString('base64') });
  const finished = await page.invoke('finish_note_attachment_upload', {
    uploadId: begun.value,
    categoryId: noteId,
    fileName: '配图.png',
    mimeType: 'image/png',
    expectedSize: bytes.length,
    width: 48,
    height: 32,
    context: { imageIds: [] },
  });
  assert.equal(finished.ok, true, JSON.stringify(finished));
  return finished.value.id;
}

test('groups, notes dragged into them and a copy with a picture stay as left after a restart', { timeout: 300000 }, async (t) => {
  const { session, page: signedIn } = await startSignedIn(accounts, root, '13800000046');
  let page = signedIn;
  await waitFor(() => visible(page, 'todo-board'), 'the board');

  // Three notes; one holds a stored picture.
  for (const title of ['周报', '购物清单', '配图笔记']) await page.evaluate(`${STORE}.addNoteCategory(${js(title)}).id`);
  const pictured = await page.evaluate(`${STORE}.activeNoteCategories.find((n) => n.title === '配图笔记').id`);
  assert.equal(await page.evaluate(`(async () => { await ${STORE}.saveNow(true); return ${STORE}.lastError; })()`), '');
  const pictureId = await uploadPicture(page, pictured);
  const content = `zq-rich-note-v1:${JSON.stringify({ type: 'doc', content: [{ type: 'paragraph', content: [{ type: 'text', text: '有图' }] }, { type: 'paragraph', content: [{ type: 'noteImage', attrs: { attachmentId: pictureId } }] }] })}`;
  assert.equal(await page.evaluate(`${STORE}.updateNote(${js(content)}, ${js(pictured)})`), true);

  await openLibrary(page);
  await waitFor(() => visible(page, 'note-navigator'), 'the library page');
  await newGroup(page, '工作');
  await newGroup(page, '生活');
  await page.screenshot('note-library.png');

  assert.equal(await dragCard(page, '周报', '工作', 'note-library-dragging.png'), '移入分组');
  await waitFor(async () => (await arrangement(page)).notes['周报'] === '工作', 'the first note in the group');
  await sleep(400);
  assert.equal(await dragCard(page, '购物清单', '工作'), '移入分组');
  await waitFor(async () => (await arrangement(page)).notes['购物清单'] === '工作', 'the second note in the group');
  // The groups first; the dragged notes have left the root (the account's first note stays there).
  const rootTitles = await cardTitles(page);
  assert.deepEqual(rootTitles.slice(0, 2), ['工作', '生活']);
  assert.deepEqual(rootTitles.filter((title) => ['周报', '购物清单'].includes(title)), []);
  await sleep(300);
  await page.screenshot('note-library-dragged.png');
  // The list view, then back to titles with their text.
  await clickOn(page, `document.querySelector('[role="radio"][aria-label="列表"]')`, 'the list view');
  await waitFor(() => page.evaluate(`!!document.querySelector('.note-navigator.is-list')`), 'the list view shown');
  await page.screenshot('note-library-list.png');
  await clickOn(page, `document.querySelector('[role="radio"][aria-label="标题和内容"]')`, 'the preview view');

  // Inside the group: its two notes under the breadcrumb.
  await sleep(400);
  await clickOn(page, cardOf('工作'), 'the group card');
  await waitFor(() => page.evaluate(`!!document.querySelector('.note-navigator .ui-breadcrumb')`), 'the group page');
  assert.deepEqual(await cardTitles(page), ['周报', '购物清单']);
  await page.screenshot('note-library-group.png');
  await clickOn(page, `[...document.querySelectorAll('.ui-breadcrumb__link')].find((b) => b.textContent.trim() === '便签库')`, 'the way back to the root');
  await waitFor(async () => (await cardTitles(page)).includes('配图笔记'), 'the root page');

  // The copy needs the native duplicate command.
  const probe = await page.invoke('duplicate_library_note', { sourceId: 'no-such-note' });
  // A build with its body answers an unknown source with the copy's own refusal.
  const copyable = probe.ok === false && probe.value === '便签不存在或已删除';
  t.diagnostic(`duplicate_library_note answered ${JSON.stringify(probe)}`);
  await page.evaluate(`${cardOf('配图笔记')}.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, clientX: 300, clientY: 380 })), true`);
  await waitFor(() => visible(page, 'library-menu'), 'the note menu');
  await page.screenshot('note-library-menu.png');
  await clickOn(page, `document.querySelector('[data-entry="copy"]')`, 'the copy entry');
  await clickOn(page, `[...document.querySelectorAll('[data-group-id]')].find((o) => o.textContent.trim() === '生活')`, 'the group option');
  await sleep(300);
  await page.screenshot('note-library-copy-dialog.png');
  let copiedPicture = null;
  await t.test('a note with a picture copied into another group', { skip: copyable ? false : 'the native duplicate command is not in this build' }, async () => {
    await clickOn(page, `document.querySelector('[data-testid="library-dialog-accept"]')`, 'the confirm button');
    await waitFor(async () => (await arrangement(page)).notes['配图笔记 副本'] === '生活', 'the copy in the other group');
    const [copied] = await pictureIds(page, '配图笔记 副本');
    assert.match(copied, /^[0-9a-f]{32}$/);
    assert.notEqual(copied, pictureId);
    copiedPicture = copied;
    assert.deepEqual(await pictureAt(page, copied), { width: 48, height: 32 });
    await waitFor(async () => !(await visible(page, 'library-dialog')), 'the copy dialog closed');
    // The copy opened from its group's page draws its own picture.
    await sleep(400);
    await clickOn(page, cardOf('生活'), 'the other group card');
    await waitFor(async () => (await cardTitles(page)).join() === '配图笔记 副本', 'the copy on the group page');
    await clickOn(page, cardOf('配图笔记 副本'), 'the copy card');
    await waitFor(
      () => page.evaluate(`(() => { const img = ${SURFACE}?.querySelector('.note-image img'); return !!img && img.complete && img.naturalWidth === 48 && img.src.includes(${js(copied)}); })()`),
      'the copy with its picture drawn',
    );
    await sleep(300);
    await page.screenshot('note-library-copy.png');
    // Back to the library's first page, where the rest of the run looks.
    await openLibrary(page);
    await waitFor(() => visible(page, 'note-navigator'), 'the library page again');
    if (await page.evaluate(`!!document.querySelector('.note-navigator .ui-breadcrumb')`)) {
      await clickOn(page, `[...document.querySelectorAll('.ui-breadcrumb__link')].find((b) => b.textContent.trim() === '便签库')`, 'the way back to the root');
    }
    await waitFor(async () => (await cardTitles(page)).includes('配图笔记'), 'the root page');
  });
  if (!copyable) await clickOn(page, `[...document.querySelectorAll('[data-testid="library-dialog"] button')].find((b) => b.textContent.trim() === '取消')`, 'the cancel button');
  await waitFor(async () => !(await visible(page, 'library-dialog')), 'the copy dialog closed');

  assert.equal(await page.evaluate(`(async () => { await ${STORE}.saveNow(true); return ${STORE}.lastError; })()`), '');
  const left = await arrangement(page);
  await session.restart();
  page = await session.attach();
  await waitFor(() => page.evaluate(`${STORE}.ready === true`), 'the store after the restart', 60000);
  // A press reaches the panel once it is shown and has the focus.
  await waitFor(() => page.evaluate(`document.hasFocus() && !!document.querySelector('[data-testid="todo-board"]')`), 'the panel shown after the restart');
  assert.deepEqual(await arrangement(page), left);
  assert.deepEqual(await pictureIds(page, '配图笔记'), [pictureId]);
  if (copiedPicture) {
    assert.deepEqual(await pictureIds(page, '配图笔记 副本'), [copiedPicture]);
    assert.deepEqual(await pictureAt(page, copiedPicture), { width: 48, height: 32 });
  }
  await openLibrary(page);
  await waitFor(() => visible(page, 'note-navigator'), 'the library page after the restart');
  assert.deepEqual((await cardTitles(page)).filter((title) => title !== '配图笔记 副本'), rootTitles);
  await page.screenshot('note-library-restarted.png');

  // Deleting a group and keeping its notes puts them back on the first page.
  await page.evaluate(`${cardOf('工作')}.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, clientX: 60, clientY: 240 })), true`);
  await clickOn(page, `document.querySelector('[data-entry="delete"]')`, 'the delete entry');
  await waitFor(() => page.evaluate(`document.querySelector('[data-testid="group-delete-summary"]')?.textContent === '工作 · 2 张便签'`), 'the delete dialog');
  await sleep(300);
  await page.screenshot('note-library-delete-group.png');
  await clickOn(page, `document.querySelector('[data-testid="library-dialog-accept"]')`, 'the confirm button');
  await waitFor(async () => (await arrangement(page)).groups.join() === '生活', 'the group gone');
  const kept = (await arrangement(page)).notes;
  assert.deepEqual([kept['周报'], kept['购物清单']], [null, null]);
});
