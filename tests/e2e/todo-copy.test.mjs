// Copying a to-do from its row menu in the real program, signed in against the account service stand-in:
// the X clipboard then holds the to-do with its steps as HTML and as plain text. A to-do with a remark
// shows the remark's lines in its row once the list shows remarks; one with a picture shows it in the
// row's strip, and copies it as an image and as its file name.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { waitFor, sleep } from './harness.mjs';
import { AccountFixture, addTodo, js, rowOf, startSignedIn, visible, appStore as store } from './account-fixture.mjs';

const root = mkdtempSync(join(tmpdir(), 'quorvelle-e2e-todo-copy-'));
const accounts = new AccountFixture(root);
let session;
let page;

before(async () => {
  ({ session, page } = await startSignedIn(accounts, root, '13800000093'));
  await waitFor(() => visible(page, 'todo-board'), 'the board');
});

after(async () => {
  await accounts.stop();
  rmSync(root, { recursive: true, force: true });
});

const todoId = (title) => page.evaluate(store(`app.snapshot.todos.find((t) => t.title === ${js(title)}).id`));

async function pointerClick(box, button = 'left') {
  const x = box.left + box.width / 2;
  const y = box.top + box.height / 2;
  await page.client.Input.dispatchMouseEvent({ type: 'mousePressed', x, y, button, buttons: button === 'left' ? 1 : 2, clickCount: 1 });
  await page.client.Input.dispatchMouseEvent({ type: 'mouseReleased', x, y, button, buttons: 0, clickCount: 1 });
}
const boxOf = (expression) =>
  page.evaluate(`(() => { const el = ${expression}; if (!el) return null; const r = el.getBoundingClientRect(); return { left: r.left, top: r.top, width: r.width, height: r.height }; })()`);
const menuItem = (label) => `[...document.querySelectorAll('[data-testid="todo-menu"] .todo-menu__item')].find((b) => b.textContent.includes(${js(label)}))`;

// "复制内容" in the copy panel of the row's menu, all with the mouse.
async function copyFromMenu(title) {
  await pointerClick(await boxOf(`${rowOf(title)}.querySelector('.todo-item__title')`), 'right');
  await waitFor(() => visible(page, 'todo-menu'), 'the row menu');
  await pointerClick(await boxOf(menuItem('复制与副本')));
  await waitFor(() => page.evaluate(`!!(${menuItem('复制内容')})`), 'the copy panel');
  await pointerClick(await boxOf(menuItem('复制内容')));
}

// The X clipboard as another client reads it.
const clipboard = (target) => session.x('xclip', ['-selection', 'clipboard', '-o', '-t', target]);

test('a to-do with steps copied from its row menu reaches the X clipboard as HTML and plain text', { timeout: 180000 }, async () => {
  const title = '发布 <v2> & 公告';
  await addTodo(page, title);
  const id = await todoId(title);
  await page.evaluate(store(`(app.addTodoStep(${js(id)}, '写更新说明'), app.addTodoStep(${js(id)}, '通知用户'), app.updateTodo(${js(id)}, { priority: 3 }), true)`));

  await copyFromMenu(title);
  await waitFor(async () => (await clipboard('TARGETS').catch(() => '')).includes('text/html'), 'the clipboard offering HTML', 20000, 250);

  const html = await clipboard('text/html');
  assert.match(html, /<h1>发布 &lt;v2&gt; &amp; 公告<\/h1>/);
  assert.match(html, /<p><strong>优先级：<\/strong>高<\/p>/);
  assert.match(html, /<section><h2>写更新说明<\/h2>.*<\/section><section><h2>通知用户<\/h2>/s);
  const text = await clipboard('UTF8_STRING');
  // Added on today's page, the to-do is planned for today; its steps are not planned.
  // Each closing section adds a line break of its own: a blank line comes after each step.
  assert.deepEqual(text.split('\n').filter(Boolean), [title, '状态：未完成', '安排日期：今天', '优先级：高', '重复：不重复', '进度：0%', ...['写更新说明', '通知用户'].flatMap((step) => [step, '状态：未完成', '安排日期：待安排', '优先级：无', '重复：不重复', '进度：0%'])]);
  assert.equal(await page.evaluate(`!!document.querySelector('[data-testid="todo-menu"]')`), false, 'the menu closed');
});

test('a to-do with a remark shows its lines in the row', { timeout: 120000 }, async () => {
  const title = '季度复盘';
  await addTodo(page, title);
  const id = await todoId(title);
  await page.evaluate(store(`(app.updateTodo(${js(id)}, { notes: '先列出目标\\n\\n再对照数据' }), app.settings.showTodoNotesInList = true, true)`));
  const preview = `${rowOf(title)}?.querySelector('[data-testid="todo-remark-preview"]')`;
  await waitFor(() => page.evaluate(`(${preview})?.textContent === '先列出目标\\n再对照数据'`), 'the remark preview');
  assert.equal(await page.evaluate(`getComputedStyle(${preview}).display === 'none'`), false);
  // A row without notes shows none.
  assert.equal(await page.evaluate(`(${rowOf('发布 <v2> & 公告')}.querySelector('[data-testid="todo-remark-preview"]')).hidden`), true);
  await sleep(300);
  await page.screenshot('todo-row-remarks.png');
});

// A picture drawn by the page itself, stored as the to-do's through the upload commands.
async function attachPicture(id, fileName) {
  const bytes = await page.evaluate(`(() => { const c = document.createElement('canvas'); c.width = 120; c.height = 80; const g = c.getContext('2d'); g.fillStyle = '#2f7de1'; g.fillRect(0, 0, 120, 80); g.fillStyle = '#f2b632'; g.fillRect(30, 20, 60, 40); return c.toDataURL('image/png').split(',')[1]; })()`);
  const size = Buffer.from(bytes, 'base64').length;
  await waitFor(async () => {
    const now = await page.invoke('load_snapshot');
    return now.ok && now.value.todos.some((t) => t.id === id);
  }, 'the to-do saved');
  const upload = await page.invoke('begin_note_attachment_upload', { expectedSize: size });
  await page.invoke('append_note_attachment_upload', { uploadId: upload.value, offset: 0, base64Data: bytes });
  const image = await page.invoke('finish_todo_image_upload', { uploadId: upload.value, todoId: id, fileName, mimeType: 'image/png', expectedSize: size, width: 120, height: 80 });
  assert.equal(image.ok, true, JSON.stringify(image));
  return image.value;
}

test('a picture of a to-do shows in its row and copies as an image and its file name', { timeout: 120000 }, async () => {
  const title = '贴海报';
  await addTodo(page, title);
  const id = await todoId(title);
  await page.evaluate(store(`(app.updateTodo(${js(id)}, { notes: '位置见图' }), true)`));
  const picture = await attachPicture(id, '海报草图.png');
  await page.evaluate(store(`(app.settings.showTodoImagesInList = true, true)`));
  const tile = `${rowOf(title)}?.querySelector('[data-image-id=${js(picture.id)}] img')`;
  await waitFor(() => page.evaluate(`(() => { const img = ${tile}; return !!img && img.complete && img.naturalWidth === 120; })()`), 'the picture in the strip');
  assert.equal(await page.evaluate(`(${tile}).src.startsWith('blob:')`), true);
  assert.equal(await page.evaluate(`(${tile}).getAttribute('aria-label')`), '选择第 1 张图片，共 1 张');
  await sleep(300);
  await page.screenshot('todo-row-images.png');

  await copyFromMenu(title);
  await waitFor(async () => (await clipboard('text/html').catch(() => '')).includes('贴海报'), 'the picture copied', 20000, 250);
  assert.match(await clipboard('text/html'), /<img src="data:image\/png;base64,[A-Za-z0-9+/=]+" alt="海报草图.png"/);
  assert.match(await clipboard('UTF8_STRING'), /位置见图\n\[海报草图.png\]/);

  // A double click on the tile opens the program's preview window on that picture.
  const box = await boxOf(tile);
  for (const clickCount of [1, 2]) {
    await page.client.Input.dispatchMouseEvent({ type: 'mousePressed', x: box.left + box.width / 2, y: box.top + box.height / 2, button: 'left', buttons: 1, clickCount });
    await page.client.Input.dispatchMouseEvent({ type: 'mouseReleased', x: box.left + box.width / 2, y: box.top + box.height / 2, button: 'left', buttons: 0, clickCount });
  }
  await waitFor(async () => (await page.invoke('note_image_preview_status')).value?.open === true, 'the preview window open');
  const preview = await session.attach((url) => url.includes('note-image-preview=1'), `!!document.querySelector('.image-preview__canvas')`);
  await waitFor(
    () => preview.evaluate(`(() => { const c = document.querySelector('.image-preview__canvas'); const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data; for (let i = 0; i < d.length; i += 4) if (d[i + 3] > 0 && d[i + 2] > 200) return true; return false; })()`),
    'the picture drawn in the preview',
  );
});
