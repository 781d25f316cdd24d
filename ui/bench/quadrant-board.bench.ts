// The quadrant board with 2,000 and 10,000 to-dos: the time from mounting to the first render, and the
// hover-target search of one drag move (the pointer over another quadrant's row). Grouping should grow
// at most linearly (5x); a move must not re-classify every to-do, so its ratio should stay near 1x.
// Run: npx vitest run --config bench/vitest.config.ts bench/quadrant-board.bench.ts
import { it } from 'vitest'
import { mount } from '@vue/test-utils'
import { nextTick } from 'vue'
import QuadrantBoard from '../src/todo/quadrant/QuadrantBoard.vue'
import { releaseTestStores, startTestStore } from '../src/stores/app/testing'

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]!
const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms))
const MOVES = 40

function todos(count: number) {
  const day = (offset: number) => {
    const d = new Date()
    d.setDate(d.getDate() + offset)
    return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}T00:00:00`
  }
  return Array.from({ length: count }, (_, i) => ({
    id: `t-${i}`,
    title: `第${i}项：核对 12+34 的报表`,
    isDone: i % 5 === 0,
    completedAt: i % 5 === 0 ? `${day(0).slice(0, 10)}T08:00:00` : null,
    createdAt: '2026-03-01T09:00:00',
    priority: i % 4,
    sortOrder: i,
    dueDate: i % 3 === 0 ? null : day((i % 20) - 5),
    tagIds: [],
    steps: [],
  }))
}

interface Round {
  render: number
  move: number
}

async function round(count: number): Promise<Round> {
  const { store } = await startTestStore({ todos: todos(count), settings: { activeCategoryId: 'todo', quadrantRules: { mode: 'advanced' } } })
  const props = { todos: store.snapshot.todos, tags: [], rules: store.settings.quadrantRules, view: store.settings.quadrantView, sortMode: 'default', advancedReminders: [] }
  const started = performance.now()
  const wrapper = mount(QuadrantBoard, { attachTo: document.body, props })
  await nextTick()
  const render = performance.now() - started

  const card = (q: string) => document.querySelector<HTMLElement>(`.quadrant-card[data-quadrant="${q}"]`)!
  const source = card('not-important-not-urgent').querySelector<HTMLElement>('.quadrant-item:not([data-done])')!
  const target = card('important-urgent').querySelector<HTMLElement>('.quadrant-item:not([data-done])')!
  document.elementsFromPoint = () => [target, card('important-urgent')]
  source.dispatchEvent(new PointerEvent('pointerdown', { button: 0, pointerId: 1, clientX: 10, clientY: 10, bubbles: true }))
  await sleep(270)
  const moves: number[] = []
  for (let i = 0; i < MOVES; i++) {
    const y = i % 2 ? -40 : 40
    const at = performance.now()
    document.dispatchEvent(new PointerEvent('pointermove', { pointerId: 1, clientX: 40 + i, clientY: y, bubbles: true }))
    moves.push(performance.now() - at)
  }
  document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))
  wrapper.unmount()
  releaseTestStores()
  document.body.innerHTML = ''
  return { render, move: median(moves) }
}

async function measure(count: number, rounds: number): Promise<Round> {
  await round(count)
  const results: Round[] = []
  for (let i = 0; i < rounds; i++) results.push(await round(count))
  return { render: median(results.map((r) => r.render)), move: median(results.map((r) => r.move)) }
}

it('renders the board and finds a drag target with 2,000 and 10,000 to-dos', async () => {
  const small = await measure(2000, 5)
  const large = await measure(10000, 5)
  console.log(`first render: 2000 to-dos ${small.render.toFixed(2)} ms, 10000 to-dos ${large.render.toFixed(2)} ms, ratio ${(large.render / small.render).toFixed(1)}x`)
  console.log(`drag move target search: 2000 to-dos ${small.move.toFixed(3)} ms, 10000 to-dos ${large.move.toFixed(3)} ms, ratio ${(large.move / small.move).toFixed(1)}x`)
})
