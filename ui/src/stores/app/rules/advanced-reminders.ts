// Advanced reminders and reminder messages: the limits of a new reminder, its stored form, what
// firing one leaves behind, message ids and the merge of stored and implied messages.
import { localTimeText, parseTime } from '../../../model/dates'
import type { AdvancedReminder, TodoRecord } from '../../../model/records'
import { finite, truncatedWithin } from './coerce'
import { isCycling, nextIntervalTime, nextSlot } from './reminders'

export const MAX_ADVANCED_REMINDERS = 8
export const MIN_GAP_MS = 30_000
export const SNOOZE_LABEL = '稍后处理'
export const DEFAULT_ADVANCED_LABEL = '高级提醒'
export const LABEL_LIMIT = 60

export interface AdvancedReminderInput {
  remindAt?: unknown
  kind?: unknown
  label?: unknown
  offsetMinutes?: unknown
  repeatIntervalMinutes?: unknown
  repeatRemaining?: unknown
  repeatUntilDone?: unknown
  cycleMode?: unknown
  calendarRule?: unknown
}

const KINDS = ['advance', 'follow_up', 'custom']

// Whether a reminder at this time may join the owner's: in the future, at most eight kept, and at
// least 30 s away from the base reminder and from every other scheduled one.
export function acceptsNewReminder(time: Date | null, now: number, owner: { remindAt?: unknown }, existing: readonly Pick<AdvancedReminder, 'remindAt' | 'status'>[]): boolean {
  if (!time || time.getTime() <= now) return false
  if (existing.filter((r) => r.status !== 'dismissed').length >= MAX_ADVANCED_REMINDERS) return false
  const near = (value: unknown) => {
    const other = parseTime(value)
    return !!other && Math.abs(other.getTime() - time.getTime()) < MIN_GAP_MS
  }
  if (near(owner.remindAt)) return false
  return !existing.some((r) => r.status === 'scheduled' && near(r.remindAt))
}

const cut = (text: string, limit: number) => [...text].slice(0, limit).join('')

export function newReminderRecord(id: string, todoId: string, time: Date, input: AdvancedReminderInput, now: string, fallbackLabel = DEFAULT_ADVANCED_LABEL): AdvancedReminder {
  const label = typeof input.label === 'string' ? cut(input.label.trim(), LABEL_LIMIT) : ''
  const record: AdvancedReminder = {
    id,
    sourcePlanId: null,
    repeatUntilDone: input.repeatUntilDone === true,
    todoId,
    remindAt: localTimeText(time),
    kind: typeof input.kind === 'string' && KINDS.includes(input.kind) ? input.kind : 'custom',
    label: label || fallbackLabel,
    offsetMinutes: finite(input.offsetMinutes) ? truncatedWithin(input.offsetMinutes, 1, 525_600, 1) : null,
    repeatIntervalMinutes: finite(input.repeatIntervalMinutes) ? truncatedWithin(input.repeatIntervalMinutes, 5, 10_080, 5) : null,
    repeatRemaining: truncatedWithin(input.repeatRemaining, 0, 19, 0),
    status: 'scheduled',
    firedAt: null,
    dismissedAt: null,
    createdAt: now,
    updatedAt: now,
  }
  if (input.cycleMode === 'interval' || input.cycleMode === 'calendar') record.cycleMode = input.cycleMode
  if (input.calendarRule !== undefined && input.calendarRule !== null) record.calendarRule = input.calendarRule
  return record
}

export interface FireOutcome {
  // The reminder scheduled again at this time, or null when it stays fired.
  again: { remindAt: string; repeatRemaining: number } | null
  // A successor copy's time and count, for a counted interval reminder.
  successor: { remindAt: string; repeatRemaining: number } | null
}

// What follows the firing of a reminder at N. `lastDay` is the owning repeating to-do's last day,
// past which follow-ups stop.
export function fireOutcome(reminder: AdvancedReminder, now: number, options: { inboxSupported?: boolean; lastDay?: string | null } = {}): FireOutcome {
  const own = parseTime(reminder.remindAt)?.getTime() ?? now
  const afterLast = (at: number) => !!options.lastDay && localTimeText(new Date(at)).slice(0, 10) > options.lastDay
  if (isCycling(reminder)) {
    const slot = nextSlot(reminder, own, Math.max(own, now) + 1)
    if (!slot) return { again: null, successor: null }
    if (!reminder.repeatUntilDone && slot.slots > reminder.repeatRemaining) return { again: null, successor: null }
    const remaining = reminder.repeatUntilDone ? reminder.repeatRemaining : reminder.repeatRemaining - slot.slots
    if (!reminder.repeatUntilDone && remaining < 0) return { again: null, successor: null }
    return { again: { remindAt: localTimeText(new Date(slot.at)), repeatRemaining: remaining }, successor: null }
  }
  if (!finite(reminder.repeatIntervalMinutes)) return { again: null, successor: null }
  const next = nextIntervalTime(reminder, now, options.inboxSupported === true)
  if (!next) return { again: null, successor: null }
  if (reminder.repeatUntilDone) return afterLast(next.at) ? { again: null, successor: null } : { again: { remindAt: localTimeText(new Date(next.at)), repeatRemaining: reminder.repeatRemaining }, successor: null }
  if (reminder.repeatRemaining > 0 && next.slots <= reminder.repeatRemaining && !(reminder.kind === 'follow_up' && afterLast(next.at)))
    return { again: null, successor: { remindAt: localTimeText(new Date(next.at)), repeatRemaining: reminder.repeatRemaining - next.slots } }
  return { again: null, successor: null }
}

export type MessageStatus = 'pending' | 'snoozed' | 'dismissed'

export interface ReminderMessage {
  id: string
  todoId: string
  stepId: string | null
  scheduledAt: string
  firedAt: string
  kind: string
  sourceReminderId: string | null
  status: MessageStatus
  snoozedUntil?: string | null
}

export function messageId(todoId: string, scheduledAt: string, source: string | null, stepId: string | null): string {
  const at = parseTime(scheduledAt)?.getTime() ?? 0
  const middle = stepId ? `step:${stepId}${source ? `:${source}` : ''}` : (source ?? 'base')
  return `${todoId}|${middle}|${at}`
}

const RANK: Record<MessageStatus, number> = { pending: 0, snoozed: 1, dismissed: 2 }

// Of two messages with one id: further along wins; equal ones go to the later list, except that the
// later snooze end wins between two snoozed ones.
export function mergeMessage(earlier: ReminderMessage, later: ReminderMessage): ReminderMessage {
  if (RANK[earlier.status] !== RANK[later.status]) return RANK[earlier.status] > RANK[later.status] ? earlier : later
  if (earlier.status === 'snoozed' && (earlier.snoozedUntil ?? '') > (later.snoozedUntil ?? '')) return earlier
  return later
}

export function mergeMessages(earlier: readonly ReminderMessage[], later: readonly ReminderMessage[]): ReminderMessage[] {
  const merged = new Map<string, ReminderMessage>()
  for (const message of earlier) merged.set(message.id, message)
  for (const message of later) {
    const other = merged.get(message.id)
    merged.set(message.id, other ? mergeMessage(other, message) : message)
  }
  return [...merged.values()]
}

// Messages the records imply: a fired, unacknowledged base reminder and fired advanced reminders.
export function impliedMessages(todos: readonly TodoRecord[], advanced: readonly AdvancedReminder[]): ReminderMessage[] {
  const found: ReminderMessage[] = []
  for (const todo of todos) {
    if (!todo.reminderFired || !todo.remindAt || todo.reminderAcknowledgedAt === todo.remindAt) continue
    found.push({ id: messageId(todo.id, todo.remindAt, null, null), todoId: todo.id, stepId: null, scheduledAt: todo.remindAt, firedAt: todo.remindAt, kind: 'base', sourceReminderId: null, status: 'pending' })
  }
  for (const reminder of advanced) {
    if (reminder.status !== 'fired') continue
    const source = reminder.sourcePlanId ?? reminder.id
    const kind = reminder.kind === 'custom' && reminder.label === SNOOZE_LABEL ? 'snooze' : reminder.kind
    found.push({
      id: messageId(reminder.todoId, reminder.remindAt, source, null), todoId: reminder.todoId, stepId: null, scheduledAt: reminder.remindAt,
      firedAt: reminder.firedAt ?? reminder.remindAt, kind, sourceReminderId: source, status: 'pending',
    })
  }
  return found
}
