// The reminder state kept in the settings (plan entries and the stored messages) and the carrying of
// a series member's reminders to its later members, shared by the reminder areas of the store.
import { dayKey, daysBetween, localTimeText, todayKey } from '../../model/dates'
import type { AdvancedReminder, TodoRecord } from '../../model/records'
import type { StoreCore } from './core'
import { copyPlansToOccurrence, impliedMessages, mergeMessages, planEntry, todoLevelPlans, type ReminderMessage } from './rules/advanced-reminders'
import { occurrenceDayOf } from './rules/repeat'
import { laterMembers } from './rules/series'
import { shiftTimeText } from './rules/steps'

export function reminderState(core: StoreCore) {
  const { snapshot } = core
  const settings = () => snapshot.value.settings as Record<string, unknown>

  function plans(): Record<string, unknown> {
    const stored = settings().cloudReminderPlans
    return stored && typeof stored === 'object' && !Array.isArray(stored) ? (stored as Record<string, unknown>) : {}
  }

  function setPlan(reminder: AdvancedReminder | null, id: string): void {
    const next = { ...plans() }
    if (reminder) next[id] = planEntry(reminder)
    else delete next[id]
    settings().cloudReminderPlans = next
  }

  function dropPlans(ids: Iterable<string>): void {
    const gone = new Set(ids)
    const next = { ...plans() }
    let changed = false
    for (const id of gone)
      if (Object.hasOwn(next, id)) {
        delete next[id]
        changed = true
      }
    if (changed) settings().cloudReminderPlans = next
  }

  const storedMessages = (): ReminderMessage[] => (Array.isArray(settings().reminderMessages) ? (settings().reminderMessages as ReminderMessage[]) : [])
  const mergedMessages = () => mergeMessages(impliedMessages(snapshot.value.todos, snapshot.value.advancedReminders), storedMessages())
  const storeMessages = (messages: ReminderMessage[]) => {
    settings().reminderMessages = messages
  }

  // Later open members of the edited one's series take its reminder moved by days, its follow-up
  // interval and copies of its plans in place of their own advanced reminders.
  function propagateReminders(edited: TodoRecord): void {
    if (!edited.repeatSeriesId || edited.isDone || edited.deletedAt) return
    const later = laterMembers(snapshot.value.todos, edited)
    if (!later.length) return
    const ids = new Set(later.map((t) => t.id))
    // Their steps keep their own plans.
    const nextPlans: Record<string, unknown> = { ...plans() }
    for (const member of later) for (const [id] of todoLevelPlans(nextPlans, member)) delete nextPlans[id]
    const kept = snapshot.value.advancedReminders.filter((r) => !ids.has(r.todoId))
    const from = dayKey(edited.dueDate) || occurrenceDayOf(edited)
    const now = localTimeText()
    const today = todayKey()
    for (const member of later) {
      const moved = shiftTimeText(edited.remindAt, daysBetween(from, dayKey(member.dueDate) || occurrenceDayOf(member))) as string | null
      if (moved !== member.remindAt) Object.assign(member, { remindAt: moved, reminderFired: false, reminderAcknowledgedAt: null })
      member.followUpIntervalMinutes = edited.followUpIntervalMinutes ?? null
      const copies = copyPlansToOccurrence(nextPlans, edited, member, new Set(), today, now)
      for (const copy of copies) nextPlans[copy.id] = planEntry(copy)
      kept.push(...copies)
    }
    snapshot.value.advancedReminders = kept
    settings().cloudReminderPlans = nextPlans
  }

  return { plans, setPlan, dropPlans, storedMessages, mergedMessages, storeMessages, propagateReminders }
}

export type ReminderState = ReturnType<typeof reminderState>
