// Plays the native side of the channel for tests: answers init, keeps signal subscriptions, and hands
// each `invoke` call to the test, which settles it when it wants to.
import type { ChannelTransport } from '../native/channel'

export const INVOKE_INDEX = 5
export const SETTLED_INDEX = 7
export const DELIVERED_INDEX = 8
export const SETTLED_AT_INDEX = 9

export interface NativeCall {
  callId: string
  command: string
  payloadJson: string
}

export interface FakeNativeOptions {
  label?: string
  // Answer init at once (default) or when the test calls `answerInit`.
  autoInit?: boolean
  // How the object lists its members; Qt lists overloads with signatures.
  methods?: [string, number][]
  signals?: [string, number][]
  onInvoke?: (call: NativeCall, native: FakeNative) => void
}

export interface FakeNative {
  transport: ChannelTransport
  // Every message the page sent, parsed.
  received: Record<string, unknown>[]
  calls: NativeCall[]
  answerInit(): void
  settle(callId: string, ok: boolean, value: unknown): void
  // Settles with the value's JSON text as the native side wrote it.
  settleText(callId: string, ok: boolean, valueJson: string): void
  // Settles with the path where the value's text is read.
  settleAt(callId: string, ok: boolean, bodyPath: string): void
  deliver(event: string, payload: unknown, source?: string): void
  push(message: Record<string, unknown>): void
  messagesOfType(type: number): Record<string, unknown>[]
}

export function createFakeNative(options: FakeNativeOptions = {}): FakeNative {
  const subscribed = new Set<number>()
  const initIds: number[] = []
  let initAnswered = false

  const transport: ChannelTransport = {
    onmessage: null,
    send(data: string) {
      const message = JSON.parse(data) as Record<string, unknown>
      native.received.push(message)
      handle(message)
    },
  }

  const push = (message: Record<string, unknown>) => {
    transport.onmessage?.({ data: JSON.stringify(message) })
  }

  const initData = () => ({
    quorvelle: {
      methods: options.methods ?? [
        ['deleteLater', 2],
        ['invoke(QString,QString,QString)', INVOKE_INDEX],
        ['invoke', INVOKE_INDEX],
      ],
      signals: options.signals ?? [
        ['destroyed', 0],
        ['settled(QString,bool,QString)', SETTLED_INDEX],
        ['settled', SETTLED_INDEX],
        ['delivered', DELIVERED_INDEX],
        ['settledAt', SETTLED_AT_INDEX],
      ],
      properties: [
        [0, 'objectName', [1, 1], 'quorvelle'],
        [1, 'label', [], options.label ?? 'main'],
      ],
      enums: {},
    },
  })

  const answerInit = () => {
    initAnswered = true
    for (const id of initIds.splice(0)) push({ type: 10, id, data: initData() })
  }

  function handle(message: Record<string, unknown>) {
    switch (message.type) {
      case 3:
        initIds.push(message.id as number)
        if (options.autoInit !== false || initAnswered) queueMicrotask(answerInit)
        return
      case 7:
        subscribed.add(message.signal as number)
        return
      case 6: {
        const [callId, command, payloadJson] = message.args as [string, string, string]
        const call = { callId, command, payloadJson }
        native.calls.push(call)
        queueMicrotask(() => {
          push({ type: 10, id: message.id, data: null })
          options.onInvoke?.(call, native)
        })
        return
      }
      default:
        return
    }
  }

  const signal = (index: number, args: unknown[]) => {
    if (subscribed.has(index)) push({ type: 1, object: 'quorvelle', signal: index, args })
  }

  const native: FakeNative = {
    transport,
    received: [],
    calls: [],
    answerInit,
    settle: (callId, ok, value) => signal(SETTLED_INDEX, [callId, ok, JSON.stringify(value)]),
    settleText: (callId, ok, valueJson) => signal(SETTLED_INDEX, [callId, ok, valueJson]),
    settleAt: (callId, ok, bodyPath) => signal(SETTLED_AT_INDEX, [callId, ok, bodyPath]),
    deliver: (event, payload, source = '') => signal(DELIVERED_INDEX, [event, JSON.stringify(payload), source]),
    push,
    messagesOfType: (type) => native.received.filter((m) => m.type === type),
  }
  return native
}

// Lets queued microtasks and promise chains run.
export async function flush(times = 10): Promise<void> {
  for (let i = 0; i < times; i++) await Promise.resolve()
}
