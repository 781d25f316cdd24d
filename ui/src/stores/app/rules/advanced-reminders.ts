// Advanced reminders and reminder messages: the limits of a new reminder, its stored form, what
// firing one leaves behind, message ids and the merge of stored and implied messages.
import { isNote } from '../../../model/categories'
import { dayKey, daysBetween, localTimeText, newId, parseTime } from '../../../model/dates'
import type { AdvancedReminder, CategoryRecord, TodoRecord, TodoStep } from '../../../model/records'
import { finite, jsonCopy, truncatedWithin } from './coerce'
import { canonicalTimeline, parseTimeline } from './timeline'
import { isCycling, nextCalendarMoment, nextIntervalTime, nextSlot, normaliseInterval, parseCalendarRule } from './reminders'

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
    // Each cycle keeps the interval in its own bounds: a day for minute cycles, whole days for calendar ones.
    repeatIntervalMinutes: normaliseInterval(input.cycleMode, input.repeatIntervalMinutes),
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

// The kind a fired reminder's message carries: a snooze reminder's shows as a snooze.
export const firedMessageKind = (reminder: Pick<AdvancedReminder, 'kind' | 'label'>): string =>
  reminder.kind === 'custom' && reminder.label === SNOOZE_LABEL ? 'snooze' : reminder.kind

// Marks the reminder fired at `at`, or scheduled again in place when the outcome cycles it.
export function markFired(reminder: AdvancedReminder, outcome: FireOutcome, at: string): void {
  Object.assign(reminder, { status: 'fired', firedAt: at, updatedAt: at })
  if (outcome.again) Object.assign(reminder, { status: 'scheduled', firedAt: null, ...outcome.again })
}

// The scheduled copy that carries a counted interval reminder on after it fired.
export function successorOf(reminder: AdvancedReminder, next: NonNullable<FireOutcome['successor']>, at: string): AdvancedReminder {
  return { ...reminder, id: newId(), sourcePlanId: reminder.sourcePlanId ?? reminder.id, status: 'scheduled', firedAt: null, updatedAt: at, ...next }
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
  if (earlier.status === 'snoozed' && (parseTime(earlier.snoozedUntil)?.getTime() ?? -Infinity) > (parseTime(later.snoozedUntil)?.getTime() ?? -Infinity)) return earlier
  return later
}

// The id a message should have, whatever form its stored id or times were written in.
const canonicalMessageId = (m: ReminderMessage) => messageId(m.todoId, m.scheduledAt, m.sourceReminderId ?? null, m.stepId ?? null)

export function mergeMessages(earlier: readonly ReminderMessage[], later: readonly ReminderMessage[]): ReminderMessage[] {
  const merged = new Map<string, ReminderMessage>()
  for (const list of [earlier, later])
    for (const stored of list) {
      const id = canonicalMessageId(stored)
      const message = stored.id === id ? stored : { ...stored, id }
      const other = merged.get(id)
      merged.set(id, other ? mergeMessage(other, message) : message)
    }
  return [...merged.values()]
}

// The base reminder counts as acknowledged from its own moment on: the reminder centre writes that
// moment, an already-reminded back-filled day the time it was made.
function acknowledged(todo: TodoRecord): boolean {
  if (todo.reminderAcknowledgedAt === todo.remindAt) return true
  const at = parseTime(todo.reminderAcknowledgedAt)?.getTime()
  const due = parseTime(todo.remindAt)?.getTime()
  return at !== undefined && due !== undefined && at >= due
}

// Messages the records imply: a fired, unacknowledged base reminder and fired advanced reminders.
export function impliedMessages(todos: readonly TodoRecord[], advanced: readonly AdvancedReminder[]): ReminderMessage[] {
  const found: ReminderMessage[] = []
  for (const todo of todos) {
    if (!todo.reminderFired || !todo.remindAt || acknowledged(todo)) continue
    found.push({ id: messageId(todo.id, todo.remindAt, null, null), todoId: todo.id, stepId: null, scheduledAt: todo.remindAt, firedAt: todo.remindAt, kind: 'base', sourceReminderId: null, status: 'pending' })
  }
  for (const reminder of advanced) {
    if (reminder.status !== 'fired') continue
    const source = reminder.sourcePlanId ?? reminder.id
    const kind = firedMessageKind(reminder)
    found.push({
      id: messageId(reminder.todoId, reminder.remindAt, source, null), todoId: reminder.todoId, stepId: null, scheduledAt: reminder.remindAt,
      firedAt: reminder.firedAt ?? reminder.remindAt, kind, sourceReminderId: source, status: 'pending',
    })
  }
  return found
}

export const FOLLOW_UP_LABEL = '循环提醒'
export const ARMED_FOLLOW_UP_LABEL = '未完成继续提醒'
const PLAN_DROPPED = ['id', 'status', 'firedAt', 'dismissedAt', 'updatedAt'] as const
const MINUTE = 60_000

// The plan entry kept for a reminder: what a new occurrence needs to make its own copy.
export function planEntry(reminder: AdvancedReminder): Record<string, unknown> {
  const plan: Record<string, unknown> = { ...reminder }
  for (const key of PLAN_DROPPED) delete plan[key]
  return plan
}

// When plan P fires for owner W: advance reminders keep their offset before W's reminder, follow-ups
// their interval (or calendar moment) after it; otherwise, or without a W reminder, P's own time.
export function planTime(plan: Record<string, unknown>, owner: { remindAt?: unknown }): number | null {
  const base = parseTime(owner.remindAt)?.getTime() ?? null
  const own = parseTime(plan.remindAt)?.getTime() ?? null
  if (base === null) return own
  if (plan.kind === 'advance' && finite(plan.offsetMinutes)) return base - plan.offsetMinutes * MINUTE
  if (plan.kind === 'follow_up' && finite(plan.repeatIntervalMinutes)) {
    const rule = parseCalendarRule(plan.calendarRule)
    return rule ? nextCalendarMoment(rule, base) : base + plan.repeatIntervalMinutes * MINUTE
  }
  return own
}

const shiftMs = (at: number, days: number) => {
  const date = new Date(at)
  date.setDate(date.getDate() + days)
  return date.getTime()
}

// When a plan copied from `source` to `target`, `days` later, comes due. Calendar moments come from
// the target's own reminder, since moving them by days would miss the weekday.
export function copiedPlanTime(plan: Record<string, unknown>, source: { remindAt?: unknown }, target: { remindAt?: unknown }, days: number): number | null {
  if (parseCalendarRule(plan.calendarRule)) return planTime(plan, target)
  const at = planTime(plan, source)
  return at === null ? null : shiftMs(at, days)
}

// A plan's copy for another owner, scheduled afresh at `at`.
export function scheduledPlanCopy(plan: Record<string, unknown>, id: string, planId: string, todoId: string, at: number, now: string): AdvancedReminder {
  return {
    ...(jsonCopy(plan) as unknown as AdvancedReminder),
    id,
    sourcePlanId: planId,
    todoId,
    remindAt: localTimeText(new Date(at)),
    status: 'scheduled',
    firedAt: null,
    dismissedAt: null,
    createdAt: now,
    updatedAt: now,
  }
}

const planIdOf = (reminder: Partial<AdvancedReminder>): string => {
  if (typeof reminder.sourcePlanId === 'string' && reminder.sourcePlanId) return reminder.sourcePlanId
  const id = String(reminder.id ?? '')
  const at = id.lastIndexOf(':rem:')
  return at >= 0 ? id.slice(at + 5) : id
}

// The plans an owner's live reminders stand for, one per plan id and sorted by it: armed one-shot
// follow-ups, snoozes and a follow-up repeating one already taken are not plans.
export function reminderPlansOf(reminders: readonly Partial<AdvancedReminder>[]): [string, Partial<AdvancedReminder>][] {
  const taken = new Map<string, Partial<AdvancedReminder>>()
  const followUps = new Set<string>()
  for (const reminder of reminders) {
    if (reminder.status === 'dismissed') continue
    if (reminder.kind === 'follow_up' && reminder.repeatUntilDone && !reminder.cycleMode) continue
    if ((reminder.kind === 'custom' && reminder.label === SNOOZE_LABEL) || String(reminder.id ?? '').startsWith('snooze:')) continue
    const id = planIdOf(reminder)
    if (!id || taken.has(id)) continue
    if (reminder.kind === 'follow_up') {
      const key = JSON.stringify([reminder.kind, reminder.label ?? null, reminder.repeatIntervalMinutes ?? null])
      if (followUps.has(key)) continue
      followUps.add(key)
    }
    taken.set(id, reminder)
  }
  return [...taken.entries()].sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0))
}

// Ids of the advanced reminders on T's steps: their plan entries carry T's id as well, but they
// belong to the steps and travel with them.
export function stepReminderIds(todo: Pick<TodoRecord, 'steps'>): Set<string> {
  const ids = new Set<string>()
  for (const step of todo.steps ?? [])
    for (const reminder of step.advancedReminders ?? []) {
      if (typeof reminder.id === 'string') ids.add(reminder.id)
      if (typeof reminder.sourcePlanId === 'string') ids.add(reminder.sourcePlanId)
    }
  return ids
}

// The plan entries of T itself, without those of its steps.
export function todoLevelPlans(plans: Readonly<Record<string, unknown>>, todo: Pick<TodoRecord, 'id' | 'steps'>): [string, Record<string, unknown>][] {
  const ofSteps = stepReminderIds(todo)
  const found: [string, Record<string, unknown>][] = []
  for (const [id, value] of Object.entries(plans))
    if (value && typeof value === 'object' && (value as Record<string, unknown>).todoId === todo.id && !ofSteps.has(id)) found.push([id, value as Record<string, unknown>])
  return found
}

// Copies of T's plans for its new occurrence O; ids already present are passed over. Step plans
// are not among them: the copied steps bring their own.
export function copyPlansToOccurrence(
  plans: Record<string, unknown>,
  template: TodoRecord,
  occurrence: TodoRecord,
  existingIds: ReadonlySet<string>,
  today: string,
  now: string,
): AdvancedReminder[] {
  const copies: AdvancedReminder[] = []
  const from = dayKey(template.dueDate) || today
  const to = dayKey(occurrence.dueDate) || today
  for (const [planId, plan] of todoLevelPlans(plans, template)) {
    const id = `${occurrence.id}:rem:${planId}`
    if (existingIds.has(id)) continue
    const at = copiedPlanTime(plan, template, occurrence, daysBetween(from, to))
    if (at !== null) copies.push(scheduledPlanCopy(plan, id, planId, occurrence.id, at, now))
  }
  return copies
}

export interface FollowUpRequest {
  mode?: unknown
  intervalMinutes?: unknown
  calendarRule?: unknown
  count?: unknown
}

// The follow-up a reminder editor's request asks for, first due one interval (or calendar moment) after
// `time`; null for a request that cannot cycle.
export function followUpFromRequest(request: FollowUpRequest, time: Date, id: string, ownerId: string, now: string): AdvancedReminder | null {
  const mode = request.mode === 'calendar' ? 'calendar' : request.mode === 'interval' ? 'interval' : null
  if (!mode) return null
  const interval = normaliseInterval(mode, request.intervalMinutes)
  const rule = request.calendarRule === undefined || request.calendarRule === null ? null : parseCalendarRule(request.calendarRule)
  if (request.calendarRule !== undefined && request.calendarRule !== null && !rule) return null
  if (interval === null && !rule) return null
  const first = rule ? nextCalendarMoment(rule, time.getTime()) : time.getTime() + interval! * MINUTE
  if (first === null) return null
  const counted = finite(request.count)
  const record = newReminderRecord(id, ownerId, new Date(first), { kind: 'follow_up', label: FOLLOW_UP_LABEL, cycleMode: mode, calendarRule: rule ?? undefined }, now)
  record.repeatIntervalMinutes = interval ?? (mode === 'calendar' ? 1440 : null)
  record.repeatRemaining = counted ? truncatedWithin((request.count as number) - 1, 0, 19, 0) : 0
  record.repeatUntilDone = !counted
  return record
}

export interface CurrentFollowUp {
  mode: string
  intervalMinutes: number
  count: number | null
  calendarRule?: unknown
}

// The follow-up an editor shows for an owner: its scheduled cycling one, else its plain interval.
export function currentFollowUpRequest(reminders: readonly Partial<AdvancedReminder>[], owner: { followUpIntervalMinutes?: unknown } | TodoStep): CurrentFollowUp | null {
  const followUps = reminders.filter((r) => r.status === 'scheduled' && r.kind === 'follow_up' && finite(r.repeatIntervalMinutes))
  const chosen = followUps.find((r) => !!r.cycleMode || !r.repeatUntilDone) ?? followUps[0]
  if (chosen) {
    const request: CurrentFollowUp = { mode: chosen.cycleMode ?? 'interval', intervalMinutes: chosen.repeatIntervalMinutes!, count: chosen.repeatUntilDone ? null : (chosen.repeatRemaining ?? 0) + 1 }
    if (chosen.calendarRule) request.calendarRule = chosen.calendarRule
    return request
  }
  return finite(owner.followUpIntervalMinutes) ? { mode: 'interval', intervalMinutes: owner.followUpIntervalMinutes, count: null } : null
}

export const TIMELINE_MESSAGE_KINDS = ['base', 'advance', 'follow_up', 'custom'] as const
const MESSAGE_STATUSES: readonly MessageStatus[] = ['pending', 'snoozed', 'dismissed']

export interface TimelineReminderMessage {
  id: string
  noteId: string
  entryId: string
  sourceReminderId: string | null
  kind: string
  scheduledAt: string
  firedAt: string
  status: MessageStatus
  snoozedUntil: string | null
}

export const timelineMessageId = (noteId: string, entryId: string, source: string | null, scheduledMs: number) =>
  `timeline|${JSON.stringify([noteId, entryId, source ?? '', scheduledMs])}`

// Keeps the messages of existing notes with valid fields; a snooze without an end is pending again,
// and of one id the last is kept.
export function normaliseTimelineMessages(stored: unknown, noteIds: ReadonlySet<string>): TimelineReminderMessage[] {
  const kept = new Map<string, TimelineReminderMessage>()
  for (const item of Array.isArray(stored) ? stored : []) {
    if (!item || typeof item !== 'object') continue
    const m = item as Record<string, unknown>
    const scheduled = parseTime(m.scheduledAt)
    if (typeof m.noteId !== 'string' || !noteIds.has(m.noteId) || typeof m.entryId !== 'string' || !m.entryId) continue
    if (!scheduled || !parseTime(m.firedAt)) continue
    if (!MESSAGE_STATUSES.includes(m.status as MessageStatus) || !(TIMELINE_MESSAGE_KINDS as readonly unknown[]).includes(m.kind)) continue
    const source = typeof m.sourceReminderId === 'string' && m.sourceReminderId ? m.sourceReminderId : null
    const snoozed = m.status === 'snoozed' && !!parseTime(m.snoozedUntil)
    const message: TimelineReminderMessage = {
      id: timelineMessageId(m.noteId, m.entryId, source, scheduled.getTime()),
      noteId: m.noteId,
      entryId: m.entryId,
      sourceReminderId: source,
      kind: m.kind as string,
      scheduledAt: m.scheduledAt as string,
      firedAt: m.firedAt as string,
      status: snoozed ? 'snoozed' : m.status === 'snoozed' ? 'pending' : (m.status as MessageStatus),
      snoozedUntil: snoozed ? (m.snoozedUntil as string) : null,
    }
    kept.delete(message.id)
    kept.set(message.id, message)
  }
  return [...kept.values()]
}

// Stored timeline messages still to show: not dismissed, of an existing note that is locked or
// still holds the entry.
export function pendingTimelineMessages(categories: readonly CategoryRecord[], stored: unknown): TimelineReminderMessage[] {
  // Most accounts hold none: the notes are then not read at all.
  if (!Array.isArray(stored) || !stored.length) return []
  const notes = new Map(categories.filter((c) => isNote(c) && !c.deletedAt).map((c) => [c.id, c]))
  const entries = new Map<string, Set<string>>()
  const holds = (note: CategoryRecord, entryId: string) => {
    let ids = entries.get(note.id)
    if (!ids) {
      ids = new Set(parseTimeline(canonicalTimeline(note.content)).entries.map((e) => e.id))
      entries.set(note.id, ids)
    }
    return ids.has(entryId)
  }
  return (stored as TimelineReminderMessage[]).filter((m) => {
    if (!m || m.status === 'dismissed') return false
    const note = notes.get(m.noteId)
    return !!note && (note.privacyLocked === true || holds(note, m.entryId))
  })
}
