// Projecting a year of repeat occurrences and classifying to-dos into board scopes and quadrants,
// each against one plain pass over the same array. Run: npx vitest run --config bench/vitest.config.ts
import { it } from 'vitest'
import { dayKey } from '../src/model/dates'
import type { TodoRecord } from '../src/model/records'
import { boardLists, boardRows, effectiveSort } from '../src/stores/app/rules/board'
import { classifyQuadrant, dayBounds, quadrantRulesFrom, quadrantScopes } from '../src/stores/app/rules/quadrant-classification'
import { projectSeries } from '../src/stores/app/rules/series'

const RULES = ['daily', 'weekdays', 'weekly', 'monthly']

function todos(count: number, repeating: boolean): TodoRecord[] {
  return Array.from({ length: count }, (_, i) => ({
    id: `todo${String(i).padStart(28, '0')}`,
    title: `待办事项 ${i}`,
    isDone: i % 7 === 0,
    progressPercent: 0, progressVisible: null, progressMode: null, repeatUntil: null,
    createdAt: '2026-01-01T08:00:00.000', completedAt: i % 7 === 0 ? '2026-03-10T08:00:00.000' : null, updatedAt: null, completionTimeChanges: [],
    dueDate: i % 9 === 0 && !repeating ? null : `2026-03-${String((i % 28) + 1).padStart(2, '0')}T${i % 2 ? '09:30' : '00:00'}:00`,
    dueEndDate: null, scheduleHasTime: i % 2 === 1, remindAt: null, reminderFired: false, reminderAcknowledgedAt: null, notes: '',
    sortOrder: i, priority: i % 4, categoryId: 'todo', tagIds: [],
    repeatRule: repeating ? RULES[i % RULES.length]! : null, repeatAheadCount: repeating ? 5 : null, repeatContentVersion: null,
    repeatSeriesId: repeating ? `series${i}` : null, repeatParentId: null, repeatOccurrenceDate: null,
    steps: [], deletedAt: null, isPinned: false, pinOrder: 0,
  }))
}

function time(run: () => unknown, rounds = 5): number {
  run()
  let best = Infinity
  for (let i = 0; i < rounds; i++) {
    const start = performance.now()
    run()
    best = Math.min(best, performance.now() - start)
  }
  return best
}

function plainPass(list: readonly TodoRecord[]): number {
  let days = 0
  for (const todo of list) if (dayKey(todo.dueDate)) days++
  return days
}

const context = { today: '2026-03-10', now: '2026-03-10T10:00:00.000', nowIso: '2026-03-10T02:00:00.000Z', suppressed: new Set<string>() }

it('projects a year of occurrences', () => {
  for (const count of [50, 500]) {
    const list = todos(count, true)
    let produced = 0
    const projecting = time(() => (produced = projectSeries(list, { from: '2026-03-10', to: '2027-03-09' }, context).length), 3)
    const result = projectSeries(list, { from: '2026-03-10', to: '2027-03-09' }, context)
    const pass = time(() => plainPass(result))
    console.log(`projection: ${list.length} series -> ${produced} rows in ${projecting.toFixed(1)} ms; ${((projecting * 1000) / produced).toFixed(2)} µs a row; ${(projecting / pass).toFixed(0)}x one pass over the result`)
  }
})

it('classifies to-dos into scopes and quadrants', () => {
  const rules = quadrantRulesFrom({ mode: 'advanced' })
  const bounds = dayBounds('2026-03-10')
  const board = { scope: 'today' as const, today: '2026-03-10', selectedDate: '2026-03-10', monthSelectedDate: null, monthStart: '2026-03-01', monthEnd: '2026-03-31', listFilter: 'open' as const, overdueMode: 'show' as const, dateMode: 'plan', sort: effectiveSort({ todoListSortMode: 'schedule' }) }
  for (const count of [1_000, 10_000]) {
    const list = todos(count, false)
    const pass = time(() => plainPass(list))
    const scopes = time(() => boardLists(boardRows(list), board))
    const quadrants = time(() => {
      for (const todo of list) {
        quadrantScopes(todo, bounds)
        classifyQuadrant(todo, rules, bounds)
      }
    })
    console.log(`classify ${count}: pass ${pass.toFixed(2)} ms; board lists ${scopes.toFixed(2)} ms (${(scopes / pass).toFixed(1)}x); quadrants ${quadrants.toFixed(2)} ms (${(quadrants / pass).toFixed(1)}x)`)
  }
})
