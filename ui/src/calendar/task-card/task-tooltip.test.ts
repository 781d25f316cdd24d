import { describe, expect, it } from 'vitest'
import { stepRecord, todoRecord } from '../../stores/app/test-records'
import { tooltipContents, tooltipPlacement } from './task-tooltip'

const tags = [
  { id: 'g1', name: '工作', color: '#e05', sortOrder: 0 },
  { id: 'g2', name: '家里', color: '#08c', sortOrder: 1 },
]
const todo = todoRecord('a', {
  title: '准备发布',
  priority: 3,
  notes: '  先对清单  ',
  tagIds: ['g1'],
  dueDate: '2026-03-12T00:00:00',
  remindAt: '2026-03-12T09:30:00',
  createdAt: '2026-03-01T08:05:00',
  steps: [
    stepRecord('s1', { title: '写说明', isDone: true, tagIds: ['g2'] }),
    stepRecord('s2', { title: '打包', dueDate: '2026-03-11T00:00:00' }),
    stepRecord('s3', { title: '签名', parentStepId: 's2' }),
    stepRecord('s4', { title: '上传', parentStepId: 's3' }),
  ],
})

describe('the task card', () => {
  it('lists the facts, the steps below with their depth, and the tags of the to-do', () => {
    const card = tooltipContents({ todo, tags, today: '2026-03-10' })
    expect(card).toMatchObject({ title: '准备发布', state: '未完成', priority: '高优先级', notes: '先对清单', stepCount: { done: 1, total: 4 } })
    expect(card.facts).toEqual([
      { label: '创建时间', value: '2026.03.01 08:05' },
      { label: '安排日期', value: '2026.03.12' },
      { label: '提醒时间', value: '2026.03.12 09:30' },
      { label: '子任务', value: '1 / 4' },
    ])
    expect(card.steps.map((s) => [s.title, s.indent, s.schedule])).toEqual([
      ['写说明', 20, ''],
      ['打包', 20, '2026.03.11'],
      ['签名', 40, ''],
      ['上传', 60, ''],
    ])
    expect(card.tags.map((t) => t.name)).toEqual(['工作'])
  })

  it('for a step shows the step, the steps under it and its own tags; done steps last when asked', () => {
    const card = tooltipContents({ todo, stepId: 's2', tags, today: '2026-03-10' })
    expect(card).toMatchObject({ title: '打包', priority: '无优先级', stepCount: { done: 0, total: 2 }, tags: [] })
    expect(card.steps.map((s) => [s.title, s.indent])).toEqual([
      ['签名', 20],
      ['上传', 40],
    ])
    expect(card.facts.find((f) => f.label === '安排日期')!.value).toBe('2026.03.11')
    const ordered = tooltipContents({ todo, tags, today: '2026-03-10', completedSubtasksLast: true })
    expect(ordered.steps.at(-1)!.title).toBe('写说明')
    const unscheduled = tooltipContents({ todo: todoRecord('b', { isDone: true, completedAt: '2026-03-09T18:00:00' }), tags, today: '2026-03-10' })
    expect(unscheduled.facts.map((f) => `${f.label}=${f.value}`)).toEqual(['创建时间=2026.03.01 08:00', '安排日期=待安排', '实际完成=2026.03.09 18:00'])
  })

  const view = { width: 400, height: 600 }
  it.each([
    ['below the anchor when it fits', { left: 40, top: 100, width: 100, height: 20 }, null, { left: 40, top: 127, side: 'below' }],
    ['above when the room below is smaller', { left: 40, top: 500, width: 100, height: 20 }, null, { left: 40, top: 293, side: 'above' }],
    ['clamped to the right edge', { left: 300, top: 100, width: 80, height: 20 }, null, { left: 192, side: 'below' }],
    ['inside a boundary, inset 8 px', { left: 10, top: 100, width: 80, height: 20 }, { left: 50, top: 0, width: 300, height: 400 }, { left: 58, side: 'below' }],
    ['the window for a boundary of 16 px or less', { left: 10, top: 100, width: 80, height: 20 }, { left: 50, top: 0, width: 16, height: 400 }, { left: 10 }],
  ])('places the card %s', (_name, anchor, boundary, expected) => {
    expect(tooltipPlacement(anchor, { width: 200, height: 200 }, boundary, view)).toMatchObject(expected)
  })

  it('is at most 240 px high, and no higher than its boundary', () => {
    expect(tooltipPlacement({ left: 0, top: 0, width: 10, height: 10 }, { width: 100, height: 900 }, null, view).maxHeight).toBe(240)
    expect(tooltipPlacement({ left: 0, top: 0, width: 10, height: 10 }, { width: 100, height: 900 }, { left: 0, top: 0, width: 300, height: 180 }, view).maxHeight).toBe(180)
  })
})
