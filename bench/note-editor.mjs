// Rich note editor benchmark in the real program's web view (signed in against the account service
// stand-in): notes of 2,000 and 10,000 paragraphs (a picture every 20, a reference every 10, a table
// every 200) opened as the panel's active note. Prints the time to a ready editor and to one typed
// character in the middle appearing (median of 20), against the same document's HTML from the note
// HTML renderer set into a plain element, and the growth between the sizes.
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { execFileSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { Session, waitFor } from '../tests/e2e/harness.mjs';
import { noteWithPicture } from './note-picture.mjs';
import { AccountFixture, js, signInWithSms, visible } from '../tests/e2e/account-fixture.mjs';

const SIZES = [2000, 10000];
const TYPED = 20;
const ui = fileURLToPath(new URL('../ui/', import.meta.url));

// The document format module as one script for the page, so the baseline is the program's own renderer.
function documentModule(root) {
  const file = join(root, 'rich-note.js');
  execFileSync(join(ui, 'node_modules/.bin/rolldown'), ['src/model/rich-note/index.ts', '--format', 'iife', '--name', 'BenchRichNote', '--file', file], { cwd: ui, stdio: 'ignore' });
  return readFileSync(file, 'utf8');
}

const pageBench = (paragraphs, typed, noteId, pictureId) => `(async () => {
  const { serializeRichNote, renderNoteHtml, noteImageIdsOf } = window.BenchRichNote;
  const app = document.querySelector('#app').__vue_app__.config.globalProperties.$pinia._s.get('app');
  const settle = async () => { await Promise.resolve(); await Promise.resolve(); document.body.getBoundingClientRect(); };
  const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
  const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
  const content = [];
  for (let i = 0; i < ${paragraphs}; i++) {
    if (i % 200 === 199) {
      const cell = (text) => ({ type: 'tableCell', content: [{ type: 'paragraph', content: [{ type: 'text', text }] }] });
      content.push({ type: 'table', content: [0, 1].map((r) => ({ type: 'tableRow', content: [cell('r' + r + 'a'), cell('r' + r + 'b')] })) });
      continue;
    }
    if (i % 50 === 0) content.push({ type: 'heading', attrs: { level: 2 }, content: [{ type: 'text', text: '第 ' + i + ' 节' }] });
    const inline = [{ type: 'text', text: '第 ' + i + ' 段：今天整理了需要跟进的事项和一些想法。' }];
    if (i % 10 === 0) inline.push({ type: 'noteReference', attrs: { noteId: 'note-' + i, kind: null, entryId: null, label: '@便签' + i, followTitle: false } });
    if (i % 20 === 0) inline.push({ type: 'noteImage', attrs: { attachmentId: ${js(pictureId)}, width: 96, naturalWidth: 400, naturalHeight: 300, byteSize: 1000 } });
    content.push({ type: 'paragraph', content: inline });
  }
  const doc = { type: 'doc', content };
  const note = app.snapshot.categories.find((c) => c.id === ${js(noteId)});
  await app.switchCategory(app.todoCategory.id);
  await settle();
  app.updateNote(serializeRichNote(doc), note.id);
  await settle();
  await frame();

  let t = performance.now();
  if (!(await app.switchCategory(note.id))) throw new Error('the note could not be opened: ' + app.lastError);
  let surface = null;
  for (let waited = 0; !(surface = document.querySelector('.note-document-editor .ProseMirror')) || !surface.editor; waited++) {
    if (waited > 600) throw new Error('the note editor did not appear: ' + (document.querySelector('.note-document-editor')?.outerHTML.slice(0, 200) ?? 'no note body'));
    await new Promise((resolve) => setTimeout(resolve, 0));
  }
  await settle();
  const ready = performance.now() - t;
  const editor = surface.editor;
  const middle = Math.floor(editor.state.doc.content.size / 2);
  editor.commands.focus(middle);
  await frame();
  const typing = [];
  for (let i = 0; i < ${typed}; i++) {
    t = performance.now();
    editor.view.dispatch(editor.state.tr.insertText('字', middle));
    await settle();
    typing.push(performance.now() - t);
    await frame();
  }
  await app.switchCategory(app.todoCategory.id);
  await settle();
  app.trashCategory(app.snapshot.categories.find((c) => c.id === note.id));
  await settle();

  const pictures = new Map(noteImageIdsOf(doc).map((id) => [id, 'data:image/png;base64,iVBORw0KGgo=']));
  const plain = document.createElement('div');
  t = performance.now();
  plain.innerHTML = renderNoteHtml(doc, pictures);
  document.body.append(plain);
  plain.getBoundingClientRect();
  const baseline = performance.now() - t;
  plain.remove();
  return { ready, typed: median(typing), baseline };
})()`;

// A note of its own for each run with one stored picture, which every picture node of the document shows.
const notePicture = (page, paragraphs) => noteWithPicture(page, `基准便签 ${paragraphs}`, 'plain');

const root = mkdtempSync(join(tmpdir(), 'quorvelle-bench-note-'));
const accounts = new AccountFixture(root);
const session = new Session();
try {
  const script = documentModule(root);
  const bus = await accounts.startSecretService();
  const service = await accounts.startAccountService();
  accounts.started.push(() => session.stop());
  await session.start({ root, env: { DBUS_SESSION_BUS_ADDRESS: bus, ...service.env } });
  const page = await session.attach();
  await signInWithSms(page, service, '13800000032');
  await waitFor(() => visible(page, 'todo-board'), 'the board');
  await page.evaluate(`${script}; window.BenchRichNote = BenchRichNote; true`);
  // One small note first, so that the editor's code is loaded and compiled.
  await page.evaluate(pageBench(200, 3, ...(await notePicture(page, 200))), { timeoutMs: 120_000 });
  const results = {};
  for (const size of SIZES) results[size] = await page.evaluate(pageBench(size, TYPED, ...(await notePicture(page, size))), { timeoutMs: 300_000 });
  console.log(`rich note editor in the program's web view (one typed character: median of ${TYPED})`);
  for (const size of SIZES) {
    const r = results[size];
    console.log(`  ${String(size).padStart(6)} paragraphs: ready ${r.ready.toFixed(1)} ms, one character ${r.typed.toFixed(2)} ms, the renderer's HTML in a plain element ${r.baseline.toFixed(1)} ms`);
  }
  const [small, large] = SIZES.map((size) => results[size]);
  console.log(
    `  ratio ${SIZES[1]}/${SIZES[0]}: ready ${(large.ready / small.ready).toFixed(2)}, character ${(large.typed / small.typed).toFixed(2)}, baseline ${(large.baseline / small.baseline).toFixed(2)}` +
      ` (linear would be ${(SIZES[1] / SIZES[0]).toFixed(2)}); ready against the baseline ${(small.ready / small.baseline).toFixed(1)}x and ${(large.ready / large.baseline).toFixed(1)}x`,
  );
} finally {
  await accounts.stop();
  rmSync(root, { recursive: true, force: true });
}
