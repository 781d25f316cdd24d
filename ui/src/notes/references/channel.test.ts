import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createFakeBridge, deferred, type FakeBridge } from '../../testing/fake-bridge'
import { flush } from '../../testing/fake-native'
import {
  listReferenceTargets,
  loadTimelineRecordTargets,
  requestNoteReference,
  requestTodoAssociations,
  serveNoteReferenceRequests,
  type NoteReferenceFunctions,
} from './channel'

const NOTE = { kind: 'note', id: 'note-1' } as const

// Two windows whose events reach each other: what one sends to a label is delivered to that window.
function windows(label: string) {
  const main = createFakeBridge('main')
  const caller = createFakeBridge(label)
  const byLabel: Record<string, FakeBridge> = { main, [label]: caller }
  for (const bridge of [main, caller]) {
    const record = bridge.emitTo.bind(bridge)
    bridge.emitTo = async (target, event, payload) => {
      await record(target, event, payload)
      byLabel[target]?.deliver(event, JSON.parse(JSON.stringify(payload)))
    }
  }
  return { main, caller }
}

let mainScope: string
let callerScope: string
let stopServer: () => void

beforeEach(() => {
  vi.useFakeTimers()
  mainScope = 'acct-1'
  callerScope = 'acct-1'
})

afterEach(() => {
  stopServer?.()
  vi.useRealTimers()
})

function serve(main: FakeBridge, functions: Partial<NoteReferenceFunctions> = {}) {
  stopServer = serveNoteReferenceRequests(
    { list: () => [{ kind: 'note', id: 'note-1', title: 'A' }], open: () => undefined, ...functions },
    { bridge: main, scope: () => mainScope },
  )
}

const asCaller = (caller: FakeBridge) => ({ bridge: caller, scope: () => callerScope })

// Settles the request's promise into its value or error text, whichever comes.
const outcome = (run: Promise<unknown>) =>
  run.then(
    (value) => ({ value }),
    (error: Error) => ({ error: error.message }),
  )

describe('note reference channel', () => {
  it('answers each kind with its own field and passes the whole request to the associations', async () => {
    const { main, caller } = windows('todo-editor')
    const seen: unknown[] = []
    serve(main, {
      records: (noteId) => [{ id: 'r1', noteId }],
      associations: (request) => {
        seen.push(request)
        return [{ kind: 'note', id: 'note-1', title: 'A' }]
      },
    })
    await flush()
    const options = asCaller(caller)
    expect(await listReferenceTargets(options)).toEqual([{ kind: 'note', id: 'note-1', title: 'A' }])
    expect(await loadTimelineRecordTargets('note-1', options)).toEqual([{ id: 'r1', noteId: 'note-1' }])
    const associations = await requestTodoAssociations({ kind: 'association-add', todoId: 'todo-1', address: NOTE }, options)
    expect(associations).toEqual([{ kind: 'note', id: 'note-1', title: 'A' }])
    expect(seen).toEqual([expect.objectContaining({ kind: 'association-add', todoId: 'todo-1', address: NOTE, source: 'todo-editor', scope: 'acct-1' })])
    const sent = caller.emitted.filter((e) => e.event === 'note-reference-request')
    expect(sent.every((e) => e.target === 'main')).toBe(true)
    expect(new Set(sent.map((e) => (e.payload as { id: string }).id)).size).toBe(sent.length)
  })

  it('refuses a window that may not ask before anything is sent', async () => {
    const { caller } = windows('settings')
    expect(await outcome(requestNoteReference({ kind: 'list' }, asCaller(caller)))).toEqual({ error: '请在Quorvelle中操作' })
    expect(caller.emitted).toEqual([])
  })

  it('gives up after 6 s of silence and drops the reply that comes later', async () => {
    const { caller } = windows('quick-add')
    const run = outcome(requestNoteReference({ kind: 'list' }, asCaller(caller)))
    await flush()
    const { id } = caller.emitted[0]!.payload as { id: string }
    await vi.advanceTimersByTimeAsync(5999)
    let settled = false
    void run.then(() => (settled = true))
    await flush()
    expect(settled).toBe(false)
    await vi.advanceTimersByTimeAsync(1)
    expect(await run).toEqual({ error: '主面板暂未响应，请重试' })
    caller.deliver('note-reference-reply', { id, targets: [{ kind: 'note', id: 'late' }] })
    const again = outcome(listReferenceTargets(asCaller(caller)))
    await flush()
    const second = caller.emitted[1]!.payload as { id: string }
    caller.deliver('note-reference-reply', { id, targets: [{ id: 'stale' }] })
    caller.deliver('note-reference-reply', { id: second.id, targets: [{ id: 'fresh' }] })
    caller.deliver('note-reference-reply', { id: second.id, targets: [{ id: 'second-answer' }] })
    expect(await again).toEqual({ value: [{ id: 'fresh' }] })
  })

  it.each([
    ['the main panel signed out', () => (mainScope = 'signed-out'), '请重新登录后操作'],
    ['the main panel moved to another account', () => (mainScope = 'acct-2'), '请重新登录后操作'],
    ['this window moved to another account', () => (callerScope = 'acct-2'), '账号已切换，请重新打开待办'],
  ])('refuses the answer when %s while waiting', async (_, change, text) => {
    const { main, caller } = windows('todo-editor')
    const listed = deferred<unknown[]>()
    serve(main, { list: () => listed.promise })
    await flush()
    const run = outcome(listReferenceTargets(asCaller(caller)))
    await flush()
    change()
    listed.resolve([{ kind: 'note', id: 'note-1', title: 'of the old account' }])
    expect(await run).toEqual({ error: text })
  })

  it('refuses a request sent for another account than the main panel holds', async () => {
    const { main, caller } = windows('todo-editor')
    const list = vi.fn(() => [])
    serve(main, { list })
    await flush()
    callerScope = 'acct-9'
    expect(await outcome(listReferenceTargets(asCaller(caller)))).toEqual({ error: '请重新登录后操作' })
    expect(list).not.toHaveBeenCalled()
  })

  it.each([
    ['an association from the quick-add window', 'quick-add', { kind: 'association-add', todoId: 'todo-1', address: NOTE }],
    ['an unknown kind', 'todo-editor', { kind: 'delete-everything' }],
    ['an open of a malformed address', 'todo-editor', { kind: 'open', address: { kind: 'note', id: 'bad id!' } }],
    ['records of a malformed note id', 'todo-editor', { kind: 'records', noteId: '' }],
    ['an association without its address', 'todo-editor', { kind: 'association-remove', todoId: 'todo-1' }],
    ['old associations without a remark text', 'todo-editor', { kind: 'association-legacy', todoId: 'todo-1', content: 5 }],
    ['an association of a malformed to-do', 'todo-editor', { kind: 'association-add', todoId: '../x', address: NOTE }],
  ])('answers %s with "链接无效" and changes nothing', async (_, label, request) => {
    const { main, caller } = windows(label)
    const associations = vi.fn(() => [])
    const open = vi.fn()
    serve(main, { associations, open, records: () => [] })
    await flush()
    expect(await outcome(requestNoteReference(request as never, asCaller(caller)))).toEqual({ error: '链接无效' })
    expect(associations).not.toHaveBeenCalled()
    expect(open).not.toHaveBeenCalled()
  })

  it('carries the failure of the store operation to the window, and ignores payloads not from an editor window', async () => {
    const { main, caller } = windows('todo-editor')
    serve(main, {
      open: () => Promise.reject(new Error('找不到这条待办，可能已被永久删除')),
    })
    await flush()
    expect(await outcome(requestNoteReference({ kind: 'open', address: { kind: 'todo', id: 'gone' } }, asCaller(caller)))).toEqual({
      error: '找不到这条待办，可能已被永久删除',
    })
    const before = main.emitted.length
    main.deliver('note-reference-request', { kind: 'list', source: 'settings', scope: 'acct-1', id: 'x' })
    main.deliver('note-reference-request', { kind: 'list', source: 'todo-editor', scope: 'acct-1', id: 7 })
    await flush()
    expect(main.emitted.length).toBe(before)
  })

  it.each([
    ['after it has started listening', true],
    ['before its listener is in place', false],
  ])('stops answering once unsubscribed %s', async (_, settled) => {
    const { main, caller } = windows('todo-editor')
    serve(main)
    if (settled) await flush()
    stopServer()
    const run = outcome(listReferenceTargets(asCaller(caller)))
    await vi.advanceTimersByTimeAsync(6000)
    expect(await run).toEqual({ error: '主面板暂未响应，请重试' })
    expect(main.emitted).toEqual([])
  })

  it('survives a reply that cannot be sent', async () => {
    const { main, caller } = windows('todo-editor')
    main.emitTo = () => Promise.reject(new Error('window gone'))
    const list = vi.fn(() => [])
    serve(main, { list })
    await flush()
    const run = outcome(listReferenceTargets(asCaller(caller)))
    await vi.advanceTimersByTimeAsync(6000)
    expect(list).toHaveBeenCalledTimes(1)
    expect(await run).toEqual({ error: '主面板暂未响应，请重试' })
  })
})
