// Reminder timing: quiet hours, which reminders still count, the next time of advanced and cycling
// reminders, the due list and how long to sleep until the next one. Pure functions over records.
import { isNote } from '../../../model/categories'
import { addDays, dayKey, dayKeyOfDate, parseTime, todayKey } from '../../../model/dates'
import type { AdvancedReminder, CategoryRecord, TodoRecord, TodoStep } from '../../../model/records'
import { AFTER_WEEK } from './completion'
import { finite, isObject } from './coerce'
import { emptyHolidayLookup, nextOccurrence, occurrenceDayOf, type HolidayLookup } from './repeat'
import { canonicalTimeline, entryTitle, parseTimeline } from './timeline'
import { WAIT_CAP_MS } from './timers'

const MINUTE = 60_000
const DAY_MS = 86_400_000
const CLOCK = /^([01]\d|2[0-3]):([0-5]\d)$/

export const REMINDER_LABELS = {
  base: '到点提醒',
  step: '子任务提醒',
  advanced: '高级提醒',
  timeline: '时间轴提醒',
  timelineAdvanced: '时间轴高级提醒',
} as const

// The kinds of reminder messages with their labels.
export const REMINDER_KIND_LABELS = {
  base: '到点提醒',
  advance: '提前提醒',
  follow_up: '循环提醒',
  snooze: '稍后处理',
  custom: '指定时间提醒',
  step: '子任务提醒',
} as const

// A message title with its subtitle: "title · subtitle", or the title alone when the subtitle is empty
// or says the same.
export function messageTitle(title: string, subtitle: string | null | undefined): string {
  return subtitle && subtitle !== title ? `${title} · ${subtitle}` : title
}

export interface QuietHours {
  enabled: boolean
  start: string
  end: string
}

export function quietHoursFrom(settings: Record<string, unknown>): QuietHours {
  return {
    enabled: settings.quietHoursEnabled === true,
    start: typeof settings.quietHoursStart === 'string' && settings.quietHoursStart ? settings.quietHoursStart : '22:00',
    end: typeof settings.quietHoursEnd === 'string' && settings.quietHoursEnd ? settings.quietHoursEnd : '07:00',
  }
}

const minutesOf = (clock: string) => {
  const match = CLOCK.exec(clock)
  return match ? Number(match[1]) * 60 + Number(match[2]) : null
}

// A time inside quiet hours moves to their end (the next morning when they cross midnight).
export function quietShift(ms: number, quiet: QuietHours): number {
  if (!quiet.enabled) return ms
  const start = minutesOf(quiet.start)
  const end = minutesOf(quiet.end)
  if (start === null || end === null || start === end) return ms
  const date = new Date(ms)
  const minute = date.getHours() * 60 + date.getMinutes()
  const inside = start < end ? minute >= start && minute < end : minute >= start || minute < end
  if (!inside) return ms
  const target = new Date(date.getFullYear(), date.getMonth(), date.getDate(), Math.floor(end / 60), end % 60)
  if (start > end && minute >= start) target.setDate(target.getDate() + 1)
  return target.getTime()
}

// When a reminder at T is delivered, seen at N: one that fell into quiet hours waits for their end.
export function effectiveTime(t: number, now: number, quiet: QuietHours): number {
  const shifted = quietShift(t, quiet)
  return t > now ? shifted : Math.max(shifted, quietShift(now, quiet))
}

const repeats = (owner: { repeatRule?: unknown }) => typeof owner.repeatRule === 'string' && owner.repeatRule !== ''
// "after-week" makes its next occurrence only once the to-do is done: no day of it ends its reminders.
export const repeatsByDay = (owner: { repeatRule?: unknown }) => repeats(owner) && owner.repeatRule !== AFTER_WEEK

interface Owner {
  repeatRule?: unknown
  remindAt?: unknown
  dueDate?: unknown
  dueEndDate?: unknown
  repeatUntil?: unknown
  repeatOccurrenceDate?: unknown
}

export function lastDayOf(owner: Owner): string {
  const reminder = dayKey(owner.remindAt) || dayKey(owner.dueDate)
  const end = dayKey(owner.dueEndDate) || dayKey(owner.dueDate)
  return reminder > end ? reminder : end
}

// The reminders of an earlier occurrence of a repeating to-do stop counting once its days have passed.
export function relevantToDay(owner: Owner, today: string): boolean {
  if (!repeatsByDay(owner)) return true
  return lastDayOf(owner) >= today
}

// Whether a reminder at T still counts at E; older missed reminders are never delivered.
export function stillCurrent(t: number | null, at: number, quiet: QuietHours, owner: Owner): boolean {
  if (t === null) return false
  if (t > at) return true
  const today = dayKeyOfDate(new Date(at))
  if (dayKeyOfDate(new Date(quietShift(t, quiet))) >= today) return true
  return repeatsByDay(owner) && dayKey(owner.dueDate) === today && dayKeyOfDate(new Date(t)) === addDays(today, -1)
}

const ms = (value: unknown): number | null => parseTime(value)?.getTime() ?? null

export function normaliseInterval(mode: unknown, minutes: unknown): number | null {
  if (!finite(minutes)) return null
  if (mode === 'calendar') return Math.min(365, Math.max(1, Math.round(minutes / 1440))) * 1440
  if (mode === 'interval') return Math.min(1440, Math.max(5, Math.trunc(minutes)))
  return Math.min(10080, Math.max(5, Math.trunc(minutes)))
}

export interface CalendarRule {
  times: string[]
  frequency: 'daily' | 'weekly' | 'monthly'
  weekdays: number[]
  months: number[]
  monthDay: number | 'last'
}

export function parseCalendarRule(value: unknown): CalendarRule | null {
  if (!isObject(value) || !Array.isArray(value.times)) return null
  const times = [...new Set(value.times.filter((t): t is string => typeof t === 'string' && CLOCK.test(t)))].sort()
  if (times.length < 1 || times.length > 6 || times.length !== value.times.length) return null
  const ints = (list: unknown, low: number, high: number) => (Array.isArray(list) ? list.filter((n): n is number => Number.isInteger(n) && n >= low && n <= high) : [])
  const weekdays = ints(value.weekdays, 0, 6)
  const months = ints(value.months, 1, 12)
  if (value.frequency === 'daily') return { times, frequency: 'daily', weekdays: [], months: [], monthDay: 1 }
  if (value.frequency === 'weekly') return weekdays.length ? { times, frequency: 'weekly', weekdays, months: [], monthDay: 1 } : null
  if (value.frequency !== 'monthly') return null
  const monthDay = value.monthDay === 'last' ? 'last' : Number.isInteger(value.monthDay) && (value.monthDay as number) >= 1 && (value.monthDay as number) <= 31 ? (value.monthDay as number) : null
  if (monthDay === null) return null
  const leapLengths = [31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31]
  if (monthDay !== 'last' && months.length && !months.some((m) => leapLengths[m - 1]! >= monthDay)) return null
  return { times, frequency: 'monthly', weekdays: [], months, monthDay }
}

function momentsOfDay(date: Date, rule: CalendarRule): number[] {
  return rule.times.map((time) => new Date(date.getFullYear(), date.getMonth(), date.getDate(), Number(time.slice(0, 2)), Number(time.slice(3))).getTime())
}

// The first rule moment strictly after T (or at or after T when `inclusive`), or null.
export function nextCalendarMoment(rule: CalendarRule, t: number, inclusive = false): number | null {
  const from = new Date(t)
  const fits = (moment: number) => (inclusive ? moment >= t : moment > t)
  if (rule.frequency !== 'monthly') {
    for (let i = 0; i <= 7; i++) {
      const day = new Date(from.getFullYear(), from.getMonth(), from.getDate() + i)
      if (rule.frequency === 'weekly' && !rule.weekdays.includes(day.getDay())) continue
      const moment = momentsOfDay(day, rule).find(fits)
      if (moment !== undefined) return moment
    }
    return null
  }
  for (let i = 0; i <= 96; i++) {
    const first = new Date(from.getFullYear(), from.getMonth() + i, 1)
    if (rule.months.length && !rule.months.includes(first.getMonth() + 1)) continue
    const length = new Date(first.getFullYear(), first.getMonth() + 1, 0).getDate()
    const dayNumber = rule.monthDay === 'last' ? length : rule.monthDay
    if (dayNumber > length) continue
    const moment = momentsOfDay(new Date(first.getFullYear(), first.getMonth(), dayNumber), rule).find(fits)
    if (moment !== undefined) return moment
  }
  return null
}

type Reminder = Pick<AdvancedReminder, 'remindAt' | 'repeatIntervalMinutes' | 'repeatRemaining' | 'repeatUntilDone' | 'status'> & {
  cycleMode?: string | null
  calendarRule?: unknown
  kind?: string
}

export const isCycling = (reminder: Reminder) => !!reminder.cycleMode && finite(reminder.repeatIntervalMinutes)

// The first slot of a cycling reminder from S at or after X, with the steps it took.
export function nextSlot(reminder: Reminder, s: number, x: number): { at: number; slots: number } | null {
  const rule = parseCalendarRule(reminder.calendarRule)
  if (rule && reminder.repeatUntilDone) {
    const at = nextCalendarMoment(rule, Math.max(s, x), true)
    return at === null ? null : { at, slots: 0 }
  }
  if (rule) {
    let candidate: number | null = s
    for (let slots = 0; candidate !== null && slots <= reminder.repeatRemaining; slots++) {
      if (candidate >= x) return { at: candidate, slots }
      candidate = nextCalendarMoment(rule, candidate)
    }
    return null
  }
  if (reminder.cycleMode === 'calendar') {
    // Whole days keep the wall time, whatever the clock changes in between.
    const days = Math.max(1, Math.round((reminder.repeatIntervalMinutes ?? 0) / 1440))
    const start = new Date(s)
    const after = (slots: number) => new Date(start).setDate(start.getDate() + slots * days)
    let slots = x <= s ? 0 : Math.max(0, Math.ceil((x - s) / (days * DAY_MS)) - 1)
    while (after(slots) < x) slots++
    return { at: after(slots), slots }
  }
  const step = (reminder.repeatIntervalMinutes ?? 0) * MINUTE
  if (step <= 0) return null
  const slots = x <= s ? 0 : Math.ceil((x - s) / step)
  return { at: s + slots * step, slots }
}

// A calendar-rule reminder of a repeating to-do gives way to the next occurrence: it ends at that
// occurrence's reminder (or due time). Null when nothing bounds it.
export function reminderLimit(reminder: Pick<Reminder, 'calendarRule'>, owner: Owner, holidays: HolidayLookup = emptyHolidayLookup): number | null {
  if (!parseCalendarRule(reminder.calendarRule) || !repeatsByDay(owner) || !dayKey(owner.dueDate)) return null
  const base = parseTime(owner.remindAt) ?? parseTime(owner.dueDate)
  const next = base ? nextOccurrence(owner.repeatRule, occurrenceDayOf(owner), owner.repeatUntil, holidays) : null
  if (!base || !next) return null
  const [year, month, day] = next.split('-').map(Number) as [number, number, number]
  return new Date(year, month - 1, day, base.getHours(), base.getMinutes(), base.getSeconds(), base.getMilliseconds()).getTime()
}

// The next time of a scheduled advanced reminder seen at E, or null.
export function advancedNextTime(reminder: Reminder, owner: Owner, at: number, quiet: QuietHours, holidays: HolidayLookup = emptyHolidayLookup): number | null {
  if (reminder.status !== 'scheduled') return null
  const limit = reminderLimit(reminder, owner, holidays)
  const own = ms(reminder.remindAt)
  if (own === null) return null
  const shifted = quietShift(own, quiet)
  if (limit !== null && shifted >= limit) return null
  if (stillCurrent(own, at, quiet, owner)) return own
  if (!isCycling(reminder)) return null
  const startOfToday = new Date(new Date(at).setHours(0, 0, 0, 0)).getTime()
  const slot = nextSlot(reminder, own, startOfToday)
  if (!slot) return null
  if (!reminder.repeatUntilDone && slot.slots > reminder.repeatRemaining) return null
  if (limit !== null && quietShift(slot.at, quiet) >= limit) return null
  return slot.at
}

// The next time of a non-cycling interval reminder that fired at N.
export function nextIntervalTime(reminder: Reminder, now: number, inboxSupported: boolean): { at: number; slots: number } | null {
  const own = ms(reminder.remindAt)
  const step = (reminder.repeatIntervalMinutes ?? 0) * MINUTE
  if (own === null || step <= 0) return null
  if (!inboxSupported) return { at: Math.max(now, own) + step, slots: 1 }
  const slots = Math.max(1, Math.floor((now - own) / step) + 1)
  return { at: own + slots * step, slots }
}

export interface TimelineReminderSource {
  categoryId: string
  entryId: string
  noteTitle: string
  text: string
  kind?: string
  sourceReminderId?: string
}

// A due reminder; a timeline entry's has no to-do and names its entry in `timeline`.
export interface DueReminder {
  todo: TodoRecord | null
  step: TodoStep | null
  reminderId: string | null
  label: string
  remindAt: string
  timeline?: TimelineReminderSource
}

export interface DueOptions {
  quiet: QuietHours
  includeAdvanced?: boolean
  cutoff?: string | null
  evaluatedAt?: number
  // Notes whose timeline entries remind too.
  categories?: readonly CategoryRecord[]
  // The official holidays, for the next occurrence of a series on working days.
  holidays?: HolidayLookup
}

interface Candidate extends DueReminder {
  at: number
}

function candidates(todos: readonly TodoRecord[], advanced: readonly AdvancedReminder[], now: number, options: DueOptions): Candidate[] {
  const at = options.evaluatedAt ?? now
  const today = todayKey(new Date(at))
  const quiet = options.quiet
  const withAdvanced = options.includeAdvanced !== false
  const found: Candidate[] = []
  const open = new Map<string, TodoRecord>()
  for (const todo of todos) {
    if (todo.isDone || todo.deletedAt) continue
    open.set(todo.id, todo)
    // Whether the day is relevant is asked only of a record with a reminder to give: most have none.
    let relevant: boolean | undefined
    const todoRelevant = () => (relevant ??= relevantToDay(todo, today))
    const base = todo.reminderFired ? null : ms(todo.remindAt)
    if (base !== null && todoRelevant() && stillCurrent(base, at, quiet, todo))
      found.push({ todo, step: null, reminderId: null, label: REMINDER_LABELS.base, remindAt: todo.remindAt!, at: base })
    for (const step of todo.steps) {
      if (step.isDone) continue
      const owner = repeats(step) ? step : todo
      let stepRelevant: boolean | undefined
      const ownerRelevant = () => (owner === todo ? todoRelevant() : (stepRelevant ??= relevantToDay(owner, today)))
      const time = step.reminderFired ? null : ms(step.remindAt)
      if (time !== null && ownerRelevant() && stillCurrent(time, at, quiet, owner))
        found.push({ todo, step, reminderId: null, label: REMINDER_LABELS.step, remindAt: step.remindAt!, at: time })
      if (!withAdvanced) continue
      for (const reminder of (step.advancedReminders ?? []) as unknown as AdvancedReminder[]) {
        if (!isCycling(reminder) && !ownerRelevant()) continue
        const next = advancedNextTime(reminder, owner, at, quiet, options.holidays)
        if (next !== null) found.push({ todo, step, reminderId: reminder.id, label: reminder.label || REMINDER_LABELS.step, remindAt: reminder.remindAt, at: next })
      }
    }
  }
  if (withAdvanced)
    for (const reminder of advanced) {
      const todo = open.get(reminder.todoId)
      if (!todo || reminder.status !== 'scheduled') continue
      const cycling = isCycling(reminder)
      if (!cycling && !relevantToDay(todo, today)) continue
      if (!cycling && reminder.kind === 'follow_up' && repeatsByDay(todo)) {
        const last = lastDayOf(todo)
        if ((dayKey(reminder.remindAt) || today) > last || today > last) continue
      }
      const next = advancedNextTime(reminder, todo, at, quiet, options.holidays)
      if (next !== null) found.push({ todo, step: null, reminderId: reminder.id, label: reminder.label || REMINDER_LABELS.advanced, remindAt: reminder.remindAt, at: next })
    }
  for (const note of options.categories ?? []) {
    if (!isNote(note) || note.deletedAt || note.isArchived) continue
    const content = canonicalTimeline(note.content)
    if (!content) continue
    for (const entry of parseTimeline(content).entries) {
      if (entry.archivedAt) continue
      const source = { categoryId: note.id, entryId: entry.id, noteTitle: note.title, text: entryTitle(entry) }
      const time = ms(entry.remindAt)
      if (!entry.reminderFired && time !== null && stillCurrent(time, at, quiet, {}))
        found.push({ todo: null, step: null, reminderId: null, label: REMINDER_LABELS.timeline, remindAt: entry.remindAt!, at: time, timeline: source })
      if (!withAdvanced) continue
      for (const reminder of (entry.advancedReminders ?? []) as unknown as AdvancedReminder[]) {
        const next = advancedNextTime(reminder, {}, at, quiet)
        if (next === null) continue
        const timeline = { ...source, kind: reminder.kind, sourceReminderId: reminder.sourcePlanId ?? reminder.id }
        found.push({ todo: null, step: null, reminderId: reminder.id, label: reminder.label || REMINDER_LABELS.timelineAdvanced, remindAt: reminder.remindAt, at: next, timeline })
      }
    }
  }
  const cutoff = ms(options.cutoff)
  return cutoff === null ? found : found.filter((c) => c.at > cutoff)
}

// Reminders whose delivery time has come, by `remindAt`.
export function dueReminders(todos: readonly TodoRecord[], advanced: readonly AdvancedReminder[], now: number, options: DueOptions): DueReminder[] {
  return candidates(todos, advanced, now, options)
    .filter((c) => effectiveTime(c.at, now, options.quiet) <= now)
    .map(({ at: _at, ...item }) => item)
    .sort((a, b) => (a.remindAt < b.remindAt ? -1 : a.remindAt > b.remindAt ? 1 : 0))
}

// Milliseconds until the next delivery, capped so that one timer can hold it; null when none.
export function timeUntilNextReminder(todos: readonly TodoRecord[], now: number, advanced: readonly AdvancedReminder[], options: DueOptions): number | null {
  let earliest = Infinity
  for (const c of candidates(todos, advanced, now, options)) earliest = Math.min(earliest, effectiveTime(c.at, now, options.quiet))
  if (earliest === Infinity) return null
  return Math.min(WAIT_CAP_MS, Math.max(0, earliest - now))
}

// When a snoozed timeline message comes back; a message that is not snoozed never does.
export function snoozedTimelineDueAt(message: { status?: unknown; snoozedUntil?: unknown }, now: number, quiet: QuietHours): number {
  const until = message.status === 'snoozed' ? ms(message.snoozedUntil) : null
  return until === null ? Infinity : effectiveTime(until, now, quiet)
}

export interface PendingCounts {
  lists: Record<string, number>
  notes: Record<string, number>
  todoFallback: number
  noteFallback: number
}

// Side-rail badges: pending messages by the shown list of their to-do and the shown note of their
// entry; the rest go to the fallbacks.
export function pendingCounts(
  todoMessages: readonly { todoId: string; status: string }[],
  timelineMessages: readonly { noteId: string; status: string }[],
  todos: readonly Pick<TodoRecord, 'id' | 'listId'>[],
  shownListIds: readonly string[],
  shownNoteIds: readonly string[],
): PendingCounts {
  const counts: PendingCounts = { lists: {}, notes: {}, todoFallback: 0, noteFallback: 0 }
  const lists = new Set(shownListIds)
  const notes = new Set(shownNoteIds)
  const listOf = new Map(todos.map((todo) => [todo.id, todo.listId]))
  for (const message of todoMessages) {
    if (message.status !== 'pending') continue
    const list = listOf.get(message.todoId)
    if (typeof list === 'string' && lists.has(list)) counts.lists[list] = (counts.lists[list] ?? 0) + 1
    else counts.todoFallback++
  }
  for (const message of timelineMessages) {
    if (message.status !== 'pending') continue
    if (notes.has(message.noteId)) counts.notes[message.noteId] = (counts.notes[message.noteId] ?? 0) + 1
    else counts.noteFallback++
  }
  return counts
}
