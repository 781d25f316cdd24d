// Board rendering benchmark in the real program's web view (signed in against the account service
// stand-in): the today and month scopes with 2,000 and 10,000 to-dos in the working copy, the time to
// the first render of each scope and to the re-render after one completion (script, style and layout,
// medians), and how the cost grows from the small to the large size.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { waitFor } from '../tests/e2e/harness.mjs';
import { AccountFixture, startSignedIn, visible } from '../tests/e2e/account-fixture.mjs';

const SIZES = [2000, 10000];
const RUNS = Number(process.env.BENCH_RUNS ?? 7);
const FRAME_MS = 1000 / 60;

// Runs in the page: fills the working copy with `count` to-dos over the current month (a third of
// them today, every fifth with two steps, every seventh with a tag, one in ten done), then times each
// scope's first render and one completion's re-render.
const pageBench = (count, runs) => `(async () => {
  const root = document.querySelector('#app');
  const app = root.__vue_app__.config.globalProperties.$pinia._s.get('app');
  // Vue renders in a microtask queued by the change; these run after it.
  const nextTick = async () => { await Promise.resolve(); await Promise.resolve(); };
  const now = new Date();
  const pad = (n) => String(n).padStart(2, '0');
  const key = (d) => d.getFullYear() + '-' + pad(d.getMonth() + 1) + '-' + pad(d.getDate());
  const days = new Date(now.getFullYear(), now.getMonth() + 1, 0).getDate();
  const today = key(now);
  const tag = { id: 'bench-tag', name: '基准', color: '#4D7FA8', sortOrder: 0 };
  const todos = [];
  for (let i = 0; i < ${count}; i++) {
    const day = i % 3 === 0 ? today : key(new Date(now.getFullYear(), now.getMonth(), 1 + (i % days)));
    const done = i % 10 === 9;
    todos.push({
      id: 'bench-' + i, title: '基准待办 ' + i, isDone: done, completedAt: done ? day + 'T08:00:00' : null, createdAt: '2026-01-01T08:00:00',
      dueDate: day + 'T00:00:00', dueEndDate: null, sortOrder: i, priority: i % 4, tagIds: i % 7 === 0 ? [tag.id] : [], categoryId: app.todoCategory?.id ?? null,
      steps: i % 5 === 0 ? [{ id: 'bench-' + i + '-a', title: '步骤一', isDone: false, notes: '', priority: 0, dueDate: null, remindAt: null, reminderFired: false },
                            { id: 'bench-' + i + '-b', title: '步骤二', isDone: true, notes: '', priority: 0, dueDate: null, remindAt: null, reminderFired: false }] : [],
    });
  }
  const raw = JSON.parse(JSON.stringify(app.snapshot));
  app.applyDataManagementSnapshot({ ...raw, todos, tags: [tag] });
  await nextTick();
  const settle = async () => { await nextTick(); document.body.getBoundingClientRect(); };
  const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
  const result = {};
  for (const scope of ['today', 'month']) {
    const first = [];
    const completion = [];
    const listTimes = [];
    for (let run = 0; run < ${runs}; run++) {
      app.setBoardScope('unplanned');
      await settle();
      let t = performance.now();
      app.setBoardScope(scope);
      await settle();
      first.push(performance.now() - t);
      const row = document.querySelector('[data-testid="open-list"] .todo-item[data-todo-id]');
      const id = row.dataset.todoId;
      t = performance.now();
      app.toggleTodo(id);
      const action = performance.now() - t;
      void app.openTodos.length;
      void app.completedTodos.length;
      const lists = performance.now() - t - action;
      await settle();
      completion.push(performance.now() - t);
      listTimes.push(lists);
      app.toggleTodo(id);
      await settle();
    }
    // The same completion with the scope's lists off the page: what the store and the rest of the page cost.
    const baseline = [];
    const id = document.querySelector('[data-testid="open-list"] .todo-item[data-todo-id]').dataset.todoId;
    const rows = document.querySelectorAll('.todo-item').length;
    app.setBoardScope('unplanned');
    await settle();
    for (let run = 0; run < ${runs}; run++) {
      const t = performance.now();
      app.toggleTodo(id);
      await settle();
      baseline.push(performance.now() - t);
      app.toggleTodo(id);
      await settle();
    }
    result[scope] = { firstMs: median(first), completionMs: median(completion), baselineMs: median(baseline), listsMs: median(listTimes), rows };
  }
  return result;
})()`;

const root = mkdtempSync(join(tmpdir(), 'quorvelle-bench-board-'));
const accounts = new AccountFixture(root);
try {
  const { page } = await startSignedIn(accounts, root, '13800000031');
  await waitFor(() => visible(page, 'todo-board'), 'the board');
  const results = {};
  for (const size of SIZES) results[size] = await page.evaluate(pageBench(size, RUNS));
  console.log(`board render in the program's web view, medians of ${RUNS} runs (script, style and layout)`);
  for (const scope of ['today', 'month']) {
    for (const size of SIZES) {
      const r = results[size][scope];
      console.log(
        `  ${scope.padEnd(5)} ${String(size).padStart(6)} to-dos: first render ${r.firstMs.toFixed(1)} ms, after one completion ${r.completionMs.toFixed(1)} ms` +
          ` (without the board's lists ${r.baselineMs.toFixed(1)} ms; the store's open and completed lists ${r.listsMs.toFixed(1)} ms;` +
          ` the board's own render ${Math.max(0, r.completionMs - r.baselineMs - r.listsMs).toFixed(1)} ms; ${r.rows} rows in the page)`,
      );
    }
    const [small, large] = SIZES.map((size) => results[size][scope]);
    const grew = large.completionMs / small.completionMs;
    console.log(`  ${scope.padEnd(5)} ratio ${SIZES[1]}/${SIZES[0]}: first render ${(large.firstMs / small.firstMs).toFixed(2)}, completion ${grew.toFixed(2)} (linear would be ${(SIZES[1] / SIZES[0]).toFixed(2)})`);
    const own = Math.max(0, small.completionMs - small.baselineMs - small.listsMs);
    console.log(
      `  ${scope.padEnd(5)} completion at ${SIZES[0]}: ${small.completionMs.toFixed(1)} ms in all (${small.completionMs <= FRAME_MS ? 'within' : 'over'} a ${FRAME_MS.toFixed(1)} ms frame);` +
        ` the board's own render ${own.toFixed(1)} ms (${own <= FRAME_MS ? 'within' : 'over'} the frame)`,
    );
  }
} finally {
  await accounts.stop();
  rmSync(root, { recursive: true, force: true });
}
