// The texts and small rules of the list picker.
import { codePoints } from '../../model/text'
import { DEFAULT_LIST_ID } from '../../stores/app/rules/defaults'
import type { TodoRecord } from '../../model/records'

export const RAIL_HIDDEN_HINT = '。调高页签展示数量后可见。'

export const LIST_PICKER_TEXTS = {
  saveFailed: '清单未能保存，请稍后重试',
  reordered: '清单顺序已调整',
  discard: '清单的修改尚未保存，确定放弃这些修改？',
  discardAccept: '放弃修改',
  discardTitle: '离开清单编辑？',
  deleteAccept: '删除清单',
  deleteTitle: '删除清单？',
} as const

export const deleteQuestion = (name: string, count: number) =>
  `确定删除“${name}”？其中 ${count} 条待办将保留并解除清单归属，按安排日期在日期列表中显示，不会删除待办、子任务或标签。`

export function railTabStatus(name: string, added: boolean, railTabCount: unknown): string {
  if (!added) return `已取消${name}的页签`
  return `已为${name}生成页签${normalisedRailTabCount(railTabCount) === 3 ? RAIL_HIDDEN_HINT : ''}`
}

export const normalisedRailTabCount = (value: unknown) => (Number.isInteger(value) && (value as number) >= 3 && (value as number) <= 20 ? (value as number) : 10)

// The option's name: its first 12 characters, then "...".
export function shortListName(name: string): string {
  const points = codePoints(name)
  return points.length > 12 ? `${points.slice(0, 12).join('')}...` : name
}

// The number of undeleted to-dos of each list; a to-do without a list counts for the default one.
export function listCounts(todos: readonly Pick<TodoRecord, 'listId' | 'deletedAt'>[]): Map<string, number> {
  const counts = new Map<string, number>()
  for (const todo of todos) {
    if (todo.deletedAt) continue
    const id = typeof todo.listId === 'string' && todo.listId !== '' ? todo.listId : DEFAULT_LIST_ID
    counts.set(id, (counts.get(id) ?? 0) + 1)
  }
  return counts
}

// The top of the action menu: under the option, kept inside the menu.
export const actionMenuTop = (optionBottom: number, menuHeight: number | null) => Math.min(Math.max(4, optionBottom), (menuHeight || 240) - 122)

// Where keyboard focus goes among the menu's buttons.
export function nextFocusIndex(key: 'ArrowDown' | 'ArrowUp' | 'Home' | 'End', current: number, count: number): number {
  if (count === 0) return -1
  if (key === 'Home') return 0
  if (key === 'End') return count - 1
  if (current < 0) return key === 'ArrowUp' ? count - 1 : 0
  return key === 'ArrowUp' ? (current - 1 + count) % count : (current + 1) % count
}
