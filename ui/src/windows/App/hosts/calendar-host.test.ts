// The main panel's calendar host: it checks every command and changes only what the calendar may ask.
import { describe, expect, it } from 'vitest'
import { createTestStore, todoRow } from '../../../stores/app/testing'
import { createCalendarHost } from './calendar-host'
import { createEditorHost } from './editor-host'
import { testHostContext } from './testing'

const REQUEST = '0f8fad5b-d9cb-469f-a165-70867728950e'

async function setUp() {
  const snapshot = {
    categories: [{ id: 'todo', kind: 1, title: '待办' }],
    todos: [
      todoRow('t1', { title: '旧标题', categoryId: 'todo' }),
      todoRow('s', {
        categoryId: 'todo',
        steps: [{ id: 'st', title: '步骤', isDone: false, dueDate: '2025-03-03T09:30:00', dueEndDate: '2025-03-04T18:00:00', remindAt: null }],
      }),
    ],
    settings: { activeCategoryId: 'todo', objectAssociationRemarksImported: true },
  }
  const test = createTestStore({ answer: (command) => (command === 'load_snapshot' ? snapshot : null) })
  await test.store.initialize()
  const context = testHostContext(test.store, 'scope-1')
  const host = createCalendarHost(context, createEditorHost(context))
  await host.handleCommand({ kind: 'refresh' })
  return { store: test.store, host, key: host.profileKey()! }
}

describe('the calendar host', () => {
  it('creates a quick to-do once per request id, only for the current profile', async () => {
    const { store, host, key } = await setUp()
    const create = (profileKey: unknown, requestId = REQUEST) =>
      host.handleCommand({ kind: 'quick-create', day: '2026-03-10', categoryId: 'todo', profileKey, request: { requestId, title: '新待办' } })
    await create('["other",""]')
    await create(key, 'not-an-id')
    expect(store.snapshot.todos.some((t) => t.title === '新待办')).toBe(false)
    await create(key)
    await create(key)
    expect(store.snapshot.todos.filter((t) => t.id === REQUEST)).toHaveLength(1)
    expect(store.snapshot.todos.find((t) => t.id === REQUEST)?.dueDate?.slice(0, 10)).toBe('2026-03-10')
  })

  it('takes only the schedule keys of a patch', async () => {
    const { store, host } = await setUp()
    await host.handleCommand({ kind: 'task-action', todoId: 't1', action: 'patch', patch: { dueDate: '2026-03-12T00:00:00', title: '新标题' } })
    const todo = store.snapshot.todos.find((t) => t.id === 't1')!
    expect(todo.title).toBe('旧标题')
    expect(todo.dueDate?.slice(0, 10)).toBe('2026-03-12')
  })

  it('moves a step by whole days with its times', async () => {
    const { store, host } = await setUp()
    await host.handleCommand({ kind: 'move', todoId: 's', stepId: 'st', day: '2025-03-05', fromDay: '2025-03-03' })
    const step = store.snapshot.todos.find((t) => t.id === 's')!.steps[0]!
    expect([step.dueDate, step.dueEndDate]).toEqual(['2025-03-05T09:30:00', '2025-03-06T18:00:00'])
  })

  it('drops malformed commands and those of a running restore', async () => {
    const { store, host } = await setUp()
    const before = JSON.stringify(store.snapshot.todos)
    for (const bad of [null, 'toggle', { kind: 'toggle', todoId: 42 }, { kind: 'toggle', todoId: 't1', stepId: 7 }, { kind: 'move', todoId: 't1', day: '2026-02-30' }])
      await host.handleCommand(bad)
    expect(JSON.stringify(store.snapshot.todos)).toBe(before)
    store.dataTransferBusy = true
    await host.handleCommand({ kind: 'toggle', todoId: 't1' })
    expect(JSON.stringify(store.snapshot.todos)).toBe(before)
    store.dataTransferBusy = false
    await host.handleCommand({ kind: 'toggle', todoId: 't1' })
    expect(store.snapshot.todos.find((t) => t.id === 't1')!.isDone).toBe(true)
  })
})
