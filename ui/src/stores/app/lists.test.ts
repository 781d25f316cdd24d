import { describe, expect, it } from 'vitest'
import { startTestStore, useStoreTestClock } from './testing'

useStoreTestClock(new Date(2026, 2, 5, 10, 0, 0))

const ready = startTestStore

describe('lists', () => {
  it('refuses "Work" beside "work" and selects a saved list', async () => {
    const { store } = await ready()
    const work = store.saveTodoList({ name: ' work ' })!
    expect(work).toMatchObject({ name: 'work', color: '#E8734A', membershipVersion: 2, sortOrder: 0 })
    expect(store.saveTodoList({ name: 'Work' })).toBeNull()
    expect(store.boardScope).toBe('custom')
    expect(store.activeTodoList?.id).toBe(work.id)
  })

  it('deleting a list moves its to-dos to the default list and leaves the custom scope', async () => {
    const { store } = await ready()
    const list = store.saveTodoList({ name: '家务' })!
    const todo = store.addTodo('扫地')!
    expect(todo.listId).toBe(list.id)
    store.deleteTodoList(list.id)
    expect(store.snapshot.todos[0]!.listId).toBe('__default__')
    expect(store.todoLists).toEqual([])
    expect(store.boardScope).toBe('today')
  })

  it('reorders only among lists of the same pinned state', async () => {
    const { store } = await ready({ settings: { todoLists: ['a', 'b', 'c'].map((id) => ({ id, name: id, membershipVersion: 2 })) } })
    store.pinTodoList('c', true)
    expect(store.reorderTodoList('a', 'c')).toBe(false)
    expect(store.reorderTodoList('b', 'a', 'before')).toBe(true)
    expect(store.todoLists.map((l) => l.id)).toEqual(['c', 'b', 'a'])
  })
})
