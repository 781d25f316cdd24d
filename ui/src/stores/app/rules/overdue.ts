// Overdue handling: which to-dos are overdue, their schedule key, and the outcome of the review.
import type { TodoRecord } from '../../../model/records'
import { isOverdue } from '../../../model/schedule'

export const OVERDUE_MODES = ['show', 'keep', 'ask'] as const
export type OverdueMode = (typeof OVERDUE_MODES)[number]

export const OVERDUE_HELP = [
  '逾期待办，是指安排的结束日期已经过去、但还没勾选完成的待办；没有结束日期时看开始日期。跨日待办尚未到结束日期，不算逾期。',
  '在今天列表显示：放在“今天”的未完成列表里，原安排日期不变。',
  '在今天列表不显示：今天只看今天安排的任务。旧任务不会删除，仍可到原日期、日历、逾期筛选或检索中查看。',
  '每天询问：打开待办面板时，每天提示处理逾期待办；有其他提醒或弹窗时会稍后再问。查看详情保留当前勾选。点右上角 × 或按 Esc 可暂不处理，当天不再自动询问，任务日期和完成状态不变；需要时仍可从菜单主动打开。',
  '弹窗里可把勾选的待办改到今天，其余留在原日期。重复待办只调整勾选的本次事项，后续仍按原周期生成；当天已有的其他期次不会被覆盖。明确保留的任务不会每天反复问，重新改期后除外。',
  '需要再次处理时，可从主面板“…” → 逾期待办主动打开，也能重新选择先前保留原日期的事项。',
] as const

export const normaliseOverdueMode = (value: unknown): OverdueMode => (OVERDUE_MODES.includes(value as OverdueMode) ? (value as OverdueMode) : 'show')

export function isOverdueOn(todo: Pick<TodoRecord, 'deletedAt' | 'isDone' | 'dueDate' | 'dueEndDate'>, day: string): boolean {
  return !todo.deletedAt && !todo.isDone && isOverdue(todo.dueDate, todo.dueEndDate, day)
}

export const scheduleKey = (todo: Pick<TodoRecord, 'dueDate' | 'dueEndDate'>) => `${todo.dueDate ?? ''}|${todo.dueEndDate ?? ''}`

export interface ReviewChoice {
  scheduleKey: string
  moveToToday: boolean
}

export interface ReviewPlan {
  move: TodoRecord[]
  retain: Record<string, string>
  skipped: number
}

// Only to-dos whose choice carries their current schedule key take part; the rest were changed
// after the review opened and are skipped.
export function planReview(historical: readonly TodoRecord[], choices: Record<string, ReviewChoice>, retained: Record<string, string>): ReviewPlan {
  const known = new Set(historical.map((t) => t.id))
  const retain: Record<string, string> = {}
  for (const [id, key] of Object.entries(retained)) if (known.has(id)) retain[id] = key
  const move: TodoRecord[] = []
  let skipped = 0
  for (const [id, choice] of Object.entries(choices)) {
    const todo = historical.find((t) => t.id === id)
    if (!todo || choice?.scheduleKey !== scheduleKey(todo)) {
      skipped++
      continue
    }
    if (choice.moveToToday && todo.dueDate) {
      move.push(todo)
      delete retain[id]
    } else retain[id] = scheduleKey(todo)
  }
  return { move, retain, skipped }
}
