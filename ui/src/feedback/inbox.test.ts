import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { setInboxServices, useFeedbackInbox, type InboxServices } from './inbox'

const settle = async () => {
  for (let i = 0; i < 20; i += 1) await Promise.resolve()
}

function services(overrides: Partial<InboxServices> = {}) {
  const calls: string[] = []
  const state = { online: true, items: [] as unknown[], revision: '1', pollFails: false }
  const base: InboxServices = {
    list: async (scope) => {
      calls.push(`list ${scope}`)
      return state.items
    },
    waitForChanges: (after, signal, scope) => {
      calls.push(`wait ${scope} ${after}`)
      if (state.pollFails) return Promise.reject(new Error('down'))
      return new Promise((resolve, reject) => {
        if (after !== state.revision) resolve(state.revision)
        signal.addEventListener('abort', () => reject(new Error('aborted')))
      })
    },
    online: () => state.online,
    storage: () => window.localStorage,
    events: window,
    ...overrides,
  }
  setInboxServices(base)
  return { calls, state }
}

const admin = (id: string) => ({ id, role: 'admin', content: '回复', createdAt: '2026-01-05T02:00:00Z' })
const user = (id: string) => ({ id, role: 'user', content: '补充', createdAt: '2026-01-05T03:00:00Z' })

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] })
  setActivePinia(createPinia())
  window.localStorage.clear()
})
afterEach(() => {
  setInboxServices(null)
  vi.useRealTimers()
})

describe('the feedback inbox', () => {
  it.each([
    ['a user message after the read reply keeps it read', [admin('m1'), user('m2')], false],
    ['a new staff message makes it unread', [admin('m1'), user('m2'), admin('m3')], true],
  ])('%s', async (_name, later, unread) => {
    const { state } = services()
    const inbox = useFeedbackInbox()
    inbox.setScope('u1')
    inbox.accept([{ feedbackId: 'F-1', title: 't', messages: [admin('m1')] }])
    expect(inbox.unread.map((item) => item.feedbackId)).toEqual(['F-1'])
    inbox.markRead('F-1')
    expect(inbox.unread).toEqual([])
    expect(JSON.parse(window.localStorage.getItem('quorvelle-feedback-read-v1:u1')!)).toEqual({ 'F-1': 'm1' })
    state.items = [{ feedbackId: 'F-1', title: 't', messages: later }]
    await inbox.refresh()
    expect(inbox.unread.length > 0).toBe(unread)
  })

  it('marks an older single reply by its time, else by its text', () => {
    services()
    const inbox = useFeedbackInbox()
    inbox.setScope('u1')
    inbox.accept([{ feedbackId: 'A', reply: '好的', repliedAt: '2026-01-05' }, { feedbackId: 'B', reply: '收到' }, { feedbackId: 'C' }])
    expect(inbox.replies.map((item) => item.feedbackId)).toEqual(['A', 'B'])
    inbox.markRead('A')
    inbox.markRead('B')
    expect(JSON.parse(window.localStorage.getItem('quorvelle-feedback-read-v1:u1')!)).toEqual({ A: '2026-01-05', B: '收到' })
  })

  it('skips server items without an id and reads wrong-typed fields as empty', () => {
    services()
    const inbox = useFeedbackInbox()
    inbox.setScope('u1')
    inbox.accept([null, 'x', { feedbackId: 7 }, { feedbackId: 'F', title: 5, messages: 'no', attachments: [{ id: 3 }, { id: 'a' }] }, { feedbackId: 'G', messages: [null, { role: 'admin', content: { html: '<b>' } }] }])
    expect(inbox.items).toMatchObject([
      { feedbackId: 'F', title: '', messages: [], attachments: [{ id: 'a' }] },
      { feedbackId: 'G', messages: [{ id: 'message-0', role: 'admin', content: '' }] },
    ])
  })

  it('reads an unreadable read mark as none', () => {
    services()
    window.localStorage.setItem('quorvelle-feedback-read-v1:u1', '{broken')
    const inbox = useFeedbackInbox()
    inbox.setScope('u1')
    inbox.accept([{ feedbackId: 'F', messages: [admin('m1')] }])
    expect(inbox.unread).toHaveLength(1)
  })

  it('sends nothing while offline, neither the poll nor a refresh', async () => {
    const { calls, state } = services()
    state.online = false
    const inbox = useFeedbackInbox()
    const stop = inbox.start(() => 'u1')
    await inbox.refresh()
    await vi.advanceTimersByTimeAsync(300000)
    expect(calls).toEqual([])
    state.online = true
    window.dispatchEvent(new Event('online'))
    await settle()
    expect(calls).toEqual(expect.arrayContaining(['list u1', 'wait u1 ']))
    stop()
  })

  it('waits 15, 30, 60, 120 and 120 s after failed polls', async () => {
    const { calls, state } = services()
    state.pollFails = true
    const inbox = useFeedbackInbox()
    const stop = inbox.start(() => 'u1')
    await settle()
    const waits: number[] = []
    let last = Date.now()
    for (let poll = 0; poll < 5; poll += 1) {
      const before = calls.filter((c) => c.startsWith('wait')).length
      while (calls.filter((c) => c.startsWith('wait')).length === before) await vi.advanceTimersByTimeAsync(1000)
      waits.push((Date.now() - last) / 1000)
      last = Date.now()
    }
    expect(waits).toEqual([15, 30, 60, 120, 120])
    stop()
  })

  it('refreshes when the revision changes and runs one queued follow-up for many asks', async () => {
    const { calls, state } = services()
    let release!: () => void
    const inbox = useFeedbackInbox()
    setInboxServices({
      list: async (scope) => {
        calls.push(`list ${scope}`)
        await new Promise<void>((resolve) => (release = resolve))
        return state.items
      },
      waitForChanges: async () => new Promise(() => {}),
      online: () => true,
      storage: () => window.localStorage,
      events: null,
    })
    inbox.setScope('u1')
    const first = inbox.refresh()
    void inbox.refresh()
    void inbox.refresh()
    await settle()
    release()
    await settle()
    release()
    await first
    expect(calls).toEqual(['list u1', 'list u1'])
  })

  it('drops the items, marks and a running list of the old scope when the scope changes', async () => {
    const { state } = services()
    let release!: (items: unknown[]) => void
    const inbox = useFeedbackInbox()
    inbox.setScope('u1')
    setInboxServices({
      list: () => new Promise((resolve) => (release = resolve)),
      waitForChanges: () => new Promise(() => {}),
      online: () => true,
      storage: () => window.localStorage,
      events: null,
    })
    void state
    const late = inbox.refresh()
    inbox.setScope('u2')
    release([{ feedbackId: 'OLD', messages: [admin('m')] }])
    await late
    expect(inbox.items).toEqual([])
    expect(inbox.scope).toBe('u2')
  })
})
