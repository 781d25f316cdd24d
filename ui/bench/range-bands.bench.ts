// The band layout of a 42-day month view with 100 and 1,000 multi-day to-dos, against the day lists of
// the same view in the same run: the ratio at each size, and both growths (linear: ×10).
// Run: npx vitest run --config bench/vitest.config.ts bench/range-bands.bench.ts
import { expect, it } from 'vitest'
import { calendarDays, dayBuckets, expandStepItems, type CalendarItem } from '../src/stores/app/rules/calendar'
import { laneSlots, layoutBands } from '../src/calendar/bands/range-bands'
import type { TodoRecord } from '../src/model/records'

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
const DAYS = calendarDays(ANCHOR, 'month', 1)
const OPTIONS = { todoDateMode: 'plan' as const, overdueTodoMode: '', today: ANCHOR, viewHasToday: true }

function todosOf(count: number): TodoRecord[] {
  return Array.from({ length: count }, (_, i) => {
    const start = DAYS[i % 40]!
    const end = DAYS[Math.min(41, (i % 40) + 1 + (i % 6))]!
    return {
      id: `t${i}`, title: `跨天 ${i}`, isDone: false, completedAt: null, notes: '', priority: i % 4, sortOrder: i,
      dueDate: i % 3 ? `${start}T00:00:00` : `${start}T22:00:00`, dueEndDate: i % 3 ? `${end}T00:00:00` : `${end}T01:00:00`,
      scheduleHasTime: i % 3 === 0, categoryId: 'c1', tagIds: [], steps: [], deletedAt: null,
    } as unknown as TodoRecord
  })
}

const lists = (items: CalendarItem[]) => dayBuckets(items, DAYS, OPTIONS)
function bands(byDay: Map<string, CalendarItem[]>) {
  const days = DAYS.map((day, index) => ({ day, index, items: byDay.get(day) ?? [] }))
  const layout = layoutBands(days, 7, (item) => item.todo.scheduleHasTime === true, (a, b) => a.priority - b.priority)
  return laneSlots(layout, DAYS.length, 7)
}

it('band layout against the day lists of the same view', () => {
  const rows: Record<string, number>[] = []
  for (const count of [100, 1000]) {
    const items = expandStepItems(todosOf(count))
    const byDay = lists(items)
    for (let i = 0; i < 5; i++) bands(byDay)
    const dayLists = timed(() => lists(items), 15)
    const layout = timed(() => bands(byDay), 15)
    rows.push({ count, dayLists, layout, ratio: layout / dayLists })
  }
  console.table(rows)
  const [small, large] = rows as [Record<string, number>, Record<string, number>]
  console.log(`growth 100 → 1,000: day lists ×${(large.dayLists! / small.dayLists!).toFixed(1)}, bands ×${(large.layout! / small.layout!).toFixed(1)} (linear: ×10)`)
  expect(rows).toHaveLength(2)
})
