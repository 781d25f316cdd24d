// A to-do's device-local remark in the real program, signed in against the account service stand-in:
// the editor window stores pictures and a remark that shows two of them, and says so to every window;
// the panel row's strip then shows those two in the remark's order. Deleting one from the strip with
// the mouse takes it out of the stored remark.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { waitFor, sleep } from './harness.mjs';
import { AccountFixture, addTodo, js, mouseClicks, openEditorWindow, rowOf, startSignedIn, visible, appStore as store } from './account-fixture.mjs';

const root = mkdtempSync(join(tmpdir(), 'quorvelle-e2e-local-remarks-'));
const accounts = new AccountFixture(root);
let session;
let page;

before(async () => {
  ({ session, page } = await startSignedIn(accounts, root, '13800000094'));
  await waitFor(() => visible(page, 'todo-board'), 'the board');
});

after(async () => {
  await accounts.stop();
  rmSync(root, { recursive: true, force: true });
});

const boxOf = (target, expression) =>
  target.evaluate(`(() => { const el = ${expression}; if (!el) return null; const r = el.getBoundingClientRect(); return { left: r.left, top: r.top, width: r.width, height: r.height }; })()`);

// A picture drawn by the editor's page and stored as the to-do's through the upload commands.
async function attachPicture(editor, id, colour) {
  const bytes = await editor.evaluate(`(() => { const c = document.createElement('canvas'); c.width = 120; c.height = 80; const g = c.getContext('2d'); g.fillStyle = ${js(colour)}; g.fillRect(0, 0, 120, 80); return c.toDataURL('image/png').split(',')[1]; })()`);
  const size = Buffer.from(bytes, 'base64').length;
  const upload = await editor.invoke('begin_note_attachment_upload', { expectedSize: size });
  await editor.invoke('append_note_attachment_upload', { uploadId: upload.value, offset: 0, base64Data: bytes });
  const image = await editor.invoke('finish_todo_image_upload', { uploadId: upload.value, todoId: id, fileName: `${colour}.png`, mimeType: 'image/png', expectedSize: size, width: 120, height: 80 });
  assert.equal(image.ok, true, JSON.stringify(image));
  return image.value.id;
}

const remarkOf = (...ids) =>
  `zq-rich-note-v1:${JSON.stringify({ type: 'doc', content: [{ type: 'paragraph', content: [{ type: 'text', text: '看图 ' }, ...ids.map((attachmentId) => ({ type: 'noteImage', attrs: { attachmentId, width: 96 } }))] }] })}`;

test('a remark saved in the editor window shows in the panel row, and a picture deleted from the strip leaves it', { timeout: 180000 }, async () => {
  const title = '对照设计稿';
  await addTodo(page, title);
  const id = await page.evaluate(store(`app.snapshot.todos.find((t) => t.title === ${js(title)}).id`));
  await waitFor(async () => {
    const now = await page.invoke('load_snapshot');
    return now.ok && now.value.todos.some((t) => t.id === id);
  }, 'the to-do saved');
  await page.evaluate(store(`(app.settings.showTodoImagesInList = true, true)`));

  const editor = await openEditorWindow(session, page, title);
  const [red, green, blue] = [await attachPicture(editor, id, '#d43c3c'), await attachPicture(editor, id, '#3cb371'), await attachPicture(editor, id, '#2f7de1')];
  // What the editor's remark save sends: the remark, then the change to every window.
  const saved = await editor.invoke('save_todo_local_remark', { todoId: id, content: remarkOf(blue, red) });
  assert.deepEqual(saved, { ok: true, value: null });
  await editor.invoke('plugin:event|emit', { event: 'todo-local-remark-changed', payload: { todoId: id, stepId: null, source: 'e2e-editor' } });

  const tiles = `[...(${rowOf(title)}?.querySelectorAll('.todo-list-images__tile') ?? [])].map((t) => t.dataset.imageId)`;
  await waitFor(async () => JSON.stringify(await page.evaluate(tiles)) === JSON.stringify([blue, red]), 'the remark\'s two pictures in its order');
  const tile = (picture) => `${rowOf(title)}?.querySelector('[data-image-id=${js(picture)}] img')`;
  await waitFor(() => page.evaluate(`(() => { const img = ${tile(blue)}; return !!img && img.complete && img.naturalWidth === 120; })()`), 'the first picture drawn');
  assert.equal(green.length, 32);
  await sleep(300);
  await page.screenshot('local-remark-before-delete.png');

  // Select the first picture, press "删除图片", accept, all with the mouse.
  await mouseClicks(page, await boxOf(page, tile(blue)));
  await waitFor(() => page.evaluate(`!!${rowOf(title)}?.querySelector('[data-testid="todo-list-image-delete"]')`), 'the picture toolbar');
  await page.screenshot('local-remark-toolbar.png');
  await mouseClicks(page, await boxOf(page, `${rowOf(title)}.querySelector('[data-testid="todo-list-image-delete"]')`));
  await waitFor(() => page.evaluate(`document.querySelector('.action-confirmation__message')?.textContent === '此图片也会从待办详情中删除。'`), 'the question');
  await mouseClicks(page, await boxOf(page, `document.querySelector('[data-confirm-accept]')`));
  await waitFor(async () => JSON.stringify(await page.evaluate(tiles)) === JSON.stringify([red]), 'one picture left in the strip');

  const stored = await editor.invoke('load_todo_local_remark', { todoId: id });
  assert.equal(stored.ok, true);
  assert.equal(stored.value.includes(blue), false);
  assert.equal(stored.value.includes(red), true);
  assert.equal(stored.value.includes('看图 '), true);
  // The refused forms leave the stored remark as it is.
  assert.deepEqual(await editor.invoke('save_todo_local_remark', { todoId: id, content: 'zq-rich-note-v1:{"type":"paragraph"}' }), { ok: false, value: '备注内容格式不正确' });
  assert.deepEqual(await editor.invoke('load_legacy_todo_associations'), { ok: false, value: '请在主面板读取历史关联' });
  assert.deepEqual(await editor.invoke('load_todo_local_remark', { todoId: id }), stored);

  await waitFor(() => page.evaluate(`(() => { const img = ${tile(red)}; return !!img && img.complete && img.naturalWidth === 120; })()`), 'the remaining picture drawn');
  await sleep(300);
  await page.screenshot('local-remark.png');
});
