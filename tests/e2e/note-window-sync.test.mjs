// Three notes in windows of their own, signed in against the account service stand-in, kept in step
// through the main panel: what is typed, renamed and tagged in one window reaches the panel and the
// tag reaches the other windows; an edit in the panel reaches its window; the format toolbar of a
// window opens in its own pop-up, and a colour applied there reaches the stored note; signing out
// closes every window.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { waitFor, sleep } from './harness.mjs';
import { AccountFixture, js, mouseClicks, pressEnter, signOut, startSignedIn, visible, APP_STORE as STORE } from './account-fixture.mjs';
import { windowByTitle, windowGeometry } from './x11-window.mjs';

const root = mkdtempSync(join(tmpdir(), 'quorvelle-e2e-note-window-sync-'));
const accounts = new AccountFixture(root);
let session;
let page;
const notes = [];

const SURFACE = `document.querySelector('.note-document-editor .ProseMirror')`;
const TITLE = `document.querySelector('input[aria-label="便签名称"]')`;

const boxOf = (target, expression) =>
  target.evaluate(`(() => { const r = (${expression}).getBoundingClientRect(); return { left: r.left, top: r.top, width: r.width, height: r.height }; })()`);
const noteIn = (target, id) => target.evaluate(`(() => { const n = ${STORE}.snapshot.categories.find((c) => c.id === ${js(id)}); return n ? { title: n.title, content: n.content, tagIds: Array.isArray(n.tagIds) ? [...n.tagIds] : n.tagIds } : null; })()`);
const tagNamed = (target, name) => target.evaluate(`${STORE}.snapshot.tags.find((t) => t.name === ${js(name)})?.id ?? null`);
const editorText = (target) => target.evaluate(`${SURFACE}?.editor?.getText() ?? ''`);

before(async () => {
  ({ session, page } = await startSignedIn(accounts, root, '13800000144'));
  await waitFor(() => visible(page, 'todo-board'), 'the board');
  for (const title of ['周会', '书单', '采购']) {
    const id = await page.evaluate(`${STORE}.addNoteCategory(${js(title)}).id`);
    notes.push({ id, title });
  }
});

after(async () => {
  await accounts.stop();
  rmSync(root, { recursive: true, force: true });
});

// The note's window, opened from the panel, its page attached once its editor shows the note.
async function openWindow(note) {
  assert.deepEqual(await page.invoke('open_note_window', { noteId: note.id }), { ok: true, value: true });
  note.page = await session.attach((url) => url.includes(`note-window=1&noteId=${note.id}`));
  try {
    await waitFor(() => note.page.evaluate(`!!${SURFACE}?.editor && !!${TITLE}`), `the editor of ${note.title}`);
  } catch (error) {
    throw new Error(`${error.message}; the window shows: ${await note.page.evaluate('document.body.innerHTML.slice(0, 3000)').catch(() => '?')}`);
  }
  note.window = await waitFor(() => windowByTitle(session, `${note.title} - Quorvelle`), `the window of ${note.title}`).catch(async (error) => {
    const names = (await session.x('xwininfo', ['-root', '-tree'])).split('\n').filter((line) => line.includes('Quorvelle'));
    throw new Error(`${error.message}; the windows: ${names.join('\n')}; the page title: ${await note.page.evaluate('document.title')}`);
  });
  await waitFor(async () => (await windowGeometry(session, note.window)).mapState === 'IsViewable', `the window of ${note.title} shown`);
}

const gone = (note) =>
  waitFor(async () => !(await session.targets()).some((t) => t.url.includes(`noteId=${note.id}`)) && (await windowByTitle(session, `${note.title} - Quorvelle`)) === null, `the window of ${note.title} gone`);

test('typed, renamed and tagged in one window: the panel shows it and the other windows list the tag', { timeout: 240000 }, async () => {
  for (const note of notes) await openWindow(note);
  for (const [index, note] of notes.entries()) await session.x('xdotool', ['windowmove', note.window, String(20 + index * 380), '60']);
  const [first] = notes;
  // The panel shows the first note while its window edits it.
  await page.evaluate(`${STORE}.switchCategory(${js(first.id)})`);
  await waitFor(() => page.evaluate(`${TITLE}?.value === ${js(first.title)}`), 'the panel on the first note');

  const win = first.page;
  await mouseClicks(win, await boxOf(win, SURFACE));
  await win.evaluate(`${SURFACE}.editor.commands.focus('end')`);
  await win.client.Input.insertText({ text: '议题：预算复核' });

  await mouseClicks(win, await boxOf(win, TITLE));
  await win.evaluate(`${TITLE}.select()`);
  await win.client.Input.insertText({ text: '周会纪要' });
  await pressEnter(win);
  first.title = '周会纪要';

  await mouseClicks(win, await boxOf(win, `document.querySelector('[aria-label="为便签添加标签"]')`));
  const search = `document.querySelector('.note-tag-popover input[aria-label="搜索或新建标签"]')`;
  await waitFor(() => win.evaluate(`!!${search}`), 'the tag search');
  await mouseClicks(win, await boxOf(win, search));
  await win.client.Input.insertText({ text: '紧急' });
  await pressEnter(win);

  const tagId = await waitFor(() => tagNamed(page, '紧急'), 'the new tag in the panel');
  const inPanel = await waitFor(async () => {
    const note = await noteIn(page, first.id);
    return note?.title === '周会纪要' && note.content.includes('议题：预算复核') && note.tagIds.includes(tagId) ? note : null;
  }, 'the typed text, the new title and the tag in the panel').catch(async (error) => {
    throw new Error(`${error.message}; the panel has ${JSON.stringify(await noteIn(page, first.id))}`);
  });
  assert.equal(inPanel.title, '周会纪要');
  await waitFor(async () => (await editorText(page)).includes('议题：预算复核') && (await page.evaluate(`${TITLE}.value`)) === '周会纪要', 'the panel editor showing the window edit');
  await waitFor(() => windowByTitle(session, '周会纪要 - Quorvelle'), 'the window titled with the new name');
  for (const other of notes.slice(1)) {
    await waitFor(async () => (await tagNamed(other.page, '紧急')) === tagId, `${other.title} lists the tag`);
    assert.deepEqual((await noteIn(other.page, other.id)).tagIds, [], `${other.title} itself is not tagged`);
  }
  await sleep(500);
  await session.screenshotRoot('note-window-sync.png');
});

test('an edit in the panel reaches the window of that note', { timeout: 120000 }, async () => {
  const second = notes[1];
  await page.evaluate(`${STORE}.switchCategory(${js(second.id)})`);
  await waitFor(() => page.evaluate(`${TITLE}?.value === ${js(second.title)} && !!${SURFACE}?.editor`), 'the panel on the second note');
  await mouseClicks(page, await boxOf(page, SURFACE));
  await page.evaluate(`${SURFACE}.editor.commands.focus('end')`);
  await page.client.Input.insertText({ text: '《长安的荔枝》' });
  await waitFor(async () => (await editorText(second.page)).includes('《长安的荔枝》'), 'the panel edit in the window');
  assert.ok((await noteIn(second.page, second.id)).content.includes('《长安的荔枝》'));
  await session.screenshotRoot('note-window-sync-panel-edit.png');
});

test('the format toolbar of a window opens in its pop-up, and a colour applied there reaches the note', { timeout: 120000 }, async () => {
  const first = notes[0];
  const win = first.page;
  await win.evaluate(`${SURFACE}.editor.commands.focus()`);
  await win.evaluate(`${SURFACE}.editor.commands.selectAll()`);
  const toggle = `document.querySelector('.note-format-toggle')`;
  if (!(await win.evaluate(`!!${toggle}`))) throw new Error(`no format toggle: ${await win.evaluate(`document.querySelector('.note-window-error')?.textContent`)}`);
  await mouseClicks(win, await boxOf(win, toggle));
  const popup = await session.attach(
    (url) => url.includes('note-format-surface.html?token='),
    `!!document.getElementById('note-format-surface')?.querySelector('.note-format-toolbar [aria-label="应用字体颜色"]')`,
  );
  // The toolbar left the window for the pop-up, which the native side shows as a window of its own.
  assert.equal(await win.evaluate(`!!document.querySelector('.note-format-toolbar')`), false);
  const tree = await session.x('xwininfo', ['-root', '-tree']);
  assert.ok((await session.targets()).some((t) => t.url.includes('note-format-surface.html')), tree);
  await sleep(500);
  await session.screenshotRoot('note-window-sync-format-surface.png');

  await mouseClicks(popup, await boxOf(popup, `document.querySelector('[aria-label="应用字体颜色"]')`));
  const coloured = (content) => /"color"\s*:\s*"#?[0-9A-Za-z]+"/.test(content);
  await waitFor(async () => coloured((await noteIn(win, first.id)).content), 'the colour in the window');
  await waitFor(async () => coloured((await noteIn(page, first.id)).content), 'the colour in the panel');
});

test('signing out closes every note window', { timeout: 120000 }, async () => {
  await signOut(page).catch(async (error) => {
    await session.screenshotRoot('note-window-sync-sign-out-failure.png');
    throw new Error(`${error.message}; the panel shows: ${await page.evaluate('document.body.innerText.slice(0, 1500)')}`);
  });
  for (const note of notes) await gone(note);
  await session.screenshotRoot('note-window-sync-signed-out.png');
});
