import { describe, expect, it } from 'vitest'
import { startTestStore, todoRow, useStoreTestClock } from './testing'

useStoreTestClock(new Date(2026, 2, 10, 10, 0, 0))

const category = { id: 'todo', kind: 1, title: '待办' }

describe('the to-do index', () => {
  it('answers every stored to-do and none that went, through every action that adds, removes or replaces to-dos', async () => {
    const { store } = await startTestStore({ todos: [todoRow('a'), todoRow('b'), todoRow('c')], settings: { todoDateMode: 'plan' } })
    const gone = new Set<string>()
    const check = (step: string) => {
      for (const todo of store.snapshot.todos) expect(store.resolveTodo(todo.id), `${step}: ${todo.id}`).toBe(todo)
      for (const id of gone) expect(store.resolveTodo(id), `${step}: ${id} went`).toBeNull()
    }
    check('load')

    const added = store.addTodoWithDetails({ title: '新' })!
    check('add')

    store.duplicateTodo('a')
    const copy = store.snapshot.todos.at(-1)!
    check('duplicate')
    store.undoLastAction()
    gone.add(copy.id)
    check('undo of the duplicate')

    store.deleteTodo('b')
    const trashed = store.resolveTodo('b')
    store.undoLastAction()
    expect(store.resolveTodo('b')).not.toBe(trashed)
    expect(store.resolveTodo('b')?.deletedAt).toBeNull()
    check('undo of the trash')

    store.permanentlyDeleteTodos(['c'])
    gone.add('c')
    check('delete for good')

    const series = store.addTodoWithDetails({ title: '每天', dueDate: '2026-03-07T00:00:00', repeatRule: 'daily' }, true)!
    expect(store.ensureCalendarRepeatOccurrences()).toBe(3)
    check('catch-up')
    store.updateTodo(series.id, { repeatRule: null })
    check('series rule removed')

    store.snapshot.todos.push({ ...store.snapshot.todos[0]!, id: 'pushed' })
    check('a push from outside the store')

    for (const todo of store.snapshot.todos) gone.add(todo.id)
    store.applyDataManagementSnapshot(store.normalise({ categories: [category], todos: [todoRow('restored')] }))
    gone.delete('restored')
    check('working copy replaced')

    store.unloadProfile()
    gone.add('restored')
    check('profile unloaded')
    expect(added.id).toBeTruthy()
  })
})
