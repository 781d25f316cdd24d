import { describe, expect, it } from 'vitest'
import { startPlanStore, useStoreTestClock } from './testing'

// Tuesday 10 March 2026.
useStoreTestClock(new Date(2026, 2, 10, 10, 0, 0))

const ready = async (settings: Record<string, unknown> = {}) => (await startPlanStore(settings)).store

const day = (d: string) => `${d}T00:00:00`

describe('locating a to-do', () => {
  it('picks the board that shows it and focuses it', async () => {
    const store = await ready({ overdueTodoMode: 'show' })
    const cases: [string, Record<string, unknown>, boolean, string, string | null][] = [
      ['undated', {}, false, 'unplanned', null],
      ['due today', { dueDate: day('2026-03-10') }, false, 'today', null],
      ['overdue, shown on today', { dueDate: day('2026-03-02') }, false, 'today', null],
      ['next week', { dueDate: day('2026-03-18') }, false, 'month', '2026-03-18'],
      ['completed today', { dueDate: day('2026-03-10') }, true, 'today', null],
    ]
    for (const [name, fields, done, scope, monthDay] of cases) {
      const todo = store.addTodoWithDetails({ title: name, ...fields }, true)!
      if (done) store.toggleTodo(todo.id)
      store.locateTodo(store.snapshot.todos.find((t) => t.id === todo.id)!)
      expect([store.boardScope, store.monthSelectedDate, store.focusedTodoId, store.keyboardTodoId, store.completedExpanded], name).toEqual([scope, monthDay, todo.id, todo.id, done])
    }
    store.clearTodoFocus('other')
    expect(store.focusedTodoId).not.toBeNull()
    store.clearTodoFocus()
    expect([store.focusedTodoId, store.keyboardTodoId]).toEqual([null, null])
  })
})
