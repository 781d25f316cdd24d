// The calendar's two lists outside the grid: what still waits for a date, and what is overdue.
import { dayKey } from '../model/dates'

export type SpecialList = 'unplanned' | 'overdue'

export const SPECIAL_LIST_TITLES: Record<SpecialList, string> = { unplanned: '待安排', overdue: '逾期待办' }

interface SpecialItem {
  isDone: boolean
  dueDate: string | null
  dueEndDate: string | null
  completedAt: string | null
  deletedAt?: string | null
}

// Undated items that are open, or were done today.
export function unplannedItems<T extends SpecialItem>(items: readonly T[], today: string): T[] {
  return items.filter((item) => !item.deletedAt && !dayKey(item.dueDate) && (!item.isDone || dayKey(item.completedAt) === today))
}

// Open dated items whose range ended before today.
export function overdueItems<T extends SpecialItem>(items: readonly T[], today: string): T[] {
  return items.filter((item) => {
    if (item.deletedAt || item.isDone) return false
    const start = dayKey(item.dueDate)
    if (!start) return false
    const end = dayKey(item.dueEndDate)
    return (end > start ? end : start) < today
  })
}

// The toolbar's counts: the open unplanned items, and the overdue ones.
export function specialCounts(items: readonly SpecialItem[], today: string): Record<SpecialList, number> {
  return { unplanned: unplannedItems(items, today).filter((item) => !item.isDone).length, overdue: overdueItems(items, today).length }
}
