// Quadrant rules: the scopes of a to-do on a day, its quadrant under the default or advanced rules,
// the ranges of the quadrant view and its validation.
import { addDays, dayKeyOfDate, parseDayKey } from '../../../model/dates'
import { scheduleSpan } from '../../../model/schedule'
import { QUADRANT_IDS } from './defaults'
import { normaliseQuadrantRules } from './quadrant'

export type QuadrantId = (typeof QUADRANT_IDS)[number]
export type QuadrantScope = 'today' | 'week' | 'month' | 'unplanned'

export const QUADRANT_TEXTS = {
  relativeReversed: '结束日期不能早于开始日期',
  openRangeInvalid: '请选择有效的未完成开始、结束日期，结束日期不能早于开始日期',
  completedRangeInvalid: '请选择有效的完成开始、结束日期，结束日期不能早于开始日期',
} as const

export interface QuadrantRules {
  mode: 'default' | 'advanced'
  priorityMap: Record<string, QuadrantId>
  importantPriorities: number[]
  urgentScopes: string[]
  deadlineDays: number
}

export const quadrantRulesFrom = (value: unknown) => normaliseQuadrantRules(value) as unknown as QuadrantRules

interface Dated {
  dueDate?: unknown
  dueEndDate?: unknown
  priority?: unknown
}

// Sunday ending the Monday-to-Sunday week of T, and the last day of T's month.
export interface DayBounds {
  day: string
  weekEnd: string
  monthEnd: string
}

export function dayBounds(day: string): DayBounds {
  const date = parseDayKey(day)!
  const weekday = (date.getDay() + 6) % 7
  return { day, weekEnd: addDays(day, 6 - weekday), monthEnd: dayKeyOfDate(new Date(date.getFullYear(), date.getMonth() + 1, 0)) }
}

export function quadrantScopes(todo: Dated, bounds: DayBounds): QuadrantScope[] {
  const span = scheduleSpan(todo.dueDate, todo.dueEndDate)
  if (!span) return ['unplanned']
  const scopes: QuadrantScope[] = []
  const t = bounds.day
  if (span.end <= t || (span.start <= t && t <= span.end)) scopes.push('today')
  if (span.start <= bounds.weekEnd && span.end >= t) scopes.push('week')
  if (span.start <= bounds.monthEnd && span.end >= t) scopes.push('month')
  return scopes
}

const clampPriority = (value: unknown) => (typeof value === 'number' && Number.isFinite(value) ? Math.min(3, Math.max(0, Math.trunc(value))) : 0)

function daysUntil(from: string, to: string): number {
  const a = parseDayKey(from)!
  const b = parseDayKey(to)!
  return Math.round((Date.UTC(b.getFullYear(), b.getMonth(), b.getDate()) - Date.UTC(a.getFullYear(), a.getMonth(), a.getDate())) / 86_400_000)
}

export function classifyQuadrant(todo: Dated, rules: QuadrantRules, bounds: DayBounds): QuadrantId {
  const priority = clampPriority(todo.priority)
  if (rules.mode === 'default') return rules.priorityMap[String(priority)] ?? 'not-important-not-urgent'
  const important = rules.importantPriorities.includes(priority)
  const span = scheduleSpan(todo.dueDate, todo.dueEndDate)
  let urgent = quadrantScopes(todo, bounds).some((scope) => rules.urgentScopes.includes(scope))
  if (!urgent && rules.deadlineDays > 0 && span) urgent = daysUntil(bounds.day, span.end) <= rules.deadlineDays
  if (important) return urgent ? 'important-urgent' : 'important-not-urgent'
  return urgent ? 'urgent-not-important' : 'not-important-not-urgent'
}

// The priority and day a to-do added to a quadrant starts with, or null when none fits.
export function quadrantDefaults(quadrant: QuadrantId, rules: QuadrantRules, today: string): { priority: number; dueDate: string | null } | null {
  const bounds = dayBounds(today)
  if (rules.mode === 'default') {
    for (let p = 3; p >= 0; p--) if (rules.priorityMap[String(p)] === quadrant) return { priority: p, dueDate: null }
    return null
  }
  const days = [today, addDays(today, 8), addDays(today, 40), null]
  for (let p = 3; p >= 0; p--)
    for (const day of days) {
      const dueDate = day ? `${day}T00:00:00` : null
      if (classifyQuadrant({ priority: p, dueDate }, rules, bounds) === quadrant) return { priority: p, dueDate }
    }
  return null
}

export function quadrantRange(range: string, day: string, view: { openStart?: unknown; openEnd?: unknown; relativeStart?: unknown; relativeEnd?: unknown }): [string, string] | null {
  const date = parseDayKey(day)
  if (!date) return null
  const monday = addDays(day, -((date.getDay() + 6) % 7))
  const month = (offset: number): [string, string] => [
    dayKeyOfDate(new Date(date.getFullYear(), date.getMonth() + offset, 1)),
    dayKeyOfDate(new Date(date.getFullYear(), date.getMonth() + offset + 1, 0)),
  ]
  switch (range) {
    case 'today':
      return [day, day]
    case 'tomorrow':
      return [addDays(day, 1), addDays(day, 1)]
    case 'week':
      return [monday, addDays(monday, 6)]
    case 'nextWeek':
      return [addDays(monday, 7), addDays(monday, 13)]
    case 'next7':
      return [day, addDays(day, 6)]
    case 'month':
      return month(0)
    case 'nextMonth':
      return month(1)
    case 'custom': {
      const start = parseDayKey(view.openStart) ? (view.openStart as string) : ''
      const end = parseDayKey(view.openEnd) ? (view.openEnd as string) : ''
      return start && end && start <= end ? [start, end] : null
    }
    case 'relative':
      return [addDays(day, Number(view.relativeStart ?? 0)), addDays(day, Number(view.relativeEnd ?? 7))]
    default:
      return null
  }
}

const validRange = (start: unknown, end: unknown) => parseDayKey(start) !== null && parseDayKey(end) !== null && (start as string) <= (end as string)

// The view's first validation text, or the empty text.
export function validateQuadrantView(view: Record<string, unknown>): string {
  const status = view.status
  if (view.openRange === 'relative' && Number(view.relativeEnd) < Number(view.relativeStart)) return QUADRANT_TEXTS.relativeReversed
  if (status !== 'done' && view.openRange === 'custom' && !validRange(view.openStart, view.openEnd)) return QUADRANT_TEXTS.openRangeInvalid
  if (status !== 'open' && view.completedRange === 'custom' && !validRange(view.completedStart, view.completedEnd)) return QUADRANT_TEXTS.completedRangeInvalid
  return ''
}
