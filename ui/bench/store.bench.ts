// Applying one change to a large working copy and preparing its save payload, against one plain
// JSON.stringify of the same data. Run: npx vitest run --config bench/vitest.config.ts
import { it } from 'vitest'
import { toRaw } from 'vue'
import { createTestStore } from '../src/stores/app/testing'

const TODOS = 10_000
const NOTES = 2_000
const CHANGES = 60

function largeSnapshot() {
  const todos = Array.from({ length: TODOS }, (_, i) => ({
    id: `todo${String(i).padStart(28, '0')}`,
    title: `待办事项 ${i} 需要在周末之前完成的工作`,
    isDone: i % 3 === 0,
    progressPercent: i % 50,
    createdAt: '2026-01-01T08:00:00.000',
    updatedAt: '2026-01-02T08:00:00.000',
    completedAt: i % 3 === 0 ? '2026-01-03T08:00:00.000' : null,
    dueDate: `2026-03-${String((i % 28) + 1).padStart(2, '0')}T00:00:00`,
    notes: i % 4 === 0 ? '备注内容'.repeat(20) : '',
    sortOrder: i,
    priority: i % 4,
    categoryId: 'todo',
    listId: '__default__',
    tagIds: i % 5 === 0 ? ['tag1', 'tag2'] : [],
    steps: Array.from({ length: i % 4 }, (_, s) => ({ id: `step${i}-${s}`, title: `步骤 ${s}`, isDone: s === 0, notes: '', priority: 0, dueDate: null, remindAt: null, reminderFired: false, parentStepId: null })),
  }))
  const notes = Array.from({ length: NOTES }, (_, i) => ({
    id: `note${String(i).padStart(28, '0')}`,
    kind: 0,
    title: `便签 ${i}`,
    sortOrder: i + 1,
    content: `zq-rich-note-v1:${JSON.stringify({ type: 'doc', content: [{ type: 'paragraph', content: [{ type: 'text', text: '便签正文'.repeat(60) }] }] })}`,
    createdAt: '2026-01-01T08:00:00.000',
    updatedAt: '2026-01-01T08:00:00.000',
    tagIds: [],
  }))
  return {
    schemaVersion: 17,
    todos,
    categories: [{ id: 'todo', kind: 1, title: '待办', sortOrder: 0 }, ...notes],
    tags: [
      { id: 'tag1', name: '工作' },
      { id: 'tag2', name: '家庭' },
    ],
    settings: { todoDateMode: 'plan' },
  }
}

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]!

it('store: one change and its save payload', async () => {
  let sentBytes = 0
  const { store } = createTestStore({
    recordSaves: false,
    // What the desktop bridge does with a call: serialise its arguments.
    answer: (command, args) => {
      if (command === 'load_snapshot') return largeSnapshot()
      if (command === 'save_snapshot') sentBytes = JSON.stringify(args ?? {}).length
      return null
    },
  })
  await store.initialize()
  const ids = store.snapshot.todos.map((todo) => todo.id)

  const changeTimes: number[] = []
  for (let i = 0; i < CHANGES; i++) {
    const started = performance.now()
    store.toggleTodo(ids[(i * 7919) % ids.length]!)
    await store.saveNow()
    changeTimes.push(performance.now() - started)
  }

  const raw = toRaw(store.snapshot)
  const plainTimes: number[] = []
  for (let i = 0; i < CHANGES; i++) {
    const started = performance.now()
    JSON.stringify(raw)
    plainTimes.push(performance.now() - started)
  }

  const change = median(changeTimes.slice(5))
  const plain = median(plainTimes.slice(5))
  console.log(
    [
      `working copy: ${TODOS} to-dos, ${NOTES} notes, ${(sentBytes / 1e6).toFixed(1)} MB per save`,
      `per change (apply + save payload): ${change.toFixed(2)} ms`,
      `plain JSON.stringify: ${plain.toFixed(2)} ms`,
      `ratio: ${(change / plain).toFixed(2)}x (goal at most 2x)`,
    ].join('\n'),
  )
})
