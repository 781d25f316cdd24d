// The overdue review's items, pages and decisions over the store's overdue to-dos. Plain values in,
// plain values out.
import type { TitleFormatSpan, TodoRecord } from '../../model/records'
import { scheduleKey } from '../../stores/app/rules/overdue'

export const REVIEW_PAGE_SIZE = 50
export const GATE_DELAY_MS = 600

export const REVIEW_TEXTS = {
  title: '逾期待办',
  lead: '勾选要安排到今天的待办，其余保留原日期。',
  close: '关闭逾期任务处理',
  selectAll: '全选',
  allPages: '所有页',
  pages: '逾期任务分页',
  previous: '上一页',
  next: '下一页',
  select: '选择 ',
  repeatingTip: '仅将本次待办安排到今天，后续重复仍按原计划生成。',
  empty: '暂无逾期未完成待办。',
  remember: '记住以后如何处理',
  modeLabel: '以后逾期任务的处理方式',
  keep: '保留原日期',
  move: '所选安排到今天',
  staleSome: '部分待办已完成、改期或修改重复规则，已更新列表并取消变更项的勾选，请重新确认。',
  staleAll: '这批待办已完成或已改期，无需继续处理。',
  resolvedToast: '逾期任务已处理',
} as const

export const REMEMBER_MODES = [
  { value: 'keep', label: '在今天列表不显示' },
  { value: 'show', label: '在今天列表显示' },
  { value: 'ask', label: '每天询问是否延续' },
] as const

export interface ReviewItem {
  id: string
  title: string
  titleFormats: TitleFormatSpan[]
  scheduleKey: string
  repeatKey: string
  repeating: boolean
  dueDate: string | null
  dueEndDate: string | null
  scheduleHasTime: boolean
}

export const repeatKey = (todo: Pick<TodoRecord, 'repeatRule' | 'repeatSeriesId' | 'repeatParentId' | 'repeatUntil'>) =>
  JSON.stringify([todo.repeatRule ?? null, todo.repeatSeriesId ?? null, todo.repeatParentId ?? null, todo.repeatUntil ?? null])

export function reviewItem(todo: TodoRecord): ReviewItem {
  return {
    id: todo.id,
    title: todo.title,
    titleFormats: [...((todo as { titleFormats?: TitleFormatSpan[] }).titleFormats ?? [])],
    scheduleKey: scheduleKey(todo),
    repeatKey: repeatKey(todo),
    repeating: !!(todo.repeatRule || todo.repeatSeriesId || todo.repeatParentId),
    dueDate: todo.dueDate ?? null,
    dueEndDate: todo.dueEndDate ?? null,
    scheduleHasTime: todo.scheduleHasTime === true,
  }
}

export const pageCount = (items: number) => Math.max(1, Math.ceil(items / REVIEW_PAGE_SIZE))
export const pageItems = <T>(items: readonly T[], page: number) => items.slice(page * REVIEW_PAGE_SIZE, (page + 1) * REVIEW_PAGE_SIZE)

// "全选所有页（120/120）"; "所有页" only with more than one page.
export const selectAllLabel = (ticked: number, total: number) =>
  `${REVIEW_TEXTS.selectAll}${pageCount(total) > 1 ? REVIEW_TEXTS.allPages : ''}（${ticked}/${total}）`

export const pageStatus = (page: number, total: number) => `${page + 1} / ${pageCount(total)} 页 · 共 ${total} 项`

// Items whose to-do left the overdue list, or whose schedule or repeat changed since the dialog opened.
export function staleIds(items: readonly ReviewItem[], present: readonly TodoRecord[]): Set<string> {
  const byId = new Map(present.map((todo) => [todo.id, todo]))
  const stale = new Set<string>()
  for (const item of items) {
    const todo = byId.get(item.id)
    if (!todo || scheduleKey(todo) !== item.scheduleKey || repeatKey(todo) !== item.repeatKey) stale.add(item.id)
  }
  return stale
}

export interface ReviewState {
  items: ReviewItem[]
  ticked: Set<string>
  page: number
  hint: string
}

// After a stale decision: the items again from the present to-dos, the changed ones unticked, the page
// kept within the pages left.
export function rebuiltReview(state: ReviewState, present: readonly TodoRecord[], stale: ReadonlySet<string>): ReviewState {
  const items = present.map(reviewItem)
  const ticked = new Set(items.filter((item) => state.ticked.has(item.id) && !stale.has(item.id)).map((item) => item.id))
  return {
    items,
    ticked,
    page: Math.min(state.page, pageCount(items.length) - 1),
    hint: items.length ? REVIEW_TEXTS.staleSome : REVIEW_TEXTS.staleAll,
  }
}

export function resolvedMessage(result: { moved: number; retained: number; skipped: number }): string {
  const base = `已延续 ${result.moved} 项，${result.retained} 项保留原日期`
  return result.skipped ? `${base}；${result.skipped} 项已变化，未处理` : base
}

// Overlays that keep the review away: modal ones and those that hold off the panel's collapse.
export const BLOCKING_OVERLAYS = '.quadrant-dialog-backdrop, .week-report-overlay, [data-overlay-holds-collapse]'
export const REVIEW_BACKDROP = 'historical-review-backdrop'

export function otherOverlayPresent(doc: Document): boolean {
  return [...doc.querySelectorAll(BLOCKING_OVERLAYS)].some((el) => !el.closest(`.${REVIEW_BACKDROP}`))
}
