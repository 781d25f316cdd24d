import { describe, expect, it } from 'vitest'
import { overdueItems, specialCounts, unplannedItems } from './special-lists'

const TODAY = '2026-03-04'
const item = (key: string, fields: Partial<{ isDone: boolean; dueDate: string | null; dueEndDate: string | null; completedAt: string | null; deletedAt: string | null }>) => ({
  key,
  isDone: false,
  dueDate: null,
  dueEndDate: null,
  completedAt: null,
  deletedAt: null,
  ...fields,
})

const ITEMS = [
  item('undated open', {}),
  item('undated done today', { isDone: true, completedAt: '2026-03-04T08:00:00' }),
  item('undated done yesterday', { isDone: true, completedAt: '2026-03-03T20:00:00' }),
  item('undated deleted', { deletedAt: '2026-03-01T00:00:00' }),
  item('yesterday open', { dueDate: '2026-03-03T09:00:00' }),
  item('yesterday done', { dueDate: '2026-03-03T09:00:00', isDone: true, completedAt: '2026-03-03T10:00:00' }),
  item('range ending today', { dueDate: '2026-03-01T00:00:00', dueEndDate: '2026-03-04T18:00:00' }),
  item('range ended yesterday', { dueDate: '2026-03-01T00:00:00', dueEndDate: '2026-03-03T18:00:00' }),
  item('end before start', { dueDate: '2026-03-02T00:00:00', dueEndDate: '2026-02-20T00:00:00' }),
  item('today', { dueDate: '2026-03-04T15:00:00' }),
]
const keys = (list: { key: string }[]) => list.map((i) => i.key)

describe('the unplanned and overdue lists', () => {
  it('lists undated items that are open or done today, and open items whose range ended before today', () => {
    expect(keys(unplannedItems(ITEMS, TODAY))).toEqual(['undated open', 'undated done today'])
    expect(keys(overdueItems(ITEMS, TODAY))).toEqual(['yesterday open', 'range ended yesterday', 'end before start'])
  })

  it('counts only the open unplanned items on the toolbar', () => {
    expect(specialCounts(ITEMS, TODAY)).toEqual({ unplanned: 1, overdue: 3 })
  })
})
