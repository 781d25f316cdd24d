// Reminders in the store: the timing functions over the working copy, the to-do-level advanced
// reminders with their plans, firing, and the reminder messages with dismissing and snoozing.
import { computed, toRaw } from 'vue'
import { localTimeText, newId, parseTime } from '../../model/dates'
import type { AdvancedReminder, TodoRecord, TodoStep } from '../../model/records'
import type { StoreCore } from './core'
import { provideHooks } from './hooks'
import type { SaveLoop } from './save-loop'
import {
  SNOOZE_LABEL,
  acceptsNewReminder,
  fireOutcome,
  firedMessageKind,
  impliedMessages,
  markFired,
  mergeMessages,
  messageId,
  newReminderRecord,
  pendingTimelineMessages,
  planTime,
  successorOf,
  type AdvancedReminderInput,
  type ReminderMessage,
} from './rules/advanced-reminders'
import { dueReminders, isCycling, lastDayOf, quietHoursFrom, repeatsByDay, snoozedTimelineDueAt, timeUntilNextReminder, type DueOptions } from './rules/reminders'
import { reminderState } from './reminder-state'
import type { TodoClasses } from './todo-classes'

export function createRemindersModule(core: StoreCore, saves: SaveLoop, classes?: TodoClasses) {
  const { snapshot, mutationsAllowed } = core
  const editable = () => mutationsAllowed.value
  const settings = () => snapshot.value.settings as Record<string, unknown>
  const { findTodo } = core
  const quiet = () => quietHoursFrom(settings())
  // Stored times may differ in their written form (with or without milliseconds).
  const sameMoment = (a: unknown, b: unknown) => {
    const x = parseTime(a)
    return !!x && x.getTime() === parseTime(b)?.getTime()
  }

  function resolve(id: string): TodoRecord | null {
    return findTodo(id) ?? core.effects.resolveProjectedTodo?.(id) ?? null
  }

  // The to-dos the schedule can find a reminder on, in working-copy order: the classes keep those
  // with one of their own, so a check does not walk the whole account; with an advanced reminder
  // its owner is taken as the working copy holds it.
  function reminderTodos(plain: { todos: TodoRecord[]; advancedReminders: AdvancedReminder[] }): readonly TodoRecord[] {
    if (!classes) return plain.todos
    const owners = new Set(plain.advancedReminders.map((r) => r.todoId))
    if (!owners.size) return classes.remindingPlain()
    const reminding = new Set(classes.remindingPlain())
    return plain.todos.filter((todo) => reminding.has(todo) || owners.has(todo.id))
  }

  const { setPlan, dropPlans, propagateReminders, storedMessages, mergedMessages, storeMessages } = reminderState(core)

  const notificationReminders = computed(() => snapshot.value.advancedReminders)
  const advancedReminders = computed(() =>
    [...snapshot.value.advancedReminders].sort((a, b) => (a.remindAt < b.remindAt ? -1 : a.remindAt > b.remindAt ? 1 : a.createdAt < b.createdAt ? -1 : a.createdAt > b.createdAt ? 1 : 0)),
  )
  const advancedRemindersForTodo = (todoId: string) => advancedReminders.value.filter((r) => r.todoId === todoId)

  function addAdvancedReminder(todoId: string, input: AdvancedReminderInput): AdvancedReminder | null {
    if (!editable()) return null
    const todo = resolve(todoId)
    if (!todo || todo.deletedAt || todo.isDone) return null
    const time = typeof input.remindAt === 'string' ? parseTime(input.remindAt) : null
    const own = snapshot.value.advancedReminders.filter((r) => r.todoId === todo.id)
    if (!acceptsNewReminder(time, Date.now(), todo, own)) return null
    const record = newReminderRecord(newId(), todo.id, time!, input, localTimeText())
    snapshot.value.advancedReminders.push(record)
    setPlan(record, record.id)
    if (todo.repeatSeriesId) todo.repeatOccurrenceEdited = true
    propagateReminders(todo)
    saves.scheduleSave(0)
    return snapshot.value.advancedReminders[snapshot.value.advancedReminders.length - 1]!
  }

  function deleteAdvancedReminder(id: string): boolean {
    if (!editable()) return false
    const index = snapshot.value.advancedReminders.findIndex((r) => r.id === id)
    if (index < 0) return false
    const [gone] = snapshot.value.advancedReminders.splice(index, 1)
    setPlan(null, id)
    const owner = findTodo(gone!.todoId)
    if (owner?.repeatSeriesId) {
      owner.repeatOccurrenceEdited = true
      propagateReminders(owner)
    }
    saves.scheduleSave(0)
    return true
  }

  function recordReminderMessage(todoId: string, scheduledAt: string, kind = 'base', sourceId: string | null = null, stepId: string | null = null, firedAt = localTimeText()): ReminderMessage | null {
    if (!editable()) return null
    const id = messageId(todoId, scheduledAt, sourceId, stepId)
    const existing = storedMessages().find((m) => m.id === id)
    if (existing) return existing
    const message: ReminderMessage = { id, todoId, stepId, scheduledAt, firedAt, kind, sourceReminderId: sourceId, status: 'pending' }
    // A fired reminder may already imply this message; one entry per id is stored.
    storeMessages(mergeMessages(mergedMessages(), [message]))
    saves.scheduleSave(0)
    return message
  }

  function fireAdvancedReminder(id: string, now = Date.now(), scheduledAt?: string): boolean {
    const reminder = snapshot.value.advancedReminders.find((r) => r.id === id)
    if (!reminder || reminder.status !== 'scheduled') return false
    const at = localTimeText(new Date(now))
    recordReminderMessage(reminder.todoId, scheduledAt ?? reminder.remindAt, firedMessageKind(reminder), reminder.sourcePlanId ?? reminder.id, null, at)
    const owner = findTodo(reminder.todoId)
    const lastDay = owner && repeatsByDay(owner) ? lastDayOf(owner) : null
    const outcome = fireOutcome(reminder, now, { inboxSupported: settings().cloudReminderInboxSupported === true, lastDay })
    markFired(reminder, outcome, at)
    if (outcome.successor) snapshot.value.advancedReminders.push(successorOf(reminder, outcome.successor, at))
    saves.scheduleSave(0)
    return true
  }

  const pendingReminderMessages = computed(() =>
    mergedMessages(classes?.fired())
      .filter((m) => {
        if (m.status === 'dismissed') return false
        const todo = findTodo(m.todoId)
        if (!todo || todo.isDone || todo.deletedAt) return false
        if (!m.stepId) return true
        const step = todo.steps.find((s) => s.id === m.stepId)
        return !!step && !step.isDone
      })
      .sort((a, b) => (a.firedAt < b.firedAt ? 1 : a.firedAt > b.firedAt ? -1 : 0)),
  )
  const pendingReminders = computed(() => [...new Set(pendingReminderMessages.value.map((m) => m.todoId))].map((id) => findTodo(id)!))
  const pendingReminderCount = computed(
    () =>
      pendingReminderMessages.value.filter((m) => m.status === 'pending').length +
      pendingTimelineMessages(snapshot.value.categories, settings().timelineReminderMessages).filter((m) => m.status === 'pending').length,
  )

  function dismissReminderMessage(id: string): void {
    if (!editable()) return
    const messages = mergedMessages()
    const message = messages.find((m) => m.id === id)
    if (!message) return
    message.status = 'dismissed'
    const todo = findTodo(message.todoId)
    if (todo && message.kind === 'base' && sameMoment(message.scheduledAt, todo.remindAt) && settings().cloudReminderInboxSupported !== true) todo.reminderAcknowledgedAt = todo.remindAt
    for (const reminder of snapshot.value.advancedReminders)
      if (reminder.status === 'fired' && reminder.todoId === message.todoId && (reminder.sourcePlanId ?? reminder.id) === message.sourceReminderId && sameMoment(reminder.remindAt, message.scheduledAt))
        Object.assign(reminder, { status: 'dismissed', dismissedAt: localTimeText() })
    storeMessages(messages)
    saves.scheduleSave(0)
  }

  function snoozeReminderMessage(id: string, until: string): boolean {
    if (!editable()) return false
    const time = parseTime(until)
    if (!time || time.getTime() <= Date.now()) return false
    const messages = mergedMessages()
    const message = messages.find((m) => m.id === id)
    if (!message || message.status === 'dismissed') return false
    message.status = 'snoozed'
    message.snoozedUntil = localTimeText(time)
    const snoozeId = `snooze:${message.id}`
    const now = localTimeText()
    const record = newReminderRecord(snoozeId, message.todoId, time, { kind: 'custom', label: SNOOZE_LABEL }, now)
    if (message.stepId) {
      const step = findTodo(message.todoId)?.steps.find((s) => s.id === message.stepId)
      if (step) step.advancedReminders = [...(step.advancedReminders ?? []).filter((r) => r.id !== snoozeId), record as never]
    } else snapshot.value.advancedReminders = [...snapshot.value.advancedReminders.filter((r) => r.id !== snoozeId), record]
    storeMessages(messages)
    saves.scheduleSave(0)
    return true
  }

  function snoozeTodoReminder(todoId: string, minutes = 10): boolean {
    if (!editable()) return false
    if (!Number.isFinite(minutes) || minutes <= 0) return false
    const todo = resolve(todoId)
    if (!todo) return false
    const until = new Date(Date.now() + minutes * 60_000)
    // An already snoozed message is snoozed again, which moves its snooze reminder.
    const listed = pendingReminderMessages.value.filter((m) => m.todoId === todo.id)
    const pending = listed.find((m) => m.status === 'pending') ?? listed.find((m) => m.status === 'snoozed')
    if (pending) return snoozeReminderMessage(pending.id, localTimeText(until))
    const now = localTimeText()
    storeMessages(mergedMessages().map((m) => (m.todoId === todo.id && m.status !== 'dismissed' ? { ...m, status: 'dismissed' } : m)))
    if (todo.reminderFired) todo.reminderAcknowledgedAt = todo.remindAt
    snapshot.value.advancedReminders = snapshot.value.advancedReminders
      .filter((r) => !(r.todoId === todo.id && r.status === 'scheduled' && r.kind === 'custom' && r.label === SNOOZE_LABEL))
      .map((r) => (r.todoId === todo.id && r.status === 'fired' ? { ...r, status: 'dismissed', dismissedAt: now } : r))
    snapshot.value.advancedReminders.push(newReminderRecord(newId(), todo.id, until, { kind: 'custom', label: SNOOZE_LABEL }, now))
    saves.scheduleSave(0)
    return true
  }

  // Advance reminders keep their offset from the owner's reminder when that moves and follow-ups
  // their interval after it; an armed until-done follow-up belongs to the old time and goes.
  function realign(todo: TodoRecord, step?: TodoStep): void {
    if (!parseTime((step ?? todo).remindAt)) return
    const now = localTimeText()
    const follows = (r: Partial<AdvancedReminder>) => r.status === 'scheduled' && ((r.kind === 'advance' && r.offsetMinutes != null) || (r.kind === 'follow_up' && r.repeatIntervalMinutes != null))
    const move = (r: AdvancedReminder) => {
      const at = planTime(r as unknown as Record<string, unknown>, step ?? todo)
      if (at === null) return
      r.remindAt = localTimeText(new Date(at))
      r.updatedAt = now
      setPlan(r, r.id)
    }
    if (step) {
      for (const r of (step.advancedReminders ?? []) as unknown as AdvancedReminder[]) if (follows(r) && isCycling(r)) move(r)
      return
    }
    const armed = snapshot.value.advancedReminders.filter((r) => r.todoId === todo.id && r.status === 'scheduled' && r.kind === 'follow_up' && !r.cycleMode && r.repeatUntilDone)
    if (armed.length) {
      snapshot.value.advancedReminders = snapshot.value.advancedReminders.filter((r) => !armed.includes(r))
      dropPlans(armed.map((r) => r.id))
    }
    for (const r of snapshot.value.advancedReminders) if (r.todoId === todo.id && follows(r)) move(r)
  }

  function dismissMessagesOf(todo: TodoRecord, steps?: readonly { id: string }[]): void {
    const stepIds = steps ? new Set(steps.map((s) => s.id)) : null
    const messages = mergedMessages()
    let changed = false
    for (const m of messages)
      if (m.todoId === todo.id && m.status !== 'dismissed' && (!stepIds || (m.stepId && stepIds.has(m.stepId)))) {
        m.status = 'dismissed'
        changed = true
      }
    if (changed) storeMessages(messages)
  }

  provideHooks(core.effects, 'reminders', {
    reminderChanged: realign,
    seriesEdited: (todo, changed) => {
      if (todo.repeatSeriesId && ['remindAt', 'followUpIntervalMinutes', 'repeatRule'].some((key) => changed.includes(key))) propagateReminders(todo)
    },
    dismissReminderMessages: dismissMessagesOf,
  })

  return {
    notificationReminders,
    advancedReminders,
    advancedRemindersForTodo,
    addAdvancedReminder,
    deleteAdvancedReminder,
    fireAdvancedReminder,
    pendingReminderMessages,
    pendingReminders,
    pendingReminderCount,
    recordReminderMessage,
    // Whether a message with this id exists, in any state (also one a fired reminder implies).
    hasReminderMessage: (...ids: string[]) => {
      const plain = toRaw(snapshot.value)
      const stored = toRaw(plain.settings as Record<string, unknown>).reminderMessages
      const known = (m: { id: string }) => ids.includes(m.id)
      return (Array.isArray(stored) && (stored as ReminderMessage[]).some(known)) || impliedMessages(plain.todos, plain.advancedReminders).some(known)
    },
    dismissReminderMessage,
    snoozeReminderMessage,
    snoozeTodoReminder,
    // The delivery asks these on its own clock, never inside a computed: they read the plain working
    // copy, which is many times faster over thousands of to-dos than through its reactive view.
    dueReminders: (now = Date.now(), options: Pick<DueOptions, 'includeAdvanced' | 'evaluatedAt'> = {}) => {
      const plain = toRaw(snapshot.value)
      return dueReminders(reminderTodos(plain), plain.advancedReminders, now, { ...options, quiet: quiet(), cutoff: settings().migrationReminderCutoff as string | null, categories: plain.categories, holidays: core.env.holidays })
    },
    snoozedTimelineMessageDueAt: (message: { status?: unknown; snoozedUntil?: unknown }, now = Date.now()) => snoozedTimelineDueAt(message, now, quiet()),
    timeUntilNextReminder: (now = Date.now(), options: Pick<DueOptions, 'includeAdvanced'> = {}) => {
      const plain = toRaw(snapshot.value)
      return timeUntilNextReminder(reminderTodos(plain), now, plain.advancedReminders, { ...options, quiet: quiet(), cutoff: settings().migrationReminderCutoff as string | null, categories: plain.categories, holidays: core.env.holidays })
    },
  }
}
