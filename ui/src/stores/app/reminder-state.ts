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
  // `fired` narrows the to-dos looked at; it must hold every to-do whose own reminder fired.
  const mergedMessages = (fired: readonly TodoRecord[] = snapshot.value.todos) => mergeMessages(impliedMessages(fired, snapshot.value.advancedReminders), storedMessages())
  const storeMessages = (messages: ReminderMessage[]) => {
    settings().reminderMessages = messages
  }

  const ownPlanIds = (ids: ReadonlySet<string>) =>
    Object.entries(plans())
      .filter(([, plan]) => !!plan && typeof plan === 'object' && ids.has(String((plan as { todoId?: unknown }).todoId)))
      .map(([id]) => id)

  // A to-do leaving the working copy takes along what only it refers to: its advanced reminders
  // (copies, follow-ups and snoozes), every plan entry of it and its steps, and its stored messages.
  function forgetTodos(gone: readonly Pick<TodoRecord, 'id' | 'steps'>[]): void {
    if (!gone.length) return
    const ids = new Set(gone.map((t) => t.id))
    const all = snapshot.value.advancedReminders
    const dropped = all.filter((r) => ids.has(r.todoId)).map((r) => r.id)
    if (dropped.length) snapshot.value.advancedReminders = all.filter((r) => !ids.has(r.todoId))
    const ofSteps = gone.flatMap((t) => (t.steps ?? []).flatMap((s) => (s.advancedReminders ?? []).map((r) => r.id).filter((id): id is string => typeof id === 'string')))
    dropPlans([...dropped, ...ofSteps, ...ownPlanIds(ids)])
    const messages = storedMessages()
    const kept = messages.filter((m) => !ids.has(m.todoId))
    if (kept.length !== messages.length) storeMessages(kept)
  }

  const idsOf = (list: readonly { id?: unknown }[] | undefined) => (list ?? []).map((r) => r.id).filter((id): id is string => typeof id === 'string')
  const dismiss = (reminder: { status?: unknown; dismissedAt?: unknown }, now: string) => Object.assign(reminder, { status: 'dismissed', dismissedAt: now })

  // An occurrence that keeps its place but loses its reminders. With removal its advanced reminders
  // go; without, they stay on record dismissed, and a base or step reminder that already fired stays.
  function clearOccurrenceReminders(todo: TodoRecord, remove: boolean, now: string = localTimeText()): void {
    const own = snapshot.value.advancedReminders.filter((r) => r.todoId === todo.id)
    const planIds = [...idsOf(own), ...todoLevelPlans(plans(), todo).map(([id]) => id)]
    if (remove) {
      if (own.length) snapshot.value.advancedReminders = snapshot.value.advancedReminders.filter((r) => r.todoId !== todo.id)
      Object.assign(todo, { remindAt: null, reminderFired: false })
    } else {
      for (const reminder of own) if (reminder.status === 'scheduled') dismiss(reminder, now)
      for (const step of todo.steps) {
        if (!step.reminderFired) step.remindAt = null
        if (step.followUpIntervalMinutes != null) step.followUpIntervalMinutes = null
        for (const reminder of step.advancedReminders ?? [])
          if (reminder.status === 'scheduled') {
            dismiss(reminder, now)
            if (typeof reminder.id === 'string') planIds.push(reminder.id)
          }
      }
      if (!todo.reminderFired) todo.remindAt = null
    }
    todo.followUpIntervalMinutes = null
    dropPlans(planIds)
  }

  // An occurrence kept only for what was done in it: nothing of it comes due or stays listed. Its
  // base reminder counts as acknowledged and its fired reminders as dismissed, so that no message
  // is implied again once the stored ones are gone.
  function silenceOccurrence(todo: TodoRecord, now: string = localTimeText()): void {
    if (todo.remindAt) Object.assign(todo, { reminderFired: true, reminderAcknowledgedAt: todo.remindAt })
    const quietened: string[] = []
    for (const reminder of snapshot.value.advancedReminders)
      if (reminder.todoId === todo.id && reminder.status !== 'dismissed') {
        dismiss(reminder, now)
        quietened.push(reminder.id)
      }
    for (const step of todo.steps) {
      if (step.remindAt && !step.reminderFired) step.reminderFired = true
      for (const reminder of step.advancedReminders ?? [])
        if (reminder.status === 'scheduled') {
          dismiss(reminder, now)
          if (typeof reminder.id === 'string') quietened.push(reminder.id)
        }
    }
    dropPlans([...quietened, ...todoLevelPlans(plans(), todo).map(([id]) => id)])
    const messages = storedMessages()
    const kept = messages.filter((m) => m.todoId !== todo.id || m.status === 'dismissed')
    if (kept.length !== messages.length) storeMessages(kept)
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

  return { plans, setPlan, dropPlans, storedMessages, mergedMessages, storeMessages, propagateReminders, forgetTodos, clearOccurrenceReminders, silenceOccurrence }
}

export type ReminderState = ReturnType<typeof reminderState>
