// One window cannot act for another. Signed in against the account service stand-in, with notes A and B
// holding a picture each and both open in windows of their own: from note A, quick add, the image
// preview and A's format surface (opened by a click on its toggle), every road to another window's
// rights is refused with its text, and nothing changes: B's title, body and picture, the panel's
// visibility, the windows' places, the account's data.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { png } from './png.mjs';
import { waitFor, sleep } from './harness.mjs';
import { AccountFixture, js, mouseClicks, startSignedIn, visible, APP_STORE as STORE } from './account-fixture.mjs';
import { windowByTitle, windowGeometry } from './x11-window.mjs';

const root = mkdtempSync(join(tmpdir(), 'quorvelle-e2e-window-rights-'));
const accounts = new AccountFixture(root);
let session;
let page;
const notes = { a: { title: '甲便签', body: '甲的正文' }, b: { title: '乙便签', body: '乙的正文' } };

const EDITOR = `document.querySelector('.note-document-editor .ProseMirror')`;
const boxOf = (target, expression) =>
  target.evaluate(`(() => { const r = (${expression}).getBoundingClientRect(); return { left: r.left, top: r.top, width: r.width, height: r.height }; })()`);
const noteIn = (target, id) => target.evaluate(`(() => { const n = ${STORE}.snapshot.categories.find((c) => c.id === ${js(id)}); return n ? { title: n.title, content: n.content } : null; })()`);
// A refused picture read ends as a network error ('failed').
const fetchStatus = (target, id) =>
  target.evaluate(`fetch(${js(`http://note-image.localhost/${id}`)}).then((r) => r.status, () => 'failed')`);

// A picture stored for the note from the panel.
async function storePicture(noteId, width) {
  const bytes = png(width, 20);
  const begun = await page.invoke('begin_note_attachment_upload', { expectedSize: bytes.length });
  assert.equal(begun.ok, true, JSON.stringify(begun));
  await page.invoke('append_note_attachment_upload', { uploadId: begun.value, offset: 0, base64Data: bytes.toString('base64') });
  const finished = await page.invoke('finish_note_attachment_upload', {
    uploadId: begun.value, categoryId: noteId, fileName: `${noteId}.png`, mimeType: 'image/png', expectedSize: bytes.length, width, height: 20, context: { imageIds: [] },
  });
  assert.equal(finished.ok, true, JSON.stringify(finished));
  return finished.value.id;
}

async function openWindow(note) {
  assert.deepEqual(await page.invoke('open_note_window', { noteId: note.id }), { ok: true, value: true });
  note.page = await session.attach((url) => url.includes(`note-window=1&noteId=${note.id}`), `!!${EDITOR}?.editor`);
  note.window = await waitFor(() => windowByTitle(session, `${note.title} - Quorvelle`), `the window of ${note.title}`);
  await waitFor(async () => (await windowGeometry(session, note.window)).mapState === 'IsViewable', `the window of ${note.title} shown`);
}

before(async () => {
  ({ session, page } = await startSignedIn(accounts, root, '13800000177'));
  await waitFor(() => visible(page, 'todo-board'), 'the board');
  for (const note of Object.values(notes)) {
    note.id = await page.evaluate(`${STORE}.addNoteCategory(${js(note.title)}).id`);
    await page.evaluate(`${STORE}.updateNote(${js(note.body)}, ${js(note.id)})`);
  }
  await waitFor(async () => {
    const stored = await page.invoke('load_snapshot');
    return stored.ok && Object.values(notes).every((n) => stored.value.categories.some((c) => c.id === n.id && c.content.includes(n.body)));
  }, 'the notes saved');
  notes.a.picture = await storePicture(notes.a.id, 30);
  notes.b.picture = await storePicture(notes.b.id, 31);
  await openWindow(notes.a);
  await openWindow(notes.b);
  await session.x('xdotool', ['windowmove', notes.a.window, '20', '60']);
  await session.x('xdotool', ['windowmove', notes.b.window, '420', '60']);
});

after(async () => {
  await accounts.stop();
  rmSync(root, { recursive: true, force: true });
});

// Every attempt with the text it is refused with.
function attempts() {
  const b = notes.b;
  const forgedState = { snapshot: { categories: [{ id: b.id, kind: 0, title: '被改的标题', content: '被替换的正文' }] }, scope: '', revision: 999 };
  const forgedRequest = (kind, value) => ({ label: `note-${b.id}`, noteId: b.id, request: { id: `forged-${kind}`, kind, value, scope: '' } });
  const emitTo = (target, event, payload) => ['plugin:event|emit_to', { target, event, payload }];
  return [
    ['a doctored state pushed to B', emitTo(`note-${b.id}`, 'note-window-state', forgedState), '仅主面板可向独立便签推送便签状态'],
    ['B told it is unavailable', emitTo(`note-${b.id}`, 'note-window-unavailable', '甲的文字'), '仅主面板可向独立便签推送便签状态'],
    ['a flush asked of B', emitTo(`note-${b.id}`, 'note-window-flush', { id: 'f' }), '仅主面板可向独立便签推送便签状态'],
    ['a save under B\'s name', emitTo('main', 'note-window-request', forgedRequest('save', { patch: { content: '被替换的正文' } })), '便签窗口消息只能由程序转发'],
    ['a privacy flush under B\'s name', emitTo('main', 'note-window-request', forgedRequest('private-flush', null)), '便签窗口消息只能由程序转发'],
    ['a locate under B\'s name', emitTo('main', 'note-window-request', forgedRequest('locate', null)), '便签窗口消息只能由程序转发'],
    ['B\'s pictures reconciled under its name', emitTo('main', 'note-window-request', forgedRequest('native', { command: 'reconcile_note_attachments', args: { categoryId: b.id, activeIds: [] } })), '便签窗口消息只能由程序转发'],
    ['a reply forged to B', emitTo(`note-${b.id}`, 'note-window-reply', { id: 'x', value: null }), '便签窗口消息只能由程序转发'],
    ['the panel hidden', ['plugin:window|hide', { label: 'main' }], '窗口操作只能作用于调用它的窗口'],
    ['the panel destroyed', ['plugin:window|destroy', { label: 'main' }], '窗口操作只能作用于调用它的窗口'],
    ['B retitled', ['plugin:window|set_title', { label: `note-${b.id}`, value: '被改的标题' }], '窗口操作只能作用于调用它的窗口'],
    ['B moved', ['plugin:window|set_position', { label: `note-${b.id}`, value: { x: 900, y: 500 } }], '窗口操作只能作用于调用它的窗口'],
    ['the refresh token read', ['secure_load_refresh_token', {}], '请在主面板的登录页管理账号凭据'],
    ['the account session read', ['secure_load_account_session', {}], '请在主面板的登录页管理账号凭据'],
    ['the snapshot saved', ['save_snapshot', { snapshot: {} }], '请通过主面板保存账号数据'],
    ['the data home moved', ['migrate_data_directory', { parentDirectory: join(root, 'elsewhere') }], '请在主面板的设置－数据中操作'],
  ];
}

// What must stay as it was.
async function unchanged(context) {
  const b = notes.b;
  assert.equal((await noteIn(page, b.id)).title, b.title, `${context}: B's title in the panel`);
  assert.equal((await noteIn(b.page, b.id)).title, b.title, `${context}: B's title in its window`);
  assert.ok((await b.page.evaluate(`${EDITOR}.editor.getText()`)).includes(b.body), `${context}: B's body on screen`);
  assert.equal(await b.page.evaluate(`!!document.querySelector('.note-window-unavailable')`), false, `${context}: B still editable`);
  assert.ok(await windowByTitle(session, `${b.title} - Quorvelle`), `${context}: B's window title`);
  const info = await page.invoke('load_note_attachment_info', { id: b.picture });
  assert.equal(info.ok, true, `${context}: B's picture kept: ${JSON.stringify(info)}`);
  assert.deepEqual(await page.invoke('plugin:window|is_visible'), { ok: true, value: true }, `${context}: the panel shown`);
  const g = await windowGeometry(session, b.window);
  assert.ok(g.mapState === 'IsViewable' && Math.abs(g.left - 420) < 60, `${context}: B where it was: ${JSON.stringify(g)}`);
}

test('from note A, quick add and the image preview, every road to another window is refused', { timeout: 240000 }, async () => {
  const callers = [['note A', notes.a.page]];
  const quickAdd = await session.attach((url) => url.includes('quick-add=1')).catch(() => null);
  if (quickAdd) callers.push(['quick add', quickAdd]);
  const preview = await session.attach((url) => url.includes('note-image-preview=1'), 'true').catch(() => null);
  if (preview) callers.push(['the image preview', preview]);
  assert.ok(callers.length === 3, `every window attached: ${callers.map(([name]) => name).join(', ')}`);

  const table = [];
  for (const [name, target] of callers) {
    for (const [what, [command, args], refusal] of attempts()) {
      const answer = await target.invoke(command, args);
      table.push({ window: name, attempt: what, answer: answer.value });
      assert.deepEqual(answer, { ok: false, value: refusal }, `${name}: ${what}`);
    }
    // A's own picture is A's; B's is not, natively.
    if (name === 'note A') {
      assert.equal(await fetchStatus(target, notes.a.picture), 200);
      assert.equal(await fetchStatus(target, notes.b.picture), 'failed');
    }
    // Malformed events are dropped or refused, and the program goes on.
    const large = await target.invoke('plugin:event|emit_to', { target: 'note-of-another-account', event: 'no-such-event', payload: 'x'.repeat(1 << 20) });
    assert.deepEqual(large, { ok: true, value: null }, `${name}: an event nobody listens to is dropped`);
    await sleep(300);
    await unchanged(name);
  }
  // Quick add reads the account's data for its pickers, as before; the note windows do not.
  assert.equal((await quickAdd.invoke('load_snapshot')).ok, true);
  assert.deepEqual(await notes.a.page.invoke('load_snapshot'), { ok: false, value: '请从主面板读取账号数据' });
  console.log(table.map((row) => `${row.window} | ${row.attempt} | ${row.answer}`).join('\n'));
  await session.screenshotRoot('window-rights.png');
});

test('the format surface of note A has no channel and reaches A\'s pictures only', { timeout: 120000 }, async () => {
  const win = notes.a.page;
  await win.evaluate(`${EDITOR}.editor.commands.focus()`);
  await mouseClicks(win, await boxOf(win, `document.querySelector('.note-format-toggle')`));
  const surface = await session.attach(
    (url) => url.includes('note-format-surface.html?token='),
    `!!document.getElementById('note-format-surface')?.querySelector('.note-format-toolbar')`,
  );
  assert.equal(await surface.evaluate(`typeof window.qt?.webChannelTransport`), 'undefined', 'no channel in the surface');
  assert.deepEqual(await surface.evaluate(`window.__e2eBridge.invoke('secure_load_refresh_token', {}).then(() => 'answered', (e) => String(e.message ?? e))`), 'no bridge');
  assert.equal(await fetchStatus(surface, notes.a.picture), 200, 'the surface acts for A');
  assert.equal(await fetchStatus(surface, notes.b.picture), 'failed', 'and never for B');
  // A surface the page opens for itself with a token of its own choosing opens nothing.
  const forged = await win.evaluate(`(() => { const w = window.open('/note-format-surface.html?token=${'ab'.repeat(16)}', 'forged', 'popup,width=200,height=40'); return !w || w.closed; })()`);
  await sleep(500);
  assert.equal(forged || !(await session.targets()).some((t) => t.url.includes(`token=${'ab'.repeat(16)}`)), true, 'no forged surface');
  await unchanged('the format surface');
  await sleep(300);
  await session.screenshotRoot('window-rights-format-surface.png');
});
