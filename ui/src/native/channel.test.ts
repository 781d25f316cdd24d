import { describe, expect, it, vi } from 'vitest'
import { openChannel } from './channel'
import { createFakeNative, flush, INVOKE_INDEX, SETTLED_INDEX } from '../testing/fake-native'

describe('channel start', () => {
  it('asks for the objects once and says idle after the answer', async () => {
    const native = createFakeNative({ autoInit: false })
    const channel = openChannel(native.transport)
    await flush()
    expect(native.received).toEqual([{ type: 3, id: expect.any(Number) }])

    native.answerInit()
    const objects = await channel.objects
    expect(native.received.map((m) => m.type)).toEqual([3, 4])
    expect(objects.get('quorvelle')?.property('label')).toBe('main')
  })

  it('keeps a handler that was on the transport before it', async () => {
    const native = createFakeNative()
    const earlier = vi.fn()
    native.transport.onmessage = earlier
    await openChannel(native.transport).objects
    expect(earlier).toHaveBeenCalledTimes(1)
  })
})

describe('member lookup by plain name', () => {
  const listings: [string, [string, number][]][] = [
    ['plain and signature entries', [['invoke(QString,QString,QString)', INVOKE_INDEX], ['invoke', INVOKE_INDEX]]],
    ['signature entry only', [['invoke(QString,QString,QString)', INVOKE_INDEX]]],
    ['plain entry only', [['invoke', INVOKE_INDEX]]],
    ['a different overload listed first', [['invoke(QString)', 99], ['invoke', INVOKE_INDEX]]],
  ]
  it.each(listings)('finds the method with %s', async (_name, methods) => {
    const native = createFakeNative({ methods })
    const object = (await openChannel(native.transport).objects).get('quorvelle')!
    void object.invoke('invoke', ['a', 'b', 'c'])
    expect(native.messagesOfType(6)).toEqual([
      { type: 6, object: 'quorvelle', method: INVOKE_INDEX, args: ['a', 'b', 'c'], id: expect.any(Number) },
    ])
  })

  it('refuses a method the object does not have', async () => {
    const native = createFakeNative()
    const object = (await openChannel(native.transport).objects).get('quorvelle')!
    await expect(object.invoke('missing', [])).rejects.toThrow('no method missing')
    expect(native.messagesOfType(6)).toEqual([])
  })
})

describe('signals', () => {
  it('subscribes once per signal and hands each emission to every handler of that signal', async () => {
    const native = createFakeNative()
    const object = (await openChannel(native.transport).objects).get('quorvelle')!
    const first = vi.fn()
    const second = vi.fn()
    const other = vi.fn()
    object.connect('settled', first)
    object.connect('settled', second)
    object.connect('delivered', other)
    expect(native.messagesOfType(7)).toEqual([
      { type: 7, object: 'quorvelle', signal: SETTLED_INDEX },
      { type: 7, object: 'quorvelle', signal: 8 },
    ])

    native.push({ type: 1, object: 'quorvelle', signal: SETTLED_INDEX, args: ['id', true, 'null'] })
    native.push({ type: 1, object: 'someone-else', signal: SETTLED_INDEX, args: ['x'] })
    expect(first).toHaveBeenCalledExactlyOnceWith('id', true, 'null')
    expect(second).toHaveBeenCalledExactlyOnceWith('id', true, 'null')
    expect(other).not.toHaveBeenCalled()
  })

  it('stops calling a handler after it disconnects', async () => {
    const native = createFakeNative()
    const object = (await openChannel(native.transport).objects).get('quorvelle')!
    const handler = vi.fn()
    const disconnect = object.connect('delivered', handler)
    disconnect()
    native.deliver('e', 1)
    expect(handler).not.toHaveBeenCalled()
  })
})

describe('responses and updates', () => {
  it('resolves an invocation with its own response and ignores responses to ids it never sent', async () => {
    const native = createFakeNative()
    const object = (await openChannel(native.transport).objects).get('quorvelle')!
    const answer = object.invoke('invoke', [])
    const id = native.messagesOfType(6)[0]!.id as number
    native.push({ type: 10, id: 1_000_000, data: 'foreign' })
    native.push({ type: 10, id, data: 'own' })
    await expect(answer).resolves.toBe('own')
  })

  it('takes property updates and says idle after each', async () => {
    const native = createFakeNative()
    const object = (await openChannel(native.transport).objects).get('quorvelle')!
    native.push({ type: 2, data: [{ object: 'quorvelle', properties: { 1: 'settings' }, signals: {} }] })
    expect(object.property('label')).toBe('settings')
    expect(native.received.filter((m) => m.type === 4)).toHaveLength(2)
  })

  it('ignores messages that are not JSON', async () => {
    const native = createFakeNative()
    await openChannel(native.transport).objects
    expect(() => native.transport.onmessage?.({ data: '{oops' })).not.toThrow()
  })
})
