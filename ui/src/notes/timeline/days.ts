// Which records a timeline shows, how they fall into days, and which days are folded.
import { addDays, dayKey, parseDayKey, todayKey, WEEKDAY_LABELS } from '../../model/dates'
import type { TimelineRecord } from '../../model/rich-note/timeline'

export const UNKNOWN_DAY = 'unknown'
export const UNKNOWN_DAY_LABEL = '未知日期'
export const EMPTY_TODAY_TEXT = '今天还没有记录'
const DAY_LIST_LIMIT = 366

export interface TimelineView {
  displayMode: 'grouped' | 'flat'
  order: 'desc' | 'asc'
  collapsedDays: string[]
  expandedDays: string[]
  historyExpanded: boolean
  allDaysCollapsed: boolean
}

const keys = (value: unknown) => (Array.isArray(value) ? value.filter((k): k is string => typeof k === 'string').slice(-DAY_LIST_LIMIT) : [])

export function timelineView(value: unknown): TimelineView {
  const v = value && typeof value === 'object' ? (value as Record<string, unknown>) : {}
  return {
    displayMode: v.displayMode === 'flat' ? 'flat' : 'grouped',
    order: v.order === 'asc' ? 'asc' : 'desc',
    collapsedDays: keys(v.collapsedDays),
    expandedDays: keys(v.expandedDays),
    historyExpanded: v.historyExpanded === true,
    allDaysCollapsed: v.allDaysCollapsed === true,
  }
}

export const recordDayKey = (record: Pick<TimelineRecord, 'createdAt'>) => dayKey(record.createdAt) || UNKNOWN_DAY

export function weekdayLabel(key: string): string {
  const day = parseDayKey(key)
  return day ? `周${WEEKDAY_LABELS[day.getDay()]}` : ''
}

export function dayLabel(key: string, today: string): string {
  const day = parseDayKey(key)
  if (key === UNKNOWN_DAY || !day) return UNKNOWN_DAY_LABEL
  const near = key === today ? '今天 · ' : key === addDays(today, -1) ? '昨天 · ' : key === addDays(today, 1) ? '明天 · ' : ''
  return `${near}${day.getFullYear()}年${day.getMonth() + 1}月${day.getDate()}日`
}

export interface VisibleOptions {
  archiveOnly: boolean
  noteArchived: boolean
  order: 'desc' | 'asc'
}

export function visibleRecords(records: readonly TimelineRecord[], options: VisibleOptions): TimelineRecord[] {
  const shown = records.filter((r) => (options.archiveOnly ? !!r.archivedAt : options.noteArchived || !r.archivedAt))
  const sign = options.order === 'asc' ? 1 : -1
  return shown.sort((a, b) => (a.createdAt === b.createdAt ? 0 : a.createdAt < b.createdAt ? -sign : sign))
}

export interface DayGroup {
  key: string
  records: TimelineRecord[]
}

// Live grouped notes always hold today and sort their days; the unknown day is always last.
export function dayGroups(records: readonly TimelineRecord[], mode: 'grouped' | 'flat', order: 'desc' | 'asc', live: boolean, today: string): DayGroup[] {
  if (mode === 'flat') return [{ key: 'all', records: [...records] }]
  const byKey = new Map<string, TimelineRecord[]>()
  for (const record of records) {
    const key = recordDayKey(record)
    const list = byKey.get(key)
    if (list) list.push(record)
    else byKey.set(key, [record])
  }
  if (!live) {
    const groups = [...byKey].map(([key, list]) => ({ key, records: list }))
    return [...groups.filter((g) => g.key !== UNKNOWN_DAY), ...groups.filter((g) => g.key === UNKNOWN_DAY)]
  }
  if (!byKey.has(today)) byKey.set(today, [])
  const sign = order === 'asc' ? 1 : -1
  return [...byKey]
    .map(([key, list]) => ({ key, records: list }))
    .sort((a, b) => (a.key === UNKNOWN_DAY ? 1 : b.key === UNKNOWN_DAY ? -1 : a.key === b.key ? 0 : a.key < b.key ? -sign : sign))
}

export const startsAtToday = (view: TimelineView, live: boolean) => live && view.displayMode === 'grouped' && view.order === 'asc'

export function isDayCollapsed(key: string, view: TimelineView, today: string, live: boolean, editingDay: string | null): boolean {
  if (key === editingDay) return false
  if (view.collapsedDays.includes(key)) return true
  if (view.allDaysCollapsed && !view.expandedDays.includes(key)) return true
  return startsAtToday(view, live) && key !== UNKNOWN_DAY && key < today && !view.historyExpanded && !view.expandedDays.includes(key)
}

const capped = (list: string[]) => list.slice(-DAY_LIST_LIMIT)

export function toggleDay(view: TimelineView, key: string, collapsed: boolean): TimelineView {
  const without = (list: string[]) => list.filter((k) => k !== key)
  return collapsed
    ? { ...view, collapsedDays: without(view.collapsedDays), expandedDays: capped([...without(view.expandedDays), key]) }
    : { ...view, expandedDays: without(view.expandedDays), collapsedDays: capped([...without(view.collapsedDays), key]) }
}

export function expandDay(view: TimelineView, key: string): TimelineView {
  if (!view.collapsedDays.includes(key) && view.expandedDays.includes(key)) return view
  return { ...view, collapsedDays: view.collapsedDays.filter((k) => k !== key), expandedDays: capped([...view.expandedDays.filter((k) => k !== key), key]) }
}

export function setAllDays(view: TimelineView, collapse: boolean, dayKeys: readonly string[], editingDay: string | null): TimelineView {
  return {
    ...view,
    allDaysCollapsed: collapse,
    historyExpanded: !collapse,
    expandedDays: [],
    collapsedDays: collapse ? capped(dayKeys.filter((k) => k !== editingDay)) : [],
  }
}

// Milliseconds from `now` to the next local midnight.
export function untilMidnight(now: Date): number {
  const next = new Date(now.getFullYear(), now.getMonth(), now.getDate() + 1)
  return Math.max(1, next.getTime() - now.getTime())
}

export { todayKey }
