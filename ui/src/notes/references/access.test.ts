import { describe, expect, it, vi } from 'vitest'
import { setPageBridge } from '../../native/bridge'
import { noteRow, startTestStore, todoRow, useStoreTestClock } from '../../stores/app/testing'
import { createFakeBridge } from '../../testing/fake-bridge'
import { flush } from '../../testing/fake-native'
import { defaultReferenceAccess, setReferenceAccess } from './access'

useStoreTestClock(new Date(2026, 2, 5, 10, 0, 0))

describe("a window's default reference access", () => {
  it('asks the main panel from the editor windows', async () => {
    const bridge = createFakeBridge('todo-editor', (command) => (command === 'account_data_scope' ? 'user:u1' : null))
    setPageBridge(bridge)
    const listed = defaultReferenceAccess().list()
    await flush()
    const request = bridge.emitted.find((e) => e.event === 'note-reference-request')
    expect(request).toMatchObject({ target: 'main', payload: { kind: 'list', source: 'todo-editor', scope: 'user:u1' } })
    bridge.deliver('note-reference-reply', { id: (request!.payload as { id: string }).id, targets: [{ kind: 'note', id: 'n1', title: 'A' }, 'junk'] })
    expect(await listed).toEqual([{ kind: 'note', id: 'n1', title: 'A' }])
  })

  it("reads the store in the main panel, unless a window set its own", async () => {
    await startTestStore({ categories: [{ id: 'todo', kind: 1, title: '待办' }, noteRow('n1', 0, { title: '日志' })], todos: [todoRow('a')] })
    const list = await defaultReferenceAccess().list()
    expect(list.map((c) => [c.kind, c.id])).toEqual([
      ['note', 'n1'],
      ['todo', 'a'],
    ])
    const own = { list: vi.fn(() => []) }
    setReferenceAccess(own)
    try {
      expect(defaultReferenceAccess()).toBe(own)
    } finally {
      setReferenceAccess(null)
    }
  })
})
