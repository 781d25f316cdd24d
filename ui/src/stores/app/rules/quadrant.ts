// The stored forms of the quadrant rules and of the quadrant board's view settings.
import { isDayKey } from '../../../model/dates'
import { isObject, truncatedWithin } from './coerce'
import { DEFAULT_LIST_ID, QUADRANT_IDS, defaultQuadrantRules } from './defaults'

const SCOPES = ['today', 'week', 'month', 'unplanned']
const DEADLINE_DAYS = [0, 1, 3, 7]
const SORT_MODES = ['created', 'priority', 'manual', 'time', 'creation-ascending', 'schedule', 'deadline']
const OPEN_RANGES = ['all', 'unplanned', 'overdue', 'repeating', 'today', 'tomorrow', 'week', 'nextWeek', 'month', 'nextMonth', 'relative', 'next7', 'custom']
const COMPLETED_RANGES = ['today', 'week', 'month', 'all', 'custom']

const oneOf = <T>(value: unknown, allowed: readonly T[], fallback: T): T => (allowed.includes(value as T) ? (value as T) : fallback)

function priorities(value: unknown): number[] {
  if (!Array.isArray(value)) return []
  return [...new Set(value.filter((n): n is number => Number.isInteger(n) && n >= 0 && n <= 3))]
}

function ids(value: unknown, reject: (id: string) => boolean = () => false): string[] {
  if (!Array.isArray(value)) return []
  return [...new Set(value.filter((id): id is string => typeof id === 'string' && id !== '' && !reject(id)))]
}

export function normaliseQuadrantRules(value: unknown): Record<string, unknown> {
  const defaults = defaultQuadrantRules()
  if (!isObject(value)) return defaults
  const map: Record<string, string> = {}
  const storedMap = isObject(value.priorityMap) ? value.priorityMap : {}
  const defaultMap = defaults.priorityMap as Record<string, string>
  for (const priority of ['0', '1', '2', '3']) map[priority] = oneOf(storedMap[priority], QUADRANT_IDS, defaultMap[priority]!)
  return {
    mode: value.mode === 'advanced' ? 'advanced' : 'default',
    priorityMap: map,
    importantPriorities: Array.isArray(value.importantPriorities) ? priorities(value.importantPriorities) : defaults.importantPriorities,
    urgentScopes: Array.isArray(value.urgentScopes) ? ids(value.urgentScopes, (s) => !SCOPES.includes(s)) : defaults.urgentScopes,
    deadlineDays: oneOf(value.deadlineDays, DEADLINE_DAYS, 3),
  }
}

export function normaliseQuadrantView(value: unknown, overdueMode: unknown): Record<string, unknown> {
  const v = isObject(value) ? value : {}
  const day = (d: unknown) => (isDayKey(d) ? d : '')
  return {
    sortMode: oneOf(v.sortMode, SORT_MODES, 'manual'),
    status: oneOf(v.status, ['open', 'done', 'both'], 'both'),
    openRange: oneOf(v.openRange, OPEN_RANGES, 'all'),
    includeOverdue: typeof v.includeOverdue === 'boolean' ? v.includeOverdue : overdueMode === 'show',
    openStart: day(v.openStart),
    openEnd: day(v.openEnd),
    completedRange: oneOf(v.completedRange, COMPLETED_RANGES, 'today'),
    completedStart: day(v.completedStart),
    completedEnd: day(v.completedEnd),
    listIds: ids(v.listIds, (id) => id === DEFAULT_LIST_ID),
    tagIds: ids(v.tagIds),
    tagMatch: oneOf(v.tagMatch, ['any', 'all', 'untagged'], 'any'),
    priorities: priorities(v.priorities),
    relativeStart: truncatedWithin(v.relativeStart, -365, 365, 0),
    relativeEnd: truncatedWithin(v.relativeEnd, -365, 365, 7),
  }
}
