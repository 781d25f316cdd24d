import { describe, expect, it, vi } from 'vitest'
import { noteRow, startTestStore, todoRow, useStoreTestClock } from '../../../stores/app/testing'
import { createMainHosts, type HostContext } from './index'
import { testHostContext } from './testing'

useStoreTestClock(new Date(2026, 2, 5, 10, 0, 0))

const SCOPE = 'user:u1'
const TIMELINE = `zq-timeline-v1:${JSON.stringify({ version: 1, entries: [{ id: 'r1', text: '周会', title: '周会纪要', createdAt: '2026-03-02T09:00:00' }] })}`

async function panel(context: Partial<HostContext> = {}) {
  const test = await startTestStore({
    categories: [{ id: 'todo', kind: 1, title: '待办' }, noteRow('n1', 0, { title: '日志', content: TIMELINE }), noteRow('n2', 1, { title: '旧便签', isArchived: true })],
    todos: [todoRow('a'), todoRow('b', { isDone: true })],
    settings: { activeCategoryId: 'todo', objectAssociationRemarksImported: true },
  })
  const hosts = createMainHosts(testHostContext(test.store, SCOPE, { log: () => {}, ...context }))
  hosts.mount()
  await vi.advanceTimersByTimeAsync(0)
  let ids = 0
  const ask = async (request: Record<string, unknown>, source = 'todo-editor') => {
    const id = `q${++ids}`
    test.bridge.deliver('note-reference-request', { source, scope: SCOPE, id, ...request })
    await vi.advanceTimersByTimeAsync(0)
    const reply = test.bridge.emitted.find((e) => e.event === 'note-reference-reply' && (e.payload as { id: string }).id === id)
    expect(reply?.target).toBe(source)
    return reply?.payload as Record<string, unknown>
  }
  return { ...test, hosts, ask }
}

describe('the panel answering reference requests', () => {
  it('lists notes and to-dos, and the records of a timeline note', async () => {
    const t = await panel()
    const { targets } = await t.ask({ kind: 'list' })
    expect((targets as { kind: string; id: string; group: string; archived: boolean }[]).map((c) => [c.kind, c.id, c.group, c.archived])).toEqual([
      ['note', 'n1', '', false],
      ['note', 'n2', '', true],
      ['todo', 'a', '未完成', false],
      ['todo', 'b', '已完成', false],
    ])
    const { records } = await t.ask({ kind: 'records', noteId: 'n1' }, 'quick-add')
    expect(records).toEqual([expect.objectContaining({ id: 'n1', entryId: 'r1', title: '周会纪要' })])
  })

  it('changes the associations of the to-do the editor shows, and refuses another to-do', async () => {
    const t = await panel()
    await t.hosts.editor.openTodo({ todoId: 'a' })
    const added = await t.ask({ kind: 'association-add', todoId: 'a', address: { kind: 'note', id: 'n1' } })
    expect(added).toEqual({ id: expect.any(String), associations: [expect.objectContaining({ kind: 'note', id: 'n1', title: '日志' })] })
    expect(t.store.associationsFor({ kind: 'note', id: 'n1' })).toEqual([expect.objectContaining({ kind: 'todo', id: 'a' })])
    expect(await t.ask({ kind: 'association-remove', todoId: 'b', address: { kind: 'note', id: 'n1' } })).toMatchObject({ error: '当前待办已切换，请重新打开关联' })
    expect(await t.ask({ kind: 'association-add', todoId: 'a', address: { kind: 'todo', id: 'b' } }, 'quick-add')).toMatchObject({ error: '链接无效' })
    expect(t.store.associationsFor({ kind: 'todo', id: 'b' })).toEqual([])
  })

  it('refuses while the panel waits for a sign-in, and stops answering when unmounted', async () => {
    let login = true
    const t = await panel({ requiresLogin: () => login })
    expect(await t.ask({ kind: 'list' })).toEqual({ id: expect.any(String), error: '请重新登录后操作' })
    login = false
    t.hosts.unmount()
    await vi.advanceTimersByTimeAsync(0)
    t.bridge.deliver('note-reference-request', { kind: 'list', source: 'todo-editor', scope: SCOPE, id: 'late' })
    await vi.advanceTimersByTimeAsync(0)
    expect(t.bridge.emitted.filter((e) => (e.payload as { id?: string })?.id === 'late')).toEqual([])
  })
})
