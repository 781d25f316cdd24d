// The calendar's day rules: which days a week or month view shows, which of them are visible under the
// display settings, on which days an item is listed, and the stored display settings read back sound.
import { addDays, dayKey, dayKeyOfDate, parseDayKey, startOfWeek } from '../../../model/dates'

export type CalendarViewMode = 'week' | 'month'

// Holiday status of a day: "off" a public holiday, "work" a make-up working day.
export type HolidayStatus = 'off' | 'work'
export type HolidayLookup = (day: string) => HolidayStatus | null

export function calendarDays(anchor: string, mode: CalendarViewMode, weekStartsOn: 0 | 1): string[] {
  const date = parseDayKey(anchor)
  if (!date) return []
  if (mode === 'week') {
    const first = dayKeyOfDate(startOfWeek(date, weekStartsOn))
    return Array.from({ length: 7 }, (_, i) => addDays(first, i))
  }
  const firstOfMonth = new Date(date.getFullYear(), date.getMonth(), 1)
  const offset = (firstOfMonth.getDay() - weekStartsOn + 7) % 7
  const length = new Date(date.getFullYear(), date.getMonth() + 1, 0).getDate()
  const start = dayKeyOfDate(startOfWeek(firstOfMonth, weekStartsOn))
  return Array.from({ length: Math.ceil((offset + length) / 7) * 7 }, (_, i) => addDays(start, i))
}

export const weekdayOf = (day: string) => parseDayKey(day)?.getDay() ?? 0

export function isWorkingDay(day: string, holidays: HolidayLookup): boolean {
  const status = holidays(day)
  if (status === 'work') return true
  const weekday = weekdayOf(day)
  return status !== 'off' && weekday >= 1 && weekday <= 5
}

export interface CalendarDisplaySettings {
  mode: 'all' | 'workdays' | 'custom'
  weekdays: number[]
  preserveScheduled: false
  hideOutsideMonth: boolean
  showLunar: boolean
  showLists: boolean
  listScope: 'all' | 'selected'
  listIds: string[]
  showCompleted: boolean
  colorMode: 'list' | 'priority' | 'neutral'
  sortMode: string
  appendNewTodos: boolean
  opacityPercent: number
}

export const DEFAULT_WEEKDAYS = [1, 2, 3, 4, 5]
const SORT_MODES = ['default', 'priority', 'scheduled', 'due']

export function normaliseOpacity(value: unknown): number {
  if (value === undefined || value === null || value === '') return 100
  const number = typeof value === 'number' ? value : Number(value)
  if (!Number.isFinite(number)) return 100
  return Math.min(100, Math.max(10, Math.round(number / 5) * 5))
}

export function normaliseDisplaySettings(value: unknown): CalendarDisplaySettings {
  const v = (typeof value === 'object' && value !== null && !Array.isArray(value) ? value : {}) as Record<string, unknown>
  const weekdays = Array.isArray(v.weekdays)
    ? [...new Set(v.weekdays.filter((d): d is number => Number.isInteger(d) && (d as number) >= 0 && (d as number) <= 6))]
    : []
  const listIds = Array.isArray(v.listIds)
    ? [...new Set(v.listIds.filter((id): id is string => typeof id === 'string' && id !== '' && id !== '__default__'))]
    : []
  return {
    mode: v.mode === 'workdays' || v.mode === 'custom' ? v.mode : 'all',
    weekdays: weekdays.length ? weekdays : [...DEFAULT_WEEKDAYS],
    preserveScheduled: false,
    hideOutsideMonth: v.hideOutsideMonth === true,
    showLunar: v.showLunar === true,
    showLists: v.showLists !== false,
    listScope: v.listScope === 'selected' ? 'selected' : 'all',
    listIds,
    showCompleted: v.showCompleted !== false,
    colorMode: v.colorMode === 'priority' || v.colorMode === 'neutral' ? v.colorMode : 'list',
    sortMode: typeof v.sortMode === 'string' && SORT_MODES.includes(v.sortMode) ? v.sortMode : 'default',
    appendNewTodos: v.appendNewTodos === true,
    opacityPercent: normaliseOpacity(v.opacityPercent),
  }
}

export function isDayVisible(day: string, anchor: string, mode: CalendarViewMode, settings: CalendarDisplaySettings, holidays: HolidayLookup): boolean {
  if (settings.hideOutsideMonth && mode === 'month' && day.slice(0, 7) !== anchor.slice(0, 7)) return false
  if (settings.mode === 'workdays') return isWorkingDay(day, holidays)
  if (settings.mode === 'custom') return settings.weekdays.includes(weekdayOf(day))
  return true
}

// The weekdays that get a column, from the week start; days of other weekdays leave the grid.
export function displayedWeekdays(days: readonly string[], visible: (day: string) => boolean, settings: CalendarDisplaySettings, weekStartsOn: 0 | 1): number[] {
  const shown = new Set(days.filter(visible).map(weekdayOf))
  const chosen = shown.size ? shown : new Set(settings.mode === 'custom' ? settings.weekdays : DEFAULT_WEEKDAYS)
  return Array.from({ length: 7 }, (_, i) => (weekStartsOn + i) % 7).filter((d) => chosen.has(d))
}

// The last weekday of a custom choice cannot be turned off.
export function toggleWeekday(weekdays: readonly number[], day: number): number[] {
  if (weekdays.includes(day)) return weekdays.length > 1 ? weekdays.filter((d) => d !== day) : [...weekdays]
  return [...weekdays, day].sort((a, b) => a - b)
}

export interface DayItem {
  isDone: boolean
  dueDate: string | null
  dueEndDate: string | null
  completedAt: string | null
  deletedAt?: string | null
}

export interface DayRuleOptions {
  todoDateMode: 'plan' | 'record'
  overdueTodoMode: string
  today: string
  // The view contains today.
  viewHasToday: boolean
}

// Whether an item is listed on `day`.
export function belongsToDay(item: DayItem, day: string, options: DayRuleOptions): boolean {
  if (item.deletedAt) return false
  const start = dayKey(item.dueDate)
  const end = dayKey(item.dueEndDate) || start
  const last = end < start ? start : end
  const multiDay = start !== '' && last !== start
  if (item.isDone) {
    const completed = dayKey(item.completedAt)
    if (!start) return completed === day
    if (options.todoDateMode === 'plan') {
      if (multiDay && completed && completed <= last) return completed === day
      return last === day
    }
    return (completed || last) === day
  }
  if (!start) return false
  const showOverdue = options.viewHasToday && options.overdueTodoMode === 'show'
  if (multiDay) {
    if (day >= start && day <= last) return true
    return showOverdue && day === options.today && start <= options.today
  }
  if (showOverdue && start < options.today) return day === options.today
  return start === day
}

// A step moved by whole days keeps the time parts of its dates.
export function shiftByDays(value: string | null | undefined, days: number): string | null {
  if (!value) return value ?? null
  const day = dayKey(value)
  if (!day) return value
  return addDays(day, days) + value.slice(10)
}
