// The calendar's month view with 2,000 and 10,000 to-dos: the day lists of all 42 cells against one
// plain pass over the to-dos, and the published copy of the snapshot against `JSON.stringify` of it, in
// the same run; the ratios and their growth from the small to the large size.
// Run: npx vitest run --config bench/vitest.config.ts bench/calendar.bench.ts
import { expect, it } from 'vitest'
import { belongsToDay, calendarDays, dayBuckets, expandStepItems, matchesFilters, normaliseDisplaySettings, EMPTY_FILTERS } from '../src/stores/app/rules/calendar'
import { calendarSnapshotOf } from '../src/windows/App/hosts/calendar-host'
import type { AppSnapshot, TodoRecord } from '../src/model/records'

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]!
function timed(run: () => unknown, rounds: number): number {
  const times: number[] = []
  for (let i = 0; i < rounds; i++) {
    const start = performance.now()
    run()
    times.push(performance.now() - start)
  }
  return median(times)
}

const ANCHOR = '2026-03-15'
function todosOf(count: number): TodoRecord[] {
  return Array.from({ length: count }, (_, i) => {
    const day = `2026-03-${String(1 + (i % 31)).padStart(2, '0')}`
    return {
      id: `t${i}`, title: `基准待办 ${i}`, isDone: i % 10 === 9, completedAt: i % 10 === 9 ? `${day}T08:00:00` : null, notes: '', priority: i % 4,
      dueDate: `${day}T00:00:00`, dueEndDate: i % 13 === 0 ? `2026-03-${String(Math.min(31, 2 + (i % 31))).padStart(2, '0')}T00:00:00` : null,
      categoryId: 'c1', tagIds: i % 7 === 0 ? ['g1'] : [], sortOrder: i, deletedAt: null,
      steps: i % 5 === 0 ? [{ id: `s${i}`, title: '步骤', isDone: false, notes: '', dueDate: `${day}T09:00:00` }] : [],
    } as unknown as TodoRecord
  })
}

function dayLists(todos: TodoRecord[]) {
  const days = calendarDays(ANCHOR, 'month', 1)
  const settings = normaliseDisplaySettings(null)
  const tags = new Map([['g1', '工作']])
  const items = expandStepItems(todos).filter((item) => matchesFilters(item, EMPTY_FILTERS, settings, tags))
  const options = { todoDateMode: 'plan' as const, overdueTodoMode: '', today: ANCHOR, viewHasToday: true }
  return dayBuckets(items, days, options)
}
// What the view did before: every item tried on every day.
function everyDay(todos: TodoRecord[]) {
  const days = calendarDays(ANCHOR, 'month', 1)
  const options = { todoDateMode: 'plan' as const, overdueTodoMode: '', today: ANCHOR, viewHasToday: true }
  const items = expandStepItems(todos)
  return days.map((day) => items.filter((item) => belongsToDay(item, day, options)).length)
}
// The floor: one pass that reads each to-do's day.
const plainPass = (todos: TodoRecord[]) => {
  let n = 0
  for (const todo of todos) if (todo.dueDate && todo.dueDate.slice(0, 10) >= '2026-03-01') n++
  return n
}

it('the month view day lists and the publication against their floors', () => {
  const rows: Record<string, number>[] = []
  for (const count of [2000, 10000]) {
    const todos = todosOf(count)
    const snapshot = { todos, notes: [], categories: [{ id: 'c1', kind: 1 }, { id: 'n1', kind: 2 }], tags: [{ id: 'g1', name: '工作' }], settings: { weekStartsOn: 1 } } as unknown as AppSnapshot
    for (let i = 0; i < 3; i++) dayLists(todos)
    const lists = timed(() => dayLists(todos), 9)
    const tried = timed(() => everyDay(todos), 3)
    // The same lists either way.
    expect([...dayLists(todos).values()].map((l) => l.length)).toEqual(everyDay(todos))
    const pass = timed(() => plainPass(todos), 9)
    const publication = timed(() => calendarSnapshotOf(snapshot), 9)
    const stringify = timed(() => JSON.stringify(snapshot), 9)
    rows.push({ count, lists, everyDay: tried, pass, listsRatio: lists / pass, publication, stringify, publicationRatio: publication / stringify })
  }
  console.table(rows)
  const [small, large] = rows as [Record<string, number>, Record<string, number>]
  console.log(`growth 2,000 → 10,000: day lists ×${(large.lists! / small.lists!).toFixed(1)}, publication ×${(large.publication! / small.publication!).toFixed(1)} (linear: ×5)`)
  expect(rows).toHaveLength(2)
})
