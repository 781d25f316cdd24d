import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { referenceFingerprint } from './associations'
import { serialiseTimeline } from './rules/timeline'
import { createTestStore, todoRow as todo, useStoreTestClock } from './testing'

useStoreTestClock(new Date(2026, 2, 5, 10, 0, 0))
beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {})
})
afterEach(() => {
  vi.restoreAllMocks()
})

const timeline = serialiseTimeline({ version: 1, entries: [{ id: 'e1', text: '第一条记录', createdAt: '2026-03-01T09:00:00' }] })
const categories = [
  { id: 'todo', kind: 1, title: '待办' },
  { id: 'n1', kind: 0, title: '周报', sortOrder: 1, content: '' },
  { id: 'tl', kind: 0, title: '日志', sortOrder: 2, content: timeline },
  { id: 'locked', kind: 0, title: '私密', sortOrder: 3, content: '', privacyLocked: true, privacyProtected: true },
]
const T = (id: string) => ({ id, kind: 'todo' as const })
const N = (id: string, entryId?: string) => (entryId ? { id, kind: 'note' as const, entryId } : { id, kind: 'note' as const })

async function ready(options: { todos?: unknown[]; settings?: Record<string, unknown>; answer?: (command: string) => unknown } = {}) {
  const snapshot = {
    categories,
    todos: options.todos ?? ['a', 'b', 'c', 'd', 'e', 'f', 'g', 'gone'].map((id) => todo(id, id === 'gone' ? { deletedAt: '2026-03-02T00:00:00' } : {})),
    settings: { activeCategoryId: 'todo', objectAssociationRemarksImported: true, ...options.settings },
  }
  const test = createTestStore({ answer: (command) => (command === 'load_snapshot' ? snapshot : (options.answer?.(command) ?? null)) })
  await test.store.initialize()
  return test
}

describe('adding and removing links', () => {
  it('refuses a sixth link on an object', async () => {
    const { store } = await ready()
    for (const id of ['b', 'c', 'd', 'e', 'f']) await store.addAssociation(T('a'), T(id))
    await expect(store.addAssociation(T('a'), T('g'))).rejects.toThrow('最多关联 5 项，请先移除一项')
    await expect(store.addAssociation(T('g'), T('a'))).rejects.toThrow('所选对象已关联 5 项。请先在「待办a」中移除一项关联，或选择其他对象。')
    expect(store.associationsFor(T('a')).map((o) => o.id)).toEqual(['b', 'c', 'd', 'e', 'f'])
  })

  it('stores a removal as a marked pair and clears the mark when linked again', async () => {
    const { store } = await ready()
    await store.addAssociation(T('a'), N('n1'))
    await store.removeAssociation(T('a'), N('n1'))
    expect(store.settings.objectAssociations).toEqual([{ left: N('n1'), right: T('a'), removed: true }])
    expect(store.associationsFor(N('n1'))).toEqual([])
    await store.addAssociation(N('n1'), T('a'))
    expect(store.settings.objectAssociations).toEqual([{ left: N('n1'), right: T('a'), removed: false }])
    expect(store.associationsFor(N('n1'))).toMatchObject([{ id: 'a', title: '待办a', available: true, isDone: false }])
  })

  it.each([
    ['the same object twice', T('a'), T('a'), '请选择不同的有效关联对象'],
    ['an invalid id', T('a'), T('has space'), '请选择不同的有效关联对象'],
    ['a to-do in the trash', T('gone'), T('a'), '待办已不可用'],
    ['a missing note', T('a'), N('nope'), '便签已不可用或不可编辑'],
    ['an entry of a locked note', T('a'), N('locked', 'e1'), '请先解锁时间轴便签'],
    ['a missing entry', T('a'), N('tl', 'e9'), '找不到这条时间轴记录'],
  ])('refuses %s', async (_, a, b, message) => {
    const { store } = await ready()
    await expect(store.addAssociation(a, b)).rejects.toThrow(message)
    expect(store.settings.objectAssociations).toBeUndefined()
  })

  it('refuses in read-only mode', async () => {
    const { store } = await ready()
    store.setMutationsAllowed(false)
    await expect(store.addAssociation(T('a'), T('b'))).rejects.toThrow('当前无法修改关联')
  })

  it('takes the link back when the save fails', async () => {
    const { store } = await ready({ answer: (command) => (command === 'save_snapshot' ? Promise.reject(new Error('磁盘已满')) : null) })
    await expect(store.addAssociation(T('a'), N('tl', 'e1'))).rejects.toThrow('磁盘已满')
    expect(store.settings.objectAssociations).toBeUndefined()
  })

  it('runs calls one after the other so the limit holds for concurrent adds', async () => {
    const { store } = await ready()
    const results = await Promise.allSettled(['b', 'c', 'd', 'e', 'f', 'g'].map((id) => store.addAssociation(T('a'), T(id))))
    expect(results.map((r) => r.status)).toEqual(['fulfilled', 'fulfilled', 'fulfilled', 'fulfilled', 'fulfilled', 'rejected'])
  })
})

describe('describing linked objects', () => {
  it('describes entries, trashed and missing objects, and counts a source entry', async () => {
    const { store } = await ready({
      todos: [todo('a', { sourceTimelineRecord: { noteId: 'tl', entryId: 'e1' } }), todo('gone', { deletedAt: '2026-03-02T00:00:00' })],
      settings: { objectAssociations: [{ left: N('n1'), right: T('gone') }, { left: N('n1'), right: T('lost') }, { left: N('n1'), right: N('tl', 'e7') }] },
    })
    expect(store.associationsFor(T('a'))).toMatchObject([{ id: 'tl', entryId: 'e1', title: '第一条记录', noteTitle: '日志', timeline: true, available: true }])
    expect(store.associationsFor(N('n1')).map((o) => [o.title, o.available])).toEqual([
      ['回收站中的待办', false],
      ['已删除的待办', false],
      ['已删除的记录', false],
    ])
    expect(store.associationsFor(N('locked'))).toEqual([])
  })
})

describe('implied links', () => {
  it('adds the links of title references at load and when a to-do is created', async () => {
    const { store } = await ready({ todos: [todo('a', { title: '看周报', titleReferences: [{ noteId: 'n1', label: '周报', from: 1, to: 3 }] })] })
    expect(store.associationsFor(T('a')).map((o) => o.id)).toEqual(['n1'])
    const created = store.addTodoWithDetails({ title: '写日志', titleReferences: [{ noteId: 'tl', label: '日志', from: 1, to: 3 }] })!
    expect(store.associationsFor(N('tl')).map((o) => o.id)).toEqual([created.id])
  })

  it('refuses a new to-do whose references pass the limit of a full note', async () => {
    const links = ['a', 'b', 'c', 'd', 'e'].map((id) => ({ left: N('n1'), right: T(id) }))
    const { store } = await ready({ settings: { objectAssociations: links } })
    expect(() => store.addTodoWithDetails({ title: '看周报', titleReferences: [{ noteId: 'n1', label: '周报', from: 1, to: 3 }] })).toThrow('所选对象已关联 5 项。请先在「周报」中移除一项关联，或选择其他对象。')
  })
})

describe('references in a note\'s text', () => {
  const reference = (todoId: string, label = '@待办') => ({ type: 'noteReference', attrs: { noteId: todoId, kind: 'todo', entryId: null, label, followTitle: true } })
  const rich = (...inline: unknown[]) => `zq-rich-note-v1:${JSON.stringify({ type: 'doc', content: [{ type: 'paragraph', content: inline }] })}`

  it('links what the text references as it is typed, a changed target included', async () => {
    const { store } = await ready()
    store.updateNote(rich({ type: 'text', text: '看' }, reference('a')), 'n1')
    expect(store.associationsFor(N('n1')).map((o) => o.id)).toEqual(['a'])
    store.updateNote(rich({ type: 'text', text: '看看' }, reference('a')), 'n1')
    // Same number of references, another target.
    store.updateNote(rich({ type: 'text', text: '看看' }, reference('b')), 'n1')
    expect(store.associationsFor(N('n1')).map((o) => o.id)).toEqual(['a', 'b'])
    store.updateNote(rich({ type: 'text', text: '看看' }, reference('b', '{"}\\')), 'n1')
    store.updateNote(rich(reference('c', '{"}\\'), { type: 'text', text: '看看' }, reference('b')), 'n1')
    expect(store.associationsFor(N('n1')).map((o) => o.id)).toEqual(['a', 'b', 'c'])
  })

  it.each([
    ['no references', rich({ type: 'text', text: '"noteReference" 只是文字' }), ''],
    ['a label with braces, quotes and a backslash', rich(reference('a', '{"}\\')), `"type":"noteReference","attrs":${JSON.stringify(reference('a', '{"}\\').attrs)}`],
    ['attributes written before the type', `zq-rich-note-v1:{"type":"doc","content":[{"attrs":{"noteId":"a"},"type":"noteReference"}]}`, null],
  ])('reads the references of %s without parsing the text', (_name, content, expected) => {
    expect(referenceFingerprint(content)).toBe(expected)
  })
})

describe('import from old remarks', () => {
  it.each([
    ['adds pairs for existing to-dos and sets the flag', [{ todoId: 'a', targets: [N('n1')] }, { todoId: 'missing', targets: [N('n1')] }], 1],
    ['sets the flag when nothing was found', [], 0],
  ])('%s', async (_, found, count) => {
    const { store, bridge } = await ready({ settings: { objectAssociationRemarksImported: false }, answer: (command) => (command === 'load_legacy_todo_associations' ? found : null) })
    await vi.advanceTimersByTimeAsync(349)
    expect(bridge.commands()).not.toContain('load_legacy_todo_associations')
    await vi.advanceTimersByTimeAsync(1)
    expect(store.associationsFor(N('n1'))).toHaveLength(count)
    expect(store.settings.objectAssociationRemarksImported).toBe(true)
  })

  it('leaves the flag unset after a failure so that the next load tries again', async () => {
    const { store } = await ready({
      settings: { objectAssociationRemarksImported: false },
      answer: (command) => (command === 'load_legacy_todo_associations' ? Promise.reject(new Error('x')) : null),
    })
    await vi.advanceTimersByTimeAsync(350)
    expect(console.error).toHaveBeenCalledWith('历史待办备注关联读取失败', expect.anything())
    expect(store.settings.objectAssociationRemarksImported).toBeFalsy()
  })
})
