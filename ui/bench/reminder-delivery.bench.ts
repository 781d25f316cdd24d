// One reminder check of the main panel (the due list and one delivery) over 2,000 and 20,000 to-dos,
// against one plain pass over the same to-dos in the same run. Both ratios are printed; the check
// should grow at most linearly with the to-dos.
// Run: npx vitest run --config bench/vitest.config.ts bench/reminder-delivery.bench.ts
import { it } from 'vitest'
import { toRaw } from 'vue'
import { localTimeText } from '../src/model/dates'
import { createReminderDelivery } from '../src/reminders/delivery'
import { createTestStore, releaseTestStores } from '../src/stores/app/testing'

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]!

function snapshotWith(count: number, now: number) {
  const day = localTimeText(new Date(now)).slice(0, 10)
  const todos = Array.from({ length: count }, (_, i) => ({
    id: `todo${String(i).padStart(28, '0')}`,
    title: `待办事项 ${i}`,
    isDone: i % 5 === 0,
    createdAt: '2026-01-01T08:00:00.000',
    dueDate: `${day}T00:00:00`,
    // Most remind later today; none is due yet.
    remindAt: localTimeText(new Date(now + 3_600_000 + i * 1000)),
    reminderFired: false,
    sortOrder: i,
    categoryId: 'todo',
    steps: Array.from({ length: i % 3 }, (_, s) => ({ id: `step${i}-${s}`, title: `步骤 ${s}`, isDone: false, notes: '', priority: 0, dueDate: null, remindAt: null, reminderFired: false })),
  }))
  return { schemaVersion: 17, todos, categories: [{ id: 'todo', kind: 1, title: '待办' }], settings: { todoDateMode: 'plan' } }
}

async function measure(count: number): Promise<{ check: number; pass: number }> {
  const now = Date.now()
  const { store } = createTestStore({ recordSaves: false, answer: (command) => (command === 'load_snapshot' ? snapshotWith(count, now) : null) })
  await store.initialize()
  const delivery = createReminderDelivery({
    store,
    bridge: { desktopReady: async () => true, showNotification: async () => true, setTrayAttention: async () => {} },
    panel: { deliverable: () => true, signedIn: () => true, collapsed: () => false, focused: () => true, visible: () => true, reviewOpen: () => false, showNotice: () => {}, playSound: () => {} },
    log: () => {},
  })
  const checks: number[] = []
  const passes: number[] = []
  const raw = toRaw(store.snapshot).todos
  for (let round = 0; round < 7; round++) {
    // One to-do falls due each round: the check finds it among all the others and delivers it.
    const todo = store.snapshot.todos.filter((t) => !t.isDone)[round * 7 + 1]!
    todo.remindAt = localTimeText(new Date(Date.now() - 1000))
    let started = performance.now()
    await delivery.check()
    checks.push(performance.now() - started)
    if (!todo.reminderFired) throw new Error('the check delivered nothing')
    started = performance.now()
    let open = 0
    for (const t of raw) if (!t.isDone && t.remindAt) open += t.steps.length + 1
    passes.push(performance.now() - started)
    if (open === 0) throw new Error('the pass found no open to-do')
  }
  delivery.dispose()
  releaseTestStores()
  return { check: median(checks), pass: Math.max(median(passes), 0.001) }
}

it('reminder delivery: one check against one pass over the to-dos', async () => {
  const small = await measure(2_000)
  const large = await measure(20_000)
  const line = (n: number, r: { check: number; pass: number }) =>
    `${n} to-dos: check ${r.check.toFixed(2)} ms, one pass ${r.pass.toFixed(3)} ms, ratio ${(r.check / r.pass).toFixed(1)}`
  console.log(`reminder delivery\n  ${line(2_000, small)}\n  ${line(20_000, large)}\n  growth of the check from 2,000 to 20,000: ${(large.check / small.check).toFixed(1)}x (linear: 10x)`)
})
