// Note search benchmark in the real program's web view (signed in against the account service
// stand-in): 2,000 and 20,000 notes (2 KB rich notes and 50-record timelines, some archived or
// locked) searched with the search page's and the archive's rules. Prints a cold query (texts not yet
// extracted), a changed query (median of 15, each a new text) and, in the same run, a baseline: a
// lower-cased `includes` over the same notes' titles and plain texts already extracted; then the growth
// between the sizes.
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { execFileSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { Session, waitFor } from '../tests/e2e/harness.mjs';
import { AccountFixture, signInWithSms, visible } from '../tests/e2e/account-fixture.mjs';

const SIZES = [2000, 20000];
const CHANGED = 15;
const ui = fileURLToPath(new URL('../ui/', import.meta.url));

// The search rules as one script for the page, so that the program's own code is measured.
function rulesModule(root) {
  const entry = join(root, 'search-entry.ts');
  const rules = join(ui, 'src/stores/app/rules');
  writeFileSync(
    entry,
    [
      `export { matchingNotes, archiveRows } from ${JSON.stringify(join(rules, 'search-filters.ts'))};`,
      `export { orderNoteResults } from ${JSON.stringify(join(rules, 'search-order.ts'))};`,
      `export { createNoteTextCache, extractNoteTexts } from ${JSON.stringify(join(rules, 'search-text.ts'))};`,
      `export { serializeRichNote } from ${JSON.stringify(join(ui, 'src/model/rich-note/document.ts'))};`,
      `export { serializeTimeline } from ${JSON.stringify(join(ui, 'src/model/rich-note/timeline.ts'))};`,
    ].join('\n'),
  );
  const file = join(root, 'search-rules.js');
  execFileSync(join(ui, 'node_modules/.bin/rolldown'), [entry, '--format', 'iife', '--name', 'BenchSearch', '--file', file], { cwd: ui, stdio: 'ignore' });
  return readFileSync(file, 'utf8');
}

const pageBench = (count, changed) => `(async () => {
  const { matchingNotes, archiveRows, orderNoteResults, createNoteTextCache, extractNoteTexts, serializeRichNote, serializeTimeline } = window.BenchSearch;
  const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
  const words = ['项目', '进度', '会议', '预算', '合同', '客户', '需求', '设计', '测试', '发布', '复盘', '采购', 'alpha', 'beta', 'gamma', 'delta'];
  let seed = 7;
  const next = () => (seed = (seed * 48271) % 2147483647);
  const sentence = (n) => Array.from({ length: n }, () => words[next() % words.length]).join('') + '。';
  const notes = [];
  for (let i = 0; i < ${count}; i++) {
    let content;
    if (i % 5 === 4) {
      const entries = Array.from({ length: 50 }, (_, k) => ({ id: 'e' + i + '-' + k, text: sentence(6) + ' #' + k, createdAt: '2026-03-01T08:00:00', ...(k % 7 === 0 ? { archivedAt: '2026-03-02T08:00:00' } : {}) }));
      content = serializeTimeline({ version: 1, entries });
    } else {
      // About 2 KB of text in paragraphs.
      const content2 = Array.from({ length: 24 }, () => ({ type: 'paragraph', content: [{ type: 'text', text: sentence(12) }] }));
      content = serializeRichNote({ type: 'doc', content: content2 });
    }
    const archived = i % 10 === 3;
    notes.push({ id: 'n' + i, kind: 0, title: '便签 ' + i + ' ' + words[i % words.length], content, sortOrder: i, createdAt: '2026-03-01T08:00:00', updatedAt: '2026-03-' + String(1 + (i % 28)).padStart(2, '0') + 'T08:00:00',
      isArchived: archived, archivedAt: archived ? '2026-03-05T08:00:00' : null, archivedFromIndex: null, deletedAt: i % 97 === 0 ? '2026-03-06T08:00:00' : null,
      privacyProtected: i % 20 === 7, privacyLocked: i % 20 === 7, tagIds: [], railPinOrder: 0 });
  }
  const search = (cache, query) => orderNoteResults(matchingNotes(notes, { query, range: null, tagIds: [] }, cache));
  const cache = createNoteTextCache();
  let t = performance.now();
  const coldHits = search(cache, '项目进').length;
  const cold = performance.now() - t;
  const queries = Array.from({ length: ${changed} }, (_, k) => words[k % words.length] + words[(k + 3) % words.length].slice(0, 1));
  const changedTimes = [];
  let hits = 0;
  for (const query of queries) {
    t = performance.now();
    hits += search(cache, query).length;
    changedTimes.push(performance.now() - t);
  }
  // The archive's list over the same notes, warm.
  const active = notes.filter((n) => !n.isArchived && !n.deletedAt);
  const archived = notes.filter((n) => n.isArchived && !n.deletedAt);
  const archiveTimes = [];
  for (const query of queries) {
    t = performance.now();
    archiveRows(active, archived, query, new Map(), cache);
    archiveTimes.push(performance.now() - t);
  }
  // Baseline: the same notes' texts already extracted and lower-cased; only \`includes\` per query.
  const plain = notes.map((n) => ({ title: n.title.toLowerCase(), text: extractNoteTexts(n.content).lower }));
  const baseTimes = [];
  let baseHits = 0;
  for (const query of queries) {
    t = performance.now();
    const key = query.trim().toLowerCase();
    let found = 0;
    for (const p of plain) if (p.title.includes(key) || p.text.includes(key)) found++;
    baseHits += found;
    baseTimes.push(performance.now() - t);
  }
  return { cold, coldHits, changed: median(changedTimes), archive: median(archiveTimes), baseline: median(baseTimes), hits, baseHits };
})()`;

const root = mkdtempSync(join(tmpdir(), 'quorvelle-bench-search-'));
const accounts = new AccountFixture(root);
const session = new Session();
try {
  const script = rulesModule(root);
  const bus = await accounts.startSecretService();
  const service = await accounts.startAccountService();
  accounts.started.push(() => session.stop());
  await session.start({ root, env: { DBUS_SESSION_BUS_ADDRESS: bus, ...service.env } });
  const page = await session.attach();
  await signInWithSms(page, service, '13800000034');
  await waitFor(() => visible(page, 'todo-board'), 'the board');
  await page.evaluate(`${script}; window.BenchSearch = BenchSearch; true`);
  // A small run first, so that the code is compiled.
  await page.evaluate(pageBench(200, 3), { timeoutMs: 120_000 });
  const results = {};
  for (const size of SIZES) results[size] = await page.evaluate(pageBench(size, CHANGED), { timeoutMs: 300_000 });
  console.log(`note search in the program's web view (changed query: median of ${CHANGED} new texts)`);
  for (const size of SIZES) {
    const r = results[size];
    console.log(
      `  ${String(size).padStart(6)} notes: cold query ${r.cold.toFixed(1)} ms, changed query ${r.changed.toFixed(2)} ms, archive list ${r.archive.toFixed(2)} ms,` +
        ` baseline ${r.baseline.toFixed(2)} ms (changed ${(r.changed / r.baseline).toFixed(2)}x the baseline; goal at most 3x)`,
    );
  }
  const [small, large] = SIZES.map((size) => results[size]);
  console.log(
    `  ratio ${SIZES[1]}/${SIZES[0]}: cold ${(large.cold / small.cold).toFixed(2)}, changed ${(large.changed / small.changed).toFixed(2)}, baseline ${(large.baseline / small.baseline).toFixed(2)}` +
      ` (linear would be ${(SIZES[1] / SIZES[0]).toFixed(2)})`,
  );
} finally {
  await accounts.stop();
  rmSync(root, { recursive: true, force: true });
}
