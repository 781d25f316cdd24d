import { describe, expect, it, vi } from 'vitest'
import { parseTimeline } from './rules/timeline'
import { createTestStore, useStoreTestClock } from './testing'

useStoreTestClock(new Date(2026, 2, 10, 9, 0, 0))

const followUp = { id: 'r1', todoId: 'e1', status: 'scheduled', kind: 'follow_up', label: '', remindAt: '2026-03-10T09:00:00', repeatIntervalMinutes: 30, repeatRemaining: 2, repeatUntilDone: false }
const timeline = `zq-timeline-v1:${JSON.stringify({ version: 1, entries: [{ id: 'e1', text: '写周记', createdAt: '2026-03-01T00:00:00', remindAt: '2026-03-10T09:00:00', advancedReminders: [followUp] }] })}`

async function ready() {
  const test = createTestStore({
    snapshot: {
      categories: [
        { id: 'todo', kind: 1, title: '待办' },
        { id: 'n1', kind: 0, title: '周记', content: timeline },
      ],
    },
  })
  await test.store.initialize()
  return test.store
}

type Store = Awaited<ReturnType<typeof ready>>
const entry = (store: Store) => parseTimeline(store.snapshot.categories.find((c) => c.id === 'n1')!.content).entries[0]!

describe('timeline reminder messages', () => {
  it('records once, snoozes into the future only, releases and dismisses', async () => {
    const store = await ready()
    const message = store.recordTimelineReminderMessage('n1', 'e1', '2026-03-10T09:00:00', 'base')!
    expect(message.id).toBe(`timeline|${JSON.stringify(['n1', 'e1', '', new Date(2026, 2, 10, 9).getTime()])}`)
    expect(store.recordTimelineReminderMessage('n1', 'e1', '2026-03-10T09:00:00', 'base')).toEqual(message)
    expect(store.recordTimelineReminderMessage('missing', 'e1', '2026-03-10T09:00:00', 'base')).toBeNull()
    expect(store.pendingReminderCount).toBe(1)

    expect(store.snoozeTimelineReminderMessage(message.id, '2026-03-10T08:00:00')).toBe(false)
    expect(store.snoozeTimelineReminderMessage(message.id, '2026-03-10T09:10:00')).toBe(true)
    expect(store.pendingTimelineReminderMessages[0]).toMatchObject({ status: 'snoozed', snoozedUntil: '2026-03-10T09:10:00.000' })
    expect(store.pendingReminderCount).toBe(0)

    expect(store.releaseTimelineReminderSnooze(message.id, '2026-03-10T09:10:00')).toBe(true)
    expect(store.releaseTimelineReminderSnooze(message.id)).toBe(false)
    expect(store.timelineReminderSource(message)).toMatchObject({ note: { id: 'n1' }, entry: { id: 'e1' } })

    expect(store.dismissTimelineReminderMessage(message.id)).toBe(true)
    expect(store.pendingTimelineReminderMessages).toEqual([])
    expect(store.snoozeTimelineReminderMessage(message.id, '2026-03-10T09:10:00')).toBe(false)
  })

  it('accepts only new, valid messages from the native side', async () => {
    const store = await ready()
    const known = store.recordTimelineReminderMessage('n1', 'e1', '2026-03-10T09:00:00', 'base')!
    const native = [
      { ...known },
      { noteId: 'n1', entryId: 'e1', kind: 'custom', scheduledAt: '2026-03-10T08:00:00', firedAt: '2026-03-10T08:00:00', status: 'snoozed' },
      { noteId: 'gone', entryId: 'e1', kind: 'base', scheduledAt: '2026-03-10T08:00:00', firedAt: '2026-03-10T08:00:00', status: 'pending' },
      { noteId: 'n1', entryId: '', kind: 'base', scheduledAt: '2026-03-10T08:00:00', firedAt: '2026-03-10T08:00:00', status: 'pending' },
      { noteId: 'n1', entryId: 'e1', kind: 'step', scheduledAt: '2026-03-10T07:00:00', firedAt: '2026-03-10T07:00:00', status: 'pending' },
    ]
    expect(store.acceptNativeTimelineReminderMessages(native)).toBe(1)
    expect(store.pendingTimelineReminderMessages.map((m) => [m.kind, m.status])).toEqual([['base', 'pending'], ['custom', 'pending']])
  })
})

describe('firing timeline reminders', () => {
  it('marks the entry reminder fired and moves a follow-up on with one repetition fewer', async () => {
    const store = await ready()
    expect(store.fireTimelineEntryReminder('n1', 'e1')).toBe(true)
    expect(store.fireTimelineEntryReminder('n1', 'e1')).toBe(false)
    expect(entry(store).reminderFired).toBe(true)

    expect(store.fireTimelineAdvancedReminder('n1', 'e1', 'r1', new Date(2026, 2, 10, 9, 5).getTime())).toBe(true)
    expect(entry(store).advancedReminders![0]).toMatchObject({ status: 'scheduled', remindAt: '2026-03-10T09:35:00.000', repeatRemaining: 1 })
    store.fireTimelineAdvancedReminder('n1', 'e1', 'r1', new Date(2026, 2, 10, 9, 35).getTime())
    store.fireTimelineAdvancedReminder('n1', 'e1', 'r1', new Date(2026, 2, 10, 10, 5).getTime())
    expect(entry(store).advancedReminders![0]).toMatchObject({ status: 'fired', repeatRemaining: 0 })
    expect(store.fireTimelineAdvancedReminder('n1', 'e1', 'r1')).toBe(false)
  })

  it('in read-only mode changes the working copy without saving', async () => {
    const test = createTestStore({ snapshot: { categories: [{ id: 'todo', kind: 1, title: '待办' }, { id: 'n1', kind: 0, title: '周记', content: timeline }] } })
    await test.store.initialize()
    await vi.advanceTimersByTimeAsync(2000)
    const before = test.saves.length
    test.store.setMutationsAllowed(false)
    expect(test.store.fireTimelineEntryReminder('n1', 'e1')).toBe(true)
    expect(entry(test.store).reminderFired).toBe(true)
    await vi.advanceTimersByTimeAsync(2000)
    expect(test.saves.length).toBe(before)
  })
})
