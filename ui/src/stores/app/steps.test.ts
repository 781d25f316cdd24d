import { describe, expect, it, vi } from 'vitest'
import { createTestStore, useStoreTestClock } from './testing'

useStoreTestClock(new Date(2026, 2, 5, 10, 0, 0))

async function ready(settings: Record<string, unknown> = {}) {
  const test = createTestStore({ snapshot: { categories: [{ id: 'todo', kind: 1 }], settings } })
  await test.store.initialize()
  return test
}

describe('step tree', () => {
  it('adds steps down to depth 5 and refuses children of a step at depth 5', async () => {
    const { store } = await ready()
    const todo = store.addTodo('深')!
    let parent: string | null = null
    const ids: string[] = []
    for (let depth = 2; depth <= 5; depth++) {
      const step = store.addTodoStep(todo.id, `第${depth}层`, parent)
      expect(step).not.toBeNull()
      ids.push(step!.id)
      parent = step!.id
    }
    expect(store.addTodoStep(todo.id, '第6层', parent)).toBeNull()
    expect(store.addTodoStep(todo.id, '  ', null)).toBeNull()
    expect(store.addTodoStep(todo.id, '无父', 'missing')).toBeNull()
    expect(todo.steps.map((s) => s.parentStepId)).toEqual([null, ...ids.slice(0, 3)])
  })

  it('deletes a step with its subtree', async () => {
    const { store } = await ready()
    const todo = store.addTodo('树')!
    const a = store.addTodoStep(todo.id, 'a')!
    store.addTodoStep(todo.id, 'a1', a.id)
    const b = store.addTodoStep(todo.id, 'b')!
    const child = store.snapshot.todos[0]!.steps[1]!
    const gone = store.addStepAdvancedReminder(todo.id, child.id, { remindAt: '2026-03-05T12:00:00' })!
    const kept = store.addStepAdvancedReminder(todo.id, b.id, { remindAt: '2026-03-05T13:00:00' })!
    store.deleteTodoStep(todo.id, a.id)
    expect(todo.steps.map((s) => s.id)).toEqual([b.id])
    expect(Object.keys(store.snapshot.settings.cloudReminderPlans as object)).toEqual([kept.id])
    expect(gone.id).not.toBe(kept.id)
  })

  it('edits a step with the to-do field rules and ignores its id and parent in the patch', async () => {
    const { store } = await ready()
    const todo = store.addTodo('编辑')!
    const step = store.addTodoStep(todo.id, '旧')!
    store.updateTodoStep(todo.id, step.id, { id: 'x', parentStepId: 'y', title: `  ${'新'.repeat(120)}`, priority: 9, notes: 'n'.repeat(6000) })
    expect(step).toMatchObject({ title: '新'.repeat(100), priority: 3, parentStepId: null })
    expect(step.notes).toHaveLength(5000)
    expect(step.id).not.toBe('x')
  })
})

describe('step order', () => {
  it('lists steps completed later after those completed earlier, all after the open ones', async () => {
    const { store } = await ready({ completedSubtasksLast: true })
    const todo = store.addTodo('顺序')!
    const [a, b, c] = ['a', 'b', 'c'].map((t) => store.addTodoStep(todo.id, t)!)
    store.toggleTodoStep(todo.id, b!.id)
    vi.setSystemTime(new Date(2026, 2, 5, 10, 5))
    store.toggleTodoStep(todo.id, a!.id)
    expect(store.orderedSteps(todo).map((s) => s.title)).toEqual(['c', 'b', 'a'])
    expect(c!.isDone).toBe(false)
  })

  it('reorders among siblings and does nothing between steps of different parents', async () => {
    const { store } = await ready()
    const todo = store.addTodo('排序')!
    const a = store.addTodoStep(todo.id, 'a')!
    const b = store.addTodoStep(todo.id, 'b')!
    const child = store.addTodoStep(todo.id, 'b1', b.id)!
    const c = store.addTodoStep(todo.id, 'c')!
    store.reorderTodoStep(todo.id, c.id, a.id, 'before')
    // The moved siblings take the array positions they held; the child stays where it was.
    expect(todo.steps.map((s) => s.title)).toEqual(['c', 'a', 'b1', 'b'])
    expect(store.orderedSteps(todo).map((s) => s.title)).toEqual(['c', 'a', 'b', 'b1'])
    const before = todo.steps.map((s) => s.title)
    store.reorderTodoStep(todo.id, child.id, a.id, 'after')
    expect(todo.steps.map((s) => s.title)).toEqual(before)
  })

  it('remembers which to-dos show their steps as a device preference', async () => {
    const { store, bridge } = await ready()
    store.setMutationsAllowed(false)
    store.setTodoStepsExpanded('t1', true)
    store.setTodoStepsExpanded('t1', true)
    expect(store.settings.expandedTodoIds).toEqual(['t1'])
    await vi.advanceTimersByTimeAsync(420)
    expect(bridge.commands()).toEqual(['load_snapshot', 'save_local_preferences'])
  })
})
