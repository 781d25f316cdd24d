// Rich paste and the format toolbar in the panel's note, signed in against the account service stand-in:
// HTML with bold text and a picture put on the X clipboard pastes with Ctrl+V as bold text and an
// uploaded note picture; bold and a colour applied through the toolbar are stored in the note.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { waitFor } from './harness.mjs';
import { AccountFixture, js, mouseClicks, startSignedIn, visible, APP_STORE as STORE } from './account-fixture.mjs';
import { png } from './png.mjs';

const root = mkdtempSync(join(tmpdir(), 'quorvelle-e2e-rich-paste-'));
const accounts = new AccountFixture(root);
after(async () => {
  await accounts.stop();
  rmSync(root, { recursive: true, force: true });
});

const SURFACE = `document.querySelector('.note-document-editor .ProseMirror')`;
// The text runs of the stored note with their marks, e.g. "要点" → ['bold'].
const runs = (content) => {
  const found = {};
  const visit = (node) => {
    if (node.type === 'text') found[node.text] = (node.marks ?? []).map((m) => (m.type === 'textStyle' ? `color:${m.attrs?.color ?? ''}` : m.type));
    for (const child of node.content ?? []) visit(child);
  };
  visit(JSON.parse(content.replace(/^zq-rich-note-v1:/, '')));
  return found;
};
const boxOf = (page, expression) => page.evaluate(`(() => { const r = (${expression}).getBoundingClientRect(); return { left: r.left, top: r.top, width: r.width, height: r.height }; })()`);

// xclip keeps owning the clipboard in the background until another program takes it.
function putOnClipboard(session, type, file) {
  return new Promise((resolve, reject) => {
    const child = spawn('xclip', ['-selection', 'clipboard', '-t', type, '-i', file], { env: session.env, stdio: 'ignore' });
    child.on('error', reject);
    child.on('exit', (code) => (code === 0 ? resolve() : reject(new Error(`xclip ended with ${code}`))));
  });
}

test('HTML with bold text and a picture pastes as both; the toolbar applies bold and a colour', { timeout: 300000 }, async () => {
  const { session, page } = await startSignedIn(accounts, root, '13800000045');
  await waitFor(() => visible(page, 'todo-board'), 'the board');

  const noteId = await page.evaluate(`${STORE}.addNoteCategory('粘贴测试').id`);
  await waitFor(() => page.evaluate(`!!${SURFACE}?.editor`), 'the note editor');
  const stored = () => page.evaluate(`(() => { const note = ${STORE}.snapshot.categories.find((c) => c.id === ${js(noteId)}); return note ? note.content : ''; })()`);

  const html = join(root, 'paste.html');
  const picture = Buffer.from(png(64, 40)).toString('base64');
  writeFileSync(html, `<meta charset="utf-8"><p>会议<b>要点</b>如下</p><p><img src="data:image/png;base64,${picture}" alt="截图"></p>`);
  await putOnClipboard(session, 'text/html', html);

  await mouseClicks(page, await boxOf(page, SURFACE));
  await waitFor(() => page.evaluate(`${SURFACE}.editor.isFocused`), 'the editor focused');
  const window = await session.windowId();
  await session.x('xdotool', ['key', '--window', window, 'ctrl+v']);
  try {
    await waitFor(async () => /"noteImage","attrs":\{"attachmentId":"[0-9a-f]{32}"/.test(await stored()), 'the pasted picture uploaded and stored');
  } catch (error) {
    await session.screenshotRoot('rich-paste-failure.png');
    throw new Error(`${error.message}: ${await stored()} / ${await page.evaluate(`document.querySelector('.rich-note-message')?.textContent ?? ''`)}\n${session.output.slice(-3000)}`);
  }
  const pasted = await stored();
  assert.deepEqual(runs(pasted), { 会议: [], 要点: ['bold'], 如下: [] });
  await waitFor(() => page.evaluate(`(() => { const img = ${SURFACE}.querySelector('.note-image img'); return !!img && img.complete && img.naturalWidth === 64; })()`), 'the pasted picture drawn');
  await page.screenshot('rich-paste.png');

  // Select "会议" and format it through the toolbar opened from its toggle.
  await page.evaluate(`${SURFACE}.editor.chain().focus().setTextSelection({ from: 1, to: 3 }).run()`);
  await mouseClicks(page, await boxOf(page, `document.querySelector('.note-format-toggle')`));
  await waitFor(() => page.evaluate(`!!document.querySelector('[role="toolbar"][aria-label="便签格式"]') && document.querySelector('.note-format-toolbar').style.visibility !== 'hidden'`), 'the format toolbar');
  await mouseClicks(page, await boxOf(page, `document.querySelector('.note-format-toolbar [aria-label="加粗"]')`));
  await mouseClicks(page, await boxOf(page, `document.querySelector('.note-format-toolbar [aria-label="选择字体颜色"]')`));
  await waitFor(() => page.evaluate(`!!document.querySelector('.note-format-palette [data-color="#FF0000"]') && document.querySelector('.note-format-palette').style.visibility !== 'hidden'`), 'the colour palette');
  await page.screenshot('note-toolbar-palette.png');
  await mouseClicks(page, await boxOf(page, `document.querySelector('.note-format-palette [data-color="#FF0000"]')`));
  try {
    await waitFor(async () => JSON.stringify(runs(await stored())['会议'].sort()) === JSON.stringify(['bold', 'color:#FF0000']), 'bold and red stored for the selected words');
  } catch (error) {
    await page.screenshot('note-toolbar-failure.png');
    throw new Error(`${error.message}: ${await stored()}`);
  }
  assert.equal(await page.evaluate(`document.querySelector('.note-format-toolbar [aria-label="加粗"]').getAttribute('aria-pressed')`), 'true');
  await page.screenshot('note-toolbar.png');

  const error = await page.evaluate(`(async () => { await ${STORE}.saveContentNow(); return ${STORE}.lastError; })()`);
  assert.equal(error, '');
});
