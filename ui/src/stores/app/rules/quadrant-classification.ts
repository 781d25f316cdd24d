// Quadrant rules: the scopes of a to-do on a day, its quadrant under the default or advanced rules,
// the ranges of the quadrant view and its validation.
import { addDays, dayKey, dayKeyOfDate, parseDayKey } from '../../../model/dates'
import { completionDay, scheduleSpan } from '../../../model/schedule'
import { DEFAULT_LIST_ID, QUADRANT_IDS } from './defaults'
import { normaliseQuadrantRules } from './quadrant-settings'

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

// The days whose repeat occurrences the board needs for the view: the relative window, the range's
// bounds, or today alone.
export function quadrantOpenWindow(view: Record<string, unknown>, today: string): [string, string] {
  if (view.openRange === 'relative') return [addDays(today, Number(view.relativeStart ?? 0)), addDays(today, Number(view.relativeEnd ?? 7))]
  return quadrantRange(String(view.openRange ?? 'all'), today, view) ?? [today, today]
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

// The completion days a completed range covers on day T; null for "all" and for an invalid custom range
// (`completedAll` tells them apart).
export function completedRangeDays(range: unknown, day: string, view: { completedStart?: unknown; completedEnd?: unknown }): [string, string] | null {
  if (range === 'custom') return validRange(view.completedStart, view.completedEnd) ? [view.completedStart as string, view.completedEnd as string] : null
  if (range === 'today' || range === 'week' || range === 'month') return quadrantRange(range, day, {})
  return null
}

export interface QuadrantList {
  id: string
  membershipVersion?: unknown
  tagId?: string | null
  startDate?: string
  endDate?: string
  showInDateViews?: boolean
}

export interface FilterContext {
  today: string
  lists: readonly QuadrantList[]
  tagIds: ReadonlySet<string>
  dateMode?: unknown
}

interface Filterable {
  listId?: string | null
  tagIds?: readonly string[]
  priority?: unknown
  dueDate?: unknown
  dueEndDate?: unknown
  isDone?: unknown
  completedAt?: unknown
  deletedAt?: unknown
  repeatRule?: unknown
}

const isLegacy = (list: QuadrantList) => list.membershipVersion !== 2

function inLegacyList(list: QuadrantList, todo: Filterable): boolean {
  const span = scheduleSpan(todo.dueDate, todo.dueEndDate)
  if (!span || !list.startDate || !list.endDate || span.end < list.startDate || span.start > list.endDate) return false
  return !list.tagId || (todo.tagIds ?? []).includes(list.tagId)
}

const listUsable = (list: QuadrantList, tags: ReadonlySet<string>) => !list.tagId || tags.has(list.tagId)

function belongsTo(list: QuadrantList, todo: Filterable): boolean {
  return isLegacy(list) ? inLegacyList(list, todo) : todo.listId === list.id
}

// Hidden from the date views by a legacy list, when no list names its to-dos yet.
function hiddenByLegacyList(todo: Filterable, context: FilterContext): boolean {
  if (context.lists.some((list) => !isLegacy(list))) return false
  return context.lists.some((list) => list.showInDateViews === false && listUsable(list, context.tagIds) && inLegacyList(list, todo))
}

function selectedLists(view: Record<string, unknown>, context: FilterContext): QuadrantList[] {
  const ids = Array.isArray(view.listIds) ? (view.listIds as string[]) : []
  return ids.map((id) => context.lists.find((list) => list.id === id)).filter((list): list is QuadrantList => !!list && listUsable(list, context.tagIds))
}

const selectedTags = (view: Record<string, unknown>, context: FilterContext) => (Array.isArray(view.tagIds) ? (view.tagIds as string[]) : []).filter((id) => context.tagIds.has(id))

// Whether a to-do passes the quadrant view's filters.
export function passesQuadrantFilter(todo: Filterable, view: Record<string, unknown>, context: FilterContext): boolean {
  if (todo.deletedAt) return false
  const hasListFilter = Array.isArray(view.listIds) && view.listIds.length > 0
  if (hasListFilter) {
    if (!selectedLists(view, context).some((list) => belongsTo(list, todo))) return false
  } else if (hiddenByLegacyList(todo, context)) return false
  const priorities = Array.isArray(view.priorities) ? (view.priorities as number[]) : []
  if (priorities.length && !priorities.includes(clampPriority(todo.priority))) return false
  const own = (todo.tagIds ?? []).filter((id) => context.tagIds.has(id))
  const wanted = selectedTags(view, context)
  if (view.tagMatch === 'untagged') {
    if (own.length) return false
  } else if (wanted.length) {
    if (view.tagMatch === 'all' ? !wanted.every((id) => own.includes(id)) : !wanted.some((id) => own.includes(id))) return false
  }
  if (todo.isDone) {
    if (view.status === 'open') return false
    if (view.completedRange === 'all') return true
    const range = completedRangeDays(view.completedRange, context.today, view)
    const day = completionDay(todo, context.dateMode) || dayKey(todo.completedAt)
    return !!range && !!day && day >= range[0] && day <= range[1]
  }
  if (view.status === 'done') return false
  const span = scheduleSpan(todo.dueDate, todo.dueEndDate)
  switch (view.openRange ?? 'all') {
    case 'all':
      return true
    case 'repeating':
      return typeof todo.repeatRule === 'string' && todo.repeatRule !== ''
    case 'unplanned':
      return !span
    case 'overdue':
      return !!span && span.end < context.today
    default: {
      const range = quadrantRange(view.openRange as string, context.today, view)
      return !!range && !!span && span.start <= range[1] && span.end >= range[0]
    }
  }
}

export interface StepFilterResult<T> {
  // Steps that match the view's status and completed range.
  matches: T[]
  // Their ancestors that do not match themselves, shown as context.
  context: T[]
}

// The steps a quadrant card lists under the view's status and completed range.
export function quadrantStepFilter<T extends { id: string; parentStepId?: string | null; isDone: boolean; completedAt?: string | null }>(
  steps: readonly T[],
  view: Record<string, unknown>,
  today: string,
): StepFilterResult<T> {
  const range = view.completedRange === 'all' ? null : completedRangeDays(view.completedRange, today, view)
  const matchesStep = (step: T) => {
    if (!step.isDone) return view.status !== 'done'
    if (view.status === 'open') return false
    if (view.completedRange === 'all') return true
    const day = dayKey(step.completedAt)
    return !!range && !!day && day >= range[0] && day <= range[1]
  }
  const byId = new Map(steps.map((step) => [step.id, step]))
  const matches = steps.filter(matchesStep)
  const matched = new Set(matches.map((step) => step.id))
  const context = new Set<string>()
  for (const step of matches) {
    let parent = step.parentStepId ? byId.get(step.parentStepId) : undefined
    for (let depth = 0; parent && depth < steps.length; depth++) {
      if (!matched.has(parent.id)) context.add(parent.id)
      parent = parent.parentStepId ? byId.get(parent.parentStepId) : undefined
    }
  }
  return { matches, context: steps.filter((step) => context.has(step.id)) }
}

export interface QuadrantDraft {
  priority: number
  dueDate: string | null
  tagIds: string[]
  listId: string
}

// The fields of a to-do added to a quadrant while the view filters: the first combination of list,
// tags, day and priority that lands in the quadrant and passes the filters.
export function quadrantDraftFields(quadrant: QuadrantId, rules: QuadrantRules, view: Record<string, unknown>, context: FilterContext): QuadrantDraft | null {
  if (view.status === 'done' || validateQuadrantView(view)) return null
  const today = context.today
  const bounds = dayBounds(today)
  const lists = selectedLists(view, context)
  const listChoices: (QuadrantList | null)[] = Array.isArray(view.listIds) && view.listIds.length ? lists : [null]
  const wanted = selectedTags(view, context)
  const tagChoices: string[][] = view.tagMatch === 'untagged' || !wanted.length ? [[]] : view.tagMatch === 'all' ? [wanted] : wanted.map((id) => [id])
  const days = new Set<string | null>([null, today])
  const range = view.openRange && !['all', 'repeating', 'unplanned', 'overdue'].includes(view.openRange as string) ? quadrantRange(view.openRange as string, today, view) : null
  if (range) for (const day of range) days.add(day)
  for (const offset of [1, 3, 4, 6, 7, 8, 31, 40]) days.add(addDays(today, offset))
  for (const list of context.lists)
    if (isLegacy(list) && list.startDate && list.endDate)
      for (const day of [list.startDate, list.endDate]) for (const offset of [0, -1, 1]) days.add(addDays(day, offset))
  for (const list of listChoices)
    for (const baseTags of tagChoices) {
      const tagIds = list && isLegacy(list) && list.tagId && !baseTags.includes(list.tagId) ? [...baseTags, list.tagId] : baseTags
      for (const day of days)
        for (let priority = 3; priority >= 0; priority--) {
          const candidate = { priority, dueDate: day ? `${day}T00:00:00` : null, dueEndDate: null, tagIds, listId: list && !isLegacy(list) ? list.id : DEFAULT_LIST_ID, isDone: false }
          if (classifyQuadrant(candidate, rules, bounds) !== quadrant) continue
          if (!passesQuadrantFilter(candidate, view, context)) continue
          if (!list && hiddenByLegacyList(candidate, context)) continue
          return { priority, dueDate: candidate.dueDate, tagIds: [...tagIds], listId: candidate.listId }
        }
    }
  return null
}
