// Start-up benchmark: from exec to the signed-in board painted (its rows in the DOM, then a frame drawn)
// with 10,000 to-dos and 2,000 notes, and the PSS of all processes then and once the start has settled
// (the prewarmed windows made), against a bare Qt WebEngine window that selects the same rows from the
// same database file and paints a page. The two run in turn (which goes first swaps every pair), and
// each pair gives one ratio; the medians of the pairs are printed.
import { mkdtempSync, readdirSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { Session, buildDir, withLimit } from '../tests/e2e/harness.mjs';
import { AccountFixture, APP_STORE, startSignedIn } from '../tests/e2e/account-fixture.mjs';
import { profileSummary } from './lib/profile-summary.mjs';

// The DevTools client the end-to-end tests install.
const CDP = createRequire(new URL('../tests/e2e/harness.mjs', import.meta.url))('chrome-remote-interface');

const RUNS = Number(process.env.BENCH_RUNS ?? 7);
// BENCH_PROFILE=1 adds the functions that took the most time in the program's page from the moment its
// target is listed to the painted board (DevTools Profiler; the first script may run before that).
const PROFILE = process.env.BENCH_PROFILE === '1';
const profiles = [];
const TODOS = 10000;
const NOTES = 2000;
const PAINT_LIMIT = Number(process.env.BENCH_PAINT_LIMIT ?? 120000);
const bare = join(buildDir, 'bench', 'bare_webengine');
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Proportional set size of a process and all its descendants, in KiB.
function treeMemoryKiB(rootPid) {
  const children = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(entry));
    } catch {}
  }
  let total = 0;
  let processes = 0;
  const stack = [rootPid];
  while (stack.length) {
    const pid = stack.pop();
    try {
      const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
      total += Number(/^Pss:\s+(\d+)/m.exec(rollup)[1]);
      processes += 1;
    } catch {}
    stack.push(...(children.get(pid) ?? []));
  }
  return { kib: total, processes };
}

// The account's rows, put in through the page's store: a third of the to-dos due today (the board's
// first scope), every fifth with two steps; notes with a paragraph and a list.
const fillAccount = `(async () => {
  const app = ${APP_STORE};
  const pad = (n) => String(n).padStart(2, '0');
  const now = new Date();
  const key = (d) => d.getFullYear() + '-' + pad(d.getMonth() + 1) + '-' + pad(d.getDate());
  const today = key(now);
  const todos = [];
  for (let i = 0; i < ${TODOS}; i++) {
    const day = i % 3 === 0 ? today : key(new Date(now.getFullYear(), now.getMonth(), 1 + (i % 28)));
    const done = i % 10 === 9;
    todos.push({
      id: 'bench-' + i, title: '待办事项 ' + i + '：准备周会材料', isDone: done, completedAt: done ? day + 'T08:00:00' : null,
      createdAt: '2026-01-01T08:00:00', dueDate: day + 'T00:00:00', dueEndDate: null, sortOrder: i, priority: i % 4,
      notes: '备注：和团队确认时间，记得带上上周的数据。', tagIds: [], categoryId: app.todoCategory?.id ?? null,
      steps: i % 5 === 0 ? [{ id: 'bench-' + i + '-a', title: '步骤一', isDone: false, notes: '', priority: 0, dueDate: null, remindAt: null, reminderFired: false },
                            { id: 'bench-' + i + '-b', title: '步骤二', isDone: true, notes: '', priority: 0, dueDate: null, remindAt: null, reminderFired: false }] : [],
    });
  }
  const raw = JSON.parse(JSON.stringify(app.snapshot));
  const notes = [];
  for (let n = 0; n < ${NOTES}; n++) {
    notes.push({ id: 'bench-note-' + n, kind: 0, title: '便签 ' + n, sortOrder: n + 1, createdAt: '2026-01-02T08:00:00', updatedAt: '2026-01-03T08:00:00',
                 content: '<p>会议记录 ' + n + '：讨论了季度计划、预算与人员安排，下周继续跟进。</p><ul><li>准备报告</li><li>联系客户</li></ul>' });
  }
  app.applyDataManagementSnapshot({ ...raw, todos, categories: [...(raw.categories ?? []), ...notes] });
  await app.saveNow(true);
  if (app.lastError) throw new Error(app.lastError);
  return app.snapshot.todos.length;
})()`;

// In the program's page: the moment a frame is drawn once the board's rows exist. `late` says the rows
// were there before the watch began (the time is then an upper bound).
const programPainted = `new Promise((resolve) => {
  const rows = () => document.querySelectorAll('[data-testid="todo-item"]').length;
  const done = (late) => requestAnimationFrame(() => resolve({ at: performance.timeOrigin + performance.now(), late, rows: rows() }));
  if (rows() > 0) return done(true);
  const observer = new MutationObserver(() => { if (rows() > 0) { observer.disconnect(); done(false); } });
  observer.observe(document, { childList: true, subtree: true });
})`;

// The bare page records the moment itself.
const barePainted = `new Promise((resolve) => {
  const check = () => (window.__benchPaintedAt ? resolve({ at: window.__benchPaintedAt, late: false, rows: document.querySelectorAll('.row').length }) : setTimeout(check, 5));
  check();
})`;

// Polls for the page target as closely as the endpoint allows, then evaluates `painted` in it.
async function paintedAt(session, match, painted, profile = false) {
  const until = Date.now() + PAINT_LIMIT;
  let target;
  while (!target) {
    if (Date.now() > until) throw new Error('the page target did not appear');
    try {
      target = (await session.targets()).find((t) => t.type === 'page' && match(t.url));
    } catch {}
    if (!target) await sleep(20);
  }
  const client = await CDP({ host: '127.0.0.1', port: session.port, target: target.webSocketDebuggerUrl });
  session.clients.push(client);
  if (profile) {
    await client.Profiler.enable();
    await client.Profiler.setSamplingInterval({ interval: 200 });
    await client.Profiler.start();
  }
  // A target listed early may still hold the document its navigation replaces: the watch then
  // starts again in the new one (its answer says whether the rows were there before).
  let replaced = 0;
  for (;;) {
    try {
      const reply = await withLimit(client.Runtime.evaluate({ expression: painted, awaitPromise: true, returnByValue: true }), PAINT_LIMIT, 'the painted board');
      if (reply.exceptionDetails) throw new Error(reply.exceptionDetails.text);
      if (profile) profiles.push((await client.Profiler.stop()).profile);
      return { ...reply.result.value, replaced };
    } catch (error) {
      if (/Execution context was destroyed/.test(error.message) && replaced < 3 && Date.now() < until) {
        replaced += 1;
        continue;
      }
      const shown = await client.Runtime.evaluate({ expression: 'document.body.innerText.slice(0, 400)', returnByValue: true }).catch(() => null);
      throw new Error(`${error.message}; the page shows: ${shown?.result?.value ?? '?'}`);
    }
  }
}

const PREWARMED = ['quick-add=1', 'todo-editor=1', 'note-image-preview=1'];

// One start: the time to the painted board, the memory then, and the memory once settled (for the
// program: its prewarmed pages listed, then a second; for the bare window: a second).
async function measure(session, match, painted, settle, profile = false) {
  await session.spawnProgram(session.launch);
  const result = await paintedAt(session, match, painted, profile);
  const atPaint = treeMemoryKiB(session.program.pid);
  await settle(session);
  await sleep(1000);
  const settled = treeMemoryKiB(session.program.pid);
  await session.end();
  return { startMs: result.at - session.spawnedAt, late: result.late, replaced: result.replaced ?? 0, rows: result.rows, paintKiB: atPaint.kib, settledKiB: settled.kib, processes: settled.processes };
}

async function prewarmListed(session) {
  const until = Date.now() + 30000;
  while (Date.now() < until) {
    const urls = (await session.targets().catch(() => [])).map((t) => t.url);
    if (PREWARMED.every((part) => urls.some((url) => url.includes(part)))) return;
    await sleep(100);
  }
  console.warn('the prewarmed pages were not all listed within 30 s');
}

// The account's database: the largest .db file under the data home that is not a backup.
function databaseFile(root) {
  const found = [];
  const walk = (dir) => {
    for (const entry of readdirSync(dir, { withFileTypes: true })) {
      const path = join(dir, entry.name);
      if (entry.isDirectory()) walk(path);
      else if (entry.name.endsWith('.db') && !/backup/i.test(dir)) found.push({ path, size: statSync(path).size });
    }
  };
  walk(join(root, 'data'));
  found.sort((a, b) => b.size - a.size);
  if (!found.length) throw new Error('no database file under the data home');
  return found[0].path;
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const root = mkdtempSync(join(tmpdir(), 'quorvelle-bench-startup-'));
const accounts = new AccountFixture(root);
const bareSession = new Session();
try {
  const { session, page } = await startSignedIn(accounts, root, '13800138123');
  const stored = await page.evaluate(fillAccount);
  if (stored !== TODOS) throw new Error(`the working copy holds ${stored} to-dos, not ${TODOS}`);
  // An orderly quit saves what the page holds.
  await session.end();
  const database = databaseFile(root);
  await bareSession.start({ program: bare, args: [database] });
  await bareSession.end();

  const isBoard = (url) => /^quorvelle:\/\/localhost\/index\.html/.test(url) && !PREWARMED.some((part) => url.includes(part));
  const program = (profile = false) => measure(session, isBoard, programPainted, prewarmListed, profile);
  const floor = () => measure(bareSession, (url) => url.startsWith('bare://'), barePainted, async () => {});
  // One untimed start of each first: the files are then in the page cache for both.
  await program();
  await floor();
  // Profiled starts of their own: the sampling slows the page, so they are kept out of the pairs.
  if (PROFILE) for (let i = 0; i < 3; i += 1) await program(true);
  const pairs = [];
  for (let i = 0; i < RUNS; i += 1) {
    if (i % 2 === 0) pairs.push({ floor: await floor(), program: await program() });
    else pairs.push({ program: await program(), floor: await floor() });
  }

  const figure = (key) => {
    const ratios = pairs.map((p) => p.program[key] / p.floor[key]);
    return { program: median(pairs.map((p) => p.program[key])), floor: median(pairs.map((p) => p.floor[key])), ratio: median(ratios), min: Math.min(...ratios), max: Math.max(...ratios) };
  };
  const rows = [
    ['start to painted board (ms)', figure('startMs'), 1],
    ['PSS at the painted board (MiB)', figure('paintKiB'), 1024],
    ['PSS settled, prewarm made (MiB)', figure('settledKiB'), 1024],
  ];
  const last = pairs.at(-1);
  console.log(`start-up: ${TODOS} to-dos + ${NOTES} notes, ${RUNS} interleaved pairs (medians); database ${statSync(database).size >> 20} MiB`);
  console.log(`board rows in the DOM: ${last.program.rows}; bare page rows: ${last.floor.rows}; processes: ${last.program.processes} vs ${last.floor.processes}`);
  const late = pairs.filter((p) => p.program.late).length;
  if (late) console.log(`note: in ${late} of ${RUNS} starts the rows were there before the watch began (those times are upper bounds)`);
  const replaced = pairs.filter((p) => p.program.replaced).length;
  if (replaced) console.log(`note: in ${replaced} of ${RUNS} starts the page's document was replaced while the watch waited; it was started again in the new one`);
  console.log(`${'figure'.padEnd(34)} ${'quorvelle'.padStart(10)} ${'bare'.padStart(10)} ${'ratio'.padStart(8)} ${'min'.padStart(7)} ${'max'.padStart(7)}`);
  for (const [name, f, unit] of rows) {
    console.log(`${name.padEnd(34)} ${(f.program / unit).toFixed(1).padStart(10)} ${(f.floor / unit).toFixed(1).padStart(10)} ${(f.ratio.toFixed(2) + 'x').padStart(8)} ${f.min.toFixed(2).padStart(7)} ${f.max.toFixed(2).padStart(7)}`);
  }
  if (PROFILE) console.log(profileSummary(profiles, 30));
} finally {
  await bareSession.stop();
  await accounts.stop();
  rmSync(root, { recursive: true, force: true });
}
