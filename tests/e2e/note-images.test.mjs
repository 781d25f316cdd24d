// Note pictures in the real program, signed in against the account service stand-in: a PNG uploaded
// from "main" through the upload commands shows at "http://note-image.localhost/{id}" with its natural
// size, the export address serves it, and unknown ids and to-do pictures are refused.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { png } from './png.mjs';
import { waitFor } from './harness.mjs';
import { AccountFixture, addTodo, js, startSignedIn, visible } from './account-fixture.mjs';

const root = mkdtempSync(join(tmpdir(), 'quorvelle-e2e-note-images-'));
const accounts = new AccountFixture(root);
// The signed-in panel and its uploaded picture, for the tests after the first.
let panel;
let pictureId;
after(async () => {
  await accounts.stop();
  rmSync(root, { recursive: true, force: true });
});

// What an `img` at `src` gives: its natural size, or "error".
const imageAt = (page, src) =>
  page.evaluate(`new Promise((done) => { const img = new Image(); img.onload = () => done({ width: img.naturalWidth, height: img.naturalHeight }); img.onerror = () => done('error'); img.src = ${js(src)}; })`);

test('a picture uploaded from the panel shows under note-image and is fetched under note-export-image', { timeout: 240000 }, async () => {
  const { page } = await startSignedIn(accounts, root, '13800000041');
  await waitFor(() => visible(page, 'todo-board'), 'the board');

  // A note to hold the picture, saved through the snapshot commands.
  const loaded = await page.invoke('load_snapshot');
  assert.equal(loaded.ok, true, JSON.stringify(loaded));
  const snapshot = loaded.value;
  const list = snapshot.categories[0];
  snapshot.categories.push({ ...list, id: 'e2e-note', title: '图片便签', kind: 0, content: '', sortOrder: snapshot.categories.length });
  const saved = await page.invoke('save_snapshot', { snapshot });
  assert.deepEqual(saved, { ok: true, value: null });

  const bytes = png(37, 23);
  const begun = await page.invoke('begin_note_attachment_upload', { expectedSize: bytes.length });
  assert.equal(begun.ok, true, JSON.stringify(begun));
  assert.deepEqual(await page.invoke('append_note_attachment_upload', { uploadId: begun.value, offset: 0, base64Data: bytes.toString('base64') }), { ok: true, value: null });
  const finished = await page.invoke('finish_note_attachment_upload', {
    uploadId: begun.value.toUpperCase(),
    categoryId: 'e2e-note',
    fileName: '截图.png',
    mimeType: 'image/png',
    expectedSize: bytes.length,
    width: 37,
    height: 23,
    context: { imageIds: [] },
  });
  assert.equal(finished.ok, true, JSON.stringify(finished));
  const id = finished.value.id;
  panel = page;
  pictureId = id;

  assert.deepEqual(await imageAt(page, `http://note-image.localhost/${id}`), { width: 37, height: 23 });
  assert.equal(await imageAt(page, `http://note-image.localhost/${'0'.repeat(32)}`), 'error');

  const exported = await page.evaluate(
    `fetch(${js(`http://note-export-image.localhost/${id}`)}).then(async (r) => ({ status: r.status, type: r.headers.get('content-type'), size: (await r.arrayBuffer()).byteLength }), (e) => 'failed: ' + e)`,
  );
  assert.deepEqual(exported, { status: 200, type: 'image/png', size: bytes.length });
  // The engine cannot send a status: a refusal arrives as a network error.
  const status = (src) => page.evaluate(`fetch(${js(src)}).then((r) => r.status, () => 'failed')`);
  assert.equal(await status(`http://note-export-image.localhost/${'0'.repeat(32)}`), 'failed');

  // A to-do's picture shows for display but is no export picture.
  await addTodo(page, '带图片的待办');
  const todo = await waitFor(async () => {
    const now = await page.invoke('load_snapshot');
    return now.ok && now.value.todos.find((t) => t.title === '带图片的待办');
  }, 'the to-do saved');
  const upload = await page.invoke('begin_note_attachment_upload', { expectedSize: bytes.length });
  await page.invoke('append_note_attachment_upload', { uploadId: upload.value, offset: 0, base64Data: bytes.toString('base64') });
  const image = await page.invoke('finish_todo_image_upload', { uploadId: upload.value, todoId: todo.id, fileName: 'a.png', mimeType: 'image/png', expectedSize: bytes.length, width: 37, height: 23 });
  assert.equal(image.ok, true, JSON.stringify(image));
  assert.deepEqual(await imageAt(page, `http://note-image.localhost/${image.value.id}`), { width: 37, height: 23 });
  assert.equal(await status(`http://note-export-image.localhost/${image.value.id}`), 'failed');
});

test('paths that climb out, absolute paths, NUL and backslashes settle at once as refusals on every scheme', { timeout: 120000 }, async () => {
  assert.ok(panel, 'the signed-in panel of the first test');
  const paths = ['../../etc/passwd', '%2e%2e/%2e%2e/etc/passwd', '%2e%2e%2f%2e%2e%2fetc%2fpasswd', '/etc/passwd', '%2Fetc%2Fpasswd',
    'abc%00.png', '..\\..\\etc\\passwd', '..%5c..%5cetc%5cpasswd', `${pictureId}/../../../etc/passwd`];
  const requests = [];
  for (const scheme of ['note-image', 'note-export-image', 'quorvelle'])
    for (const path of paths) requests.push({ scheme, url: `http://${scheme}.localhost/${path}` }, { scheme, url: `${scheme}://localhost/${path}` });
  // Each request with the body read to its end, or the error; 5 s to settle.
  const answers = await panel.evaluate(`Promise.all(${js(requests)}.map(async ({ scheme, url }) => {
    const abort = new AbortController();
    const timer = setTimeout(() => abort.abort(), 5000);
    try {
      const response = await fetch(url, { signal: abort.signal });
      const text = await response.text();
      return { scheme, url, status: response.status, passwd: /root:.*:0:0:/.test(text) };
    } catch (error) {
      return { scheme, url, error: error.name };
    } finally {
      clearTimeout(timer);
    }
  }))`);
  for (const answer of answers) {
    const text = JSON.stringify(answer);
    assert.notEqual(answer.error, 'AbortError', `settled: ${text}`);
    assert.notEqual(answer.passwd, true, `no file outside the program: ${text}`);
    // The picture schemes refuse; the page scheme answers with its own page at most.
    if (answer.scheme === 'quorvelle') assert.ok(answer.error === 'TypeError' || answer.status === 200, text);
    else assert.ok(answer.error === 'TypeError' || answer.status >= 400, text);
  }
  // The picture itself is still served afterwards.
  assert.deepEqual(await imageAt(panel, `http://note-image.localhost/${pictureId}`), { width: 37, height: 23 });
});
