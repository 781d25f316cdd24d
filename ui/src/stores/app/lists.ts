// Custom to-do lists, their side-rail list tabs' bookkeeping on delete, and the board's sub-filter.
import { computed, type ComputedRef, type Ref } from 'vue'
import { localTimeText, newId } from '../../model/dates'
import type { StoreCore } from './core'
import type { SaveLoop } from './save-loop'
import type { BoardScope } from './rules/board'
import type { BoardState, TodoRef, TodosModule } from './todos'
import { DEFAULT_LIST_ID } from './rules/defaults'
import { hiddenTodoIds, listAddDate, listFieldsError, nextListSortOrder, orderedLists, validListColor, type TodoList } from './rules/lists'

export type ListFilter = 'open' | 'today' | 'overdue' | 'undated'
const DATE_SCOPES: readonly BoardScope[] = ['today', 'week', 'month', 'unplanned']
const SCOPE_NUMBERS: Record<BoardScope, number> = { today: 0, week: 1, month: 2, unplanned: 3, custom: 4 }

export interface ListFields {
  name?: unknown
  color?: unknown
  showInDateViews?: unknown
  showInCalendar?: unknown
}

// Ids of the undeleted to-dos that lists hide from the date boards or from the calendar.
export function hiddenTodoIdSet(core: StoreCore, flag: 'showInDateViews' | 'showInCalendar'): ComputedRef<ReadonlySet<string>> {
  const { snapshot } = core
  return computed(() => {
    const lists = Array.isArray(snapshot.value.settings.todoLists) ? (snapshot.value.settings.todoLists as TodoList[]) : []
    return new Set(hiddenTodoIds(lists, snapshot.value.todos, new Set(snapshot.value.tags.map((t) => t.id)), flag))
  })
}

// `listFilter` is the board's sub-filter and `dateHidden` its set of hidden to-dos, owned by the board module.
export function createListsModule(
  core: StoreCore,
  saves: SaveLoop,
  board: BoardState & { listFilter: Ref<ListFilter>; dateHidden: ComputedRef<ReadonlySet<string>> },
  todos: TodosModule,
) {
  const { snapshot, mutationsAllowed } = core
  const settings = () => snapshot.value.settings
  const stored = (): TodoList[] => {
    if (!Array.isArray(settings().todoLists)) settings().todoLists = []
    return settings().todoLists as TodoList[]
  }
  const { listFilter } = board

  const todoLists = computed(() => orderedLists(stored()))
  const activeTodoList = computed(() => (board.boardScope.value === 'custom' ? (stored().find((list) => list.id === settings().activeTodoListId) ?? null) : null))
  const activeTodoListTagMissing = computed(() => {
    const list = activeTodoList.value
    const tag = list?.legacyFilter?.tagId ?? list?.tagId ?? null
    return !!list && tag !== null && !snapshot.value.tags.some((t) => t.id === tag)
  })
  const dateHiddenIds = computed(() => [...board.dateHidden.value])
  const calendarHidden = hiddenTodoIdSet(core, 'showInCalendar')
  const calendarHiddenIds = computed(() => [...calendarHidden.value])

  function setScope(scope: BoardScope): void {
    board.boardScope.value = scope
    settings().boardScope = SCOPE_NUMBERS[scope]
  }

  function clearTodoFilter(): void {
    listFilter.value = 'open'
  }
  const isTodoFilterActive = computed(() => board.boardScope.value === 'today' && listFilter.value !== 'open')

  function selectTodoList(id: string): boolean {
    const list = stored().find((l) => l.id === id)
    if (!list) return false
    const changed = settings().activeTodoListId !== id || board.boardScope.value !== 'custom'
    settings().activeTodoListId = id
    setScope('custom')
    board.selectedDate.value = listAddDate(list, core.today.value)
    clearTodoFilter()
    if (changed) saves.schedulePreferenceSave()
    return true
  }

  function saveTodoList(fields: ListFields, id?: string): TodoList | null {
    if (!mutationsAllowed.value) return null
    const lists = stored()
    const index = id === undefined ? -1 : lists.findIndex((l) => l.id === id)
    if (id !== undefined && index < 0) return null
    if (listFieldsError({ ...fields, membershipVersion: 2 }, lists, id)) return null
    const base: TodoList =
      index >= 0
        ? { ...lists[index]! }
        : { id: newId(), name: '', color: '', membershipVersion: 2, startDate: '', endDate: '', tagId: null, sortOrder: nextListSortOrder(lists) }
    const list: TodoList = { ...base, name: (fields.name as string).trim(), color: validListColor(fields.color ?? base.color), membershipVersion: 2, startDate: '', endDate: '', tagId: null }
    if (fields.showInDateViews === false) list.showInDateViews = false
    else if (fields.showInDateViews === true) delete list.showInDateViews
    if (fields.showInCalendar === false) list.showInCalendar = false
    else if (fields.showInCalendar === true) delete list.showInCalendar
    if (index >= 0) lists.splice(index, 1, list)
    else lists.push(list)
    selectTodoList(list.id)
    saves.scheduleSave()
    return list
  }

  function deleteTodoList(id: string): void {
    if (!mutationsAllowed.value || id === DEFAULT_LIST_ID) return
    const lists = stored()
    const index = lists.findIndex((l) => l.id === id)
    if (index < 0) return
    const s = settings()
    if (Array.isArray(s.todoListRailTabs)) s.todoListRailTabs = (s.todoListRailTabs as { listId?: unknown }[]).filter((tab) => tab.listId !== id)
    const widths = s.sideRailTabWidths as Record<string, unknown> | undefined
    if (widths && typeof widths === 'object') delete widths[`list:${id}`]
    const at = localTimeText(new Date())
    for (const todo of snapshot.value.todos)
      if (todo.listId === id) {
        todo.listId = DEFAULT_LIST_ID
        todo.updatedAt = at
      }
    lists.splice(index, 1)
    if (s.activeTodoListId === id) {
      delete s.activeTodoListId
      if (board.boardScope.value === 'custom') {
        const hidden = Array.isArray(s.hiddenTodoNavigation) ? s.hiddenTodoNavigation : []
        setScope(DATE_SCOPES.every((scope) => hidden.includes(scope)) ? 'custom' : 'today')
      }
    }
    saves.scheduleSave()
  }

  function setTodoList(ref: TodoRef, listId: string): boolean {
    if (!mutationsAllowed.value) return false
    if (listId !== DEFAULT_LIST_ID && !stored().some((l) => l.id === listId)) return false
    const todo = todos.resolveTodo(ref)
    if (!todo || todo.deletedAt) return false
    todos.updateTodo(todo.id, { listId })
    return true
  }

  function pinTodoList(id: string, pinned: boolean): void {
    if (!mutationsAllowed.value) return
    const lists = stored()
    const list = lists.find((l) => l.id === id)
    if (!list) return
    lists.forEach((l, index) => {
      if (l.sortOrder === undefined) l.sortOrder = index
    })
    if (pinned) list.isPinned = true
    else delete list.isPinned
    saves.scheduleSave()
  }

  function reorderTodoList(id: string, targetId: string, place: 'before' | 'after' = 'before'): boolean {
    if (!mutationsAllowed.value || id === targetId) return false
    const lists = stored()
    const moving = lists.find((l) => l.id === id)
    const target = lists.find((l) => l.id === targetId)
    if (!moving || !target || (moving.isPinned === true) !== (target.isPinned === true)) return false
    const group = orderedLists(lists).filter((l) => (l.isPinned === true) === (moving.isPinned === true) && l !== moving)
    group.splice(group.indexOf(target) + (place === 'after' ? 1 : 0), 0, moving)
    group.forEach((l, index) => (l.sortOrder = index))
    saves.scheduleSave()
    return true
  }

  return {
    todoLists,
    activeTodoList,
    activeTodoListTagMissing,
    saveTodoList,
    selectTodoList,
    deleteTodoList,
    setTodoList,
    pinTodoList,
    reorderTodoList,
    dateHiddenIds,
    calendarHiddenIds,
    isTodoFilterActive,
    clearTodoFilter,
  }
}

export type ListsModule = ReturnType<typeof createListsModule>
