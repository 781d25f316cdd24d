import { afterEach, describe, expect, it, vi } from 'vitest'
import { connectDesktopBridge, forwardedCall, hasDesktopBridge, pageBridge, providePageBridge, setPageBridge, type CommandName } from './bridge'
import { createFakeBridge } from '../testing/fake-bridge'
import { createFakeNative, DELIVERED_INDEX, flush, type FakeNativeOptions, type NativeCall } from '../testing/fake-native'

// The transport carries any name; these are none of the catalogue's.
const anyCall = (command: string) => forwardedCall(command as CommandName)

function windowWith(transport: unknown): Window {
  return { qt: { webChannelTransport: transport } } as unknown as Window
}

// A native side that answers listen registrations itself and leaves the other calls to the test.
function desktop(options: FakeNativeOptions = {}) {
  let nextEventId = 40
  const native = createFakeNative({
    ...options,
    onInvoke: (call: NativeCall, n) => {
      if (call.command === 'plugin:event|listen') n.settle(call.callId, true, nextEventId++)
      else if (call.command === 'plugin:event|unlisten') n.settle(call.callId, true, null)
      options.onInvoke?.(call, n)
    },
  })
  const bridge = connectDesktopBridge(windowWith(native.transport))
  const commands = () => native.calls.map((c) => [c.command, JSON.parse(c.payloadJson)])
  return { native, bridge, commands }
}

afterEach(() => setPageBridge(undefined))

describe('hasDesktopBridge', () => {
  const cases: [string, unknown, boolean][] = [
    ['a plain browser', {}, false],
    ['qt without a transport', { qt: {} }, false],
    ['a program window', { qt: { webChannelTransport: { send() {} } } }, true],
  ]
  it.each(cases)('%s', (_name, win, expected) => {
    expect(hasDesktopBridge(win as Window)).toBe(expected)
  })

  it('opens no bridge of its own in a page without the transport: the boot provides it', () => {
    setPageBridge(undefined)
    expect(() => pageBridge({ ...window, qt: undefined } as unknown as Window)).toThrow('the desktop bridge is not available in this page')
    const provided = createFakeBridge('main')
    expect(providePageBridge(() => provided)).toBe(provided)
    expect(providePageBridge(() => createFakeBridge('other'))).toBe(provided)
    expect(pageBridge()).toBe(provided)
  })
})

describe('invoke', () => {
  it('sends the call id, the command and the JSON text of the arguments', async () => {
    const { native, bridge } = desktop()
    void bridge.invoke('set_tray_attention', { active: true })
    void bridge.invoke('get_startup_health')
    await flush()
    expect(native.calls.map(({ command, payloadJson }) => [command, payloadJson])).toEqual([
      ['set_tray_attention', '{"active":true}'],
      ['get_startup_health', '{}'],
    ])
    const ids = native.calls.map((c) => c.callId)
    expect(new Set(ids).size).toBe(2)
  })

  const answers: [string, boolean, unknown][] = [
    ['a value', true, { status: 'ready', todoCount: 2 }],
    ['null', true, null],
    ['an error text', false, 'Command x not found'],
    ['an error object', false, { code: 1 }],
  ]
  it.each(answers)('settles with %s', async (_name, ok, value) => {
    const { native, bridge } = desktop()
    const answer = bridge.invoke(...anyCall('x'))
    await flush()
    native.settle(native.calls[0]!.callId, ok, value)
    if (ok) await expect(answer).resolves.toEqual(value)
    else await expect(answer).rejects.toEqual(value)
  })

  it('settles each call once, by its own id, in any order', async () => {
    const { native, bridge } = desktop()
    const first = vi.fn()
    const second = vi.fn()
    bridge.invoke(...anyCall('a')).then(first, first)
    bridge.invoke(...anyCall('b')).then(second, second)
    await flush()
    const [a, b] = native.calls
    native.settle('e2e-1', true, 'someone else')
    native.settle(b!.callId, false, 'b failed')
    native.settle(a!.callId, true, 'a')
    native.settle(a!.callId, true, 'again')
    native.settle(b!.callId, true, 'again')
    await flush()
    expect(first.mock.calls).toEqual([['a']])
    expect(second.mock.calls).toEqual([['b failed']])
  })

  it('holds calls made before the channel is ready and sends them once it is', async () => {
    const { native, bridge } = desktop({ autoInit: false, label: 'note-7' })
    expect(bridge.label).toBe('')
    const answer = bridge.invoke('note_window_ready')
    await flush()
    expect(native.calls).toEqual([])

    native.answerInit()
    await bridge.ready()
    expect(bridge.label).toBe('note-7')
    await flush()
    expect(native.calls.map((c) => c.command)).toEqual(['note_window_ready'])
    native.settle(native.calls[0]!.callId, true, null)
    await expect(answer).resolves.toBeNull()
  })
})

// The reply bodies the native side keeps, each handed out once to a GET of its path, as text.
function replyBodies() {
  const bodies = new Map<string, string>()
  const opened: string[] = []
  class Request {
    responseType = ''
    responseText = ''
    onload: (() => void) | null = null
    onerror: (() => void) | null = null
    private path = ''
    open(method: string, path: string) {
      if (method === 'GET') this.path = path
    }
    send() {
      opened.push(this.path)
      const text = bodies.get(this.path)
      bodies.delete(this.path)
      setTimeout(() => {
        if (text === undefined || (this.responseType !== '' && this.responseType !== 'text')) return this.onerror?.()
        this.responseText = text
        this.onload?.()
      })
    }
  }
  return { bodies, opened, XMLHttpRequest: Request }
}

// A snapshot with every kind of value the store holds, written as the native side writes it: numbers
// beyond what a double holds exactly, escapes, control characters, text outside the BMP, U+2028.
function snapshotText(): string {
  const text = '引号"反斜杠\\斜杠/ 换行\n制表\t\u0000\u001f\u007f 😀 \u2028\u2029 \ud800 <b>&amp;</b> é'
  const todo = (n: number) => ({
    id: `todo-${n}`,
    title: `待办 ${n} ${text}`,
    isDone: n % 2 === 0,
    createdAt: '2025-01-01T08:00:00Z',
    dueDate: n % 3 ? null : '2025-02-01',
    priority: n % 4,
    sortOrder: n * 1.5,
    tagIds: n % 2 ? ['tag-1', 'tag-2'] : [],
    steps: [{ id: `step-${n}`, title: text, done: false, reminder: { at: '2025-01-02T09:00:00Z', advance: [5, 10] } }],
    repeat: { kind: 'weekly', days: [1, 3, 5], until: null },
    notes: '',
    extra: {},
  })
  const snapshot = {
    schemaVersion: 17,
    todos: Array.from({ length: 50 }, (_, n) => todo(n)),
    categories: [{ id: 'note-1', title: text, kind: 2, content: `<p data-x="${'&quot;'}">${text}</p>`, isFloating: false, floatWidth: 300 }],
    tags: [{ id: 'tag-1', name: '标签', color: '#3b82f6' }],
    settings: { theme: 'light', nested: { deep: [[[]]], empty: {} } },
    numbers: { big: 'BIG', huge: 'HUGE', negativeZero: 'NEGZERO', tiny: 'TINY', exp: 'EXP', fraction: 0.1 },
  }
  return JSON.stringify(snapshot)
    .replace('"BIG"', '9007199254740993')
    .replace('"HUGE"', '123456789012345678901234567890')
    .replace('"NEGZERO"', '-0')
    .replace('"TINY"', '4.9e-324')
    .replace('"EXP"', '1E+2')
}

describe('long replies', () => {
  function desktopWithBodies() {
    const served = replyBodies()
    const native = createFakeNative()
    const win = { qt: { webChannelTransport: native.transport }, XMLHttpRequest: served.XMLHttpRequest } as unknown as Window
    return { native, served, bridge: connectDesktopBridge(win) }
  }

  it('reads a reply left at a path once and gives the value the channel would have given', async () => {
    const text = snapshotText()
    const { native, served, bridge } = desktopWithBodies()
    const overChannel = bridge.invoke(...anyCall('load_snapshot'))
    const atPath = bridge.invoke(...anyCall('load_snapshot'))
    await flush()
    const [first, second] = native.calls
    native.settleText(first!.callId, true, text)
    served.bodies.set('/.reply/abc', text)
    native.settleAt(second!.callId, true, '/.reply/abc')
    type Loaded = { numbers: Record<string, number>; categories: { title: string }[] }
    const [channelValue, pathValue] = (await Promise.all([overChannel, atPath])) as Loaded[]
    expect(served.opened).toEqual(['/.reply/abc'])
    expect(pathValue).toStrictEqual(channelValue)
    expect(JSON.stringify(pathValue)).toBe(JSON.stringify(channelValue))
    expect(Object.is(pathValue!.numbers.negativeZero, -0)).toBe(true)
    expect(pathValue!.numbers.big).toBe(9007199254740992)
    expect(pathValue!.categories[0]!.title).toContain('😀 \u2028\u2029 \ud800 ')
  })

  it('leaves the paths of other clients unread and fails a call whose text cannot be read', async () => {
    const { native, served, bridge } = desktopWithBodies()
    const answer = bridge.invoke(...anyCall('load_snapshot'))
    await flush()
    served.bodies.set('/.reply/theirs', '[1]')
    native.settleAt('e2e-1', true, '/.reply/theirs')
    native.settleAt(native.calls[0]!.callId, true, '/.reply/gone')
    await expect(answer).rejects.toBe('the reply could not be read: the read of /.reply/gone failed')
    expect(served.opened).toEqual(['/.reply/gone'])
    expect(served.bodies.has('/.reply/theirs')).toBe(true)
  })
})

describe('events', () => {
  it('registers once per event name and hands each delivery to the listeners of that event', async () => {
    const { native, bridge, commands } = desktop()
    const first = vi.fn()
    const second = vi.fn()
    const other = vi.fn()
    await Promise.all([bridge.listen('tivelark-saved', first), bridge.listen('tivelark-saved', second), bridge.listen('x', other)])
    expect(commands()).toEqual([
      ['plugin:event|listen', { event: 'tivelark-saved' }],
      ['plugin:event|listen', { event: 'x' }],
    ])

    native.deliver('tivelark-saved', { at: 't' })
    expect(first).toHaveBeenCalledExactlyOnceWith({ event: 'tivelark-saved', payload: { at: 't' }, source: '' })
    expect(second).toHaveBeenCalledExactlyOnceWith({ event: 'tivelark-saved', payload: { at: 't' }, source: '' })
    expect(other).not.toHaveBeenCalled()
  })

  it('names the window that sent each event and drops one that names none', async () => {
    const { native, bridge } = desktop()
    const handler = vi.fn()
    await bridge.listen('e', handler)
    native.deliver('e', 1, 'note-a')
    native.push({ type: 1, object: 'quorvelle', signal: DELIVERED_INDEX, args: ['e', '2'] })
    expect(handler.mock.calls).toEqual([[{ event: 'e', payload: 1, source: 'note-a' }]])
  })

  it('unregisters natively when the last listener of an event goes, and registers anew after', async () => {
    const { native, bridge, commands } = desktop()
    const first = vi.fn()
    const stopFirst = await bridge.listen('e', first)
    const stopSecond = await bridge.listen('e', vi.fn())
    stopFirst()
    stopFirst()
    await flush()
    expect(commands().map(([c]) => c)).toEqual(['plugin:event|listen'])

    stopSecond()
    await flush(20)
    expect(commands()).toEqual([
      ['plugin:event|listen', { event: 'e' }],
      ['plugin:event|unlisten', { event: 'e', eventId: 40 }],
    ])
    native.deliver('e', 1)
    expect(first).not.toHaveBeenCalled()

    await bridge.listen('e', vi.fn())
    expect(commands().at(-1)).toEqual(['plugin:event|listen', { event: 'e' }])
  })

  it('rejects a listen the native side refuses and registers anew on the next one', async () => {
    let refusals = 1
    const native = createFakeNative({
      onInvoke: (call, n) => {
        if (refusals-- > 0) n.settle(call.callId, false, 'Command plugin:event|listen not allowed by ACL')
        else n.settle(call.callId, true, 41)
      },
    })
    const bridge = connectDesktopBridge(windowWith(native.transport))
    const handler = vi.fn()
    await expect(bridge.listen('e', handler)).rejects.toBe('Command plugin:event|listen not allowed by ACL')
    native.deliver('e', 1)
    expect(handler).not.toHaveBeenCalled()

    await expect(bridge.listen('e', handler)).resolves.toBeTypeOf('function')
    native.deliver('e', 2)
    expect(handler).toHaveBeenCalledExactlyOnceWith({ event: 'e', payload: 2, source: '' })
    expect(native.calls.map((c) => c.command)).toEqual(['plugin:event|listen', 'plugin:event|listen'])
  })

  it('sends emit and emit_to with their members', async () => {
    const { native, bridge, commands } = desktop({
      onInvoke: (call, n) => n.settle(call.callId, true, null),
    })
    await bridge.emit('tivelark-theme-changed', { themeId: 'warm-order' })
    await bridge.emitTo('main', 'settings-window-ready', { attempt: 'a' })
    expect(commands()).toEqual([
      ['plugin:event|emit', { event: 'tivelark-theme-changed', payload: { themeId: 'warm-order' } }],
      ['plugin:event|emit_to', { target: 'main', event: 'settings-window-ready', payload: { attempt: 'a' } }],
    ])
    expect(native.calls).toHaveLength(2)
  })
})
