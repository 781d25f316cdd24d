import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { TagRecord } from '../../model/records'
import { setPageBridge } from '../../native/bridge'
import { createFakeBridge, type FakeBridge } from '../../testing/fake-bridge'
import { flush } from '../../testing/fake-native'
import { createTagManagerClient, type TagManagerClient } from './tag-manager-client'

const tag = (id: string, name = id): TagRecord => ({ id, name, color: '#E8734A', sortOrder: 0 })

let bridge: FakeBridge
let scope: string
let applied: string[][]
let errors: string[]
let closed: number
let client: TagManagerClient

beforeEach(() => {
  vi.useFakeTimers()
  bridge = createFakeBridge('quick-add')
  setPageBridge(bridge)
  scope = 'acct-1'
  applied = []
  errors = []
  closed = 0
  client = createTagManagerClient({
    source: 'quick-add',
    scope: () => scope,
    applyTags: (tags) => applied.push(tags.map((t) => t.id)),
    showError: (text) => errors.push(text),
    onClosed: () => closed++,
  })
})

afterEach(() => {
  client.dispose()
  setPageBridge(undefined)
  vi.useRealTimers()
})

async function openExchange(): Promise<string> {
  await client.open()
  const request = bridge.emitted.find((e) => e.event === 'tag-manager-request')
  expect(request).toMatchObject({ target: 'main', payload: { source: 'quick-add', scope: 'acct-1' } })
  return (request!.payload as { requestId: string }).requestId
}

const answer = (payload: Record<string, unknown>) => bridge.deliver('tag-manager-return', payload)

describe('tag manager client', () => {
  it('follows its own exchange in revision order and ends it on "closed" with the focus back', async () => {
    const requestId = await openExchange()
    expect(client.busy).toBe(true)
    answer({ requestId, scope: 'acct-1', phase: 'opened', revision: 1, tags: [tag('a')] })
    answer({ requestId: 'someone-else', scope: 'acct-1', phase: 'updated', revision: 9, tags: [tag('x')] })
    answer({ requestId, scope: 'acct-2', phase: 'updated', revision: 9, tags: [tag('y')] })
    answer({ requestId, scope: 'acct-1', phase: 'updated', revision: 3, tags: [tag('a'), tag('b')] })
    answer({ requestId, scope: 'acct-1', phase: 'updated', revision: 2, tags: [tag('stale')] })
    answer({ requestId, scope: 'acct-1', phase: 'updated', revision: 4, error: '标签刷新失败：磁盘已满' })
    expect(applied).toEqual([['a'], ['a', 'b']])
    expect(errors).toEqual(['标签刷新失败：磁盘已满'])
    answer({ requestId, scope: 'acct-1', phase: 'closed', revision: 5, tags: [tag('b')] })
    await flush()
    expect(applied.at(-1)).toEqual(['b'])
    expect([client.busy, closed]).toEqual([false, 1])
    expect(bridge.commands()).toContain('plugin:window|set_focus')
    answer({ requestId, scope: 'acct-1', phase: 'updated', revision: 6, tags: [tag('late')] })
    expect(applied).toHaveLength(3)
  })

  it('opens once at a time', async () => {
    await openExchange()
    await client.open()
    expect(bridge.emitted.filter((e) => e.event === 'tag-manager-request')).toHaveLength(1)
  })

  it('keeps its tags once the window has moved to another account', async () => {
    const requestId = await openExchange()
    scope = 'acct-2'
    answer({ requestId, scope: 'acct-1', phase: 'updated', revision: 1, tags: [tag('old-account')] })
    expect(applied).toEqual([])
  })

  it('gives up after 5000 ms without an answer and may open again', async () => {
    await openExchange()
    vi.advanceTimersByTime(4999)
    expect(errors).toEqual([])
    vi.advanceTimersByTime(1)
    expect([errors, client.busy]).toEqual([['标签管理未能打开，请重试'], false])
    await client.open()
    expect(bridge.emitted.filter((e) => e.event === 'tag-manager-request')).toHaveLength(2)
  })

  it('is not timed out once the panel has answered', async () => {
    const requestId = await openExchange()
    answer({ requestId, scope: 'acct-1', phase: 'opened', revision: 1, tags: [] })
    vi.advanceTimersByTime(60_000)
    expect([errors, client.busy]).toEqual([[], true])
  })

  it.each([
    ['a failed send', 'send', '无法打开标签管理：通道已关闭'],
    ['a failed apply', 'apply', '无法刷新标签：列表只读'],
  ])('shows %s', async (_name, where, text) => {
    if (where === 'send') {
      bridge.emitTo = () => Promise.reject('通道已关闭')
      await client.open()
      expect([errors, client.busy]).toEqual([[text], false])
      return
    }
    client.dispose()
    client = createTagManagerClient({
      source: 'todo-editor',
      scope: () => scope,
      applyTags: () => {
        throw new Error('列表只读')
      },
      showError: (t) => errors.push(t),
    })
    await client.open()
    const request = bridge.emitted.find((e) => e.event === 'tag-manager-request')!
    const requestId = (request.payload as { requestId: string; source: string }).requestId
    expect((request.payload as { source: string }).source).toBe('todo-editor')
    answer({ requestId, scope: 'acct-1', phase: 'opened', revision: 1, tags: [tag('a')] })
    expect(errors).toEqual([text])
  })
})
