import { describe, expect, it } from 'vitest'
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
