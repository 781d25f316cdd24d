// The week report in the real program, signed in against the account service stand-in: to-dos on
// several days of the shown week (a span of three days, a done one, one with a remark and a picture)
// are listed day by day; "复制内容" puts the whole week on the X clipboard as HTML and as plain text.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { waitFor, sleep } from './harness.mjs';
import { AccountFixture, js, mouseClicks, startSignedIn, visible, appStore as store } from './account-fixture.mjs';

const root = mkdtempSync(join(tmpdir(), 'quorvelle-e2e-week-report-'));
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

const boxOf = (expression) =>
  page.evaluate(`(() => { const el = ${expression}; if (!el) return null; const r = el.getBoundingClientRect(); return { left: r.left, top: r.top, width: r.width, height: r.height }; })()`);
const clipboard = (target) => session.x('xclip', ['-selection', 'clipboard', '-o', '-t', target]);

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

// Each shown day of the report: its heading and the titles under 未完成 and 已完成.
const reportDays = () =>
  page.evaluate(`[...document.querySelectorAll('[data-testid="week-report-day"]')].map((day) => ({
    key: day.dataset.day,
    open: [...day.querySelectorAll('[data-part="open"] .week-report-entry__title')].map((t) => t.textContent),
    completed: [...day.querySelectorAll('[data-part="completed"] .week-report-entry__title')].map((t) => t.textContent),
  }))`);

test('the week report lists each day of the week and copies the week as HTML and plain text', { timeout: 240000 }, async () => {
  await page.evaluate(store(`(app.setBoardScope('week'), true)`));
  const days = await page.evaluate(store(`app.weekDays.map((d) => d.key)`));
  const range = await page.evaluate(store(`app.weekRangeLabel`));
  assert.equal(days.length, 7);
  const at = (key) => `${key}T00:00:00`;
  const ids = await page.evaluate(
    store(`(() => {
      const span = app.addTodoWithDetails({ title: '筹备 <周会> & 材料', dueDate: ${js(at(days[0]))}, dueEndDate: ${js(at(days[2]))} }, true).id;
      const done = app.addTodoWithDetails({ title: '交周报', dueDate: ${js(at(days[1]))} }, true).id;
      const poster = app.addTodoWithDetails({ title: '贴海报', dueDate: ${js(at(days[4]))} }, true).id;
      app.toggleTodo(done);
      app.updateTodo(poster, { notes: '位置见图' });
      app.settings.showTodoImagesInList = true;
      return { span, done, poster };
    })()`),
  );
  await attachPicture(ids.poster, '海报草图.png');

  await mouseClicks(page, await boxOf(`document.querySelector('.todo-board__report')`));
  await waitFor(() => visible(page, 'week-report'), 'the week report');
  assert.equal(await page.evaluate(`document.querySelector('#week-report-title').textContent`), '本周待办归纳');
  assert.equal(await page.evaluate(`document.querySelector('[data-testid="week-report-range"]').textContent`), range);
  assert.equal(await page.evaluate(`document.activeElement?.dataset.testid`), 'week-report-close');

  const shown = await reportDays();
  const listing = (title) => shown.filter((d) => d.open.includes(title)).map((d) => d.key);
  assert.deepEqual(listing('筹备 <周会> & 材料'), days.slice(0, 3), 'the span on each of its three days');
  assert.deepEqual(listing('贴海报'), [days[4]]);
  const doneDays = shown.filter((d) => d.completed.includes('交周报'));
  assert.equal(doneDays.length, 1, 'the done to-do once, under 已完成');
  assert.equal(shown.some((d) => d.open.includes('交周报')), false);
  // The strip reads its pictures once its entry is on screen.
  const posterEntry = `[...document.querySelectorAll('[data-testid="week-report-entry"]')].find((e) => e.textContent.includes('贴海报'))`;
  await page.evaluate(`(${posterEntry}).scrollIntoView({ block: 'center' })`);
  const tile = `${posterEntry}?.querySelector('img')`;
  await waitFor(() => page.evaluate(`(() => { const img = ${tile}; return !!img && img.complete && img.naturalWidth === 120; })()`), 'the picture in the report');

  await sleep(400);
  await page.screenshot('week-report.png');

  const notices = `window.__weekNotices`;
  await page.evaluate(`(${notices} = [], window.addEventListener('tivelark-notice', (e) => ${notices}.push(e.detail)), true)`);
  await mouseClicks(page, await boxOf(`document.querySelector('[data-testid="week-report-copy-week"]')`));
  await waitFor(async () => (await clipboard('text/html').catch(() => '')).includes('贴海报'), 'the week on the clipboard', 20000, 250);
  assert.match(await clipboard('TARGETS'), /text\/plain|UTF8_STRING/);

  const html = await clipboard('text/html');
  assert.ok(html.includes(`<h1>待办周归纳 · ${range}</h1>`), html.slice(0, 200));
  assert.equal(html.match(/<h4>筹备 &lt;周会&gt; &amp; 材料<\/h4>/g)?.length, 3);
  assert.match(html, /<h3>已完成<\/h3><article><h4>交周报<\/h4>/);
  assert.match(html, /<h4>贴海报<\/h4><p>位置见图<\/p><p><img src="data:image\/png;base64,[A-Za-z0-9+/=]+" alt="海报草图.png"/);
  const text = await clipboard('text/plain');
  const lines = text.split('\n');
  assert.equal(lines[0], `待办周归纳 · ${range}`);
  assert.equal(lines.filter((l) => l === '筹备 <周会> & 材料').length, 3);
  assert.ok(text.includes('贴海报\n位置见图\n[海报草图.png]\n'), text);
  assert.equal(await clipboard('UTF8_STRING'), text);
  await waitFor(() => page.evaluate(`${notices}.length === 1`), 'the notice');
  assert.deepEqual(await page.evaluate(notices), [{ title: '复制成功', message: '图文周报已复制，附件保留文件名' }]);

  await sleep(400);
  await page.screenshot('week-report-copied.png');

  // Focus stayed in the dialog through the copy: Escape closes it, and the store's flag with it.
  await page.client.Input.dispatchKeyEvent({ type: 'keyDown', key: 'Escape', code: 'Escape', windowsVirtualKeyCode: 27 });
  await page.client.Input.dispatchKeyEvent({ type: 'keyUp', key: 'Escape', code: 'Escape', windowsVirtualKeyCode: 27 });
  await waitFor(async () => !(await visible(page, 'week-report')), 'the report closed');
  assert.equal(await page.evaluate(store(`app.weekReportOpen`)), false);
});
