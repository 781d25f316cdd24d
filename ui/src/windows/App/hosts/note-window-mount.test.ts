import { afterEach, describe, expect, it, vi } from 'vitest'
import { ref } from 'vue'
import { flushAllNoteWindows, noteWindowOpen, openNoteInWindow } from '../../../notes/window-host/registry'
import { createTestStore, noteRow, useStoreTestClock } from '../../../stores/app/testing'
import { createMainHosts, type HostContext } from './index'
import { testHostContext } from './testing'

useStoreTestClock(new Date(2026, 2, 5, 10, 0, 0))

const SCOPE = 'user:u1'
const live: { unmount(): void }[] = []
afterEach(() => live.splice(0).forEach((hosts) => hosts.unmount()))

async function mounted() {
  const snapshot = {
    categories: [{ id: 'todo', kind: 1, title: '待办' }, noteRow('n1', 1, { content: 'one' }), noteRow('n2', 2, { content: 'two' })],
    settings: { activeCategoryId: 'todo', objectAssociationRemarksImported: true },
  }
  const test = createTestStore({ answer: (command) => (command === 'load_snapshot' ? snapshot : command === 'open_note_window' ? true : null) })
  await test.store.initialize()
  const account = ref('u1')
  const context: HostContext = testHostContext(test.store, '', {
    scope: async () => `user:${account.value}`,
    accountKey: () => account.value,
    log: () => {},
  })
  const hosts = createMainHosts(context)
  hosts.mount()
  live.push(hosts)
  await vi.advanceTimersByTimeAsync(0)
  const ask = async (label: string, id: string, kind: string, scope = SCOPE) => {
    test.bridge.deliver('note-window-request', { label, noteId: label.slice(5), request: { id, kind, value: null, scope } })
    await vi.advanceTimersByTimeAsync(0)
    return test.bridge.calls.filter((c) => c.command === 'reply_note_window' && (c.args!.reply as { id: string }).id === id).map((c) => c.args)
  }
  return { ...test, hosts, account, ask }
}

describe('the note windows served by the main panel', () => {
  it('answers a window\'s request to that window and ends it when it closes', async () => {
    const t = await mounted()
    const replies = await t.ask('note-n1', 'r1', 'load', '')
    expect(replies).toEqual([{ label: 'note-n1', reply: { id: 'r1', value: expect.objectContaining({ scope: SCOPE }) } }])
    expect(noteWindowOpen('n1')).toBe(true)
    t.bridge.deliver('note-window-closed', 'note-n1')
    await vi.advanceTimersByTimeAsync(0)
    expect(noteWindowOpen('n1')).toBe(false)
  })

  it('closes every note window when another account opens', async () => {
    const t = await mounted()
    await t.ask('note-n1', 'r1', 'load', '')
    t.account.value = 'u2'
    await vi.advanceTimersByTimeAsync(0)
    expect(t.bridge.commands()).toContain('close_note_windows')
    expect(noteWindowOpen('n1')).toBe(false)
    const late = await t.ask('note-n1', 'r2', 'reload')
    expect(late[0]!.reply).toEqual({ id: 'r2', error: 'ACCOUNT_DATA_LOCKED：账号已切换，请重新打开便签' })
  })

  it('opens a note in its own window while mounted and refuses once unmounted', async () => {
    const t = await mounted()
    await openNoteInWindow('n2', { width: 500, height: 600 })
    expect(t.bridge.calls.filter((c) => c.command === 'open_note_window').map((c) => c.args)).toEqual([{ noteId: 'n2', layout: { width: 500, height: 600 } }])
    await t.hosts.links.associations.open({ kind: 'note', id: 'n1' })
    expect(t.bridge.calls.filter((c) => c.command === 'open_note_window').map((c) => c.args!.noteId)).toEqual(['n2', 'n1'])
    live.splice(0).forEach((hosts) => hosts.unmount())
    await expect(openNoteInWindow('n2')).rejects.toThrow('独立便签暂不可用')
    await expect(flushAllNoteWindows()).resolves.toBeUndefined()
  })
})
