// A picture pasted with Ctrl+V into a to-do's remark in the editor window, in the real program signed in
// against the account service stand-in: it is stored as the to-do's picture in its rich remark, and the
// panel row shows it, also after a restart.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { sleep, waitFor } from './harness.mjs';
import { AccountFixture, addTodo, clickEditorClose, js, mouseClicks, openEditorWindow, rowOf, startSignedIn, visible, appStore as store } from './account-fixture.mjs';
import { png } from './png.mjs';

const root = mkdtempSync(join(tmpdir(), 'quorvelle-e2e-remark-picture-'));
const accounts = new AccountFixture(root);
after(async () => {
  await accounts.stop();
  rmSync(root, { recursive: true, force: true });
});

const boxOf = (target, expression) =>
  target.evaluate(`(() => { const el = ${expression}; if (!el) return null; const r = el.getBoundingClientRect(); return { left: r.left, top: r.top, width: r.width, height: r.height }; })()`);

function putOnClipboard(session, type, file) {
  return new Promise((resolve, reject) => {
    const child = spawn('xclip', ['-selection', 'clipboard', '-t', type, '-i', file], { env: session.env, stdio: 'ignore' });
    child.on('error', reject);
    child.on('exit', (code) => (code === 0 ? resolve() : reject(new Error(`xclip ended with ${code}`))));
  });
}

const REMARK = `document.querySelector('.todo-local-images__rich [contenteditable]')`;

test('a picture pasted into the remark in the editor window shows in the row, also after a restart', { timeout: 300000 }, async () => {
  const { session, page: signedIn } = await startSignedIn(accounts, root, '13800000062');
  let page = signedIn;
  await waitFor(() => visible(page, 'todo-board'), 'the board');
  const title = '核对报销单';
  await addTodo(page, title);
  const id = await page.evaluate(store(`app.snapshot.todos.find((t) => t.title === ${js(title)}).id`));
  await page.evaluate(store(`(app.settings.showTodoImagesInList = true, true)`));
  await waitFor(async () => {
    const now = await page.invoke('load_snapshot');
    return now.ok && now.value.todos.some((t) => t.id === id) && now.value.settings?.showTodoImagesInList === true;
  }, 'the to-do and the setting saved');

  const editor = await openEditorWindow(session, page, title);
  await waitFor(() => editor.evaluate(`!!${REMARK}`), 'the rich remark editor');
  await mouseClicks(editor, await boxOf(editor, REMARK));
  await editor.client.Input.insertText({ text: '发票见图' });
  const picture = join(root, 'receipt.png');
  writeFileSync(picture, Buffer.from(png(90, 60)));
  await putOnClipboard(session, 'image/png', picture);
  await session.x('xdotool', ['key', '--window', await session.windowId('编辑待办'), 'ctrl+v']);
  const stored = async () => {
    const remark = await editor.invoke('load_todo_local_remark', { todoId: id });
    return remark.ok && typeof remark.value === 'string' ? remark.value : '';
  };
  await waitFor(async () => /"noteImage","attrs":\{"attachmentId":"[0-9a-f]{32}"/.test(await stored()), 'the pasted picture stored in the remark');
  const remark = await stored();
  assert.match(remark, /发票见图/);
  const pictureId = /"attachmentId":"([0-9a-f]{32})"/.exec(remark)[1];
  const listed = await editor.invoke('list_todo_images', { todoId: id });
  assert.deepEqual(listed.value.map((image) => image.id), [pictureId]);
  await waitFor(() => editor.evaluate(`(() => { const img = document.querySelector('.todo-local-images__rich .note-image img'); return !!img && img.complete && img.naturalWidth === 90; })()`), 'the picture drawn in the editor');
  await editor.client.Input.dispatchMouseEvent({ type: 'mouseMoved', x: 2, y: 2 });
  await editor.screenshot('todo-remark-picture-editor.png');
  await clickEditorClose(editor);

  const tile = `${rowOf(title)}?.querySelector('[data-image-id=${js(pictureId)}] img')`;
  const drawn = () => page.evaluate(`(() => { const img = ${tile}; return !!img && img.complete && img.naturalWidth === 90; })()`);
  await waitFor(drawn, 'the picture in the row');
  await waitFor(async () => (await page.evaluate(store(`app.snapshot.todos.find((t) => t.id === ${js(id)}).notes`)))?.trim() === '发票见图', 'the plain notes in step');
  await session.restart();
  page = await session.attach();
  await waitFor(() => visible(page, 'todo-board'), 'the board after the restart', 30000);
  await waitFor(drawn, 'the picture in the row after the restart', 30000);
  // The pointer over empty board, so that no tooltip shows in the picture.
  await page.client.Input.dispatchMouseEvent({ type: 'mouseMoved', x: 300, y: 600 });
  await sleep(300);
  await page.screenshot('todo-remark-picture-row.png');
});
