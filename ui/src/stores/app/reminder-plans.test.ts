import { describe, expect, it } from 'vitest'
import { startPlanStore, useStoreTestClock } from './testing'

// Tuesday 10 March 2026, 09:00.
useStoreTestClock(new Date(2026, 2, 10, 9, 0, 0))

async function ready() {
  const { store } = await startPlanStore()
  const todo = store.addTodoWithDetails({ title: '开会', dueDate: '2026-03-10T00:00:00', remindAt: '2026-03-10T10:00:00' })!
  return { store, todo }
}

type Store = Awaited<ReturnType<typeof ready>>['store']
const plansOf = (store: Store) => store.snapshot.settings.cloudReminderPlans as Record<string, { todoId: string }>
const at = (y: number, m: number, d: number, h: number, min = 0) => new Date(y, m - 1, d, h, min).getTime()

describe('applying a reminder plan', () => {
  it('sets the time with a cycle, replacing the earlier follow-ups and their plan entries', async () => {
    const { store, todo } = await ready()
    expect(store.applyReminderPlan(todo.id, null, '2026-03-10T11:00:00', { mode: 'interval', intervalMinutes: 30, count: 2 })).toBe(true)
    const first = store.advancedRemindersForTodo(todo.id)
    expect(first).toEqual([expect.objectContaining({ kind: 'follow_up', remindAt: '2026-03-10T11:30:00.000', repeatRemaining: 1, cycleMode: 'interval' })])
    expect(store.snapshot.todos[0]!.remindAt).toBe('2026-03-10T11:00:00.000')

    expect(store.applyReminderPlan(todo.id, null, '2026-03-10T12:00:00', { mode: 'interval', intervalMinutes: 60 })).toBe(true)
    const second = store.advancedRemindersForTodo(todo.id)
    expect(second.map((r) => [r.remindAt, r.repeatUntilDone])).toEqual([['2026-03-10T13:00:00.000', true]])
    expect(Object.keys(plansOf(store))).toEqual([second[0]!.id])
    expect(store.followUpSpecFor(todo.id)).toEqual({ mode: 'interval', intervalMinutes: 60, count: null })
  })

  it('clearing the time removes every scheduled reminder of the owner', async () => {
    const { store, todo } = await ready()
    store.addAdvancedReminder(todo.id, { remindAt: '2026-03-10T12:00:00' })
    store.applyReminderPlan(todo.id, null, '2026-03-10T11:00:00', { mode: 'interval', intervalMinutes: 30 })
    expect(store.applyReminderPlan(todo.id, null, null)).toBe(true)
    expect(store.advancedRemindersForTodo(todo.id)).toEqual([])
    expect(plansOf(store)).toEqual({})
    expect(store.snapshot.todos[0]!.remindAt).toBeNull()
  })

  it('puts an undated target on the reminder day when asked', async () => {
    const { store } = await ready()
    const undated = store.addTodoWithDetails({ title: '无日期' })!
    store.applyReminderPlan(undated.id, null, '2026-03-12T08:00:00', null, true)
    expect(store.snapshot.todos.find((t) => t.id === undated.id)).toMatchObject({ remindAt: '2026-03-12T08:00:00.000', dueDate: '2026-03-12T00:00:00' })
  })

  it('works on a step through the step editing', async () => {
    const { store, todo } = await ready()
    store.addTodoStep(todo.id, '准备材料')
    const step = store.snapshot.todos[0]!.steps[0]!
    expect(store.applyReminderPlan(todo.id, step.id, '2026-03-10T15:00:00', { mode: 'interval', intervalMinutes: 20, count: 3 })).toBe(true)
    const stored = store.snapshot.todos[0]!.steps[0]!
    expect(stored.remindAt).toBe('2026-03-10T15:00:00.000')
    expect(stored.advancedReminders).toEqual([expect.objectContaining({ remindAt: '2026-03-10T15:20:00.000', repeatRemaining: 2 })])
  })

  it('refuses what it cannot apply', async () => {
    const { store, todo } = await ready()
    const cases: [string, () => boolean][] = [
      ['an unparsable time', () => store.applyReminderPlan(todo.id, null, 'soon')],
      ['a follow-up without a time', () => store.applyReminderPlan(todo.id, null, null, { mode: 'interval', intervalMinutes: 30 })],
      ['a step id that names no step', () => store.applyReminderPlan(todo.id, 'nope', '2026-03-10T11:00:00')],
      ['an invalid request', () => store.applyReminderPlan(todo.id, null, '2026-03-10T11:00:00', { mode: 'hourly', intervalMinutes: 30 })],
    ]
    for (const [name, apply] of cases) expect(apply(), name).toBe(false)
    expect(store.snapshot.todos[0]!.remindAt).toBe('2026-03-10T10:00:00')
    store.deleteTodo(todo.id)
    expect(store.applyReminderPlan(todo.id, null, '2026-03-10T11:00:00')).toBe(false)
  })
})

describe('follow-ups until done', () => {
  it('keeps the interval within 5 to 1440 minutes and arms from now once the base reminder fired', async () => {
    const { store, todo } = await ready()
    const cases: [number | null, number | null][] = [[2, 5], [5000, 1440], [Number.NaN, 30], [45.7, 45], [null, null]]
    for (const [input, expected] of cases) {
      store.setTodoFollowUp(todo.id, input)
      expect(store.snapshot.todos[0]!.followUpIntervalMinutes).toBe(expected)
    }
    expect(store.advancedRemindersForTodo(todo.id)).toEqual([])

    store.snapshot.todos[0]!.reminderFired = true
    store.setTodoFollowUp(todo.id, 30)
    expect(store.advancedRemindersForTodo(todo.id)).toEqual([expect.objectContaining({ label: '未完成继续提醒', remindAt: '2026-03-10T09:30:00.000', repeatUntilDone: true, repeatRemaining: 0 })])
    expect(store.armTodoFollowUp(todo.id)).toBeNull()
    store.setTodoFollowUp(todo.id, 60)
    expect(store.advancedRemindersForTodo(todo.id).map((r) => r.remindAt)).toEqual(['2026-03-10T10:00:00.000'])
  })

  it('is not armed beside another scheduled until-done reminder', async () => {
    const { store, todo } = await ready()
    store.setTodoFollowUp(todo.id, 30)
    const cycling = { id: 'cycle', todoId: todo.id, sourcePlanId: null, kind: 'follow_up', label: '循环提醒', remindAt: '2026-03-10T11:00:00.000', offsetMinutes: null, repeatIntervalMinutes: 60, repeatRemaining: 0, repeatUntilDone: true, cycleMode: 'interval', status: 'scheduled', firedAt: null, dismissedAt: null, createdAt: '', updatedAt: '' }
    store.snapshot.advancedReminders.push(cycling as never)
    expect(store.armTodoFollowUp(todo.id)).toBeNull()
    expect(store.advancedRemindersForTodo(todo.id).map((r) => r.id)).toEqual(['cycle'])
  })

  it('a repeating to-do is not followed up past its last day', async () => {
    const { store } = await ready()
    const series = store.addTodoWithDetails({ title: '晚间复盘', dueDate: '2026-03-10T00:00:00', remindAt: '2026-03-10T23:00:00', repeatRule: 'daily' }, true)!
    store.setTodoFollowUp(series.id, 120)
    expect(store.armTodoFollowUp(series.id, at(2026, 3, 10, 23))).toBeNull()
    expect(store.armTodoFollowUp(series.id, at(2026, 3, 10, 20))).toMatchObject({ remindAt: '2026-03-10T22:00:00.000' })
  })
})

describe('step advanced reminders', () => {
  it('limits a step to eight, cycles when fired and deletes a reminder with its copies', async () => {
    const { store, todo } = await ready()
    store.addTodoStep(todo.id, '准备材料')
    const stepId = store.snapshot.todos[0]!.steps[0]!.id
    const cycle = store.addStepAdvancedReminder(todo.id, stepId, { remindAt: '2026-03-10T09:30:00', kind: 'follow_up', repeatIntervalMinutes: 30, repeatRemaining: 2, cycleMode: 'interval' })!
    expect(cycle.label).toBe('子任务提醒')
    for (let i = 0; i < 7; i++) expect(store.addStepAdvancedReminder(todo.id, stepId, { remindAt: `2026-03-10T${11 + i}:00:00` })).not.toBeNull()
    expect(store.addStepAdvancedReminder(todo.id, stepId, { remindAt: '2026-03-10T20:00:00' })).toBeNull()

    expect(store.fireStepAdvancedReminder(todo.id, stepId, cycle.id, at(2026, 3, 10, 9, 30))).toBe(true)
    const step = () => store.snapshot.todos[0]!.steps[0]!
    expect(step().advancedReminders!.find((r) => r.id === cycle.id)).toMatchObject({ status: 'scheduled', remindAt: '2026-03-10T10:00:00.000', repeatRemaining: 1 })
    expect(store.pendingReminderMessages.map((m) => [m.stepId, m.kind])).toEqual([[stepId, 'follow_up']])

    step().advancedReminders!.push({ ...step().advancedReminders![0]!, id: 'copy', sourcePlanId: cycle.id })
    expect(store.deleteStepAdvancedReminder(todo.id, stepId, cycle.id)).toBe(true)
    expect(step().advancedReminders!.map((r) => r.id)).not.toContain('copy')
    expect(step().advancedReminders).toHaveLength(7)
    expect(plansOf(store)[cycle.id]).toBeUndefined()
  })
})

describe('pending counts', () => {
  it('counts to-do messages by the shown list of their to-do', async () => {
    const { store, todo } = await ready()
    store.recordReminderMessage(todo.id, '2026-03-10T10:00:00')
    store.recordReminderMessage(todo.id, '2026-03-10T11:00:00')
    const listId = store.snapshot.todos[0]!.listId ?? ''
    expect(store.pendingReminderCounts([listId], [])).toMatchObject({ lists: { [listId]: 2 }, todoFallback: 0 })
    expect(store.pendingReminderCounts([], [])).toMatchObject({ lists: {}, todoFallback: 2 })
  })
})
