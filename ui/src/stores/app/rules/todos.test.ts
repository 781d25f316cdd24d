import { describe, expect, it } from 'vitest'
import type { TodoRecord, TodoStep } from '../../../model/records'
import { normaliseSnapshot } from './normalise'
import { completionTimeFrom, displayedProgress, duplicateTitle, formatCompletionTime, progressShown } from './todos'

const todoWith = (fields: Partial<TodoRecord>, steps: Partial<TodoStep>[] = []): TodoRecord =>
  normaliseSnapshot({ todos: [{ id: 't', ...fields, steps: steps.map((s, i) => ({ id: `s${i}`, title: `s${i}`, ...s })) }] }).todos[0]!

describe('displayed progress', () => {
  it('is the share of done leaves, at most 99, and 100 once done', () => {
    const steps = [{ id: 'p' }, { id: 'c1', parentStepId: 'p', isDone: true }, { id: 'c2', parentStepId: 'p' }, { id: 'c3', parentStepId: 'p', isDone: true }]
    const todo = todoWith({}, steps)
    expect(displayedProgress(todo, null, '2026-03-05')).toBe(67)
    expect(displayedProgress(todo, 'p', '2026-03-05')).toBe(67)
    expect(displayedProgress(todoWith({}, [{ isDone: true }, { isDone: true }]), null)).toBe(99)
    expect(displayedProgress(todoWith({ isDone: true }), null)).toBe(100)
  })

  it('uses the stored percentage in manual mode or without leaves', () => {
    expect(displayedProgress(todoWith({ progressPercent: 30 }, [{ isDone: true }]), null)).toBe(30)
    expect(displayedProgress(todoWith({ progressPercent: 30, progressMode: null }), null)).toBe(30)
  })

  it('leaves out step occurrences after the to-do\'s own day', () => {
    const todo = todoWith({ dueDate: '2026-03-05T00:00:00' }, [{ isDone: true }, { id: 'step-occ:s:2026-03-09', repeatOccurrenceDate: '2026-03-09' }])
    expect(displayedProgress(todo, null)).toBe(99)
  })

  const shown: [Record<string, unknown>, boolean | null, boolean][] = [
    [{}, null, false],
    [{}, true, true],
    [{ todoProgressScope: 'all' }, null, true],
    [{ todoProgressScope: 'all', showTodoProgress: false }, true, false],
  ]
  it.each(shown)('with settings %j and progressVisible %s it is shown: %s', (settings, visible, expected) => {
    expect(progressShown({ progressVisible: visible }, settings)).toBe(expected)
  })
})

describe('copies and completion times', () => {
  it('names copies with " 副本" within 100 characters', () => {
    expect(duplicateTitle('')).toBe('未命名待办 副本')
    expect(Array.from(duplicateTitle('😀'.repeat(100)))).toHaveLength(100)
  })

  it('keeps an existing completion time on the same day and minute', () => {
    expect(completionTimeFrom('2026-03-05', '09:30', '2026-03-05T09:30:41.5')).toBe('2026-03-05T09:30:41.5')
    expect(completionTimeFrom('2026-03-05', '09:31', '2026-03-05T09:30:41.5')).toBe('2026-03-05T09:31:00')
    expect(formatCompletionTime('2026-03-05T09:30:41')).toBe('2026/03/05 09:30')
    expect(formatCompletionTime('later')).toBe('未记录')
  })
})
