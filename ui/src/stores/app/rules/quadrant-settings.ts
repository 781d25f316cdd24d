// The stored forms of the quadrant rules and of the quadrant board's view settings.
import { isDayKey } from '../../../model/dates'
import { isObject, truncatedWithin } from './coerce'
import { DEFAULT_LIST_ID, QUADRANT_IDS, defaultQuadrantRules } from './defaults'

const SCOPES = ['today', 'week', 'month', 'unplanned']
const DEADLINE_DAYS = [0, 1, 3, 7]
const SORT_MODES = ['created', 'priority', 'manual', 'time', 'creation-ascending', 'schedule', 'deadline']
// The quadrant board's open ranges with their labels.
export const OPEN_RANGE_LABELS = {
  all: '所有',
  unplanned: '无日期',
  overdue: '已过期',
  repeating: '重复日期',
  today: '今天',
  tomorrow: '明天',
  week: '本周',
  nextWeek: '下周',
  month: '本月',
  nextMonth: '下月',
  relative: '时间段',
  next7: '未来7天',
  custom: '自选日期范围（旧设置）',
} as const

// The completed ranges with the label of the choice and the heading of the list.
export const COMPLETED_RANGE_LABELS = {
  today: { label: '今天完成', heading: '今日已完成' },
  week: { label: '本周完成', heading: '本周已完成' },
  month: { label: '本月完成', heading: '本月已完成' },
  all: { label: '全部已完成', heading: '全部已完成' },
  custom: { label: '自选完成日期', heading: '范围内已完成' },
} as const

// The heading of the completed to-dos the view shows.
export function completedRangeHeading(view: { completedRange?: unknown }): string {
  const range = COMPLETED_RANGE_LABELS[view.completedRange as keyof typeof COMPLETED_RANGE_LABELS] ?? COMPLETED_RANGE_LABELS.today
  return range.heading
}

const OPEN_RANGES = Object.keys(OPEN_RANGE_LABELS)
const COMPLETED_RANGES = Object.keys(COMPLETED_RANGE_LABELS)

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
