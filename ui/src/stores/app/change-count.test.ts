// The board works its lists out over the plain to-dos and follows the store's content change count,
// so every action (and every timer an action arms) that changes a stored to-do in place must move
// the count before its tick ends. This walks every function the store offers with arguments drawn from
// a small account and fails on any change to the to-dos that the count did not follow.
import { describe, expect, it, vi } from 'vitest'
import { toRaw, watch } from 'vue'
import { releaseTestStores, startTestStore } from './testing'
import { stepRecord, todoRecord } from './test-records'

const day = (d: string) => `${d}T00:00:00`
const NOTE = 'note-1'

function account() {
  return {
    todos: [
      todoRecord('t-today', {
        title: '今天', dueDate: day('2026-03-10'), remindAt: '2026-03-10T09:00:00', sortOrder: 1, tagIds: ['tag-1'],
        steps: [stepRecord('s-1', { dueDate: day('2026-03-10'), remindAt: '2026-03-10T09:30:00' }), stepRecord('s-2', { isDone: true, completedAt: '2026-03-09T09:00:00' })],
      }),
      todoRecord('t-also', { title: '也是今天', dueDate: day('2026-03-10'), sortOrder: 7 }),
      todoRecord('t-undated', { title: '无日期', sortOrder: 2 }),
      todoRecord('t-done', { title: '已完成', dueDate: day('2026-03-09'), isDone: true, completedAt: '2026-03-09T10:00:00', sortOrder: 3 }),
      todoRecord('t-daily', { title: '每天', dueDate: day('2026-03-08'), repeatRule: 'daily', repeatSeriesId: 'series-1', sortOrder: 4 }),
      todoRecord('t-pinned', { title: '置顶', dueDate: day('2026-03-10'), isPinned: true, pinOrder: 1, sortOrder: 5, deletedAt: null }),
      todoRecord('t-trash', { title: '回收站', deletedAt: '2026-03-09T08:00:00', sortOrder: 6 }),
    ],
    categories: [
      { id: 'todo', kind: 1, title: '待办' },
      { id: NOTE, kind: 0, title: '便签', sortOrder: 1, content: '' },
    ],
    tags: [{ id: 'tag-1', name: '工作' }],
    settings: { todoDateMode: 'plan', todoLists: [{ id: 'list-1', name: '清单', tagIds: ['tag-1'] }] },
  }
}

const patch = { title: '改过', dueDate: day('2026-03-12'), isDone: true, priority: 2, sortOrder: 9, isPinned: true, remindAt: '2026-03-12T08:00:00', notes: '备注' }
const ids = ['occ:series-1:2026-03-10', 't-today', 't-also', 't-undated', 't-done', 't-daily', 't-pinned', 't-trash']
// The argument lists each function is called with; most fit few functions, and a call that does
// not fit is expected to change nothing or to throw.
const argumentLists: unknown[][] = [
  ...ids.map((id) => [id]),
  [],
  ...ids.flatMap((id) => [[id, true], [id, false], [id, patch], [id, 's-1'], [id, 's-1', patch], [id, 's-1', true], [id, 'day'], [id, 60]]),
  ['t-today', 't-also'], ['t-also', 't-today', 'before'], ['t-today', 't-pinned'], ['t-pinned', 't-today', 'before'], ['t-undated', 't-today', 'after'], ['t-today', 's-1', 's-2'],
  ['t-today', day('2026-03-12')], ['t-today', '2026-03-12'], ['t-undated', '2026-03-11', 'week'],
  [ids], [new Set(ids)], [['t-today'], '2026-03-12'], [new Set(['t-today']), true],
  [{ title: '新建', dueDate: day('2026-03-10') }], [{ title: '新建', dueDate: day('2026-03-10') }, true],
  [NOTE], [NOTE, { title: '便签改' }], ['tag-1'], ['tag-1', { name: '改名' }], ['list-1'], ['2026-03-11'], ['today'], ['week'], ['month'],
  [{ id: 'list-1', name: '清单改', tagIds: [] }],
]

// Functions left out of the walk: they end the store's work or start the account afresh.
const LEFT_OUT = new Set(['unloadProfile', 'initialize', 'flushBeforeExit'])

interface Walk {
  // By function: whether it changed the to-dos, and the changes the count missed.
  changed: Set<string>
  missed: Map<string, number>
}

async function walkFunction(name: string, walk: Walk): Promise<void> {
  const { store } = await startTestStore(account())
  let pending = false
  let current = name
  const stopCount = watch(() => store.contentChangeCount, () => (pending = false), { flush: 'sync' })
  // A working copy put in place of the old one is heard through the store's ref to it.
  let working = toRaw(store.snapshot)
  const stopTodos = watch(
    () => store.snapshot.todos,
    () => {
      if (toRaw(store.snapshot) !== working) {
        working = toRaw(store.snapshot)
        return
      }
      pending = true
      walk.changed.add(current)
      const seenBy = current
      queueMicrotask(() => {
        if (pending) walk.missed.set(seenBy, (walk.missed.get(seenBy) ?? 0) + 1)
        pending = false
      })
    },
    { deep: true, flush: 'sync' },
  )
  const run = (store as unknown as Record<string, (...args: unknown[]) => unknown>)[name]!
  for (const args of argumentLists) {
    current = name
    try {
      await Promise.race([run(...args), new Promise((resolve) => setImmediate(resolve))])
    } catch {
      // An argument list that does not fit.
    }
    await new Promise((resolve) => setImmediate(resolve))
    // What the call armed runs under the same name.
    current = `${name} (its timers)`
    try {
      vi.advanceTimersByTime(60_000)
    } catch {
      // A timer armed with a callback that does not fit.
    }
    await new Promise((resolve) => setImmediate(resolve))
  }
  stopCount()
  stopTodos()
  releaseTestStores()
}

describe('the change count follows every edit of the stored to-dos', () => {
  it('moves in the same tick for every function of the store and the timers it arms', { timeout: 120_000 }, async () => {
    vi.useFakeTimers({ now: new Date(2026, 2, 10, 10, 0, 0), toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] })
    try {
      const { store } = await startTestStore(account())
      const members = store as unknown as Record<string, unknown>
      const names = Object.keys(members).filter((key) => !key.startsWith('$') && !key.startsWith('_') && typeof members[key] === 'function' && !LEFT_OUT.has(key))
      releaseTestStores()
      const walk: Walk = { changed: new Set(), missed: new Map() }
      for (const name of names) await walkFunction(name, walk)
      // The walk reaches the editors it must (else it proves nothing) …
      for (const editor of ['addTodoWithDetails', 'updateTodo', 'toggleTodo', 'toggleTodoPin', 'deleteTodo', 'restoreTodo', 'addTodoStep', 'toggleTodoStep', 'updateTodoStep', 'reorderTodo', 'scheduleTodoForToday', 'duplicateTodo', 'permanentlyDeleteTodos'])
        expect.soft(walk.changed.has(editor), `${editor} changed no to-do in the walk`).toBe(true)
      // … and none of them changed a to-do without moving the count.
      expect(Object.fromEntries(walk.missed)).toEqual({})
    } finally {
      vi.useRealTimers()
    }
  })
})
