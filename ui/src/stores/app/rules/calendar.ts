// The calendar's day rules: which days a week or month view shows, which of them are visible under the
// display settings, on which days an item is listed, and the stored display settings read back sound.
import { addDays, dayKey, dayKeyOfDate, parseDayKey, startOfWeek } from '../../../model/dates'
import type { TodoRecord, TodoStep } from '../../../model/records'
import { isWorkingDay, type HolidayLookup } from './repeat'

export type { HolidayLookup }

export type CalendarViewMode = 'week' | 'month'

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

// One entry of the calendar: a to-do, or a dated step (or a completed undated one) as an item of its own.
export interface CalendarItem {
  key: string
  todo: TodoRecord
  step: TodoStep | null
  title: string
  isDone: boolean
  dueDate: string | null
  dueEndDate: string | null
  completedAt: string | null
  priority: number
  deletedAt: string | null
}

const stepDate = (step: TodoStep, key: string) => (typeof step[key] === 'string' ? (step[key] as string) : null)

export function expandStepItems(todos: readonly TodoRecord[]): CalendarItem[] {
  const items: CalendarItem[] = []
  for (const todo of todos) {
    if (todo.deletedAt) continue
    items.push({ key: todo.id, todo, step: null, title: todo.title, isDone: todo.isDone, dueDate: todo.dueDate, dueEndDate: todo.dueEndDate, completedAt: (todo.completedAt as string | null | undefined) ?? null, priority: todo.priority, deletedAt: null })
    for (const step of todo.steps ?? []) {
      const due = stepDate(step, 'dueDate')
      if (!due && !step.isDone) continue
      items.push({ key: `${todo.id}:${step.id}`, todo, step, title: step.title, isDone: step.isDone, dueDate: due, dueEndDate: stepDate(step, 'dueEndDate'), completedAt: stepDate(step, 'completedAt'), priority: typeof step.priority === 'number' ? step.priority : todo.priority, deletedAt: null })
    }
  }
  return items
}

export interface CalendarFilters {
  search: string
  source: 'all' | 'local' | 'external'
  status: 'all' | 'open' | 'done'
  priority: 'all' | number
  tag: 'all' | string
}

export const EMPTY_FILTERS: CalendarFilters = { search: '', source: 'all', status: 'all', priority: 'all', tag: 'all' }

export const filtersActive = (filters: CalendarFilters) =>
  filters.search.trim() !== '' || filters.source !== 'all' || filters.status !== 'all' || filters.priority !== 'all' || filters.tag !== 'all'

// Choosing external events only clears the filters that have no meaning for them.
export function withSource(filters: CalendarFilters, source: CalendarFilters['source']): CalendarFilters {
  return source === 'external' ? { ...filters, source, status: 'all', tag: 'all' } : { ...filters, source }
}

// The item's list is shown by the display settings: no list and the default list always are.
export function listShownBy(settings: CalendarDisplaySettings, listId: unknown): boolean {
  if (typeof listId !== 'string' || listId === '' || listId === '__default__') return true
  return settings.showLists && (settings.listScope === 'all' || settings.listIds.includes(listId))
}

// Search over the title and notes, every step's title and notes, and the tag names.
export function matchesSearch(todo: TodoRecord, text: string, tagNames: ReadonlyMap<string, string>): boolean {
  const needle = text.trim().toLowerCase()
  if (!needle) return true
  const has = (value: unknown) => typeof value === 'string' && value.toLowerCase().includes(needle)
  if (has(todo.title) || has(todo.notes)) return true
  if ((todo.steps ?? []).some((step) => has(step.title) || has(step.notes))) return true
  return (todo.tagIds ?? []).some((id) => has(tagNames.get(id)))
}

export function matchesFilters(item: CalendarItem, filters: CalendarFilters, settings: CalendarDisplaySettings, tagNames: ReadonlyMap<string, string>): boolean {
  if (filters.source === 'external') return false
  if (!listShownBy(settings, item.todo.listId)) return false
  if (filters.status === 'open' && item.isDone) return false
  if (filters.status === 'done' && !item.isDone) return false
  if (filters.priority !== 'all' && item.priority !== filters.priority) return false
  if (filters.tag !== 'all' && !(item.todo.tagIds ?? []).includes(filters.tag)) return false
  return matchesSearch(item.todo, filters.search, tagNames)
}

// Arrow keys on a day: ±1 or ± one row, clamped, passing over hidden cells in the direction of travel.
export function moveSelection(cells: readonly string[], hidden: (day: string) => boolean, from: string, step: number): string {
  const start = cells.indexOf(from)
  if (start < 0) return from
  let index = start
  for (let next = start + step; next >= 0 && next < cells.length; next += step) {
    if (!hidden(cells[next]!)) {
      index = next
      break
    }
  }
  return cells[index]!
}

// The day lists of a view in one pass: each item is tried only on the days it can belong to (its
// range within the view, its completion day and today), not on every day.
export function dayBuckets<T extends DayItem>(items: readonly T[], days: readonly string[], options: DayRuleOptions): Map<string, T[]> {
  const buckets = new Map(days.map((day) => [day, [] as T[]]))
  const first = days[0]
  const final = days[days.length - 1]
  if (first === undefined || final === undefined) return buckets
  for (const item of items) {
    const candidates = new Set<string>()
    const completed = dayKey(item.completedAt)
    if (completed) candidates.add(completed)
    if (options.viewHasToday) candidates.add(options.today)
    const start = dayKey(item.dueDate)
    if (start) {
      const end = dayKey(item.dueEndDate) || start
      const last = end < start ? start : end
      for (let day = start > first ? start : first; day <= (last < final ? last : final); day = addDays(day, 1)) candidates.add(day)
    }
    for (const day of candidates) {
      const bucket = buckets.get(day)
      if (bucket && belongsToDay(item, day, options)) bucket.push(item)
    }
  }
  return buckets
}
