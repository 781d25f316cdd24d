// The board in the store: scope, period navigation, the open and completed lists, the week and
// month grids, manual reordering and moves in the calendar.
import { isTodoList } from '../../model/categories'
import { computed, ref, toRaw, type Ref } from 'vue'
import { addDays, dayKey, dayKeyOfDate, daysBetween, localTimeText, monthDayLabel, parseDayKey, parseTime } from '../../model/dates'
import type { TodoRecord } from '../../model/records'
import { gridDays, moveScheduleToDay, scheduleSpan, shownOnDay } from '../../model/schedule'
import type { StoreCore } from './core'
import type { SaveLoop } from './save-loop'
import { seriesMoves } from './series'
import { BOARD_TEXTS, boardComparator, boardLists, boardRows, canReorder, effectiveSort, exchange, placed, sameDayReorderRefusal, type BoardContext, type BoardRow, type BoardScope, type ListFilter, type OverdueMode } from './rules/board'
import { mainComparator, manualOrder } from './rules/order'
import { hiddenTodoIdSet } from './lists'
import type { TodoClasses } from './todo-classes'
import { normaliseOverdueMode } from './rules/overdue'

const SCOPE_NUMBERS: Record<BoardScope, number> = { today: 0, week: 1, month: 2, unplanned: 3, custom: 4 }
const DATE_SCOPES = ['today', 'week', 'month', 'unplanned'] as const

export interface BoardInputs {
  boardScope: Ref<BoardScope>
  selectedDate: Ref<string>
  repeatViewTodos(from: string, to: string, stored?: readonly TodoRecord[]): TodoRecord[]
  classes: TodoClasses
}

const unplannedOpen = (t: TodoRecord) => !t.deletedAt && !t.isDone && !scheduleSpan(t.dueDate, t.dueEndDate)

export function createBoardModule(core: StoreCore, saves: SaveLoop, inputs: BoardInputs) {
  const { snapshot, mutationsAllowed } = core
  const { boardScope, selectedDate } = inputs
  const settings = () => snapshot.value.settings as Record<string, unknown>
  const monthSelectedDate = ref<string | null>(null)
  const periodAnchor = ref(core.today.value)
  const listFilter = ref<ListFilter>('open')
  const today = core.today

  const weekStart = () => settings().weekStartsOn
  const sort = computed(() => effectiveSort(settings()))
  const sortTodosByCreation = computed(() => sort.value.byCreation)

  // The days whose projections the scope needs.
  function scopeDays(): [string, string] {
    if (boardScope.value === 'week') {
      const days = gridDays(periodAnchor.value, 'week', weekStart())
      return [days[0]!, days[6]!]
    }
    if (boardScope.value === 'month') {
      const days = gridDays(periodAnchor.value, 'month', weekStart())
      return [days[0]!, days.at(-1)!]
    }
    return [today.value, today.value]
  }

  const candidates = inputs.classes
  // The today board (but its "undated" sub-filter) reads only the to-dos that can show on it.
  const fromCandidates = () => boardScope.value === 'today' && listFilter.value !== 'undated'

  // The board's lists are worked out over the plain records: reading ten thousand of them through
  // the working copy's wrapper cost most of the start. They follow the content change count instead,
  // which every edit through the store moves in the same tick (preference and window saves do not),
  // the list's own length and identity, and the in-place edits the kept classes' watches hear.
  function plainTodos(): readonly TodoRecord[] {
    void core.contentChanges.value
    void candidates.edits.value
    const list = snapshot.value.todos
    void list.length
    return toRaw(list)
  }
  function categoryTodos(stored?: readonly TodoRecord[]): TodoRecord[] {
    const all = plainTodos()
    const category = snapshot.value.categories.find(isTodoList)
    const [from, to] = scopeDays()
    return inputs.repeatViewTodos(from, to, stored ?? all).filter((t) => !t.deletedAt && (!t.categoryId || t.categoryId === category?.id))
  }
  // Rows that are stored records are handed out through the working copy, so each drawn row follows
  // its record; projections and step rows are made anew with every pass. Looked up by id, so a change
  // costs the rows handed out, not the account.
  const live = core.liveTodos
  // Date boards leave out the to-dos of lists hidden from them; the list's own board shows them.
  const dateHidden = hiddenTodoIdSet(core, 'showInDateViews')
  function shownRows(all: BoardRow[]): BoardRow[] {
    const hidden = dateHidden.value
    if (!hidden.size || boardScope.value === 'custom') return all
    return all.filter((row) => !hidden.has(row.ownerTodoId ?? row.id))
  }
  const plainRows = computed(() => shownRows(boardRows(categoryTodos())))
  const rows = computed(() => live(plainRows.value))
  // The rows the open and completed lists are drawn from.
  const listRows = computed(() => (fromCandidates() ? shownRows(boardRows(categoryTodos(candidates.todayPlain()))) : plainRows.value))
  const rowById = computed(() => new Map(listRows.value.map((row) => [row.id, row])))

  function monthBounds(): [string, string] {
    const date = parseDayKey(periodAnchor.value) ?? new Date()
    return [dayKeyOfDate(new Date(date.getFullYear(), date.getMonth(), 1)), dayKeyOfDate(new Date(date.getFullYear(), date.getMonth() + 1, 0))]
  }

  const context = computed<BoardContext>(() => {
    const [monthStart, monthEnd] = monthBounds()
    return {
      scope: boardScope.value,
      today: today.value,
      selectedDate: selectedDate.value,
      monthSelectedDate: monthSelectedDate.value,
      monthStart,
      monthEnd,
      listFilter: listFilter.value,
      overdueMode: normaliseOverdueMode(settings().overdueTodoMode) as OverdueMode,
      dateMode: settings().todoDateMode,
      sort: sort.value,
      activeListId: settings().activeTodoListId as string | null,
    }
  })
  const lists = computed(() => boardLists(listRows.value, context.value))
  // The board shows a screenful of thousands of rows: each stored row is wrapped when it is read,
  // not all of them up front (the wrappers made for unseen rows were most of the start's garbage).
  const liveRow = <T extends BoardRow>(row: T): T => live([row])[0]!
  function liveList<T extends BoardRow>(rows: T[]): T[] {
    return new Proxy(rows, {
      get(target, key, receiver) {
        if (typeof key === 'string' && key.length && key.charCodeAt(0) >= 48 && key.charCodeAt(0) <= 57) {
          const at = Number(key)
          if (at < target.length && String(at) === key) return liveRow(target[at]!)
        }
        return Reflect.get(target, key, receiver)
      },
    })
  }
  const openTodos = computed(() => liveList(lists.value.open))
  const completedTodos = computed(() => liveList(lists.value.completed))
  const openTodoRows = computed<readonly BoardRow[]>(() => lists.value.open)
  const completedTodoRows = computed<readonly BoardRow[]>(() => lists.value.completed)
  const completedTodoCount = computed(() => lists.value.completed.length)
  const unplannedTodos = computed(() =>
    candidates.unplanned().filter(unplannedOpen).sort(boardComparator({ ...context.value, scope: 'unplanned' })),
  )

  // Whether the undated scope has open to-dos, read without wrapping them.
  const hasUnplannedTodos = computed(() => candidates.unplannedPlain().some(unplannedOpen))

  function dayCounts(day: string, keepOverdue: boolean) {
    let openCount = 0
    let doneCount = 0
    for (const row of plainRows.value) {
      if (!shownOnDay(row, day, settings().todoDateMode, keepOverdue, today.value)) continue
      if (row.isDone) doneCount++
      else openCount++
    }
    return { openCount, doneCount }
  }

  const weekDays = computed(() => {
    const current = periodIsCurrent.value
    const keep = boardScope.value === 'week' && current && normaliseOverdueMode(settings().overdueTodoMode) === 'show'
    return gridDays(periodAnchor.value, 'week', weekStart()).map((key) => ({
      key,
      date: parseDayKey(key)!,
      inPeriod: true,
      isToday: key === today.value,
      isSelected: boardScope.value === 'month' ? key === monthSelectedDate.value : key === selectedDate.value,
      ...dayCounts(key, keep),
    }))
  })

  const weekTodoGroups = computed(() =>
    weekDays.value.map((day) => {
      const compare = boardComparator({ ...context.value, scope: 'week', selectedDate: day.key })
      const shown = plainRows.value.filter((row) => shownOnDay(row, day.key, settings().todoDateMode, false, today.value))
      return {
        ...day,
        openTodos: live(shown.filter((row) => !row.isDone).sort(compare)),
        completedTodos: live(shown.filter((row) => row.isDone).sort((a, b) => ((b.completedAt ?? '') < (a.completedAt ?? '') ? -1 : 1))),
      }
    }),
  )

  const weekRangeLabel = computed(() => {
    const days = gridDays(periodAnchor.value, 'week', weekStart())
    return `${monthDayLabel(days[0])}—${monthDayLabel(days[6])}`
  })

  const periodIsCurrent = computed(() => {
    if (boardScope.value === 'week') return gridDays(periodAnchor.value, 'week', weekStart())[0] === gridDays(today.value, 'week', weekStart())[0]
    if (boardScope.value === 'month') return periodAnchor.value.slice(0, 7) === today.value.slice(0, 7)
    return true
  })

  const monthDays = computed(() => {
    const [monthStart, monthEnd] = monthBounds()
    const grid = gridDays(periodAnchor.value, 'month', weekStart())
    const counts = new Map(grid.map((key) => [key, { openCount: 0, doneCount: 0 }]))
    for (const row of plainRows.value) {
      if (row.isDone) {
        const count = counts.get(dayKey(row.completedAt))
        if (count) count.doneCount++
        continue
      }
      const span = scheduleSpan(row.dueDate, row.dueEndDate)
      if (!span) continue
      for (const key of grid) if (key >= span.start && key <= span.end) counts.get(key)!.openCount++
    }
    return grid.map((key) => ({
      key,
      date: parseDayKey(key)!,
      inPeriod: key >= monthStart && key <= monthEnd,
      isToday: key === today.value,
      isSelected: key === monthSelectedDate.value,
      ...counts.get(key)!,
    }))
  })

  function setBoardScope(scope: BoardScope): void {
    let next = scope
    if (scope === 'custom') {
      const listsStored = Array.isArray(settings().todoLists) ? (settings().todoLists as { id: string }[]) : []
      const hidden = Array.isArray(settings().hiddenTodoNavigation) ? (settings().hiddenTodoNavigation as unknown[]) : []
      const onlyCustom = DATE_SCOPES.every((scope) => hidden.includes(scope)) && !hidden.includes('custom')
      if (!listsStored.some((l) => l.id === settings().activeTodoListId) && !onlyCustom) next = 'today'
    }
    monthSelectedDate.value = null
    core.rereadToday()
    if (next !== 'today') listFilter.value = 'open'
    boardScope.value = next
    periodAnchor.value = today.value
    selectedDate.value = today.value
    if (settings().boardScope !== SCOPE_NUMBERS[next]) {
      settings().boardScope = SCOPE_NUMBERS[next]
      saves.schedulePreferenceSave()
    }
  }

  function selectDate(day: string): void {
    if (!parseDayKey(day)) return
    if (boardScope.value === 'month') monthSelectedDate.value = monthSelectedDate.value === day ? null : day
    selectedDate.value = day
  }

  function movePeriod(n: number): void {
    monthSelectedDate.value = null
    if (boardScope.value === 'unplanned' || boardScope.value === 'today') return
    if (boardScope.value === 'week') {
      periodAnchor.value = addDays(periodAnchor.value, 7 * n)
      selectedDate.value = gridDays(periodAnchor.value, 'week', weekStart())[0]!
      return
    }
    const date = parseDayKey(periodAnchor.value)!
    periodAnchor.value = dayKeyOfDate(new Date(date.getFullYear(), date.getMonth() + n, 1))
    selectedDate.value = periodAnchor.value
  }

  // The day whose order a drag changes: in the week board the day group the drag runs in (the
  // selected day unless the view names it), else the board's own day.
  function reorderDay(group?: string | null): string {
    if (boardScope.value === 'week') return group && parseDayKey(group) ? group : selectedDate.value
    return boardScope.value === 'today' || boardScope.value === 'unplanned' ? today.value : selectedDate.value
  }

  function canReorderTodo(aId: string, bId: string, group?: string | null): boolean {
    const a = rowById.value.get(aId)
    const b = rowById.value.get(bId)
    const day = reorderDay(group)
    const shown = (row: BoardRow) => shownOnDay(row, day, settings().todoDateMode, false, today.value)
    const sameGroup = boardScope.value !== 'week' || !a || !b || (shown(a) && shown(b))
    return canReorder(a, b, { sort: sort.value, day, sameGroup })
  }

  // The open rows of the list the drag runs in (read for their ids and order only: unwrapped).
  function reorderList(day: string): readonly BoardRow[] {
    if (boardScope.value !== 'week') return lists.value.open
    return weekTodoGroups.value.find((g) => g.key === day)?.openTodos ?? []
  }

  // The open unpinned to-dos of the week shown, in their manual order.
  function weekOpenIds(): string[] {
    const days = gridDays(periodAnchor.value, 'week', weekStart())
    const mode = settings().todoDateMode
    return plainRows.value
      .filter((row) => !row.isDone && !row.isPinned && !row.ownerTodoId && days.some((day) => shownOnDay(row, day, mode, false, today.value)))
      .sort(manualOrder)
      .map((row) => row.id)
  }

  function reorderTodo(aId: string, bId: string, place: 'before' | 'after' = 'after', group?: string | null): boolean {
    if (!mutationsAllowed.value || !canReorderTodo(aId, bId, group)) return false
    const anchor = rowById.value.get(aId)!
    const pinned = !!anchor.isPinned
    const mode = sort.value.mode
    const day = reorderDay(group)
    // Priority and time modes only re-sequence the to-dos that compare equal with A.
    const compare = mainComparator({ mode, day, tieBreaker: () => 0 })
    const member = (row: BoardRow) => !row.ownerTodoId && !!row.isPinned === pinned && (mode === 'default' || row.id === aId || row.id === bId || compare(row, anchor) === 0)
    const shown = reorderList(day).filter(member).map((row) => row.id)
    const renumber = mode === 'default' && !pinned
    const affected = renumber && boardScope.value === 'week' ? [...new Set([...weekOpenIds(), ...shown])] : shown
    // Projected occurrences among them are stored first.
    const records = new Map<string, TodoRecord>()
    for (const id of affected) {
      const record = core.findTodo(id) ?? core.effects.resolveProjectedTodo?.(id)
      if (record) records.set(id, record)
    }
    if (!records.has(aId) || !records.has(bId) || !shown.includes(aId) || !shown.includes(bId)) return false
    const dropped = placed(shown, aId, bId, place)
    if (!renumber) {
      exchange(dropped.map((id) => records.get(id)).filter((t): t is TodoRecord => !!t), pinned ? 'pinOrder' : 'sortOrder')
    } else {
      // The whole list takes 0, 1, 2, …; the shown members fill their places in the dropped order.
      const visible = new Set(shown)
      let next = 0
      const order = affected.map((id) => (visible.has(id) ? dropped[next++]! : id))
      const now = localTimeText()
      let value = 0
      for (const id of order) {
        const todo = records.get(id)
        if (!todo) continue
        if (todo.sortOrder !== value) {
          todo.sortOrder = value
          todo.updatedAt = now
        }
        value++
      }
    }
    saves.scheduleSave()
    return true
  }

  function moveCalendarTodo(
    todoId: string,
    targetDay: string,
    targetId: string | null = null,
    place: 'before' | 'after' = 'after',
    keepOverdue = false,
    sourceDay: string | null = null,
    moveReminders = false,
  ): string {
    if (!mutationsAllowed.value) return BOARD_TEXTS.readOnlyMove
    if (!parseDayKey(targetDay)) return BOARD_TEXTS.invalidDay
    const todo = core.findTodo(todoId) ?? core.effects.resolveProjectedTodo?.(todoId) ?? null
    if (!todo || todo.deletedAt) return BOARD_TEXTS.missing
    const mode = settings().todoDateMode
    const leaves = (sourceDay !== null && sourceDay !== targetDay) || !shownOnDay(todo, targetDay, mode, keepOverdue, today.value)
    if (leaves) {
      if (todo.isDone) return BOARD_TEXTS.doneAcrossDays
      if (todo.repeatSeriesId) seriesMoves.get(core)?.(todo)
      const span = scheduleSpan(todo.dueDate, todo.dueEndDate)
      const shift = span ? daysBetween(sourceDay && sourceDay >= span.start && sourceDay <= span.end ? sourceDay : span.start, targetDay) : 0
      const start = span ? addDays(span.start, shift) : targetDay
      Object.assign(todo, moveScheduleToDay(todo.dueDate, todo.dueEndDate, todo.scheduleHasTime === true, start))
      if (!todo.scheduleHasTime) delete todo.scheduleHasTime
      if (!todo.repeatOccurrenceDate && todo.repeatRule) todo.repeatOccurrenceDate = span?.start ?? null
      if (todo.repeatSeriesId) todo.repeatOccurrenceEdited = true
      if (moveReminders && shift) {
        const moved = parseTime(todo.remindAt)
        if (moved) {
          moved.setDate(moved.getDate() + shift)
          todo.remindAt = localTimeText(moved)
          todo.reminderFired = false
          todo.reminderAcknowledgedAt = null
          core.effects.reminderChanged?.(todo)
        }
      }
      todo.updatedAt = localTimeText()
      saves.scheduleSave()
      return ''
    }
    if (!targetId || targetId === todoId) return ''
    const target = core.findTodo(targetId)
    if (!target || !shownOnDay(target, targetDay, mode, keepOverdue, today.value)) return BOARD_TEXTS.sameDayOnly
    const refusal = sameDayReorderRefusal(todo, target, sort.value, targetDay)
    if (refusal) return refusal
    const compare = boardComparator({ ...context.value, scope: 'week', selectedDate: targetDay })
    const equalTime = mainComparator({ mode: sort.value.mode, day: targetDay, tieBreaker: () => 0 })
    const key = todo.isPinned ? 'pinOrder' : 'sortOrder'
    const group = snapshot.value.todos
      .filter((t) => !t.deletedAt && t.categoryId === todo.categoryId && !!t.isDone === !!todo.isDone && !!t.isPinned === !!todo.isPinned && shownOnDay(t, targetDay, mode, keepOverdue, today.value))
      .filter((t) => sort.value.mode === 'default' || equalTime(t, todo) === 0 || t === target || t === todo)
      .sort(compare)
    exchange(placed(group, todo, target, place), key)
    saves.scheduleSave()
    return ''
  }

  // Manual order of the quadrant board: the open to-dos of the shown order that share A's pinned
  // state take their own values in the new order, kept strictly monotone.
  function reorderQuadrantTodo(aId: string, bId: string, ids: readonly string[], place: 'before' | 'after' = 'after'): boolean {
    if (!mutationsAllowed.value) return false
    const view = settings().quadrantView as { sortMode?: unknown } | undefined
    if ((view?.sortMode ?? 'manual') !== 'manual') return false
    const stored = (id: string) => core.findTodo(id) ?? core.effects.resolveProjectedTodo?.(id) ?? null
    const a = stored(aId)
    const b = stored(bId)
    if (!a || !b || a === b || a.isDone || b.isDone || a.deletedAt || b.deletedAt || !!a.isPinned !== !!b.isPinned) return false
    const pinned = !!a.isPinned
    const key = pinned ? 'pinOrder' : 'sortOrder'
    const group = [...new Set([...ids, aId, bId])].map((id) => (id === aId ? a : id === bId ? b : core.findTodo(id))).filter((t): t is TodoRecord => !!t && !t.isDone && !t.deletedAt && !!t.isPinned === pinned)
    exchange(placed(group, a, b, place), key)
    saves.scheduleSave()
    return true
  }

  // Reordering in the calendar's side lists: undated to-dos (open, or completed today) and overdue ones.
  function reorderCalendarSpecialTodo(list: 'unplanned' | 'overdue', todoId: string, targetId: string, place: 'before' | 'after' = 'after', sortMode?: string): string {
    if (!mutationsAllowed.value) return BOARD_TEXTS.readOnlyMove
    const day = today.value
    const category = snapshot.value.categories.find(isTodoList)
    const members = snapshot.value.todos.filter((t) => {
      if (t.deletedAt || (t.categoryId && t.categoryId !== category?.id)) return false
      const span = scheduleSpan(t.dueDate, t.dueEndDate)
      if (list === 'unplanned') return !span && (!t.isDone || dayKey(t.completedAt) === day)
      return !t.isDone && !!span && span.end < day
    })
    const a = members.find((t) => t.id === todoId)
    const b = members.find((t) => t.id === targetId)
    if (!a || !b) return BOARD_TEXTS.currentListOnly
    if (a === b) return ''
    if (!!a.isDone !== !!b.isDone || !!a.isPinned !== !!b.isPinned) return BOARD_TEXTS.sameState
    const mode = sortMode ?? sort.value.mode
    if (mode === 'priority' && a.priority !== b.priority) return BOARD_TEXTS.samePriority
    const equalTime = mainComparator({ mode, day, tieBreaker: () => 0 })
    if ((mode === 'schedule' || mode === 'deadline') && !a.isPinned && equalTime(a, b) !== 0) return BOARD_TEXTS.sameTimeShort
    const same = members.filter((t) => !!t.isDone === !!a.isDone && !!t.isPinned === !!a.isPinned)
    if (a.isPinned) {
      exchange(placed(same, a, b, place), 'pinOrder')
    } else {
      const ordered = same.sort(mainComparator({ mode, byCreation: sort.value.byCreation, day })).filter((t) => t !== a)
      const at = ordered.indexOf(b)
      ordered.splice(place === 'before' ? at : at + 1, 0, a)
      const now = localTimeText()
      ordered.forEach((todo, index) => {
        if (todo.sortOrder === index) return
        todo.sortOrder = index
        todo.updatedAt = now
      })
    }
    saves.scheduleSave()
    return ''
  }

  return {
    reorderQuadrantTodo,
    reorderCalendarSpecialTodo,
    monthSelectedDate,
    periodAnchor,
    listFilter,
    sortTodosByCreation,
    setBoardScope,
    selectDate,
    movePeriod,
    selectMonthToday: () => {
      setBoardScope('month')
      selectDate(today.value)
    },
    clearMonthDayFilter: () => {
      if (boardScope.value !== 'month' || !monthSelectedDate.value) return
      monthSelectedDate.value = null
      selectedDate.value = periodIsCurrent.value ? today.value : monthBounds()[0]
    },
    openTodos,
    completedTodos,
    // The same rows unwrapped, for views that draw a window of them and wrap what they draw.
    openTodoRows,
    completedTodoRows,
    liveTodoRow: liveRow,
    completedTodoCount,
    unplannedTodos,
    hasUnplannedTodos,
    weekDays,
    weekTodoGroups,
    weekRangeLabel,
    periodIsCurrent,
    monthDays,
    boardRows: rows as Ref<BoardRow[]>,
    dateHidden,
    canReorderTodo,
    reorderTodo,
    moveCalendarTodo,
  }
}
