// The export window in the real program, signed in against the account service stand-in: opened from
// the search page, it lists to-dos by keyword and date range and writes them as CSV through the save
// dialog; two notes (one with a picture) go out as PDF and as Word, a WebP picture as a PNG in Word;
// "打开文件夹" reaches the desktop's opener; an edit in the panel just before the export is in the file.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { chmodSync, existsSync, realpathSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { png } from './png.mjs';
import { sleep, waitFor } from './harness.mjs';
import { windowByTitle, windowGeometry } from './x11-window.mjs';
import { AccountFixture, addTodo, appStore, clickSelector, fromSystemMenu, js, mouseClicks, startSignedIn, visible } from './account-fixture.mjs';

const root = mkdtempSync(join(tmpdir(), 'quorvelle-e2e-export-window-'));
const accounts = new AccountFixture(root);
const bin = join(root, 'bin');
const opened = join(root, 'opened.txt');
const out = join(root, 'out');
let panel;
let exporter;
let session;
after(async () => {
  await accounts.stop();
  rmSync(root, { recursive: true, force: true });
});

const pad = (n, width = 2) => String(n).padStart(width, '0');
const today = new Date();
const month = `${today.getFullYear()}-${pad(today.getMonth() + 1)}`;
const day = (n) => `${month}-${pad(n)}`;

// The X window of a dialog titled `title`, once mapped; `not` is one that has just closed.
const dialogWindow = (title, not = null) =>
  waitFor(async () => {
    const found = (await session.x('xdotool', ['search', '--onlyvisible', '--name', title]).catch(() => '')).trim().split('\n');
    return found.find((id) => id && id !== not) ?? null;
  }, `the dialog ${title}`);

// Types `path` into the save dialog's file name field and accepts it, with keys as a user's.
async function answerSaveDialog(path, not = null) {
  const window = await dialogWindow('选择导出文件的保存位置', not);
  await session.x('xdotool', ['windowactivate', '--sync', window]).catch(() => session.x('xdotool', ['windowfocus', '--sync', window]));
  await session.x('xdotool', ['key', 'ctrl+a']);
  await session.x('xdotool', ['type', '--delay', '5', path]);
  await session.x('xdotool', ['key', 'Return']);
  return window;
}

// A real click on the first element under `selector` whose text is `text`.
async function clickText(page, selector, text) {
  const box = await waitFor(
    () =>
      page.evaluate(`(() => {
        const e = [...document.querySelectorAll(${js(selector)})].find((el) => el.textContent.trim() === ${js(text)});
        if (!e) return null;
        e.scrollIntoView({ block: 'nearest' });
        const r = e.getBoundingClientRect();
        return r.width ? { left: r.left, top: r.top, width: r.width, height: r.height } : null;
      })()`),
    `${selector} "${text}"`,
  );
  await mouseClicks(page, box);
}

const typeText = (page, text) => page.client.Input.insertText({ text });
const text = (page, testid) => page.evaluate(`document.querySelector('[data-testid=${js(testid)}]')?.innerText ?? ''`);

async function chooseDay(field, dayKey) {
  await clickSelector(exporter, `[data-testid="${field}"] button`);
  await clickSelector(exporter, `.picker-layer [data-day="${dayKey}"]`);
  await waitFor(() => exporter.evaluate(`!document.querySelector('.picker-layer')`), 'the picker closed');
}

// Exports what is selected through the save dialog; resolves to the result dialog's text.
let lastDialog = null;
async function exportTo(path) {
  await clickSelector(exporter, '[data-testid="export-run"]');
  lastDialog = await answerSaveDialog(path, lastDialog);
  await waitFor(() => visible(exporter, 'export-result'), `the result for ${path}`, 90000);
  return text(exporter, 'export-result');
}
const closeResult = async () => {
  await clickText(exporter, '[data-testid="export-result"] button', '知道了');
  await waitFor(async () => !(await visible(exporter, 'export-result')), 'the result closed');
};

// The CSV writer's text for plain to-dos: a byte-order mark, CRLF lines, dates as text formulas.
const time = (value) => {
  if (!value) return '';
  const t = new Date(value);
  return `${t.getFullYear()}-${pad(t.getMonth() + 1)}-${pad(t.getDate())} ${pad(t.getHours())}:${pad(t.getMinutes())}:${pad(t.getSeconds())}`;
};
const dateCell = (value) => (value ? `"=""${time(value)}"""` : '');
const PRIORITY = ['无', '低', '中', '高'];
const csvOf = (todos, tagNames) =>
  '\ufeff' +
  ['标题,状态,安排日期,提醒,优先级,标签,详情,子任务,创建时间,完成时间',
    ...todos.map((t) => [t.title, t.isDone ? '已完成' : '未完成', time(t.dueDate), '', PRIORITY[t.priority ?? 0], (t.tagIds ?? []).map((id) => tagNames[id]).join('、'), '', '', dateCell(t.createdAt), dateCell(t.completedAt)].join(',')),
  ].join('\r\n') +
  '\r\n';

test('to-dos picked by keyword and dates are written as CSV through the save dialog', { timeout: 300000 }, async () => {
  mkdirSync(bin, { recursive: true });
  mkdirSync(out, { recursive: true });
  writeFileSync(join(bin, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$@" >> '${opened}'\n`);
  chmodSync(join(bin, 'xdg-open'), 0o755);
  // The opener asks the desktop which application takes the file's type before it opens it.
  writeFileSync(join(bin, 'xdg-mime'), `#!/bin/sh\n[ "$2" = filetype ] && echo application/pdf || echo viewer.desktop\n`);
  chmodSync(join(bin, 'xdg-mime'), 0o755);
  ({ session, page: panel } = await startSignedIn(accounts, root, '13800000069', { env: { PATH: `${bin}:${process.env.PATH}` } }));
  await waitFor(() => visible(panel, 'todo-board'), 'the board');

  // The to-dos: two match the keyword inside the range, one outside it, one has no date, one another word.
  for (const title of ['季度报告', '报告复盘', '年度报告', '待定报告', '买牛奶']) await addTodo(panel, title);
  const arranged = await panel.evaluate(
    appStore(`(() => {
      const tag = app.createTag('工作');
      const byTitle = (title) => app.snapshot.todos.find((t) => t.title === title);
      const plan = { '季度报告': ${js(day(12))}, '报告复盘': ${js(day(15))}, '年度报告': ${js(day(25))}, '买牛奶': ${js(day(14))} };
      for (const [title, key] of Object.entries(plan)) app.scheduleTodos([byTitle(title).id], key + 'T00:00:00', null, false);
      app.scheduleTodos([byTitle('待定报告').id], null, null, false);
      app.updateTodo(byTitle('季度报告').id, { priority: 2, tagIds: [tag.id] });
      app.toggleTodo(byTitle('报告复盘').id);
      return { tag: tag.id };
    })()`),
  );
  await panel.evaluate(appStore('app.saveNow(true)'));

  // From the search page to the export window.
  await fromSystemMenu(panel, 'search');
  await waitFor(() => visible(panel, 'search-export-window'), 'the export window entry');
  await panel.screenshot('export-window-search-entry.png');
  await clickSelector(panel, '[data-testid="search-export-window"]');
  exporter = await session.attach((url) => url.includes('export=1'), `!!document.querySelector('[data-testid="export-list"] .search-row')`);

  await clickSelector(exporter, '[data-testid="export-search"]');
  await typeText(exporter, '报告');
  await chooseDay('export-start', day(10));
  await chooseDay('export-end', day(20));
  await waitFor(async () => (await exporter.evaluate(`document.querySelectorAll('[data-testid="export-list"] .search-row').length`)) === 2, 'two rows listed');
  assert.equal(await text(exporter, 'export-count'), '已选 2 项');
  assert.equal(await text(exporter, 'export-run'), '导出 2 项');
  await exporter.screenshot('export-window-list.png');

  const target = join(out, 'todos.csv');
  const result = await exportTo(target);
  assert.match(result, /导出成功/);
  assert.match(result, new RegExp(`保存位置：${target.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}`));
  await exporter.screenshot('export-window-result.png');

  const listed = await panel.evaluate(appStore(`['季度报告', '报告复盘'].map((title) => JSON.parse(JSON.stringify(app.snapshot.todos.find((t) => t.title === title))))`));
  assert.equal(readFileSync(target, 'utf8'), csvOf(listed, { [arranged.tag]: '工作' }));

  // "打开文件夹" hands the folder (or the file) to the desktop's opener.
  await clickText(exporter, '[data-testid="export-result"] button', '打开文件夹');
  const given = (await waitFor(() => existsSync(opened) && readFileSync(opened, 'utf8'), 'the opener')).trim();
  assert.ok(given === out || given === target, given);
  await closeResult();

  // Nothing matches: the empty state, and "重置筛选" brings every row back.
  await clickSelector(exporter, '[data-testid="export-search"]');
  await typeText(exporter, '不存在的词');
  await waitFor(() => visible(exporter, 'export-empty'), 'the empty state');
  await exporter.screenshot('export-window-empty.png');
  await clickSelector(exporter, '[data-testid="export-reset"]');
  await waitFor(async () => (await exporter.evaluate(`document.querySelectorAll('[data-testid="export-list"] .search-row').length`)) === 5, 'every to-do listed again');
});

const paragraph = (words) => ({ type: 'paragraph', content: [{ type: 'text', text: words }] });
const richNote = (...nodes) => `zq-rich-note-v1:${JSON.stringify({ type: 'doc', content: nodes })}`;

test('two notes, one with a picture, are written as PDF and as Word; an edit just made in the panel is in them', { timeout: 300000 }, async () => {
  assert.ok(exporter, 'the first test opened the export window');
  const ids = await panel.evaluate(
    appStore(`(() => {
      const a = app.addNoteCategory('周会纪要');
      const b = app.addNoteCategory('图片便签');
      app.updateNote(${js(richNote(paragraph('第一条议程')))}, a.id);
      app.updateNote(${js(richNote(paragraph('截图如下')))}, b.id);
      return { a: a.id, b: b.id };
    })()`),
  );
  await panel.evaluate(appStore('app.saveNow(true)'));
  const bytes = png(37, 23);
  const begun = await panel.invoke('begin_note_attachment_upload', { expectedSize: bytes.length });
  await panel.invoke('append_note_attachment_upload', { uploadId: begun.value, offset: 0, base64Data: bytes.toString('base64') });
  const picture = await panel.invoke('finish_note_attachment_upload', { uploadId: begun.value, categoryId: ids.b, fileName: 'shot.png', mimeType: 'image/png', expectedSize: bytes.length, width: 37, height: 23, context: { imageIds: [] } });
  assert.equal(picture.ok, true, JSON.stringify(picture));
  const image = { type: 'noteImage', attrs: { attachmentId: picture.value.id, fileName: 'shot.png', mimeType: 'image/png', naturalWidth: 37, naturalHeight: 23 } };
  await panel.evaluate(appStore(`app.updateNote(${js(richNote(paragraph('截图如下'), image))}, ${js(ids.b)})`));
  await panel.evaluate(appStore('app.saveNow(true)'));

  // The window lists what it read when it was shown; "便签" after a refresh shows the new notes.
  await clickSelector(panel, '[data-testid="search-export-window"]');
  await clickSelector(exporter, '[data-kind="note"]');
  await waitFor(() => exporter.evaluate(`!!document.querySelector('[data-note-id=${js(ids.b)}]')`), 'the new notes listed');
  await clickSelector(exporter, '[data-testid="export-select-none"]');
  for (const id of [ids.a, ids.b]) await clickSelector(exporter, `[data-note-id="${id}"] input[type="checkbox"]`);
  assert.equal(await text(exporter, 'export-count'), '已选 2 项');

  // PDF.
  await clickSelector(exporter, '[data-testid="export-format"] .ui-select__trigger');
  await clickText(exporter, '[role="option"]', 'PDF');
  // An edit in the panel right before the export: still waiting for its delayed save when the button is pressed.
  const pending = await panel.evaluate(appStore(`(() => { app.updateNote(${js(richNote(paragraph('第一条议程'), paragraph('刚补充的结论')))}, ${js(ids.a)}); return app.hasUnsavedChanges(); })()`));
  assert.equal(pending, true);
  const pdf = join(out, 'notes.pdf');
  assert.match(await exportTo(pdf), /导出成功/);
  const pdfText = execFileSync('pdftotext', [pdf, '-'], { encoding: 'utf8' });
  for (const words of ['周会纪要', '图片便签', '刚补充的结论']) assert.ok(pdfText.includes(words), `${words} in ${pdfText}`);
  const pictures = execFileSync('pdfimages', ['-list', pdf], { encoding: 'utf8' }).trim().split('\n').slice(2);
  assert.ok(pictures.length >= 1, 'the picture is in the PDF');
  // "打开文件" hands the written file itself, by its real path, to the desktop's opener.
  writeFileSync(opened, '');
  await clickText(exporter, '[data-testid="export-result"] button', '打开文件');
  const openedFile = (await waitFor(() => readFileSync(opened, 'utf8').trim() || null, 'the opener given the PDF')).split('\n');
  assert.deepEqual(openedFile, [realpathSync(pdf)]);
  await closeResult();

  // Word, which LibreOffice opens and turns into text.
  await clickSelector(exporter, '[data-testid="export-format"] .ui-select__trigger');
  await clickText(exporter, '[role="option"]', 'DOCX');
  const docx = join(out, 'notes.docx');
  assert.match(await exportTo(docx), /导出成功/);
  await closeResult();
  const converted = join(root, 'converted');
  execFileSync('soffice', [`-env:UserInstallation=file://${join(root, 'office-profile')}`, '--headless', '--convert-to', 'txt:Text', '--outdir', converted, docx], { stdio: 'pipe', timeout: 120000 });
  const wordText = readFileSync(join(converted, 'notes.txt'), 'utf8');
  for (const words of ['周会纪要', '图片便签', '刚补充的结论']) assert.ok(wordText.includes(words), `${words} in ${wordText}`);
});

// The media of a Word package: each entry's name and its bytes.
const wordMedia = (docx) =>
  execFileSync('unzip', ['-Z1', docx], { encoding: 'utf8' })
    .split('\n')
    .filter((name) => name.startsWith('word/media/'))
    .map((name) => ({ name, bytes: execFileSync('unzip', ['-p', docx, name]) }));

test('a note with a WebP picture goes into Word with the picture as a PNG of the same size', { timeout: 300000 }, async () => {
  assert.ok(exporter, 'the first test opened the export window');
  const webp = execFileSync('convert', ['png:-', '-define', 'webp:lossless=true', 'webp:-'], { input: png(41, 29) });
  assert.equal(webp.subarray(8, 12).toString('latin1'), 'WEBP');
  const note = await panel.evaluate(appStore(`(() => { const n = app.addNoteCategory('网页截图'); app.updateNote(${js(richNote(paragraph('WebP 截图')))}, n.id); return n.id; })()`));
  await panel.evaluate(appStore('app.saveNow(true)'));
  const begun = await panel.invoke('begin_note_attachment_upload', { expectedSize: webp.length });
  await panel.invoke('append_note_attachment_upload', { uploadId: begun.value, offset: 0, base64Data: webp.toString('base64') });
  const picture = await panel.invoke('finish_note_attachment_upload', { uploadId: begun.value, categoryId: note, fileName: 'shot.webp', mimeType: 'image/webp', expectedSize: webp.length, width: 41, height: 29, context: { imageIds: [] } });
  assert.equal(picture.ok, true, JSON.stringify(picture));
  const image = { type: 'noteImage', attrs: { attachmentId: picture.value.id, fileName: 'shot.webp', mimeType: 'image/webp', naturalWidth: 41, naturalHeight: 29 } };
  await panel.evaluate(appStore(`app.updateNote(${js(richNote(paragraph('WebP 截图'), image))}, ${js(note)})`));
  await panel.evaluate(appStore('app.saveNow(true)'));

  await clickSelector(panel, '[data-testid="search-export-window"]');
  await clickSelector(exporter, '[data-kind="note"]');
  await waitFor(() => exporter.evaluate(`!!document.querySelector('[data-note-id=${js(note)}]')`), 'the WebP note listed');
  await clickSelector(exporter, '[data-testid="export-select-none"]');
  await clickSelector(exporter, `[data-note-id="${note}"] input[type="checkbox"]`);
  assert.equal(await text(exporter, 'export-count'), '已选 1 项');
  await clickSelector(exporter, '[data-testid="export-format"] .ui-select__trigger');
  await clickText(exporter, '[role="option"]', 'DOCX');
  const docx = join(out, 'webp.docx');
  assert.match(await exportTo(docx), /导出成功/);
  await closeResult();

  // The engine drew the WebP on a canvas: one PNG, 41 × 29 as the picture, and no WebP left in the package.
  const media = wordMedia(docx);
  assert.deepEqual(media.map(({ name }) => name.replace(/^.*\./, '')), ['png']);
  const [{ bytes }] = media;
  assert.deepEqual([...bytes.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  assert.deepEqual([bytes.readUInt32BE(16), bytes.readUInt32BE(20)], [41, 29]);
  const listed = execFileSync('unzip', ['-Z1', docx], { encoding: 'utf8' });
  assert.doesNotMatch(listed, /webp/i);
  assert.doesNotMatch(execFileSync('unzip', ['-p', docx, '\\[Content_Types].xml'], { encoding: 'utf8' }), /webp/i);
});

test('a drag on the header moves the window; its close button hides it', { timeout: 120000 }, async () => {
  assert.ok(exporter, 'the first test opened the export window');
  const id = await waitFor(() => windowByTitle(session, '导出'), 'the export window on X');
  const before = await windowGeometry(session, id);
  const box = await exporter.evaluate(`(() => { const r = document.querySelector('.export-window__title').getBoundingClientRect(); return { x: r.left + r.width / 2, y: r.top + r.height / 2, ratio: devicePixelRatio }; })()`);
  const grip = { x: Math.round(before.left + box.x * box.ratio), y: Math.round(before.top + box.y * box.ratio) };
  await session.x('xdotool', ['mousemove', String(grip.x), String(grip.y), 'mousedown', '1']);
  // The move starts from where the pointer is when the page's press reaches the program.
  await sleep(300);
  for (let step = 1; step <= 6; step++) {
    await session.x('xdotool', ['mousemove', String(grip.x + step * 10), String(grip.y + step * 8)]);
    await sleep(40);
  }
  await session.x('xdotool', ['mouseup', '1']);
  await waitFor(async () => {
    const g = await windowGeometry(session, id);
    return g.left === before.left + 60 && g.top === before.top + 48 ? g : null;
  }, 'the export window moved by the drag', 10000);

  await clickSelector(exporter, '[data-testid="export-close"]');
  await waitFor(async () => (await windowGeometry(session, id)).mapState !== 'IsViewable', 'the export window hidden', 10000);
});
