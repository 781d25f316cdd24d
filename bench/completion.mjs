// One completion on the board in the real program's web view (signed in against the account service
// stand-in): the click on a row's check box and the page's work until the board is drawn again
// (script, style and layout), with 2,000 and 10,000 to-dos in the account, each paired with the same
// click in an account of only the board's own to-dos (the floor), interleaved, medians of the pairs.
// Then a drop of a drag (the store's reorder, as the board's drop calls it, until drawn) with 10,000
// and 50,000 to-dos, each paired with the same drop in an account of 1,000 (the floor).
// BENCH_PROFILE=1 adds the functions that took the most time during the large account's completions
// (DevTools Profiler).
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { waitFor } from '../tests/e2e/harness.mjs';
import { AccountFixture, APP_STORE, startSignedIn, visible } from '../tests/e2e/account-fixture.mjs';
import { profileSummary } from './lib/profile-summary.mjs';

const SIZES = (process.env.BENCH_SIZES ?? "2000,10000").split(",").map(Number);
const GOALS_MS = { 2000: 16, 10000: 40 };
const BOARD_ROWS = 40;
const RUNS = Math.max(7, Number(process.env.BENCH_RUNS ?? 7));
const PROFILE = process.env.BENCH_PROFILE === '1';

// Runs in the page: `count` to-dos, the first BOARD_ROWS of them today (open), the others spread
// over the next months; the account is replaced through the store's data management road.
export const arrange = (count) => `(async () => {
  const app = ${APP_STORE};
  const pad = (n) => String(n).padStart(2, '0');
  const key = (d) => d.getFullYear() + '-' + pad(d.getMonth() + 1) + '-' + pad(d.getDate());
  const now = new Date();
  const tag = { id: 'bench-tag', name: '基准', color: '#4D7FA8', sortOrder: 0 };
  const todos = [];
  for (let i = 0; i < ${count}; i++) {
    const day = i < ${BOARD_ROWS} ? key(now) : key(new Date(now.getFullYear(), now.getMonth(), now.getDate() + 1 + (i % 120)));
    const done = i >= ${BOARD_ROWS} && i % 10 === 9;
    todos.push({
      id: 'bench-' + i, title: '基准待办 ' + i, isDone: done, completedAt: done ? day + 'T08:00:00' : null, createdAt: '2026-01-01T08:00:00',
      dueDate: day + 'T00:00:00', dueEndDate: null, sortOrder: i, priority: i % 4, tagIds: i % 7 === 0 ? [tag.id] : [], categoryId: app.todoCategory?.id ?? null,
      remindAt: i % 11 === 0 ? day + 'T09:00:00' : null,
      steps: i % 5 === 0 ? [{ id: 'bench-' + i + '-a', title: '步骤一', isDone: false, notes: '', priority: 0, dueDate: null, remindAt: null, reminderFired: false },
                            { id: 'bench-' + i + '-b', title: '步骤二', isDone: true, notes: '', priority: 0, dueDate: null, remindAt: null, reminderFired: false }] : [],
    });
  }
  const raw = JSON.parse(JSON.stringify(app.snapshot));
  app.applyDataManagementSnapshot(app.normalise({ ...raw, todos, tags: [tag] }));
  app.setBoardScope('today');
  await app.saveNow(true);
  await new Promise((r) => setTimeout(r, 300));
  return document.querySelectorAll('[data-testid="open-list"] .todo-item[data-todo-id]').length;
})()`;

const settle = `async () => { await Promise.resolve(); await Promise.resolve(); document.body.getBoundingClientRect(); }`;

// One completion, timed: from the click until Vue has drawn and the page has laid out.
const complete = `(async () => {
  const settle = ${settle};
  const row = document.querySelector('[data-testid="open-list"] .todo-item[data-todo-id]');
  window.__benchCompleted = row.dataset.todoId;
  const t = performance.now();
  row.querySelector('[data-testid="todo-check"]').click();
  await settle();
  return performance.now() - t;
})()`;

// Its undoing, and the saves of both, untimed.
const undo = `(async () => {
  const settle = ${settle};
  await new Promise((r) => setTimeout(r, 50));
  const back = [...document.querySelectorAll('.todo-item[data-todo-id]')].find((r) => r.dataset.todoId === window.__benchCompleted);
  back.querySelector('[data-testid="todo-check"]').click();
  await settle();
  await ${APP_STORE}.saveNow();
  await new Promise((r) => setTimeout(r, 50));
})()`;

// The drop of a dragged row after the third, timed like the completion; its save is not.
const drop = `(async () => {
  const settle = ${settle};
  const app = ${APP_STORE};
  const ids = [...document.querySelectorAll('[data-testid="open-list"] .todo-item[data-todo-id]')].map((r) => r.dataset.todoId);
  const t = performance.now();
  const moved = app.reorderTodo(ids[0], ids[2], 'after');
  await settle();
  const ms = performance.now() - t;
  if (!moved) throw new Error('the drop was refused');
  await app.saveNow();
  await new Promise((r) => setTimeout(r, 50));
  return ms;
})()`;

const DRAG_SIZES = [10000, 50000];
const DRAG_FLOOR = 1000;
const DRAG_GOAL = 1.5;

const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];

const root = mkdtempSync(join(tmpdir(), 'quorvelle-bench-completion-'));
const accounts = new AccountFixture(root);
try {
  const { page } = await startSignedIn(accounts, root, '13800000032');
  await waitFor(() => visible(page, 'todo-board'), 'the board');
  const timeIn = async (count, profile) => {
    await page.evaluate(arrange(count), { timeoutMs: 120_000 });
    await page.evaluate(complete);
    await page.evaluate(undo);
    if (profile) await page.client.Profiler.start();
    const ms = await page.evaluate(complete);
    if (profile) profile.push((await page.client.Profiler.stop()).profile);
    await page.evaluate(undo);
    return ms;
  };
  if (PROFILE) {
    await page.client.Profiler.enable();
    await page.client.Profiler.setSamplingInterval({ interval: 100 });
  }
  console.log(`one completion on the board (${BOARD_ROWS} open rows today), page work until drawn; floor: an account of only those ${BOARD_ROWS} to-dos`);
  for (const size of SIZES) {
    const pairs = [];
    const profiles = PROFILE ? [] : null;
    for (let run = 0; run < RUNS; run++) {
      // Which half goes first swaps every run.
      if (run % 2 === 0) pairs.push({ account: await timeIn(size, profiles), floor: await timeIn(BOARD_ROWS) });
      else {
        const floor = await timeIn(BOARD_ROWS);
        pairs.push({ account: await timeIn(size, profiles), floor });
      }
    }
    const account = median(pairs.map((p) => p.account));
    const floor = median(pairs.map((p) => p.floor));
    const ratio = median(pairs.map((p) => p.account / p.floor));
    const goal = GOALS_MS[size];
    console.log(
      `  ${String(size).padStart(6)} to-dos: ${account.toFixed(1)} ms (goal ≤ ${goal} ms: ${account <= goal ? 'MET' : 'NOT MET'}); floor ${floor.toFixed(1)} ms; ratio, median of ${RUNS} pairs: ${ratio.toFixed(2)}`,
    );
    if (profiles) console.log(profileSummary(profiles, 15));
  }
  const dropIn = async (count) => {
    await page.evaluate(arrange(count), { timeoutMs: 300_000 });
    await page.evaluate(drop, { timeoutMs: 60_000 });
    return page.evaluate(drop, { timeoutMs: 60_000 });
  };
  console.log(`one drop of a drag on the board, page work until drawn; floor: the same drop with ${DRAG_FLOOR} to-dos in the account`);
  for (const size of DRAG_SIZES) {
    const pairs = [];
    for (let run = 0; run < RUNS; run++) {
      if (run % 2 === 0) pairs.push({ account: await dropIn(size), floor: await dropIn(DRAG_FLOOR) });
      else {
        const floor = await dropIn(DRAG_FLOOR);
        pairs.push({ account: await dropIn(size), floor });
      }
    }
    const ratio = median(pairs.map((p) => p.account / p.floor));
    console.log(
      `  ${String(size).padStart(6)} to-dos: ${median(pairs.map((p) => p.account)).toFixed(1)} ms; floor ${median(pairs.map((p) => p.floor)).toFixed(1)} ms; ratio, median of ${RUNS} pairs: ${ratio.toFixed(2)} (goal at ${50000}: ≤ ${DRAG_GOAL}${size === 50000 ? `: ${ratio <= DRAG_GOAL ? 'MET' : 'NOT MET'}` : ''})`,
    );
  }
} finally {
  await accounts.stop();
  rmSync(root, { recursive: true, force: true });
}
