// The board: rows (to-dos and dated steps), the open and completed lists of each scope, the
// effective sort mode, and which manual reorderings and calendar moves are allowed.
import { dayKey, localTimeText } from '../../../model/dates'
import type { TodoRecord } from '../../../model/records'
import { completedOnDay, inSpan, isOverdue, scheduleSpan, shownOnDay } from '../../../model/schedule'
import { mainComparator, type Comparator } from './order'

export type BoardScope = 'today' | 'week' | 'month' | 'unplanned' | 'custom'
export const BOARD_SCOPES: readonly BoardScope[] = ['today', 'week', 'month', 'unplanned', 'custom']

export const BOARD_TEXTS = {
  readOnlyMove: '当前仅可查看，不能移动待办',
  invalidDay: '目标日期无效',
  missing: '待办已不存在',
  doneAcrossDays: '已完成待办不能跨日期改期',
  sameDayOnly: '只能在同一日期内调整顺序，不能跨日期拖动',
  sameState: '请在相同完成状态、置顶状态的待办之间排序',
  samePriority: '按优先级排序时，只能调整相同优先级的待办',
  sameTime: '按时间排序时，只能调整时间相同的待办；调整日期请跨日期拖动',
  sameTimeShort: '按时间排序时，只能调整时间相同的待办',
  currentListOnly: '只能在当前列表内调整顺序',
} as const

export const SORT_MODE_LABELS = {
  default: '按添加顺序倒排（默认）',
  append: '按添加顺序正排',
  priority: '按优先级',
  schedule: '按安排时间',
  deadline: '按截止时间',
} as const

// The paragraphs shown with the sort-mode choice.
export const SORT_MODE_HELP = [
  '按添加顺序倒排：新待办放在未置顶的未完成待办最前面，可手动拖动。',
  '按添加顺序正排：同一分组内按添加时间从早到晚显示，已有待办也会重排。置顶顺序仍可拖动，切回默认可继续使用原先的手动顺序。',
  '按优先级：置顶及完成状态分组不变，组内按高、中、低、无排列；同级可拖动。',
  '按安排时间：置顶优先；当天列表中，逾期待办按原截止时间从早到晚，其次是仍在进行的跨日时段，再按当天开始时间排列，全天待办放在定时待办后。本月整月和清单先按日期，本周及日历按每天分别排序。',
  '开始时间相同，再比较结束时间；时间相同可拖动调整。已完成待办按完成时间排列。子任务在同一父任务下排序，完成状态是否影响位置由「已完成子任务移到末尾」控制。',
  '按截止时间：每个日期内按时间点或时间段的结束时刻从早到晚排列；全天放在定时待办后，跨日中间日期作为全天，首末日按当天覆盖的时段比较。置顶、完成分组和同时间的手动顺序保留。',
  '提醒时间不参与排序；不会因为钟点变化每分钟重排，也不会自动修改日期。',
] as const

export type ListFilter = 'open' | 'today' | 'overdue' | 'undated'
export type OverdueMode = 'show' | 'keep' | 'ask'

export interface BoardRow extends TodoRecord {
  ownerTodoId?: string
  ownerTodoTitle?: string
  stepId?: string
}

// Every to-do is a row; a step with its own date adds a row of its own.
// Indexed loops here and in `boardLists`: each runs once over thousands of records at the start,
// before the engine has optimised it, where an iterator per list costs about three times as much.
export function boardRows(todos: readonly TodoRecord[]): BoardRow[] {
  const rows: BoardRow[] = []
  for (let i = 0; i < todos.length; i++) {
    const todo = todos[i]!
    rows.push(todo)
    if (todo.deletedAt) continue
    const steps = todo.steps
    for (let j = 0; j < steps.length; j++) {
      const step = steps[j]!
      if (!dayKey(step.dueDate)) continue
      rows.push({
        ...todo,
        id: `child:${todo.id}:${step.id}`,
        ownerTodoId: todo.id,
        ownerTodoTitle: todo.title,
        stepId: step.id,
        title: step.title,
        createdAt: step.createdAt ?? todo.createdAt,
        isDone: step.isDone,
        completedAt: step.completedAt ?? null,
        dueDate: step.dueDate,
        dueEndDate: step.dueEndDate ?? null,
        scheduleHasTime: step.scheduleHasTime === true,
        remindAt: step.remindAt,
        notes: step.notes,
        priority: step.priority,
        tagIds: step.tagIds ?? [],
        progressPercent: step.progressPercent ?? 0,
        repeatRule: step.repeatRule ?? null,
        steps: [],
        isPinned: false,
        pinOrder: 0,
      })
    }
  }
  return rows
}

export interface SortChoice {
  mode: 'default' | 'priority' | 'schedule' | 'deadline'
  byCreation: boolean
}

// "append" is stored as "default" with `appendNewTodos`; it sorts by creation, oldest first.
export function effectiveSort(settings: { todoListSortMode?: unknown; appendNewTodos?: unknown }): SortChoice {
  const mode = settings.todoListSortMode
  if (mode === 'priority' || mode === 'schedule' || mode === 'deadline') return { mode, byCreation: false }
  return { mode: 'default', byCreation: settings.appendNewTodos === true }
}

export interface BoardContext {
  scope: BoardScope
  today: string
  selectedDate: string
  monthSelectedDate: string | null
  // Days of the anchor's month (for scope month).
  monthStart: string
  monthEnd: string
  listFilter: ListFilter
  overdueMode: OverdueMode
  dateMode: unknown
  sort: SortChoice
  activeListId?: string | null
}

export const overdueOn = (row: TodoRecord, day: string) => !row.deletedAt && !row.isDone && isOverdue(row.dueDate, row.dueEndDate, day)
const undated = (row: TodoRecord) => !scheduleSpan(row.dueDate, row.dueEndDate)
const overlaps = (row: TodoRecord, from: string, to: string) => {
  const span = scheduleSpan(row.dueDate, row.dueEndDate)
  return !!span && span.start <= to && span.end >= from
}

export function boardComparator(context: BoardContext): Comparator<TodoRecord> {
  const day = context.scope === 'today' || context.scope === 'unplanned' ? context.today : context.selectedDate
  const dateFirst = context.scope === 'custom' || (context.scope === 'month' && !context.monthSelectedDate)
  return mainComparator({ mode: context.sort.mode, byCreation: context.sort.byCreation, day, dateFirst })
}

// What the scope takes into its open list and into its completed list; a row is asked only the
// question its state picks.
function scopeTakes(context: BoardContext): { open: (row: BoardRow) => boolean; done: (row: BoardRow) => boolean } {
  const { today, dateMode } = context
  const doneOn = (day: string) => (row: BoardRow) => completedOnDay(row, dateMode, day)
  switch (context.scope) {
    case 'month': {
      const { monthSelectedDate: selected, monthStart, monthEnd } = context
      if (selected) return { open: (row) => inSpan(row.dueDate, row.dueEndDate, selected), done: doneOn(selected) }
      return {
        open: (row) => overlaps(row, monthStart, monthEnd),
        done: (row) => {
          const day = dateCompletion(row, dateMode)
          return !!day && day >= monthStart && day <= monthEnd
        },
      }
    }
    case 'custom': {
      const listed = (row: BoardRow) => !row.ownerTodoId && !!context.activeListId && row.listId === context.activeListId
      return { open: listed, done: listed }
    }
    case 'unplanned':
      return { open: undated, done: (row) => undated(row) && dayKey(row.completedAt) === today }
    case 'today': {
      const inToday = (row: BoardRow) => inSpan(row.dueDate, row.dueEndDate, today)
      const filter = context.listFilter
      const open =
        filter === 'undated' ? undated
        : filter === 'overdue' ? (row: BoardRow) => overdueOn(row, today)
        : filter === 'today' ? inToday
        : (row: BoardRow) => inToday(row) || (context.overdueMode === 'show' && overdueOn(row, today))
      return { open, done: doneOn(today) }
    }
    case 'week':
      return { open: (row) => inSpan(row.dueDate, row.dueEndDate, context.selectedDate), done: doneOn(context.selectedDate) }
  }
  return { open: () => false, done: () => false }
}

// The open and completed lists the board shows for its scope.
export function boardLists(rows: readonly BoardRow[], context: BoardContext): { open: BoardRow[]; completed: BoardRow[] } {
  const open: BoardRow[] = []
  const completed: BoardRow[] = []
  const takes = scopeTakes(context)
  for (let i = 0; i < rows.length; i++) {
    const row = rows[i]!
    if (row.deletedAt) continue
    if (row.isDone) {
      if (takes.done(row)) completed.push(row)
    } else if (takes.open(row)) open.push(row)
  }
  const compare = boardComparator(context)
  open.sort(compare)
  completed.sort((a, b) => compare(a, b) || ((b.completedAt ?? '') < (a.completedAt ?? '') ? -1 : (b.completedAt ?? '') > (a.completedAt ?? '') ? 1 : 0))
  return { open, completed }
}

function dateCompletion(row: TodoRecord, mode: unknown): string {
  const span = scheduleSpan(row.dueDate, row.dueEndDate)
  const doneDay = dayKey(row.completedAt)
  if (!span) return doneDay
  if (span.end > span.start && doneDay && doneDay <= span.end) return doneDay
  return mode === 'plan' ? span.end : doneDay || span.end
}


export interface ReorderContext {
  sort: SortChoice
  // The day the comparison of times uses: the day group or the board's day.
  day: string
  // Scope week: the day groups of both rows must match.
  sameGroup?: boolean
}

// Whether A may be dragged next to B under the board's order.
export function canReorder(a: TodoRecord | undefined, b: TodoRecord | undefined, context: ReorderContext): boolean {
  if (!a || !b) return false
  if (!!a.isDone !== !!b.isDone || !!a.isPinned !== !!b.isPinned) return false
  if (context.sameGroup === false) return false
  if (context.sort.byCreation) return !!a.isPinned
  if (context.sort.mode === 'priority') return a.priority === b.priority
  if (context.sort.mode === 'schedule' || context.sort.mode === 'deadline') {
    if (a.isPinned) return true
    const compare = mainComparator({ mode: context.sort.mode, day: context.day, tieBreaker: () => 0 })
    return compare(a, b) === 0
  }
  return true
}

// The reason a move within one day is refused, or the empty text.
export function sameDayReorderRefusal(a: TodoRecord, b: TodoRecord, sort: SortChoice, day: string): string {
  if (a.categoryId !== b.categoryId || !!a.isDone !== !!b.isDone || !!a.isPinned !== !!b.isPinned) return BOARD_TEXTS.sameState
  if (sort.mode === 'priority' && a.priority !== b.priority) return BOARD_TEXTS.samePriority
  if ((sort.mode === 'schedule' || sort.mode === 'deadline') && !a.isPinned && !canReorder(a, b, { sort, day })) return BOARD_TEXTS.sameTime
  return ''
}

// The list with A taken out and put next to B.
export function placed<T>(list: readonly T[], a: T, b: T, place: 'before' | 'after'): T[] {
  const ordered = list.filter((item) => item !== a)
  const at = ordered.indexOf(b)
  ordered.splice(place === 'before' ? at : at + 1, 0, a)
  return ordered
}

// The to-dos, in their new order, take their own values of `key` (`pinOrder` falling, `sortOrder`
// rising). Values that tie are spread by one each, or the order would not hold.
export function exchange(ordered: readonly TodoRecord[], key: 'sortOrder' | 'pinOrder', now: string = localTimeText()): void {
  const falling = key === 'pinOrder'
  const values = ordered.map((t) => t[key]).sort((x, y) => (falling ? y - x : x - y))
  let previous: number | null = null
  ordered.forEach((todo, index) => {
    let value = values[index]!
    if (previous !== null && (falling ? value >= previous : value <= previous)) value = falling ? previous - 1 : previous + 1
    previous = value
    if (todo[key] === value) return
    todo[key] = value
    todo.updatedAt = now
  })
}
