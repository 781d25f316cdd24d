// The quadrant board's own rules: the order inside a quadrant, the changes that move a to-do into
// another quadrant, the hover target of a drag, the texts of a move, and where long calculations in
// a title may wrap.
import { addDays, dayKey } from '../../model/dates'
import type { TodoRecord } from '../../model/records'
import { moveScheduleToDay, scheduleSpan } from '../../model/schedule'
import { QUADRANT_IDS } from '../../stores/app/rules/defaults'
import { classifyQuadrant, dayBounds, passesQuadrantFilter, quadrantDefaults, type FilterContext, type QuadrantId, type QuadrantRules } from '../../stores/app/rules/quadrant-classification'
import { deadlineComparator, scheduleComparator } from '../../stores/app/rules/order'

export type { QuadrantId } from '../../stores/app/rules/quadrant-classification'

export interface QuadrantInfo {
  id: QuadrantId
  title: string
  tone: string
}

export const QUADRANTS: readonly QuadrantInfo[] = [
  { id: 'important-urgent', title: '重要且紧急', tone: 'var(--danger, #d9534f)' },
  { id: 'important-not-urgent', title: '重要不紧急', tone: 'var(--warning, #c98a2b)' },
  { id: 'urgent-not-important', title: '紧急不重要', tone: 'var(--calendar-rest, #4f86c6)' },
  { id: 'not-important-not-urgent', title: '不重要不紧急', tone: 'var(--success, #5b8c5a)' },
]

export const quadrantTitle = (id: QuadrantId) => QUADRANTS.find((q) => q.id === id)!.title

export const QUADRANT_BOARD_TEXTS = {
  board: '四象限待办',
  open: '未完成',
  settings: '设置',
  list: '列表',
  backToList: '返回待办列表',
  empty: '这里暂时没有任务',
  addTo: (title: string) => `添加到${title}`,
  cannotAdd: (title: string) => `${title}无法新增，请调整设置`,
  cannotAddTip: '当前筛选或归类规则无法新增，请调整设置',
  rowLabel: (title: string) => `${title}，双击或按回车编辑`,
  markOpen: '标记为未完成',
  markDone: '标记为完成',
  contextStep: '上级子任务',
  moveConfirm: (title: string, schedule: string) => `当前高级规则按安排日期判断紧急性。移入「${title}」需要将安排日期调整为 ${schedule}。原提醒时间保持不变。`,
  moveAccept: '调整并移动',
  moveTitle: '跨象限移动',
  moveFailed: '移动待办失败',
  rulesNotice: (titles: string) => `当前规则无法将新待办归入「${titles}」，对应的＋号已禁用。请调整规则后再新增；悬浮＋号可查看说明。`,
  rulesNoticeTitle: '四象限规则提示',
} as const

type Item = Pick<TodoRecord, 'id' | 'isDone' | 'isPinned' | 'pinOrder' | 'sortOrder' | 'createdAt' | 'completedAt' | 'priority' | 'dueDate' | 'dueEndDate' | 'scheduleHasTime'>

const text = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0)
const stored = (item: Item) => (item.sortOrder ?? 0)
const tie = (a: Item, b: Item) => stored(a) - stored(b) || text(a.id, b.id)
const clockOf = (value: unknown) => (typeof value === 'string' && /^\d{2}:\d{2}/.test(value.slice(11, 16)) ? value.slice(11, 16) : '')

// The key of the older "time" sort: the end (else start) day and the end time, all-day at 23:59.
export function timeSortKey(item: Item): string {
  const day = dayKey(item.dueEndDate) || dayKey(item.dueDate)
  if (!day) return '9999-99-99T23:59'
  const time = item.scheduleHasTime === true ? clockOf(item.dueEndDate) || clockOf(item.dueDate) || '23:59' : '23:59'
  return `${day}T${time}`
}

// The order inside one quadrant for the view's sort mode.
export function compareQuadrantItems(mode: unknown, today: string): (a: Item, b: Item) => number {
  const schedule = scheduleComparator({ day: today })
  const deadline = deadlineComparator({ day: today })
  const byMode = (a: Item, b: Item): number => {
    switch (mode) {
      case 'creation-ascending':
        return text(a.createdAt ?? '', b.createdAt ?? '')
      case 'created':
        return text(b.createdAt ?? '', a.createdAt ?? '')
      case 'priority':
        return (b.priority ?? 0) - (a.priority ?? 0)
      case 'schedule':
        return schedule(a, b)
      case 'deadline':
        return deadline(a, b)
      case 'time':
        return text(timeSortKey(a), timeSortKey(b))
      default:
        return 0
    }
  }
  return (a, b) => {
    if (!!a.isDone !== !!b.isDone) return a.isDone ? 1 : -1
    if (a.isDone) return text(b.completedAt ?? '', a.completedAt ?? '') || tie(a, b)
    if (!!a.isPinned !== !!b.isPinned) return a.isPinned ? -1 : 1
    if (a.isPinned) return (b.pinOrder ?? 0) - (a.pinOrder ?? 0) || tie(a, b)
    return byMode(a, b) || tie(a, b)
  }
}

export interface QuadrantChanges {
  priority?: number
  dueDate?: string | null
  dueEndDate?: string | null
  scheduleHasTime?: boolean
}

const MOVE_DAY_OFFSETS = [0, 1, 3, 4, 7, 8, 31, 40, 400]

type Movable = Pick<TodoRecord, 'isDone' | 'deletedAt' | 'priority' | 'dueDate' | 'dueEndDate' | 'scheduleHasTime'>

// The changes that put a to-do into a quadrant: empty when it is there, null when nothing does. Only
// the priority changes under the default rules; the advanced rules may also move the schedule, never
// the reminders.
export function planQuadrantMove(todo: Movable, quadrant: QuadrantId, rules: QuadrantRules, today: string): QuadrantChanges | null {
  if (todo.isDone || todo.deletedAt) return null
  const bounds = dayBounds(today)
  if (classifyQuadrant(todo, rules, bounds) === quadrant) return {}
  const priorities = [...new Set([todo.priority ?? 0, 3, 2, 1, 0])]
  for (const priority of priorities) if (classifyQuadrant({ ...todo, priority }, rules, bounds) === quadrant) return { priority }
  if (rules.mode !== 'advanced') return null
  const timed = todo.scheduleHasTime === true && !!scheduleSpan(todo.dueDate, todo.dueEndDate)
  for (const offset of MOVE_DAY_OFFSETS) {
    const moved = moveScheduleToDay(todo.dueDate, todo.dueEndDate, timed, addDays(today, offset))
    for (const priority of priorities)
      if (classifyQuadrant({ dueDate: moved.dueDate, dueEndDate: moved.dueEndDate, priority }, rules, bounds) === quadrant)
        return { dueDate: moved.dueDate, dueEndDate: moved.dueEndDate, ...(timed ? { scheduleHasTime: true } : {}), priority }
  }
  return null
}

export const sameChanges = (a: QuadrantChanges, b: QuadrantChanges) => {
  const keys = new Set([...Object.keys(a), ...Object.keys(b)]) as Set<keyof QuadrantChanges>
  return [...keys].every((key) => a[key] === b[key])
}

const two = (n: number) => String(n).padStart(2, '0')
const monthDay = (day: string) => `${Number(day.slice(5, 7))}月${Number(day.slice(8, 10))}日`
const dotted = (day: string) => day.replaceAll('-', '.')
const hourMinute = (value: string) => {
  const clock = clockOf(value) || '00:00'
  return `${Number(clock.slice(0, 2))}:${two(Number(clock.slice(3, 5)))}`
}

// The new schedule as the move's confirmation writes it.
export function moveScheduleText(changes: QuadrantChanges, timed: boolean, today: string): string {
  const start = dayKey(changes.dueDate)
  if (!start) return ''
  const endValue = changes.dueEndDate ?? null
  const end = dayKey(endValue)
  if (!timed) {
    if (!end || end === start) return start === today ? '今天' : monthDay(start)
    return `${monthDay(start)}—${monthDay(end)}`
  }
  const first = `${dotted(start)} ${hourMinute(changes.dueDate!)}`
  if (!end) return first
  return end === start ? `${first} - ${hourMinute(endValue!)}` : `${first} - ${dotted(end)} ${hourMinute(endValue!)}`
}

export interface QuadrantGroups<T> {
  groups: Record<QuadrantId, T[]>
  open: number
  done: number
  quadrantOf: Map<string, QuadrantId>
}

// Every to-do the view lets through, in the quadrant the rules give it, each quadrant in its order.
// Classification and the filter are built once per call.
export function groupQuadrants<T extends TodoRecord>(todos: readonly T[], rules: QuadrantRules, view: Record<string, unknown>, context: FilterContext): QuadrantGroups<T> {
  const bounds = dayBounds(context.today)
  const groups = Object.fromEntries(QUADRANT_IDS.map((id) => [id, [] as T[]])) as Record<QuadrantId, T[]>
  const quadrantOf = new Map<string, QuadrantId>()
  let open = 0
  let done = 0
  for (const todo of todos) {
    if (!passesQuadrantFilter(todo, view, context)) continue
    const quadrant = classifyQuadrant(todo, rules, bounds)
    groups[quadrant].push(todo)
    quadrantOf.set(todo.id, quadrant)
    if (todo.isDone) done++
    else open++
  }
  const compare = compareQuadrantItems(view.sortMode, context.today)
  for (const id of QUADRANT_IDS) groups[id].sort(compare)
  return { groups, open, done, quadrantOf }
}

// The quadrants that had an add button under the old rules and lose it under the new ones.
export function quadrantsLostByRules(before: QuadrantRules, after: QuadrantRules, today: string): QuadrantId[] {
  return QUADRANT_IDS.filter((id) => quadrantDefaults(id, before, today) !== null && quadrantDefaults(id, after, today) === null)
}

export interface DragContext {
  todoId: string
  from: QuadrantId
  manual: boolean
  // The changes per quadrant, planned once when the drag begins.
  plans: Record<QuadrantId, QuadrantChanges | null>
  // The last open row of each quadrant other than the dragged one.
  lastOpen: Record<QuadrantId, string | null>
}

export interface DropTarget {
  quadrant: QuadrantId
  targetId: string | null
  side: 'before' | 'after'
  // No open row to place it by: the card itself is the target.
  empty: boolean
}

export interface PointerHit {
  quadrant: QuadrantId
  row: { id: string; done: boolean; above: boolean } | null
}

// The planned changes of every quadrant and the last open rows, for one drag.
export function dragContext(todo: Movable & { id: string }, groups: Record<QuadrantId, readonly Item[]>, from: QuadrantId, rules: QuadrantRules, today: string, manual: boolean): DragContext {
  const plans = {} as Record<QuadrantId, QuadrantChanges | null>
  const lastOpen = {} as Record<QuadrantId, string | null>
  for (const id of QUADRANT_IDS) {
    plans[id] = planQuadrantMove(todo, id, rules, today)
    const open = groups[id].filter((item) => !item.isDone && item.id !== todo.id)
    lastOpen[id] = open.at(-1)?.id ?? null
  }
  return { todoId: todo.id, from, manual, plans, lastOpen }
}

// Where a drag would drop for what lies under the pointer; no quadrant re-classifies anything here.
export function dropTargetAt(drag: DragContext, hit: PointerHit | null): DropTarget | null {
  if (!hit || drag.plans[hit.quadrant] === null) return null
  if (!drag.manual && hit.quadrant === drag.from) return null
  if (hit.row) {
    if (hit.row.done || hit.row.id === drag.todoId) return null
    return { quadrant: hit.quadrant, targetId: hit.row.id, side: hit.row.above ? 'before' : 'after', empty: false }
  }
  const last = drag.lastOpen[hit.quadrant]
  return { quadrant: hit.quadrant, targetId: last, side: 'after', empty: last === null }
}

const DATE_RUN = /\d{4}[-/.]\d{1,2}[-/.]\d{1,2}/g
const SINGLE_OPERATORS = '+-−*/×÷^=＝'
const OPERAND_START = /^\s*(?:[+\-−]?\d|[(（])/
const SPLITS_AFTER = /[\p{L}\p{Nd}%％)）²³㎡]$/u
const EXPONENT = /\d[eE]$/

// A title cut before the operators of a calculation, so that long sums wrap between operands. Dates
// stay whole and an exponent such as 1e-5 is one number.
export function splitTitleOperands(title: string): string[] {
  const guarded: [number, number][] = []
  for (const match of title.matchAll(DATE_RUN)) guarded.push([match.index, match.index + match[0].length])
  const inDate = (at: number) => guarded.some(([from, to]) => at >= from && at < to)
  const pieces: string[] = []
  let start = 0
  for (let i = 0; i < title.length; ) {
    const length = title.startsWith('**', i) ? 2 : SINGLE_OPERATORS.includes(title[i]!) ? 1 : 0
    if (!length) {
      i++
      continue
    }
    const before = title.slice(0, i)
    if (i > 0 && !inDate(i) && OPERAND_START.test(title.slice(i + length)) && SPLITS_AFTER.test(before) && !EXPONENT.test(before)) {
      pieces.push(title.slice(start, i))
      start = i
    }
    i += length
  }
  pieces.push(title.slice(start))
  return pieces
}
