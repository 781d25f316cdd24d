import { describe, expect, it } from 'vitest'
import type { TodoRecord } from '../../model/records'
import { todoRecord } from '../../stores/app/test-records'
import { classifyQuadrant, dayBounds, quadrantRulesFrom } from '../../stores/app/rules/quadrant-classification'
import { moveDroppedTodo, type MoveHost } from './quadrant-move'
import type { DropTarget } from './quadrant-rules'

const TODAY = '2026-03-10'
const RULES = quadrantRulesFrom({})

// A host over a few records that writes down what the move asked of it.
function host(records: TodoRecord[], overrides: Partial<MoveHost> = {}) {
  const calls: unknown[][] = []
  const byId = new Map(records.map((r) => [r.id, r]))
  const value: MoveHost = {
    rules: () => RULES,
    today: () => TODAY,
    sortMode: () => 'manual',
    confirm: async () => true,
    resolve: (id) => byId.get(id) ?? null,
    update: (id, changes) => {
      calls.push(['update', id, changes])
      Object.assign(byId.get(id)!, changes)
    },
    quadrantOf: (todo) => classifyQuadrant(todo, RULES, dayBounds(TODAY)),
    idsOf: () => ['x', 'y'],
    reorder: (...args) => void calls.push(['reorder', ...args]),
    notice: (...args) => void calls.push(['notice', ...args]),
    ...overrides,
  }
  return { value, calls }
}
const drop = (fields: Partial<DropTarget> = {}): DropTarget => ({ quadrant: 'important-urgent', targetId: 'y', side: 'before', empty: false, ...fields })

describe('moveDroppedTodo', () => {
  it('changes the priority, then places the to-do beside the target in manual order', async () => {
    const todo = todoRecord('a')
    const { value, calls } = host([todo, todoRecord('y', { priority: 3 })])
    expect(await moveDroppedTodo(todo, drop(), value)).toBe(true)
    expect(calls).toEqual([
      ['update', 'a', { priority: 3 }],
      ['reorder', 'a', 'y', ['x', 'y'], 'before'],
    ])
  })

  it.each([
    ['another sort mode', { sortMode: () => 'priority' }, drop()],
    ['no target row', {}, drop({ targetId: null, empty: true })],
  ])('only changes the priority with %s', async (_name, overrides, target) => {
    const todo = todoRecord('a')
    const { value, calls } = host([todo], overrides)
    await moveDroppedTodo(todo, target, value)
    expect(calls).toEqual([['update', 'a', { priority: 3 }]])
  })

  it('changes the stored record a projected occurrence became, under its own id', async () => {
    const shown = todoRecord('occ:s:2026-03-11', { repeatSeriesId: 's' })
    const stored = todoRecord('stored-1', { repeatSeriesId: 's' })
    const { value, calls } = host([stored], { resolve: (id) => (id === shown.id ? stored : null) })
    await moveDroppedTodo(shown, drop(), value)
    expect(calls).toEqual([
      ['update', 'stored-1', { priority: 3 }],
      ['reorder', 'stored-1', 'y', ['x', 'y'], 'before'],
    ])
  })

  it('shows a failure as a notice titled 移动待办失败 and changes nothing', async () => {
    const todo = todoRecord('a')
    const { value, calls } = host([todo], {
      update: () => {
        throw new Error('数据库错误：磁盘已满')
      },
    })
    expect(await moveDroppedTodo(todo, drop(), value)).toBe(false)
    expect(calls).toEqual([['notice', '数据库错误：磁盘已满', '移动待办失败']])
  })

  it('ends when the stored record is gone or completed', async () => {
    for (const stored of [null, todoRecord('a', { isDone: true }), todoRecord('a', { deletedAt: '2026-03-10T08:00:00' })]) {
      const { value, calls } = host([], { resolve: () => stored })
      expect(await moveDroppedTodo(todoRecord('a'), drop(), value)).toBe(false)
      expect(calls).toEqual([])
    }
  })
})
