import { describe, expect, it, vi } from 'vitest'
import { startPlanStore, startTestStore, useStoreTestClock } from './testing'
import { stepRecord, todoRecord } from './test-records'

useStoreTestClock(new Date(2026, 2, 10, 9, 0, 0))

async function ready() {
  const { store } = await startPlanStore()
  const todo = store.addTodoWithDetails({ title: '开会', dueDate: '2026-03-10T00:00:00', remindAt: '2026-03-10T10:00:00' })!
  return { store, todo }
}

describe('advanced reminders', () => {
  it('refuses a ninth reminder, one near the base reminder, one near another and one in the past', async () => {
    const { store, todo } = await ready()
    for (let i = 0; i < 8; i++) expect(store.addAdvancedReminder(todo.id, { remindAt: `2026-03-10T${11 + i}:00:00` })).not.toBeNull()
    expect(store.addAdvancedReminder(todo.id, { remindAt: '2026-03-10T20:00:00' })).toBeNull()

    const other = store.addTodoWithDetails({ title: '另一件', remindAt: '2026-03-10T10:00:00' })!
    const refused: [string, string][] = [
      ['20 s from the base reminder', '2026-03-10T10:00:20'],
      ['in the past', '2026-03-10T08:00:00'],
      ['unparsable', 'soon'],
    ]
    for (const [, time] of refused) expect(store.addAdvancedReminder(other.id, { remindAt: time })).toBeNull()
    expect(store.addAdvancedReminder(other.id, { remindAt: '2026-03-10T12:00:00', label: `  ${'很'.repeat(70)} ` })!.label).toBe('很'.repeat(60))
    expect(store.addAdvancedReminder(other.id, { remindAt: '2026-03-10T12:00:29' })).toBeNull()
    expect(store.addAdvancedReminder(other.id, { remindAt: '2026-03-10T12:00:30' })).toMatchObject({ label: '高级提醒', kind: 'custom', status: 'scheduled' })
    expect(Object.keys(store.snapshot.settings.cloudReminderPlans as object)).toHaveLength(10)
  })

  it('a 30-minute cycle fired at 09:00 with two left comes back at 09:30 with one left', async () => {
    const { store, todo } = await ready()
    vi.setSystemTime(new Date(2026, 2, 10, 8, 0, 0))
    const cycle = store.addAdvancedReminder(todo.id, { remindAt: '2026-03-10T09:00:00', kind: 'follow_up', repeatIntervalMinutes: 30, repeatRemaining: 2, cycleMode: 'interval' })!
    expect(store.fireAdvancedReminder(cycle.id, new Date(2026, 2, 10, 9, 0, 0).getTime())).toBe(true)
    expect(store.advancedRemindersForTodo(todo.id)[0]).toMatchObject({ status: 'scheduled', remindAt: '2026-03-10T09:30:00.000', repeatRemaining: 1 })
    expect(store.pendingReminderMessages.map((m) => m.kind)).toEqual(['follow_up'])
  })

  describe('past the last day of a repeating to-do', () => {
    // Fired at 23:30 on the to-do's day, the next time (00:30) falls on the day after.
    const cases: [string, string, Record<string, unknown>, boolean][] = [
      ['a daily to-do stops following up until done', 'daily', { repeatUntilDone: true }, false],
      ['an after-week to-do keeps following up until done', 'after-week', { repeatUntilDone: true }, true],
      ['a daily to-do gets no counted successor', 'daily', { repeatRemaining: 2 }, false],
      ['an after-week to-do gets its counted successor', 'after-week', { repeatRemaining: 2 }, true],
    ]
    it.each(cases)('%s', async (_, rule, extra, continues) => {
      const { store } = await ready()
      const series = store.addTodoWithDetails({ title: '复盘', dueDate: '2026-03-10T00:00:00', remindAt: '2026-03-10T20:00:00', repeatRule: rule }, true)!
      const follow = store.addAdvancedReminder(series.id, { remindAt: '2026-03-10T23:30:00', kind: 'follow_up', repeatIntervalMinutes: 60, ...extra })!
      expect(store.fireAdvancedReminder(follow.id, new Date(2026, 2, 10, 23, 30).getTime())).toBe(true)
      const scheduled = store.advancedRemindersForTodo(series.id).filter((r) => r.status === 'scheduled')
      expect(scheduled.map((r) => r.remindAt)).toEqual(continues ? ['2026-03-11T00:30:00.000'] : [])
    })
  })

  it('an advance reminder follows its to-do when the reminder moves', async () => {
    const { store, todo } = await ready()
    store.addAdvancedReminder(todo.id, { remindAt: '2026-03-10T09:45:00', kind: 'advance', offsetMinutes: 15 })
    store.updateTodo(todo.id, { remindAt: '2026-03-10T11:00:00' })
    expect(store.advancedRemindersForTodo(todo.id)[0]!.remindAt).toBe('2026-03-10T10:45:00.000')
  })
})

describe('reminder messages', () => {
  it('snoozing for 10 minutes snoozes the pending message and adds a snooze reminder', async () => {
    const { store, todo } = await ready()
    vi.setSystemTime(new Date(2026, 2, 10, 10, 0, 0))
    store.snapshot.todos[0]!.reminderFired = true
    const message = store.recordReminderMessage(todo.id, '2026-03-10T10:00:00')!
    expect(store.pendingReminderCount).toBe(1)
    expect(store.snoozeTodoReminder(todo.id)).toBe(true)
    expect(store.pendingReminderCount).toBe(0)
    expect(store.pendingReminderMessages[0]).toMatchObject({ id: message.id, status: 'snoozed', snoozedUntil: '2026-03-10T10:10:00.000' })
    expect(store.advancedReminders.find((r) => r.id === `snooze:${message.id}`)).toMatchObject({ kind: 'custom', label: '稍后处理', remindAt: '2026-03-10T10:10:00.000' })
  })

  it('snoozing a to-do whose message is already snoozed moves that snooze', async () => {
    const { store, todo } = await ready()
    store.addTodoStep(todo.id, '准备材料')
    const stepId = store.snapshot.todos[0]!.steps[0]!.id
    const message = store.recordReminderMessage(todo.id, '2026-03-10T08:30:00', 'step', null, stepId)!
    expect(store.snoozeReminderMessage(message.id, '2026-03-10T09:10:00')).toBe(true)
    expect(store.snoozeTodoReminder(todo.id, 30)).toBe(true)
    expect(store.pendingReminderMessages).toMatchObject([{ id: message.id, status: 'snoozed', snoozedUntil: '2026-03-10T09:30:00.000' }])
    const snoozes = [...store.advancedReminders, ...(store.snapshot.todos[0]!.steps[0]!.advancedReminders ?? [])].filter((r) => r.status === 'scheduled')
    expect(snoozes.map((r) => [r.id, r.remindAt])).toEqual([[`snooze:${message.id}`, '2026-03-10T09:30:00.000']])
  })

  it('recording the message of a fired base reminder stores it once', async () => {
    const { store, todo } = await ready()
    store.snapshot.todos[0]!.reminderFired = true
    const message = store.recordReminderMessage(todo.id, '2026-03-10T10:00:00')!
    expect((store.snapshot.settings.reminderMessages as { id: string }[]).map((m) => m.id)).toEqual([message.id])
  })

  it('without a pending message the snooze acknowledges the reminder and schedules a new one', async () => {
    const { store, todo } = await ready()
    expect(store.snoozeTodoReminder(todo.id)).toBe(true)
    for (const minutes of [Number.NaN, 0, -5]) expect(store.snoozeTodoReminder(todo.id, minutes), String(minutes)).toBe(false)
    expect(store.advancedRemindersForTodo(todo.id)).toMatchObject([{ label: '稍后处理', remindAt: '2026-03-10T09:10:00.000' }])
  })

  it('refuses recording, dismissing and snoozing messages in read-only mode', async () => {
    const { store, todo } = await ready()
    const message = store.recordReminderMessage(todo.id, '2026-03-10T10:00:00')!
    store.setMutationsAllowed(false)
    expect(store.recordReminderMessage(todo.id, '2026-03-10T11:00:00')).toBeNull()
    store.dismissReminderMessage(message.id)
    expect(store.snoozeReminderMessage(message.id, '2026-03-10T12:00:00')).toBe(false)
    expect(store.pendingReminderMessages.map((m) => [m.id, m.status])).toEqual([[message.id, 'pending']])
  })

  it("dismissing a message dismisses the fired reminder behind it, not another to-do's copy of the same plan", async () => {
    const { store, todo } = await ready()
    const other = store.addTodoWithDetails({ title: '另一个' })!
    const fired = (id: string, todoId: string) => ({ id, todoId, sourcePlanId: 'plan', status: 'fired', kind: 'custom', label: '高级提醒', remindAt: '2026-03-10T10:30:00.000', firedAt: '2026-03-10T10:30:00.000', repeatRemaining: 0 })
    store.snapshot.advancedReminders.push(fired('mine', todo.id) as never, fired('theirs', other.id) as never)
    const message = store.pendingReminderMessages.find((m) => m.todoId === todo.id)!
    expect(message).toMatchObject({ sourceReminderId: 'plan', kind: 'custom' })
    store.dismissReminderMessage(message.id)
    expect(store.snapshot.advancedReminders.map((r) => [r.id, r.status])).toEqual([['mine', 'dismissed'], ['theirs', 'fired']])
  })

  it('dismissing the implied base message acknowledges the reminder', async () => {
    const { store, todo } = await ready()
    store.snapshot.todos[0]!.reminderFired = true
    const [message] = store.pendingReminderMessages
    expect(message).toMatchObject({ kind: 'base', todoId: todo.id, id: `${todo.id}|base|${new Date(2026, 2, 10, 10).getTime()}` })
    store.dismissReminderMessage(message!.id)
    expect(store.snapshot.todos[0]!.reminderAcknowledgedAt).toBe('2026-03-10T10:00:00')
    expect(store.pendingReminderMessages).toEqual([])
  })
})

describe('the due reminders of a loaded account, its records still waiting for their watch', () => {
  const past = '2026-03-10T08:59:00'
  // The engine's idle time never comes unless run by hand.
  function idleQueue() {
    const queued: (() => void)[] = []
    vi.stubGlobal('requestIdleCallback', (run: (deadline: { timeRemaining(): number }) => void) => queued.push(() => run({ timeRemaining: () => 50 })))
    vi.stubGlobal('requestAnimationFrame', (run: (at: number) => void) => queued.push(() => run(0)))
    return { runAll: () => { while (queued.length) queued.shift()!() } }
  }

  it('finds own, step and advanced reminders, and those given later through the store or in place', async () => {
    const idle = idleQueue()
    const todos = [
      todoRecord('own', { remindAt: past }),
      todoRecord('step', { steps: [stepRecord('s1', { title: '步骤', remindAt: past })] }),
      todoRecord('advanced'),
      todoRecord('plain'),
      todoRecord('later'),
      todoRecord('later-step', { steps: [stepRecord('s2', { title: '后来的步骤' })] }),
      todoRecord('in-place'),
      todoRecord('done', { remindAt: past, isDone: true, completedAt: '2026-03-10T08:00:00' }),
    ]
    const advancedReminders = [{ id: 'a1', todoId: 'advanced', remindAt: past, kind: 'custom', label: '高级', status: 'scheduled', createdAt: past, updatedAt: past }]
    const { store } = await startTestStore({ todos, advancedReminders, settings: { todoDateMode: 'plan' } })
    const due = () => store.dueReminders(Date.now()).map((d) => d.step?.title ?? `${d.todo!.id}${d.reminderId ? ':' + d.reminderId : ''}`).sort()
    expect(due()).toEqual(['advanced:a1', 'own', '步骤'])
    expect(store.timeUntilNextReminder(Date.now())).toBe(0)

    store.updateTodo('later', { remindAt: past })
    store.updateTodoStep('later-step', 's2', { remindAt: past })
    expect(due()).toEqual(['advanced:a1', 'later', 'own', '后来的步骤', '步骤'])
    idle.runAll()
    store.snapshot.todos.find((t) => t.id === 'in-place')!.remindAt = past
    store.snapshot.todos.find((t) => t.id === 'own')!.remindAt = null
    expect(due()).toEqual(['advanced:a1', 'in-place', 'later', '后来的步骤', '步骤'])
  })
})
