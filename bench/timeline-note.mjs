// Timeline note benchmark in the real program's web view (signed in against the account service
// stand-in): timelines of 1,000 and 10,000 records, ten a day (rich every 5th, a picture every 20th).
// Prints the first render grouped and flat, adding one record (and how many other cards were redrawn)
// and one find query, against a same-run baseline: the records' plain text as paragraphs in a plain
// element, and `indexOf` over those texts.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { waitFor } from '../tests/e2e/harness.mjs';
import { noteWithPicture } from './note-picture.mjs';
import { AccountFixture, js, startSignedIn, visible } from '../tests/e2e/account-fixture.mjs';

// QUORVELLE_BENCH_LARGEST stops at a size.
const SIZES = [1000, 10000].filter((size) => size <= Number(process.env.QUORVELLE_BENCH_LARGEST ?? Infinity));
const PER_DAY = 10;

const pageBench = (records, noteId, pictureId) => `(async () => {
  const app = document.querySelector('#app').__vue_app__.config.globalProperties.$pinia._s.get('app');
  const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
  const until = async (test, what) => {
    for (let waited = 0; !test(); waited++) {
      if (waited > 20000) throw new Error('waited too long for ' + what);
      await new Promise((resolve) => setTimeout(resolve, 0));
    }
    document.body.getBoundingClientRect();
  };
  const pad = (n) => String(n).padStart(2, '0');
  const rich = (inline) => 'zq-rich-note-v1:' + JSON.stringify({ type: 'doc', content: [{ type: 'paragraph', content: inline }] });
  const entries = [];
  const start = new Date(2020, 0, 1, 8, 0, 0);
  for (let i = 0; i < ${records}; i++) {
    const day = new Date(start.getFullYear(), start.getMonth(), start.getDate() + Math.floor(i / ${PER_DAY}), 8 + (i % ${PER_DAY}), 0, 0);
    const createdAt = day.getFullYear() + '-' + pad(day.getMonth() + 1) + '-' + pad(day.getDate()) + 'T' + pad(day.getHours()) + ':00:00.000';
    const text = '第 ' + i + ' 条记录：跟进客户反馈并整理下周计划。';
    const entry = { id: 'r' + i, text, createdAt };
    if (i % 20 === 0) { entry.richContent = rich([{ type: 'text', text }, { type: 'noteImage', attrs: { attachmentId: ${js(pictureId)}, width: 96, naturalWidth: 400, naturalHeight: 300, byteSize: 1000 } }]); entry.richContentMode = 'body'; }
    else if (i % 5 === 0) { entry.richContent = rich([{ type: 'text', text, marks: [{ type: 'bold' }] }]); entry.richContentMode = 'body'; }
    entries.push(entry);
  }
  const content = 'zq-timeline-v1:' + JSON.stringify({ version: 1, entries: entries.reverse() });
  await app.switchCategory(app.todoCategory.id);
  app.updateNote(content, ${js(noteId)});
  app.settings.timelineViewById = { ...(app.settings.timelineViewById || {}), [${js(noteId)}]: { displayMode: 'grouped', order: 'desc' } };
  await frame();
  const cards = () => document.querySelectorAll('.timeline-record').length;
  // Records far from the view stand in placeholders that count them; the list is ready once every
  // record is shown either way and the cards at the view are built.
  const shown = () => cards() + [...document.querySelectorAll('.timeline-chunk-placeholder')].reduce((sum, p) => sum + Number(p.dataset.records), 0);
  const ready = (count) => cards() > 0 && shown() === count;

  let t = performance.now();
  await app.switchCategory(${js(noteId)});
  await until(() => ready(${records}), 'the grouped list');
  const grouped = performance.now() - t;
  const built = cards();

  t = performance.now();
  app.settings.timelineViewById = { ...app.settings.timelineViewById, [${js(noteId)}]: { displayMode: 'flat', order: 'desc' } };
  await until(() => !!document.querySelector('.timeline-note-editor.is-flat') && ready(${records}), 'the flat list');
  const flat = performance.now() - t;

  app.settings.timelineViewById = { ...app.settings.timelineViewById, [${js(noteId)}]: { displayMode: 'grouped', order: 'desc' } };
  await until(() => !document.querySelector('.timeline-note-editor.is-flat') && ready(${records}), 'the grouped list again');
  await frame();
  for (const card of document.querySelectorAll('.timeline-record')) card.__benchMark = true;
  t = performance.now();
  app.addTimelineEntry(${js(noteId)}, '新的一条记录', null, false, [], [], null);
  await until(() => ready(${records + 1}), 'the added record');
  const added = performance.now() - t;
  const redrawn = [...document.querySelectorAll('.timeline-record')].filter((card) => !card.__benchMark).length - 1;

  const view = document.querySelector('.note-document');
  view.dispatchEvent(new CustomEvent('note-find'));
  await until(() => !!document.querySelector('.note-find input'), 'the find bar');
  await new Promise((resolve) => setTimeout(resolve, 900));
  const input = document.querySelector('.note-find input');
  t = performance.now();
  input.value = '客户反馈';
  input.dispatchEvent(new Event('input'));
  await until(() => document.querySelector('.note-find-count').textContent.endsWith('/' + ${records}), 'the find count');
  const find = performance.now() - t;
  input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
  await app.switchCategory(app.todoCategory.id);
  app.trashCategory(app.snapshot.categories.find((c) => c.id === ${js(noteId)}));

  const texts = entries.map((e) => e.text);
  const plain = document.createElement('div');
  t = performance.now();
  for (const text of texts) { const p = document.createElement('p'); p.textContent = text; plain.append(p); }
  document.body.append(plain);
  plain.getBoundingClientRect();
  const baseline = performance.now() - t;
  plain.remove();
  t = performance.now();
  let hits = 0;
  for (const text of texts) for (let at = text.indexOf('客户反馈'); at >= 0; at = text.indexOf('客户反馈', at + 4)) hits++;
  const searchBaseline = performance.now() - t;
  if (hits !== ${records}) throw new Error('the baseline found ' + hits);
  return { grouped, flat, added, redrawn, find, baseline, searchBaseline, built };
})()`;

const timelineNote = (page, records) => noteWithPicture(page, `基准时间轴 ${records}`, 'timeline');

const root = mkdtempSync(join(tmpdir(), 'quorvelle-bench-timeline-'));
const accounts = new AccountFixture(root);
try {
  const { page } = await startSignedIn(accounts, root, '13800000046');
  await waitFor(() => visible(page, 'todo-board'), 'the board');
  // A small timeline first, so that the editor's code is loaded and compiled.
  await page.evaluate(pageBench(50, ...(await timelineNote(page, 50))), { timeoutMs: 120_000 });
  const results = {};
  console.log(`timeline note editor in the program's web view (${PER_DAY} records a day, rich every 5th, a picture every 20th)`);
  for (const size of SIZES) {
    const r = (results[size] = await page.evaluate(pageBench(size, ...(await timelineNote(page, size))), { timeoutMs: 900_000 }));
    console.log(
      `  ${String(size).padStart(6)} records: first render grouped ${r.grouped.toFixed(1)} ms (${r.built} cards built), flat ${r.flat.toFixed(1)} ms, adding a record ${r.added.toFixed(1)} ms (${r.redrawn} other cards redrawn),` +
        ` one find query ${r.find.toFixed(1)} ms; baseline paragraphs ${r.baseline.toFixed(1)} ms, indexOf ${r.searchBaseline.toFixed(2)} ms`,
    );
  }
  const [small, large] = SIZES.map((size) => results[size]);
  if (large) console.log(
    `  ratio ${SIZES[1]}/${SIZES[0]}: grouped ${(large.grouped / small.grouped).toFixed(2)}, flat ${(large.flat / small.flat).toFixed(2)}, adding ${(large.added / small.added).toFixed(2)}, find ${(large.find / small.find).toFixed(2)},` +
      ` baseline ${(large.baseline / small.baseline).toFixed(2)} (linear would be ${(SIZES[1] / SIZES[0]).toFixed(2)})`,
  );
} finally {
  await accounts.stop();
  rmSync(root, { recursive: true, force: true });
}
