// The board's navigation items: their effective order and visibility from the settings, hiding one,
// moving one, and where a dragged item lands.
import type { BoardScope } from '../../stores/app/rules/board'
import { WEEKDAY_LABELS } from '../../model/dates'

export const NAV_ITEMS: readonly { id: BoardScope; label: string }[] = [
  { id: 'today', label: '今天' },
  { id: 'week', label: '本周' },
  { id: 'month', label: '本月' },
  { id: 'unplanned', label: '待安排' },
  { id: 'custom', label: '清单' },
]
const DEFAULT_ORDER = NAV_ITEMS.map((item) => item.id)
const isItem = (id: unknown): id is BoardScope => DEFAULT_ORDER.includes(id as BoardScope)

// The valid stored ids once each in their order, then the missing ones in default order.
export function effectiveOrder(stored: unknown): BoardScope[] {
  const order: BoardScope[] = []
  for (const id of Array.isArray(stored) ? stored : []) if (isItem(id) && !order.includes(id)) order.push(id)
  return [...order, ...DEFAULT_ORDER.filter((id) => !order.includes(id))]
}

// The default items not hidden; all of them when that leaves none.
export function visibleItems(hidden: unknown): BoardScope[] {
  const set = new Set(Array.isArray(hidden) ? hidden : [])
  const visible = DEFAULT_ORDER.filter((id) => !set.has(id))
  return visible.length ? visible : [...DEFAULT_ORDER]
}

export function shownItems(order: readonly BoardScope[], visible: readonly BoardScope[], current: BoardScope): BoardScope[] {
  return order.filter((id) => visible.includes(id) || id === current)
}

export const isCustomised = (order: readonly BoardScope[], visible: readonly BoardScope[]) => visible.length < DEFAULT_ORDER.length || order.some((id, i) => id !== DEFAULT_ORDER[i])

// Hiding `id`: the new hidden set and the neighbour that takes over (the next visible, else the previous).
export function hideItem(order: readonly BoardScope[], visible: readonly BoardScope[], id: BoardScope): { hidden: BoardScope[]; neighbour: BoardScope } | null {
  if (visible.length <= 1 || !visible.includes(id)) return null
  const shown = order.filter((item) => visible.includes(item))
  const at = shown.indexOf(id)
  const neighbour = shown[at + 1] ?? shown[at - 1]!
  return { hidden: DEFAULT_ORDER.filter((item) => item === id || !visible.includes(item)), neighbour }
}

// One place left or right among the visible items; the hidden ones keep their places.
export function stepItem(order: readonly BoardScope[], visible: readonly BoardScope[], id: BoardScope, by: -1 | 1): BoardScope[] {
  const shown = order.filter((item) => visible.includes(item))
  const at = shown.indexOf(id)
  const to = at + by
  if (at < 0 || to < 0 || to >= shown.length) return [...order]
  return moveBefore(order, id, shown[to]!, by > 0 ? 'after' : 'before')
}

// `id` taken out of the order and put before or after `target`.
export function moveBefore(order: readonly BoardScope[], id: BoardScope, target: BoardScope, place: 'before' | 'after'): BoardScope[] {
  if (id === target) return [...order]
  const rest = order.filter((item) => item !== id)
  const at = rest.indexOf(target)
  rest.splice(place === 'before' ? at : at + 1, 0, id)
  return rest
}

// The drop target of a dragged item: moving right, the last item whose centre is at or left of the
// dragged centre; moving left, the first whose centre is at or right of it.
export function dropTarget(items: readonly { id: BoardScope; centre: number }[], dragged: BoardScope, centre: number): { id: BoardScope; place: 'before' | 'after' } | null {
  const start = items.find((item) => item.id === dragged)?.centre
  if (start === undefined) return null
  if (centre > start) {
    const passed = items.filter((item) => item.id !== dragged && item.centre > start && item.centre <= centre)
    const last = passed.at(-1)
    return last ? { id: last.id, place: 'after' } : null
  }
  if (centre < start) {
    const passed = items.filter((item) => item.id !== dragged && item.centre < start && item.centre >= centre)
    return passed[0] ? { id: passed[0].id, place: 'before' } : null
  }
  return null
}

const ymd = (key: string) => ({ y: Number(key.slice(0, 4)), m: Number(key.slice(5, 7)), d: Number(key.slice(8, 10)) })

// The week caption: the store's label, or "{Y}.{M}.{D}—{Y}.{M}.{D}" for a week across New Year or of
// another year.
export function weekCaption(first: string, last: string, today: string, label: string): string {
  const a = ymd(first)
  const b = ymd(last)
  const year = ymd(today).y
  if (a.y === b.y && a.y === year) return label
  return `${a.y}.${a.m}.${a.d}—${b.y}.${b.m}.${b.d}`
}

export function weekDayLabel(key: string, today: string): string {
  const { y, m, d } = ymd(key)
  const weekday = WEEKDAY_LABELS[new Date(y, m - 1, d).getDay()]
  return key === today ? `今天 ${m}月${d}日` : `周${weekday} ${m}月${d}日`
}

export function weekdayHeads(weekStartsOn: unknown): string[] {
  const start = weekStartsOn === 0 ? 0 : 1
  return Array.from({ length: 7 }, (_, i) => WEEKDAY_LABELS[(start + i) % 7]!)
}

// An older list's date range "{MM}.{DD}—{MM}.{DD}", with the year in front of a date when the two
// years differ or it is not the current year.
export function listRangeLabel(start: string, end: string, today: string): string {
  const year = ymd(today).y
  const both = ymd(start).y !== ymd(end).y
  const one = (key: string) => `${both || ymd(key).y !== year ? `${key.slice(0, 4)}.` : ''}${key.slice(5, 7)}.${key.slice(8, 10)}`
  return `${one(start)}—${one(end)}`
}

export const monthCaption = (anchor: string) => `${ymd(anchor).y}年${ymd(anchor).m}月`

export const BOARD_VIEW_TEXTS = {
  navigationMenu: '顶部导航操作',
  hideItem: '隐藏此导航项',
  restoreNavigation: '恢复默认导航',
  keyHint: 'Alt+ArrowLeft Alt+ArrowRight',
  unplannedDot: '有未安排的待办',
  quadrant: '四象限',
  openQuadrant: '打开四象限',
  returnToSearch: '返回搜索',
  returnToSearchTip: '返回搜索结果',
  endSearch: '结束本次搜索',
  endSearchTip: '结束本次搜索并留在当前列表',
  listRange: '日期时间段：',
  listTag: '关联标签：',
  deletedTag: '已删除标签',
  listTagMissing: '请编辑清单，重新选择标签或选择“不限标签”。不会自动扩大查看范围。',
  previousWeek: '查看上一周',
  nextWeek: '查看下一周',
  currentWeek: '当前周',
  currentWeekLabel: '当前已是本周',
  backToWeek: '回本周',
  backToWeekLabel: '回到本周',
  backToWeekTip: '返回本周',
  weekReport: '本周归纳',
  previousMonth: '查看上一月',
  nextMonth: '查看下一月',
  monthToday: '今天',
  monthTodayLabel: '查看今天的待办',
  monthAll: (caption: string) => `查看${caption}全部待办`,
  collapseCalendar: '收起日历',
  expandCalendar: '展开日历',
  noPlans: '暂无安排',
  addDay: (label: string) => `添加${label}待办`,
  addDayTip: '添加该日待办',
  openSection: '未完成待办',
  openTitle: '未完成 ',
  collapseOpen: '收起未完成',
  expandOpen: '展开未完成',
  doneSection: '已完成待办',
  doneTitle: '已完成',
  doneTodayTitle: '今日已完成',
  collapseDone: '收起已完成',
  expandDone: '展开已完成',
  overdueToToday: '设为今天',
  overdueToTodayTip: '将当前列表中的逾期未完成待办设为今天',
  filteredMark: '⌕',
  filteredTitle: '没有符合条件的待办',
  filteredHint: '可以调整条件或清除筛选',
  clearFilter: '清除筛选',
  emptyMark: '○',
  unplannedTitle: '没有待安排事项',
  unplannedHint: '暂时没想好日期的事情，可以先记在这里',
  emptyTitle: '还没有待办',
  emptyHint: '从上方写下一件要做的事',
} as const
