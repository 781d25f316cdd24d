import { describe, expect, it } from 'vitest'
import { startTestStore, useStoreTestClock } from './testing'

useStoreTestClock(new Date(2026, 2, 5, 10, 0, 0))

const ready = startTestStore

describe('templates', () => {
  it('refuses a 51st template but still edits existing ones', async () => {
    const { store } = await ready()
    for (let i = 0; i < 50; i++) expect(store.saveTodoTemplate({ name: `模板${i}`, title: '标题' })).not.toBeNull()
    expect(store.saveTodoTemplate({ name: '第五十一', title: '标题' })).toBeNull()
    const first = store.templates[0]!
    expect(store.saveTodoTemplate({ name: '改名', title: '标题' }, first.id)?.name).toBe('改名')
    expect(store.snapshot.templates).toHaveLength(50)
  })

  it('makes a to-do with copies of the steps, due after the offset', async () => {
    const { store } = await ready()
    const template = store.saveTodoTemplate({ name: '周报', title: '写周报', notes: ' 本周 ', priority: 9, stepTitles: [' 汇总 ', ' ', ...Array(20).fill('步')], dueOffsetDays: 2.7 })!
    expect(template).toMatchObject({ notes: '本周', priority: 3, dueOffsetDays: 2 })
    expect(template.steps).toHaveLength(12)
    const todo = store.createTodoFromTemplate(template.id)!
    expect(todo).toMatchObject({ title: '写周报', notes: '本周', priority: 3, dueDate: '2026-03-07T00:00:00', remindAt: null })
    expect(todo.steps.map((s) => s.title)).toEqual(template.steps.map((s) => s.title))
    expect(todo.steps[0]!.id).not.toBe(template.steps[0]!.id)
  })
})
