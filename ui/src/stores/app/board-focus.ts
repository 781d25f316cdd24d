// Finding a to-do on the board: the scope and day that show it, and the focus the views scroll to.
import { isTodoList } from '../../model/categories'
import { ref, type Ref } from 'vue'
import { dayKey } from '../../model/dates'
import type { TodoRecord } from '../../model/records'
import { completionDay, inSpan, scheduleSpan } from '../../model/schedule'
import type { StoreCore } from './core'
import type { BoardScope, ListFilter } from './rules/board'
import { isOverdueOn, normaliseOverdueMode } from './rules/overdue'

interface BoardControls {
  boardScope: Ref<BoardScope>
  selectedDate: Ref<string>
  completedExpanded: Ref<boolean>
  monthSelectedDate: Ref<string | null>
  periodAnchor: Ref<string>
  listFilter: Ref<ListFilter>
  setBoardScope(scope: BoardScope): void
}

interface CategoryActivation {
  activateCategory(id: string): boolean
}

export function createBoardFocusModule(core: StoreCore, board: BoardControls, notes: CategoryActivation) {
  const { snapshot } = core
  const focusedTodoId = ref<string | null>(null)
  const keyboardTodoId = ref<string | null>(null)
  const settings = () => snapshot.value.settings as Record<string, unknown>

  // The scope and day that show the to-do: undated ones on the unplanned board, today's on today's
  // board, every other on its day of the month view.
  function locateTodo(todo: Pick<TodoRecord, 'id' | 'isDone' | 'dueDate' | 'dueEndDate' | 'completedAt' | 'deletedAt'>): void {
    const category = snapshot.value.categories.find(isTodoList)
    if (category) notes.activateCategory(category.id)
    board.listFilter.value = 'open'
    // The day the scope set below shows.
    const today = core.rereadToday()
    const day = todo.isDone ? completionDay(todo, settings().todoDateMode) || dayKey(todo.completedAt) : (scheduleSpan(todo.dueDate, todo.dueEndDate)?.start ?? '')
    const shownToday = todo.isDone
      ? day === today
      : inSpan(todo.dueDate, todo.dueEndDate, today) || (normaliseOverdueMode(settings().overdueTodoMode) === 'show' && isOverdueOn(todo as TodoRecord, today))
    if (!day) board.setBoardScope('unplanned')
    else if (shownToday) board.setBoardScope('today')
    else {
      board.setBoardScope('month')
      board.periodAnchor.value = day
      board.selectedDate.value = day
      board.monthSelectedDate.value = day
    }
    board.completedExpanded.value = todo.isDone
    focusedTodoId.value = todo.id
    keyboardTodoId.value = todo.id
  }

  function clearTodoFocus(id?: string): void {
    if (id === undefined || focusedTodoId.value === id) focusedTodoId.value = null
    if (id === undefined || keyboardTodoId.value === id) keyboardTodoId.value = null
  }

  return { focusedTodoId, keyboardTodoId, locateTodo, clearTodoFocus }
}
