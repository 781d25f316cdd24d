import { describe, expect, it } from 'vitest'
import { startTestStore, useStoreTestClock } from './testing'

useStoreTestClock(new Date(2026, 2, 5, 10, 0, 0))

const ready = startTestStore

describe('tags', () => {
  it('refuses a name taken ignoring case and puts new tags first', async () => {
    const { store } = await ready()
    const work = store.createTag(' Work ')!
    expect(store.createTag('work')).toBeNull()
    const home = store.createTag('家', 'bad')!
    expect(store.snapshot.tags.map((t) => [t.name, t.sortOrder, t.color])).toEqual([['家', -2, '#E8734A'], ['Work', -1, '#E8734A']])
    expect(store.updateTag(home.id, { name: 'WORK' })).toBe(false)
    expect(store.updateTag(work.id, { name: 'work', color: '#123456' })).toBe(true)
  })

  it('deleting a tag removes it from to-dos, steps and notes', async () => {
    const { store } = await ready({
      tags: [{ id: 't', name: 'T', color: '#E8734A', sortOrder: 0 }],
      categories: [{ id: 'todo', kind: 1, title: '待办' }, { id: 'n', kind: 0, title: 'n', tagIds: ['t'] }],
      todos: [{ id: 'a', title: 'a', tagIds: ['t'], steps: [{ id: 's', title: 's', tagIds: ['t'] }] }],
    })
    store.deleteTag('t')
    expect(store.snapshot.todos[0]!.tagIds).toEqual([])
    expect(store.snapshot.todos[0]!.steps[0]!.tagIds).toEqual([])
    expect(store.snapshot.categories.find((c) => c.id === 'n')!.tagIds).toEqual([])
  })
})
