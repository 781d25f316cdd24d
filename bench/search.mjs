// To-do search benchmark in the real program's web view (signed in against the account service
// stand-in): 10,000 to-dos (Chinese and Latin titles in mixed case, every fourth with a rich remark,
// every fifth with a step, every sixth with a tag) searched with the search page's rules, a new query
// each time. Each search is paired with a floor run right after it: a lower-cased `includes` over the
// same to-dos' texts lowered beforehand. Prints the median ratio of the pairs.
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { execFileSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { Session, waitFor } from '../tests/e2e/harness.mjs';
import { AccountFixture, signInWithSms, visible } from '../tests/e2e/account-fixture.mjs';

const COUNT = 10000;
const PAIRS = Math.max(7, Number(process.env.BENCH_RUNS ?? 15));
const ui = fileURLToPath(new URL('../ui/', import.meta.url));

// The search rules as one script for the page, so that the program's own code is measured.
function rulesModule(root) {
  const entry = join(root, 'search-entry.ts');
  const rules = join(ui, 'src/stores/app/rules');
  writeFileSync(
    entry,
    [
      `export { matchingTodos, tagNameIndex, remarkText } from ${JSON.stringify(join(rules, 'search-filters.ts'))};`,
      `export { orderTodoResults } from ${JSON.stringify(join(rules, 'search-order.ts'))};`,
      `export { serializeRichNote } from ${JSON.stringify(join(ui, 'src/model/rich-note/document.ts'))};`,
    ].join('\n'),
  );
  const file = join(root, 'search-rules.js');
  execFileSync(join(ui, 'node_modules/.bin/rolldown'), [entry, '--format', 'iife', '--name', 'BenchSearch', '--file', file], { cwd: ui, stdio: 'ignore' });
  return readFileSync(file, 'utf8');
}

const pageBench = (count, pairs) => `(async () => {
  const { matchingTodos, tagNameIndex, remarkText, orderTodoResults, serializeRichNote } = window.BenchSearch;
  const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
  const words = ['项目', '进度', '会议', '预算', '合同', '客户', '需求', '设计', 'Alpha', 'Beta', 'GAMMA', 'delta', '采购', '复盘'];
  let seed = 7;
  const next = () => (seed = (seed * 48271) % 2147483647);
  const phrase = (n) => Array.from({ length: n }, () => words[next() % words.length]).join('');
  const rich = (text) => serializeRichNote({ type: 'doc', content: [{ type: 'paragraph', content: [{ type: 'text', text }] }] });
  const tags = Array.from({ length: 8 }, (_, i) => ({ id: 't' + i, name: words[i] + '标签' }));
  const names = tagNameIndex(tags);
  const todos = Array.from({ length: ${count} }, (_, i) => ({
    id: 'b' + i, title: phrase(3) + ' ' + i, isDone: i % 10 === 9, priority: i % 4, createdAt: '2026-01-01T08:00:00', dueDate: null, dueEndDate: null, deletedAt: null,
    notes: i % 4 === 0 ? rich(phrase(8)) : '', tagIds: i % 6 === 0 ? ['t' + (i % 8)] : [],
    steps: i % 5 === 0 ? [{ id: 'b' + i + 's', title: phrase(2), notes: i % 10 === 0 ? phrase(3) : '' }] : [],
  }));
  const search = (query) => orderTodoResults(matchingTodos(todos, { query, range: null, tagIds: [], priorities: [], status: 'all' }, names), null);
  // The floor's texts: each to-do's title, steps, remarks and tag names lowered once.
  const lowered = todos.map((t) => [t.title.toLowerCase(), ...t.steps.map((s) => s.title.toLowerCase()), remarkText(t.notes), ...t.steps.map((s) => remarkText(s.notes)), ...t.tagIds.map((id) => names.get(id))].join('\\n'));
  search('预热');
  const ratios = [], times = [], floors = [], matchRatios = [];
  let hits = 0, floorHits = 0;
  for (let k = 0; k < ${pairs}; k++) {
    const query = words[k % words.length] + words[(k + 5) % words.length].slice(0, 1);
    let t = performance.now();
    const matched = matchingTodos(todos, { query, range: null, tagIds: [], priorities: [], status: 'all' }, names);
    const matching = performance.now() - t;
    hits += orderTodoResults(matched, null).length;
    const searched = performance.now() - t;
    t = performance.now();
    const key = query.trim().toLowerCase();
    const found = [];
    for (let i = 0; i < lowered.length; i++) if (lowered[i].includes(key)) found.push(todos[i]);
    floorHits += found.length;
    const floor = performance.now() - t;
    ratios.push(searched / floor); matchRatios.push(matching / floor); times.push(searched); floors.push(floor);
  }
  return { search: median(times), floor: median(floors), ratio: median(ratios), matchRatio: median(matchRatios), hits, floorHits };
})()`;

const root = mkdtempSync(join(tmpdir(), 'quorvelle-bench-todo-search-'));
const accounts = new AccountFixture(root);
const session = new Session();
try {
  const script = rulesModule(root);
  const bus = await accounts.startSecretService();
  const service = await accounts.startAccountService();
  accounts.started.push(() => session.stop());
  await session.start({ root, env: { DBUS_SESSION_BUS_ADDRESS: bus, ...service.env } });
  const page = await session.attach();
  await signInWithSms(page, service, '13800000073');
  await waitFor(() => visible(page, 'todo-board'), 'the board');
  await page.evaluate(`${script}; window.BenchSearch = BenchSearch; true`);
  await page.evaluate(pageBench(500, 3), { timeoutMs: 120_000 });
  const r = await page.evaluate(pageBench(COUNT, PAIRS), { timeoutMs: 300_000 });
  console.log(`to-do search in the program's web view, ${COUNT} to-dos, a new query each time (medians of ${PAIRS} pairs)`);
  console.log(
    `  search ${r.search.toFixed(2)} ms, floor (includes over lowered texts) ${r.floor.toFixed(2)} ms; ratio ${r.ratio.toFixed(2)}x the floor with the results' order,` +
      ` ${r.matchRatio.toFixed(2)}x without it (goal at most 3x);` +
      ` ${r.hits} hits, ${r.floorHits} in the floor`,
  );
} finally {
  await accounts.stop();
  rmSync(root, { recursive: true, force: true });
}
