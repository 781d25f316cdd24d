// Dragging a to-do on a long today board: the drag itself and the board re-read after it, at three
// sizes, with the time per board row and the growth between sizes (linear growth gives 10x and 5x).
// Run: npx vitest run --config bench/vitest.config.ts
import { it } from 'vitest'
import { dayKeyOfDate } from '../src/model/dates'
import { createTestStore } from '../src/stores/app/testing'

const SIZES = (process.env.DRAG_BENCH_SIZES ?? '1000,10000,50000').split(',').map(Number)
const DRAGS = 7

function todayBoard(count: number) {
  const today = dayKeyOfDate(new Date())
  const todos = Array.from({ length: count }, (_, i) => ({
    id: `todo${String(i).padStart(28, '0')}`,
    title: `待办事项 ${i}`,
    isDone: false,
    createdAt: '2026-01-01T08:00:00.000',
    dueDate: `${today}T00:00:00`,
    sortOrder: i,
    priority: i % 4,
    categoryId: 'todo',
    steps: [],
  }))
  return { todos, categories: [{ id: 'todo', kind: 1, title: '待办', sortOrder: 0 }], settings: { todoDateMode: 'plan' } }
}

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]!

interface DragTimes {
  drag: number
  reread: number
}

async function dragTimes(count: number): Promise<DragTimes> {
  const { store } = createTestStore({ recordSaves: false, answer: (command) => (command === 'load_snapshot' ? todayBoard(count) : null) })
  await store.initialize()
  if (store.openTodos.length !== count) throw new Error(`board shows ${store.openTodos.length} of ${count}`)
  const drags: number[] = []
  const rereads: number[] = []
  for (let i = 0; i < DRAGS; i++) {
    const rows = store.openTodos
    const [first, last] = [rows[0]!.id, rows.at(-1)!.id]
    const started = performance.now()
    if (!store.reorderTodo(last, first, 'before')) throw new Error('drag refused')
    const dragged = performance.now()
    if (store.openTodos[0]!.id !== last) throw new Error('drag did not take')
    drags.push(dragged - started)
    rereads.push(performance.now() - dragged)
  }
  store.unloadProfile()
  return { drag: median(drags.slice(1)), reread: median(rereads.slice(1)) }
}

it('drag on a long today board', async () => {
  const results: [number, number][] = []
  const lines: string[] = []
  for (const count of SIZES) {
    const { drag, reread } = await dragTimes(count)
    const total = drag + reread
    results.push([count, total])
    lines.push(`${count} rows: drag ${drag.toFixed(2)} ms + board re-read ${reread.toFixed(2)} ms = ${total.toFixed(2)} ms (${((total * 1000) / count).toFixed(2)} µs a row)`)
  }
  for (let i = 1; i < results.length; i++) {
    const [[small, a], [large, b]] = [results[i - 1]!, results[i]!]
    lines.push(`${large / 1000}k/${small / 1000}k: ${(b / a).toFixed(1)}x for ${(large / small).toFixed(0)}x the rows`)
  }
  console.log(lines.join('\n'))
})
