// The store `privacy` over the real `app` store and a fake native side: lock actions, status events,
// surface acknowledgements and the export check.
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { flushPromises } from '@vue/test-utils'
import { NativeCommand } from '../../native/commands.generated'
import { deferred } from '../../testing/fake-bridge'
import { createTestStore, noteRow, releaseTestStores, type TestStore } from './testing'
import { PRIVACY_TEXTS, usePrivacyStore } from './privacy'

type Window = typeof window & { qt?: unknown }

const status = (extra: Record<string, unknown> = {}) => ({ configured: true, allNotes: false, idleMinutes: 3, idleSeconds: null, protectedIds: ['a'], unlockedIds: [], epoch: 5, blockedUntil: 0, ...extra })
const snapshotWith = (privacy: Record<string, unknown>, a: Record<string, unknown> = {}) => ({
  categories: [{ id: 'todo', kind: 1, title: '待办' }, noteRow('a', 1, { title: '日记', content: '<p>秘密</p>', tagIds: ['t'], ...a }), noteRow('b', 2, { title: '公开', content: '<p>公开</p>' })],
  settings: { activeCategoryId: 'todo' },
  privacy,
})

let test: TestStore
let answers: Record<string, (args: Record<string, unknown>) => unknown>

async function start(privacy: Record<string, unknown>, a: Record<string, unknown> = {}) {
  const loaded = snapshotWith(privacy, a)
  answers = {}
  test = createTestStore({
    answer: (command, args) => {
      if (command === NativeCommand.load_snapshot) return JSON.parse(JSON.stringify(loaded))
      const own = answers[command]
      return own ? own((args ?? {}) as Record<string, unknown>) : null
    },
  })
  await test.store.initialize()
  const privacyStore = usePrivacyStore()
  await privacyStore.initialize()
  return privacyStore
}

const note = (id: string) => test.store.snapshot.categories.find((c) => c.id === id)!
const acknowledged = () => test.bridge.calls.filter((c) => c.command === NativeCommand.acknowledge_privacy_surface).map((c) => (c.args as { token: number }).token)

beforeEach(() => {
  ;(window as Window).qt = { webChannelTransport: {} }
})
afterEach(() => {
  delete (window as Window).qt
  releaseTestStores()
})

describe('lock actions', () => {
  it('runs an action through privacy_action and takes the masked reply', async () => {
    const privacy = await start(status(), { privacyProtected: true, privacyLocked: true, content: '' })
    answers[NativeCommand.privacy_action] = () => snapshotWith(status({ unlockedIds: ['a'], epoch: 6 }), { privacyProtected: true, privacyLocked: false, privacyEditToken: 'tok' })
    expect(await privacy.apply('unlock', '1234', 'a')).toBe(true)
    const call = test.bridge.calls.find((c) => c.command === NativeCommand.privacy_action)!
    expect(call.args).toEqual({ action: 'unlock', password: '1234', noteId: 'a', minutes: null })
    expect(note('a')).toMatchObject({ privacyLocked: false, content: '<p>秘密</p>', privacyEditToken: 'tok' })
    expect(privacy.busy).toBe(false)
  })

  it('shows a failure, reloads the data and leaves the lock as it was', async () => {
    const privacy = await start(status(), { privacyProtected: true, privacyLocked: true, content: '' })
    answers[NativeCommand.privacy_action] = () => Promise.reject(new Error('隐私锁密码不正确'))
    privacy.open('unlock', 'a')
    const before = test.bridge.commands().filter((c) => c === NativeCommand.load_snapshot).length
    expect(await privacy.apply('unlock', 'wrong1', 'a')).toBe(false)
    expect(privacy.error).toBe('隐私锁密码不正确')
    expect(test.bridge.commands().filter((c) => c === NativeCommand.load_snapshot).length).toBe(before + 1)
    expect(privacy.request).toEqual({ action: 'unlock', noteId: 'a' })
  })

  it('refuses outside the desktop shell without a native call', async () => {
    const privacy = await start(status())
    delete (window as Window).qt
    expect(await privacy.apply('lock')).toBe(false)
    expect(privacy.error).toBe(PRIVACY_TEXTS.noDesktop)
    expect(test.bridge.commands()).not.toContain(NativeCommand.privacy_action)
  })

  it('drops an answer that comes back after a forced lock', async () => {
    const privacy = await start(status(), { privacyProtected: true, privacyLocked: true, content: '' })
    const late = deferred()
    answers[NativeCommand.privacy_action] = () => late.promise
    const running = privacy.apply('unlock', '1234', 'a')
    await flushPromises()
    test.bridge.deliver('privacy-force-lock', { surfaceToken: 3 })
    late.resolve(snapshotWith(status({ unlockedIds: ['a'], epoch: 6 }), { privacyProtected: true, privacyLocked: false }))
    expect(await running).toBe(false)
    expect(note('a')).toMatchObject({ privacyLocked: true, content: '' })
  })
})

describe('native events', () => {
  it('a forced lock masks every protected note, empties the unlocked ids and acknowledges its token', async () => {
    await start(status({ unlockedIds: ['a'] }), { privacyProtected: true, privacyLocked: false, privacyEditToken: 'tok' })
    answers[NativeCommand.acknowledge_privacy_surface] = () => true
    test.bridge.deliver('privacy-force-lock', { surfaceToken: 7 })
    await flushPromises()
    expect(note('a')).toMatchObject({ privacyLocked: true, content: '', privacyEditToken: null, tagIds: [] })
    expect(note('b').content).toBe('<p>公开</p>')
    expect(test.store.snapshot.privacy).toMatchObject({ unlockedIds: [], epoch: 6 })
    // The draft of the note that was open went to be sealed before it was masked.
    const flush = test.bridge.calls.find((c) => c.command === NativeCommand.privacy_flush_private_notes)!
    expect((flush.args as { notes: { id: string; content: string }[] }).notes).toMatchObject([{ id: 'a', content: '<p>秘密</p>' }])
    expect(acknowledged()).toEqual([7])
  })

  it('a status change protects and locks notes as it says; an older epoch is ignored', async () => {
    await start(status({ protectedIds: [], epoch: 5 }))
    test.bridge.deliver('privacy-changed', status({ protectedIds: ['b'], epoch: 6 }))
    await flushPromises()
    expect(note('b')).toMatchObject({ privacyProtected: true, privacyLocked: true, content: '' })
    expect(test.store.snapshot.privacy).not.toHaveProperty('surfaceToken')
    test.bridge.deliver('privacy-changed', status({ protectedIds: [], epoch: 4, allNotes: true }))
    await flushPromises()
    expect(test.store.snapshot.privacy).toMatchObject({ epoch: 6, allNotes: false, protectedIds: ['b'] })
  })

  it.each([
    ['an even token', [4], []],
    ['a zero token', [0], []],
    ['a fractional token', [2.5], []],
    ['an odd token', [9], [9]],
    ['a token below one acknowledged', [9, 7], [9]],
  ])('acknowledges %s only when it is odd and new', async (_name, tokens, expected) => {
    await start(status())
    answers[NativeCommand.acknowledge_privacy_surface] = () => true
    let epoch = 6
    for (const token of tokens) {
      test.bridge.deliver('privacy-changed', { ...status({ epoch: epoch++ }), surfaceToken: token })
      await flushPromises()
    }
    expect(acknowledged()).toEqual(expected)
  })

  it('an acknowledgement that fails says so and keeps the lock', async () => {
    const privacy = await start(status(), { privacyProtected: true, privacyLocked: false })
    answers[NativeCommand.acknowledge_privacy_surface] = () => Promise.reject(new Error('窗口不可用'))
    test.bridge.deliver('privacy-force-lock', { surfaceToken: 3 })
    await flushPromises()
    expect(privacy.error).toBe(`${PRIVACY_TEXTS.surfaceFailed}窗口不可用`)
    expect(note('a').privacyLocked).toBe(true)
  })
})

describe('the export check', () => {
  it('passes at once without protected notes', async () => {
    const privacy = await start(status({ protectedIds: [] }))
    expect(await privacy.requireExport()).toBe(true)
    expect(privacy.request).toBeNull()
  })

  it('asks once: a second call while one is pending is refused, the first resolves on success or on closing', async () => {
    const privacy = await start(status(), { privacyProtected: true, privacyLocked: true, content: '' })
    answers[NativeCommand.privacy_action] = () => snapshotWith(status({ epoch: 6 }), { privacyProtected: true, privacyLocked: true, content: '' })
    const first = privacy.requireExport()
    expect(privacy.request).toEqual({ action: 'export', noteId: null })
    expect(await privacy.requireExport()).toBe(false)
    expect(await privacy.apply('export', '1234')).toBe(true)
    expect(await first).toBe(true)
    const second = privacy.requireExport()
    privacy.close()
    expect(await second).toBe(false)
  })
})
