// The span of a to-do's (or step's) schedule and the days it counts on. Start S and end E are time
// texts; untimed schedules sit at "T00:00:00", timed ones carry HH:MM.
import { addDays, dayKey, daysBetween, monthDayLabel, parseDayKey, parseTime, startOfWeek, dayKeyOfDate, todayKey } from './dates'

export interface Span {
  start: string
  end: string
}

export interface Schedule {
  dueDate: string | null
  dueEndDate: string | null
  scheduleHasTime: boolean
}

export const NO_SCHEDULE: Readonly<Schedule> = Object.freeze({ dueDate: null, dueEndDate: null, scheduleHasTime: false })

export function scheduleSpan(start: unknown, end: unknown): Span | null {
  const first = dayKey(start)
  if (!first) return null
  const last = dayKey(end) || first
  return last < first ? { start: last, end: first } : { start: first, end: last }
}

export function inSpan(start: unknown, end: unknown, day: string): boolean {
  const span = scheduleSpan(start, end)
  return !!span && span.start <= day && day <= span.end
}

export function startedBy(start: unknown, end: unknown, day: string): boolean {
  const span = scheduleSpan(start, end)
  return !!span && span.start <= day
}

export function isMultiDay(start: unknown, end: unknown): boolean {
  const span = scheduleSpan(start, end)
  return !!span && span.end > span.start
}

export function isOverdue(start: unknown, end: unknown, day: string): boolean {
  const span = scheduleSpan(start, end)
  return !!span && span.end < day
}

const CLOCK = /^([01]\d|2[0-3]):[0-5]\d$/

function timedPart(value: unknown): { day: string; clock: string } | null {
  if (typeof value !== 'string' || value[10] !== 'T') return null
  const day = value.slice(0, 10)
  if (!parseDayKey(day) || dayKey(value) !== day) return null
  const clock = value.slice(11, 16)
  if (!CLOCK.test(clock) || !parseTime(value)) return null
  return { day, clock }
}

export function isValidTimedPair(start: unknown, end: unknown): boolean {
  const first = timedPart(start)
  if (!first) return false
  if (end === null || end === undefined || end === '') return true
  const last = timedPart(end)
  return !!last && (end as string).slice(0, 16) > (start as string).slice(0, 16)
}

// The stored form of a schedule: no start gives none; a timed pair must be valid.
export function normaliseSchedule(start: unknown, end: unknown, timed: boolean): Schedule {
  if (!dayKey(start)) return { ...NO_SCHEDULE }
  if (timed) {
    if (!isValidTimedPair(start, end)) return { ...NO_SCHEDULE }
    const at = (value: string) => `${value.slice(0, 16)}:00`
    const hasEnd = typeof end === 'string' && end !== ''
    return { dueDate: at(start as string), dueEndDate: hasEnd ? at(end) : null, scheduleHasTime: true }
  }
  const span = scheduleSpan(start, end)!
  return {
    dueDate: `${span.start}T00:00:00`,
    dueEndDate: span.end > span.start ? `${span.end}T00:00:00` : null,
    scheduleHasTime: false,
  }
}

const clockOf = (value: unknown) => (typeof value === 'string' && CLOCK.test(value.slice(11, 16)) ? value.slice(11, 16) : '00:00')

// The same schedule on another day: the length in days and, for a timed one, the clock times stay.
export function moveScheduleToDay(start: unknown, end: unknown, timed: boolean, day: string): Schedule {
  const span = scheduleSpan(start, end)
  const length = span && dayKey(end) ? daysBetween(span.start, span.end) : 0
  const lastDay = addDays(day, Math.max(0, length))
  if (timed) {
    const newEnd = end ? `${lastDay}T${clockOf(end)}` : null
    return normaliseSchedule(`${day}T${clockOf(start)}`, newEnd, true)
  }
  return normaliseSchedule(`${day}T00:00:00`, length > 0 ? `${lastDay}T00:00:00` : null, false)
}

export interface Scheduled {
  dueDate?: unknown
  dueEndDate?: unknown
  completedAt?: unknown
  isDone?: unknown
  deletedAt?: unknown
}

export type CompletionDayMode = 'plan' | 'record'

// The day a completed to-do counts on.
export function completionDay(todo: Scheduled, mode: unknown): string {
  const done = dayKey(todo.completedAt)
  const span = scheduleSpan(todo.dueDate, todo.dueEndDate)
  if (!span) return done
  if (span.end > span.start && done && done <= span.end) return done
  if (mode === 'plan') return span.end
  return done || span.end
}

export function completedOnDay(todo: Scheduled, mode: unknown, day: string): boolean {
  return completionDay(todo, mode) === day
}

export function shownOnDay(todo: Scheduled, day: string, mode: unknown, keepOverdue: boolean, today: string = todayKey()): boolean {
  if (todo.deletedAt) return false
  if (todo.isDone) return completedOnDay(todo, mode, day)
  const { dueDate: s, dueEndDate: e } = todo
  if (isMultiDay(s, e)) return inSpan(s, e, day) || (keepOverdue && day === today && startedBy(s, e, today))
  if (keepOverdue) {
    if (day === today && startedBy(s, e, today)) return true
    if (day < today) return false
  }
  return inSpan(s, e, day)
}

export const UNSCHEDULED_LABEL = '待安排'
export const TODAY_LABEL = '今天'

export function spanLabel(start: unknown, end: unknown, today: string = todayKey()): string {
  const span = scheduleSpan(start, end)
  if (!span) return UNSCHEDULED_LABEL
  if (span.start === span.end) return span.start === today ? TODAY_LABEL : monthDayLabel(span.start)
  return `${monthDayLabel(span.start)}—${monthDayLabel(span.end)}`
}

// The day keys of the week or month grid that contains day.
export function gridDays(day: string, kind: 'week' | 'month', weekStart: unknown = 1): string[] {
  const date = parseDayKey(day)
  if (!date) return []
  if (kind === 'week') {
    const first = dayKeyOfDate(startOfWeek(date, weekStart))
    return Array.from({ length: 7 }, (_, i) => addDays(first, i))
  }
  const monthStart = new Date(date.getFullYear(), date.getMonth(), 1)
  const first = dayKeyOfDate(startOfWeek(monthStart, weekStart))
  const lastOfMonth = dayKeyOfDate(new Date(date.getFullYear(), date.getMonth() + 1, 0))
  const weeks = Math.ceil((daysBetween(first, lastOfMonth) + 1) / 7)
  return Array.from({ length: weeks * 7 }, (_, i) => addDays(first, i))
}
