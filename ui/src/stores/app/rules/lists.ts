// Custom to-do lists in `settings.todoLists`: their stored form and the migration of legacy date-range
// lists to lists that name their to-dos by `listId`.
import { parseDayKey } from '../../../model/dates'
import { scheduleSpan } from '../../../model/schedule'
import { codePoints } from '../../../model/text'
import type { TodoRecord } from '../../../model/records'
import { DEFAULT_LIST_ID, DEFAULT_TAG_COLOR } from './defaults'

export interface TodoList {
  id: string
  name: string
  color: string
  isPinned?: true
  sortOrder?: number
  membershipVersion: 2
  startDate: string
  endDate: string
  tagId: string | null
  legacyFilter?: { startDate: string; endDate: string; tagId: string | null }
  showInDateViews?: false
  showInCalendar?: false
}

const COLOR = /^#[0-9a-fA-F]{6}$/

export function isListDay(value: unknown): value is string {
  return typeof value === 'string' && parseDayKey(value) !== null && value >= '1900-01-01'
}

interface Legacy {
  list: TodoList
  startDate: string
  endDate: string
  tagId: string | null
}

function containsTodo(legacy: Legacy, todo: TodoRecord): boolean {
  const span = scheduleSpan(todo.dueDate, todo.dueEndDate)
  if (!span || span.end < legacy.startDate || span.start > legacy.endDate) return false
  return legacy.tagId === null || (Array.isArray(todo.tagIds) && todo.tagIds.includes(legacy.tagId))
}

// Normalises the stored lists and gives every to-do without a list the one legacy list that holds it.
export function normaliseTodoLists(raw: unknown, todos: TodoRecord[]): TodoList[] {
  const seen = new Set<string>()
  const lists: TodoList[] = []
  const legacies: Legacy[] = []
  for (const entry of Array.isArray(raw) ? raw : []) {
    if (!entry || typeof entry !== 'object') continue
    const r = entry as Record<string, unknown>
    if (typeof r.id !== 'string' || r.id === '' || r.id === DEFAULT_LIST_ID || seen.has(r.id)) continue
    if (typeof r.name !== 'string' || r.name.trim() === '') continue
    const version2 = r.membershipVersion === 2
    if (!version2 && (!isListDay(r.startDate) || !isListDay(r.endDate) || r.startDate > r.endDate)) continue
    seen.add(r.id)
    const tagId = typeof r.tagId === 'string' && r.tagId !== '' ? r.tagId : null
    const list: TodoList = {
      id: r.id,
      name: codePoints(r.name.trim()).slice(0, 30).join(''),
      color: typeof r.color === 'string' && COLOR.test(r.color) ? r.color : DEFAULT_TAG_COLOR,
      membershipVersion: 2,
      startDate: '',
      endDate: '',
      tagId: null,
    }
    if (r.isPinned === true) list.isPinned = true
    if (typeof r.sortOrder === 'number' && Number.isFinite(r.sortOrder)) list.sortOrder = r.sortOrder
    if (r.showInDateViews === false) list.showInDateViews = false
    if (r.showInCalendar === false) list.showInCalendar = false
    if (version2) {
      const filter = r.legacyFilter
      if (filter && typeof filter === 'object') list.legacyFilter = filter as TodoList['legacyFilter']
    } else {
      const legacy = { list, startDate: r.startDate as string, endDate: r.endDate as string, tagId }
      list.legacyFilter = { startDate: legacy.startDate, endDate: legacy.endDate, tagId }
      legacies.push(legacy)
    }
    lists.push(list)
  }
  for (const todo of todos) {
    if (typeof todo.listId === 'string' && todo.listId !== '') continue
    const holders = legacies.filter((legacy) => containsTodo(legacy, todo))
    todo.listId = holders.length === 1 ? holders[0]!.list.id : DEFAULT_LIST_ID
  }
  return lists
}
