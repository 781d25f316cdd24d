// The page's work for the save after one change, in the real program's web view (signed in against
// the account service stand-in), with 10,000 to-dos and 2,000 notes in the account: from the save's
// start until its message reaches the web channel's transport (the payload built and put into the
// channel's message), against a fair floor run interleaved, one JSON.stringify of the same working
// copy (median of the pairs). For comparison, the whole-account road: that JSON.stringify and the
// channel's encoding of a message holding its text.
//
// Long texts come out of JSON.stringify in pieces too (V8 joins its parts lazily), and the transport
// makes whatever text it is handed one flat text before it converts it, on either road. That copy is
// timed apart, for the save's message and for the floor's text, and shown beside the ratio.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { waitFor } from '../tests/e2e/harness.mjs';
import { AccountFixture, APP_STORE, startSignedIn, visible } from '../tests/e2e/account-fixture.mjs';
import { profileSummary } from './lib/profile-summary.mjs';

const TODOS = 10000;
const NOTES = 2000;
const RUNS = Math.max(7, Number(process.env.BENCH_RUNS ?? 9));
const GOAL = 0.25;
// BENCH_PROFILE=1 adds the functions that took the most time during the measured saves (DevTools Profiler).
const PROFILE = process.env.BENCH_PROFILE === '1';

const arrange = `(async () => {
  const app = ${APP_STORE};
  const todos = [];
  for (let i = 0; i < ${TODOS}; i++) {
    todos.push({
      id: 'bench-' + i, title: '基准待办 ' + i + ' 需要在周末之前完成的工作', isDone: i % 3 === 0, createdAt: '2026-01-01T08:00:00',
      dueDate: '2026-03-' + String((i % 28) + 1).padStart(2, '0') + 'T00:00:00', sortOrder: i, priority: i % 4, notes: i % 4 === 0 ? '备注内容'.repeat(20) : '',
      tagIds: [], categoryId: app.todoCategory?.id ?? null,
      steps: Array.from({ length: i % 4 }, (_, s) => ({ id: 'bench-' + i + '-' + s, title: '步骤 ' + s, isDone: s === 0, notes: '', priority: 0, dueDate: null, remindAt: null, reminderFired: false })),
    });
  }
  const notes = [];
  for (let i = 0; i < ${NOTES}; i++)
    notes.push({ id: 'bench-note-' + i, kind: 0, title: '便签 ' + i, sortOrder: i + 1, content: '<p>' + '便签正文'.repeat(60) + '</p>', createdAt: '2026-01-01T08:00:00', updatedAt: '2026-01-01T08:00:00', tagIds: [] });
  const raw = JSON.parse(JSON.stringify(app.snapshot));
  app.applyDataManagementSnapshot(app.normalise({ ...raw, todos, categories: [...raw.categories, ...notes] }));
  // The save's end in the page: its message handed to the transport. Then the flat copy the
  // transport's send makes of it, timed apart.
  const transport = window.qt.webChannelTransport;
  const send = transport.send.bind(transport);
  window.__benchSent = null;
  transport.send = (message) => {
    if (window.__benchSent === null && message.length > 1e6) {
      window.__benchSent = performance.now();
      window.__benchFlat = flatten(message);
    }
    return send(message);
  };
  // A search reads the text flat; the word sought stands near the start of either text.
  const flatten = (text) => {
    const t = performance.now();
    if (!text.includes('"snapshot')) throw new Error('not a snapshot save');
    return performance.now() - t;
  };
  window.__benchFlatten = flatten;
  // The first save after the data is put in (no load, so nothing primed), which makes every
  // record's text, timed to the transport too.
  window.__benchSent = null;
  const t = performance.now();
  const saving = app.saveNow(true);
  while (window.__benchSent === null) await Promise.resolve();
  const firstSave = window.__benchSent - t;
  await saving;
  return { todos: app.snapshot.todos.length, firstSave };
})()`;

// In the page: the save from its start to the moment its message reaches the transport.
const TIMED_SAVE = `async function timedSave(app) {
  window.__benchSent = null;
  const t = performance.now();
  const saving = app.saveNow();
  while (window.__benchSent === null) await Promise.resolve();
  const save = window.__benchSent - t;
  await saving;
  return save;
}`;

// The profile loaded again, then one change and its save timed to the transport: at once (before
// the page has had idle time to prime the record texts), or once the page has been idle a while.
const afterLoad = (idle) => `(async () => {
  ${TIMED_SAVE}
  const app = ${APP_STORE};
  app.unloadProfile();
  await app.initialize();
  if (${idle}) {
    // Idle periods whole five times in a row: nothing else waits for idle time.
    const until = performance.now() + 30000;
    for (let whole = 0; whole < 5 && performance.now() < until; )
      whole = (await new Promise((r) => requestIdleCallback((d) => r(d.timeRemaining())))) >= 40 ? whole + 1 : 0;
  }
  app.toggleTodo(app.snapshot.todos[17].id);
  // As for the later saves: the board's redraw is not the save's work. A zero time-out comes
  // before the next idle period, so nothing is primed in it.
  await new Promise((r) => setTimeout(r, 0));
  const save = await timedSave(app);
  return { save, todos: app.snapshot.todos.length };
})()`;

// One change, then its save timed up to the transport; the floor and the channel's encoding timed
// after it, each once.
const pair = (i) => `(async () => {
  ${TIMED_SAVE}
  const app = ${APP_STORE};
  const todo = app.snapshot.todos[(${i} * 7919) % app.snapshot.todos.length];
  app.toggleTodo(todo.id);
  // The board's own redraw after the change is not the save's work.
  await new Promise((r) => setTimeout(r, 0));
  const save = await timedSave(app);
  const raw = app.snapshot.__v_raw ?? app.snapshot;
  let f = performance.now();
  const text = JSON.stringify({ snapshot: raw });
  const floor = performance.now() - f;
  const floorFlat = window.__benchFlatten(text);
  f = performance.now();
  JSON.stringify({ type: 6, object: 'quorvelle', method: 0, args: ['q-1', 'save_snapshot', text], id: 1 });
  const channel = performance.now() - f;
  return { save, saveFlat: window.__benchFlat, floor, floorFlat, channel, bytes: text.length };
})()`;

const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];

const root = mkdtempSync(join(tmpdir(), 'quorvelle-bench-save-payload-'));
const accounts = new AccountFixture(root);
try {
  const { page } = await startSignedIn(accounts, root, '13800000033');
  await waitFor(() => visible(page, 'todo-board'), 'the board');
  const arranged = await page.evaluate(arrange, { timeoutMs: 180_000 });
  // One pair to warm up, not measured.
  await page.evaluate(pair(0), { timeoutMs: 60_000 });
  const unprimed = [];
  const primed = [];
  for (let i = 0; i < 3; i++) {
    unprimed.push((await page.evaluate(afterLoad(false), { timeoutMs: 120_000 })).save);
    primed.push((await page.evaluate(afterLoad(true), { timeoutMs: 120_000 })).save);
  }
  const runs = [];
  const profiles = [];
  if (PROFILE) {
    await page.client.Profiler.enable();
    await page.client.Profiler.setSamplingInterval({ interval: 100 });
  }
  for (let i = 1; i <= RUNS; i++) {
    if (PROFILE) await page.client.Profiler.start();
    runs.push(await page.evaluate(pair(i), { timeoutMs: 60_000 }));
    if (PROFILE) profiles.push((await page.client.Profiler.stop()).profile);
  }
  const ratio = median(runs.map((r) => r.save / r.floor));
  const whole = median(runs.map((r) => (r.floor + r.floorFlat + r.channel) / r.floor));
  console.log(`the save after one change, ${TODOS} to-dos and ${NOTES} notes (${(runs[0].bytes / 1e6).toFixed(1)} M characters), medians of ${RUNS} pairs`);
  console.log(`  floor, JSON.stringify of the working copy: ${median(runs.map((r) => r.floor)).toFixed(1)} ms`);
  console.log(`  the save, from its start to the transport: ${median(runs.map((r) => r.save)).toFixed(1)} ms (the first after the load, which makes every record's text: ${arranged.firstSave.toFixed(1)} ms, once)`);
  console.log(`  the first save after a load, medians of 3: at once (nothing primed yet) ${median(unprimed).toFixed(1)} ms; after the page's idle time (record texts primed) ${median(primed).toFixed(1)} ms`);
  const flat = median(runs.map((r) => (r.save + r.saveFlat) / (r.floor + r.floorFlat)));
  console.log(`  the transport's flat copy of the text it is handed: the save's message ${median(runs.map((r) => r.saveFlat)).toFixed(1)} ms, the floor's text ${median(runs.map((r) => r.floorFlat)).toFixed(1)} ms; with it on both roads ${flat.toFixed(2)} x`);
  console.log(`  the whole-account road for comparison: the floor, its flat copy and the channel's encoding, ${median(runs.map((r) => r.channel)).toFixed(1)} ms the last, ${whole.toFixed(2)} x the floor`);
  if (PROFILE) console.log(profileSummary(profiles, 15));
  console.log(`  the save / floor: ${ratio.toFixed(2)} (goal ≤ ${GOAL}: ${ratio <= GOAL ? 'MET' : 'NOT MET'})`);
} finally {
  await accounts.stop();
  rmSync(root, { recursive: true, force: true });
}
