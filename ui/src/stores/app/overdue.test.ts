import { describe, expect, it, vi } from 'vitest'
import { nextDayCheckIn } from './day-change'
import { scheduleKey } from './rules/overdue'
import { startPlanStore, useStoreTestClock } from './testing'

useStoreTestClock(new Date(2026, 2, 10, 10, 0, 0))

const ready = async (settings: Record<string, unknown> = {}) => (await startPlanStore(settings)).store

describe('overdue review', () => {
  it('asks once a day while pending overdue to-dos exist', async () => {
    const store = await ready({ overdueTodoMode: 'ask' })
    store.addTodoWithDetails({ title: '旧', dueDate: '2026-03-08T00:00:00' })
    store.addTodoWithDetails({ title: '跨日未到期', dueDate: '2026-03-08T00:00:00', dueEndDate: '2026-03-11T00:00:00' })
    expect(store.historicalTodos.map((t) => t.title)).toEqual(['旧'])
    expect(store.showHistoricalPrompt).toBe(true)
    store.postponeHistoricalReview()
    expect(store.showHistoricalPrompt).toBe(false)
  })

  it('moves the chosen ones to today, retains the others and skips one changed after the review opened', async () => {
    const store = await ready({ overdueTodoMode: 'ask' })
    const move = store.addTodoWithDetails({ title: '改到今天', dueDate: '2026-03-08T00:00:00' })!
    const keep = store.addTodoWithDetails({ title: '保留', dueDate: '2026-03-07T00:00:00' })!
    const changed = store.addTodoWithDetails({ title: '改过', dueDate: '2026-03-06T00:00:00' })!
    const staleKey = scheduleKey(changed)
    store.updateTodo(changed.id, { dueDate: '2026-03-05T00:00:00' })

    const result = store.reviewHistoricalTodos({
      [move.id]: { scheduleKey: scheduleKey(move), moveToToday: true },
      [keep.id]: { scheduleKey: scheduleKey(keep), moveToToday: false },
      [changed.id]: { scheduleKey: staleKey, moveToToday: true },
    }, 'keep')
    expect(result).toEqual({ moved: 1, retained: 1, skipped: 1 })
    expect(store.snapshot.todos.find((t) => t.id === move.id)!.dueDate).toBe('2026-03-10T00:00:00')
    expect(store.snapshot.todos.find((t) => t.id === changed.id)!.dueDate).toBe('2026-03-05T00:00:00')
    expect(store.pendingHistoricalTodos.map((t) => t.title)).toEqual(['改过'])
    expect([store.overdueTodoMode, store.snapshot.settings.overdueReviewDay]).toEqual(['keep', '2026-03-10'])
  })

  it('classifies through the stored quadrant rules', async () => {
    const store = await ready({ quadrantRules: { mode: 'advanced', deadlineDays: 3, urgentScopes: [] } })
    const todo = store.addTodoWithDetails({ title: '两天后', dueDate: '2026-03-12T00:00:00', priority: 0 })!
    expect(store.quadrantOf(todo)).toBe('urgent-not-important')
  })
})

describe('the overdue list across midnight', () => {
  it('with no edit, yesterday\'s open to-do becomes overdue and the daily review asks again', async () => {
    vi.setSystemTime(new Date(2026, 2, 10, 23, 58, 30))
    const store = await ready({ overdueTodoMode: 'ask', overdueReviewDay: '2026-03-10' })
    store.addTodoWithDetails({ title: '今天的', dueDate: '2026-03-10T00:00:00' })
    const stop = store.watchDayChange()
    expect([store.historicalTodos.map((t) => t.title), store.showHistoricalPrompt]).toEqual([[], false])
    vi.advanceTimersByTime(60_000)
    expect(store.currentDay).toBe('2026-03-10')
    vi.advanceTimersByTime(32_000)
    expect(store.currentDay).toBe('2026-03-11')
    expect([store.historicalTodos.map((t) => t.title), store.showHistoricalPrompt]).toEqual([['今天的'], true])
    stop()
  })

  it.each([
    ['a minute and more before midnight', new Date(2026, 2, 10, 23, 58, 0), 60_000],
    ['half a second before midnight', new Date(2026, 2, 10, 23, 59, 59, 500), 1_500],
    ['right after the check past midnight', new Date(2026, 2, 11, 0, 0, 1, 0), 60_000],
    ['the last moment of the day', new Date(2026, 2, 10, 23, 59, 59, 999), 1_001],
  ])('the next day check: %s', (_, now, wait) => {
    expect(nextDayCheckIn(now)).toBe(wait)
  })
})

describe('lists hidden from date boards', () => {
  it('their overdue to-dos are neither listed nor asked about', async () => {
    const hidden = { id: 'hidden', name: '私事', color: '#E8734A', membershipVersion: 2, startDate: '', endDate: '', tagId: null, showInDateViews: false }
    const store = await ready({ overdueTodoMode: 'ask', todoLists: [hidden] })
    const secret = store.addTodoWithDetails({ title: '私事', dueDate: '2026-03-08T00:00:00' })!
    store.setTodoList(secret.id, 'hidden')
    expect([store.historicalTodos, store.pendingHistoricalTodos, store.showHistoricalPrompt]).toEqual([[], [], false])
    store.addTodoWithDetails({ title: '公开', dueDate: '2026-03-08T00:00:00' })
    expect([store.historicalTodos.map((t) => t.title), store.showHistoricalPrompt]).toEqual([['公开'], true])
  })
})
