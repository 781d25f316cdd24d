import { describe, expect, it } from 'vitest'
import type { AdvancedReminder, TodoRecord } from '../../model/records'
import { createCore } from './core'
import type { AppStoreEnvironment } from './environment'
import { reminderState } from './reminder-state'
import { defaultSnapshot } from './rules/defaults'
import { stepRecord } from './test-records'

const NOW = '2026-03-10T10:00:00.000'
const OCC = 'occ:s:2026-03-12'

const reminder = (id: string, todoId: string, status: string): AdvancedReminder =>
  ({ id, todoId, status, kind: 'custom', label: '高级提醒', remindAt: '2026-03-12T12:00:00', repeatRemaining: 0, firedAt: status === 'fired' ? '2026-03-12T12:00:00' : null, dismissedAt: null }) as unknown as AdvancedReminder

// An occurrence with a base reminder, a follow-up interval, an unfired step (with a follow-up and a
// scheduled and a fired advanced reminder) and a fired step; beside it another to-do's reminder.
function fixture(baseFired: boolean) {
  const core = createCore({} as AppStoreEnvironment)
  const todo = {
    id: OCC, title: 'x', isDone: false, remindAt: '2026-03-12T07:00:00', reminderFired: baseFired, reminderAcknowledgedAt: null, followUpIntervalMinutes: 30,
    steps: [
      stepRecord('a', { remindAt: '2026-03-12T08:00:00', followUpIntervalMinutes: 15, advancedReminders: [reminder('sa1', OCC, 'scheduled'), reminder('sa2', OCC, 'fired')] as never }),
      stepRecord('b', { remindAt: '2026-03-12T09:00:00', reminderFired: true }),
    ],
  } as unknown as TodoRecord
  core.snapshot.value = {
    ...defaultSnapshot(),
    todos: [todo, { id: 'other', steps: [] } as unknown as TodoRecord],
    advancedReminders: [reminder('r1', OCC, 'scheduled'), reminder('r2', OCC, 'fired'), reminder('r3', 'other', 'scheduled')],
  }
  const settings = core.snapshot.value.settings as Record<string, unknown>
  settings.cloudReminderPlans = Object.fromEntries(['r1', 'r2', 'sa1', 'r3'].map((id) => [id, { todoId: id === 'r3' ? 'other' : OCC }]))
  settings.reminderMessages = [
    { id: 'm1', todoId: OCC, stepId: null, scheduledAt: '2026-03-12T06:00:00', firedAt: NOW, kind: 'custom', sourceReminderId: 'x', status: 'pending' },
    { id: 'm2', todoId: OCC, stepId: null, scheduledAt: '2026-03-12T06:30:00', firedAt: NOW, kind: 'custom', sourceReminderId: 'y', status: 'dismissed' },
    { id: 'm3', todoId: 'other', stepId: null, scheduledAt: '2026-03-12T06:00:00', firedAt: NOW, kind: 'base', sourceReminderId: null, status: 'pending' },
  ]
  const stored = () => core.snapshot.value.todos[0]!
  const status = () => Object.fromEntries([...core.snapshot.value.advancedReminders, ...(stored().steps[0]!.advancedReminders as unknown as AdvancedReminder[])].map((r) => [r.id, r.status]))
  return { state: reminderState(core), core, todo: stored(), stored, status, plans: () => Object.keys(settings.cloudReminderPlans as object).sort() }
}

describe('clearing the reminders of an occurrence', () => {
  const cases: [string, boolean, boolean, { remindAt: string | null; steps: (string | null)[]; stepFollowUp: number | null; status: Record<string, string> }][] = [
    ['with removal', true, false, { remindAt: null, steps: ['2026-03-12T08:00:00', '2026-03-12T09:00:00'], stepFollowUp: 15, status: { r3: 'scheduled', sa1: 'scheduled', sa2: 'fired' } }],
    ['with removal of a fired base reminder', true, true, { remindAt: null, steps: ['2026-03-12T08:00:00', '2026-03-12T09:00:00'], stepFollowUp: 15, status: { r3: 'scheduled', sa1: 'scheduled', sa2: 'fired' } }],
    ['without removal', false, false, { remindAt: null, steps: [null, '2026-03-12T09:00:00'], stepFollowUp: null, status: { r1: 'dismissed', r2: 'fired', r3: 'scheduled', sa1: 'dismissed', sa2: 'fired' } }],
    ['without removal, the base reminder having fired', false, true, { remindAt: '2026-03-12T07:00:00', steps: [null, '2026-03-12T09:00:00'], stepFollowUp: null, status: { r1: 'dismissed', r2: 'fired', r3: 'scheduled', sa1: 'dismissed', sa2: 'fired' } }],
  ]

  it.each(cases)('%s', (_name, remove, baseFired, expected) => {
    const { state, todo, stored, status, plans } = fixture(baseFired)
    state.clearOccurrenceReminders(todo, remove, NOW)
    expect(stored()).toMatchObject({ remindAt: expected.remindAt, followUpIntervalMinutes: null })
    expect(stored().steps.map((s) => s.remindAt)).toEqual(expected.steps)
    expect(stored().steps[0]!.followUpIntervalMinutes).toBe(expected.stepFollowUp)
    expect(status()).toEqual(expected.status)
    // Every plan of the occurrence itself goes; a step's only with its dismissed reminder.
    expect(plans()).toEqual(remove ? ['r3', 'sa1'] : ['r3'])
  })
})

describe('silencing an occurrence', () => {
  it.each([false, true])('nothing of it stays due or listed (base fired before: %s)', (baseFired) => {
    const { state, todo, stored, status, plans } = fixture(baseFired)
    state.silenceOccurrence(todo, NOW)
    expect(stored()).toMatchObject({ reminderFired: true, reminderAcknowledgedAt: '2026-03-12T07:00:00' })
    expect(stored().steps.map((s) => s.reminderFired)).toEqual([true, true])
    expect(status()).toEqual({ r1: 'dismissed', r2: 'dismissed', r3: 'scheduled', sa1: 'dismissed', sa2: 'fired' })
    expect(plans()).toEqual(['r3'])
    // Only the dismissed message of it is kept, and the records imply no new one.
    expect(state.storedMessages().map((m) => m.id)).toEqual(['m2', 'm3'])
    expect(state.mergedMessages().filter((m) => m.todoId === OCC && m.status !== 'dismissed')).toEqual([])
  })
})

describe('forgetting removed to-dos', () => {
  it('drops their reminders, the plans of them and their steps, and their messages; others stay', () => {
    const { state, core, todo, plans } = fixture(false)
    state.forgetTodos([todo])
    expect(core.snapshot.value.advancedReminders.map((r) => r.id)).toEqual(['r3'])
    expect(plans()).toEqual(['r3'])
    expect(state.storedMessages().map((m) => m.id)).toEqual(['m3'])
  })
})
