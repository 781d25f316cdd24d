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

// A migrated list's former definition, or null when it does not describe a valid range.
function legacyFilterOf(value: unknown): TodoList['legacyFilter'] | null {
  if (!value || typeof value !== 'object') return null
  const { startDate, endDate, tagId } = value as Record<string, unknown>
  if (!isListDay(startDate) || !isListDay(endDate) || startDate > endDate) return null
  if (tagId !== undefined && tagId !== null && typeof tagId !== 'string') return null
  return { startDate, endDate, tagId: typeof tagId === 'string' && tagId !== '' ? tagId : null }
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
      const filter = legacyFilterOf(r.legacyFilter)
      if (filter) list.legacyFilter = filter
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

export const LIST_NAME_LIMIT = 30
export const LIST_TEXTS = {
  blankName: '请输入清单名称',
  longName: '清单名称最多30个字',
  duplicateName: '已有同名清单，请换一个名称',
  invalidRange: '请选择有效的开始和结束日期',
  reversedRange: '结束日期不能早于开始日期',
} as const

export const LIST_PALETTE = ['#E8734A', '#C98A32', '#5B8C5A', '#4D7FA8', '#7A68A6', '#697483'] as const

export const validListColor = (value: unknown): string => (typeof value === 'string' && COLOR.test(value) ? value : DEFAULT_TAG_COLOR)

// The refusal text for a list's fields, or '' when they may be stored; `selfId` is the list being edited.
export function listFieldsError(
  fields: { name?: unknown; membershipVersion?: unknown; startDate?: unknown; endDate?: unknown },
  lists: readonly TodoList[],
  selfId?: string,
): string {
  const name = typeof fields.name === 'string' ? fields.name.trim() : ''
  if (name === '') return LIST_TEXTS.blankName
  if (codePoints(name).length > LIST_NAME_LIMIT) return LIST_TEXTS.longName
  const lower = name.toLowerCase()
  if (lists.some((list) => list.id !== selfId && list.name.trim().toLowerCase() === lower)) return LIST_TEXTS.duplicateName
  if (fields.membershipVersion !== 2) {
    if (!isListDay(fields.startDate) || !isListDay(fields.endDate)) return LIST_TEXTS.invalidRange
    if (fields.endDate < fields.startDate) return LIST_TEXTS.reversedRange
  }
  return ''
}

// Display order: pinned first, then `sortOrder` (the position when missing), then position.
export function orderedLists(lists: readonly TodoList[]): TodoList[] {
  return lists
    .map((list, index) => ({ list, index }))
    .sort((a, b) => {
      const pinned = Number(b.list.isPinned === true) - Number(a.list.isPinned === true)
      if (pinned) return pinned
      const order = (a.list.sortOrder ?? a.index) - (b.list.sortOrder ?? b.index)
      return order || a.index - b.index
    })
    .map((entry) => entry.list)
}

// One more than the largest `sortOrder`, counting positions for lists without one.
export function nextListSortOrder(lists: readonly TodoList[]): number {
  return lists.reduce((max, list, index) => Math.max(max, list.sortOrder ?? index), -1) + 1
}

// The day a new to-do of the list gets when the board shows `day`.
export function listAddDate(list: { membershipVersion?: unknown; startDate?: string; endDate?: string }, day: string): string {
  if (list.membershipVersion === 2 || !list.startDate || !list.endDate) return day
  return day >= list.startDate && day <= list.endDate ? day : list.startDate
}

export const belongsToDefaultList = (todo: { listId?: unknown }) =>
  typeof todo.listId !== 'string' || todo.listId === '' || todo.listId === DEFAULT_LIST_ID

// Ids of the undeleted to-dos hidden by lists whose flag is false; a list whose tag is gone hides nothing.
export function hiddenTodoIds(lists: readonly TodoList[], todos: readonly TodoRecord[], tagIds: ReadonlySet<string>, flag: 'showInDateViews' | 'showInCalendar'): string[] {
  const hiding = new Set(
    lists
      .filter((list) => list[flag] === false && (flag === 'showInDateViews' || list.membershipVersion !== 2 || list.legacyFilter !== undefined))
      .filter((list) => {
        const tag = list.tagId ?? list.legacyFilter?.tagId ?? null
        return tag === null || tagIds.has(tag)
      })
      .map((list) => list.id),
  )
  // Most accounts hide no list: the to-dos are then not read at all.
  if (!hiding.size) return []
  return todos.filter((todo) => !todo.deletedAt && typeof todo.listId === 'string' && hiding.has(todo.listId)).map((todo) => todo.id)
}
