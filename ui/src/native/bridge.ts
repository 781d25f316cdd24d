// The page's way to the native side: one `Bridge` per page. Inside a program window it is the desktop
// bridge over the channel object "quorvelle"; in a plain browser it is the browser bridge
// (browser-bridge.ts), which answers every call with its local fallback. The boot opens it.
import { EncodedArgument, openChannel, type ChannelObject, type ChannelTransport } from './channel'
import type { NativeCommandTable } from './commands.generated'

export type CommandArgs = Record<string, unknown>

// The native commands and their arguments come from the native catalogue (commands.generated.ts), so
// the type check refuses an unknown name, a missing or misspelt key and a value of the wrong type.
export type CommandName = keyof NativeCommandTable
export type CommandArgsOf<K extends CommandName> = NativeCommandTable[K]['args']
// `unknown` where the catalogue does not describe the reply.
export type CommandReply<K extends CommandName> = NativeCommandTable[K]['reply']
// The framework's own commands (windows, events, dialogs).
export type FrameworkCommand = `plugin:${string}`
// A command's arguments after its name: they may be left out when none is required.
export type CommandRest<K extends CommandName> = {} extends CommandArgsOf<K> ? [args?: CommandArgsOf<K>] : [args: CommandArgsOf<K>]
// One call as it is written: the command, then its arguments.
export type CommandCall<K extends CommandName = CommandName> = { [N in K]: [command: N, ...args: CommandRest<N>] }[K]
export type InvokeCall = CommandCall | [command: FrameworkCommand, args?: CommandArgs]

export function isCommandName<K extends CommandName>(names: readonly K[], name: unknown): name is K {
  return (names as readonly unknown[]).includes(name)
}

// A call another window asked for, passed on as it came once its name is allowed: only the native side
// can check its arguments.
export function forwardedCall(command: CommandName, args?: CommandArgs): InvokeCall {
  return [command, args] as InvokeCall
}

export interface EventMessage<T = unknown> {
  event: string
  payload: T
  // The label of the window that sent it, stamped natively; NATIVE_SENDER for the native side.
  source: string
}

export const NATIVE_SENDER = ''

export type EventHandler<T = unknown> = (message: EventMessage<T>) => void
export type Unlisten = () => void

export interface Bridge {
  // The window's label, stamped natively; empty until `ready()` has resolved.
  readonly label: string
  ready(): Promise<void>
  // Resolves with the command's reply, rejects with its error value (normally the error text).
  invoke<T = unknown>(...call: InvokeCall): Promise<T>
  listen<T = unknown>(event: string, handler: EventHandler<T>): Promise<Unlisten>
  emit(event: string, payload?: unknown): Promise<void>
  emitTo(target: string, event: string, payload?: unknown): Promise<void>
}

export const CHANNEL_OBJECT = 'quorvelle'

// Arguments may carry their JSON text, built already (the snapshot save keeps per-record texts):
// the desktop bridge sends its string form in place of serialising them. Other bridges see the
// arguments as they are.
export interface PreparedJson {
  // The JSON text of the arguments.
  text(): string
  // That text written as a JSON string, `JSON.stringify(text())`.
  literal(): string
}

const ARGS_JSON = Symbol('args json')

export function withArgsJson<T extends CommandArgs>(args: T, prepared: PreparedJson): T {
  Object.defineProperty(args, ARGS_JSON, { value: prepared })
  return args
}

function prepared(args: CommandArgs | undefined): PreparedJson | undefined {
  return args ? ((args as { [ARGS_JSON]?: PreparedJson })[ARGS_JSON] ?? undefined) : undefined
}

// The text the native side receives for these arguments.
export function argsJson(args: CommandArgs | undefined): string {
  return prepared(args)?.text() ?? JSON.stringify(args ?? {})
}

interface QtWindow {
  qt?: { webChannelTransport?: ChannelTransport }
}

export function hasDesktopBridge(win: Window = window): boolean {
  return !!(win as Window & QtWindow).qt?.webChannelTransport
}

function parseJson(text: unknown): unknown {
  if (typeof text !== 'string') return text
  try {
    return JSON.parse(text)
  } catch {
    return text
  }
}

function errorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error)
}

// The reply text at `path` on the page's own origin, read once.
function readBody(win: Window, path: unknown): Promise<string> {
  return new Promise((resolve, reject) => {
    if (typeof path !== 'string') return reject(new Error('no reply path was given'))
    const request = new (win as Window & typeof globalThis).XMLHttpRequest()
    request.open('GET', path)
    // As text, the engine decodes the parts as they arrive (the reply says UTF-8): a snapshot of
    // megabytes is read in less time than as bytes decoded at the end.
    request.responseType = 'text'
    request.onload = () => resolve(request.responseText)
    request.onerror = () => reject(new Error(`the read of ${path} failed`))
    request.send()
  })
}

interface Registration {
  handlers: Set<{ handler: EventHandler<never> }>
  eventId: Promise<number>
}

// Local listeners share one native registration per event name.
function createEventHub(bridge: Pick<Bridge, 'invoke'>) {
  const registrations = new Map<string, Registration>()

  async function listen<T>(event: string, handler: EventHandler<T>): Promise<Unlisten> {
    let registration = registrations.get(event)
    if (!registration) {
      registration = {
        handlers: new Set(),
        eventId: bridge.invoke<number>('plugin:event|listen', { event }),
      }
      registrations.set(event, registration)
    }
    const own = { handler: handler as EventHandler<never> }
    registration.handlers.add(own)
    const current = registration
    try {
      await current.eventId
    } catch (error) {
      current.handlers.delete(own)
      if (registrations.get(event) === current) registrations.delete(event)
      throw error
    }
    let done = false
    return () => {
      if (done) return
      done = true
      current.handlers.delete(own)
      if (current.handlers.size > 0 || registrations.get(event) !== current) return
      registrations.delete(event)
      current.eventId
        .then((eventId) => bridge.invoke('plugin:event|unlisten', { event, eventId }))
        .catch((error: unknown) => console.error(`unlisten ${event} failed`, error))
    }
  }

  function dispatch(event: string, payload: unknown, source: string): void {
    const registration = registrations.get(event)
    if (!registration) return
    for (const { handler } of [...registration.handlers]) {
      try {
        ;(handler as EventHandler)({ event, payload, source })
      } catch (error) {
        console.error(`handler of ${event} failed`, error)
      }
    }
  }

  return { listen, dispatch }
}

let callPrefix = ''
function freshPrefix(): string {
  // Other clients may share the transport; a per-page prefix keeps our call ids apart from theirs.
  callPrefix ||= `q${Math.random().toString(36).slice(2, 10)}-`
  return callPrefix
}

export function connectDesktopBridge(win: Window = window): Bridge {
  const transport = (win as Window & QtWindow).qt?.webChannelTransport
  if (!transport) throw new Error('the desktop bridge is not available in this page')
  const channel = openChannel(transport)
  const pending = new Map<string, { resolve: (value: unknown) => void; reject: (error: unknown) => void }>()
  const prefix = freshPrefix()
  let nextCall = 1
  let label = ''

  const hub = createEventHub({ invoke: (...call) => bridge.invoke(...call) })

  const object: Promise<ChannelObject> = channel.objects.then((objects) => {
    const found = objects.get(CHANNEL_OBJECT)
    if (!found) throw new Error(`the channel has no object ${CHANNEL_OBJECT}`)
    const settle = (callId: unknown, ok: unknown, value: () => unknown) => {
      const call = typeof callId === 'string' ? pending.get(callId) : undefined
      if (!call) return
      pending.delete(callId as string)
      if (ok === true) call.resolve(value())
      else call.reject(value())
    }
    found.connect('settled', (callId, ok, valueJson) => settle(callId, ok, () => parseJson(valueJson)))
    // A long reply waits natively for one read of its text, which is parsed once here.
    if (found.hasSignal('settledAt')) {
      found.connect('settledAt', (callId, ok, bodyPath) => {
        if (typeof callId !== 'string' || !pending.has(callId)) return
        readBody(win, bodyPath).then(
          (text) => settle(callId, ok, () => parseJson(text)),
          (error: unknown) => settle(callId, false, () => `the reply could not be read: ${errorText(error)}`),
        )
      })
    }
    found.connect('delivered', (event, payloadJson, source) => {
      // An event without its sender could pass for the native side's: it is dropped.
      if (typeof event === 'string' && typeof source === 'string') hub.dispatch(event, parseJson(payloadJson), source)
    })
    const stamped = found.property('label')
    label = typeof stamped === 'string' ? stamped : ''
    return found
  })

  const bridge: Bridge = {
    get label() {
      return label
    },
    async ready() {
      await object
    },
    async invoke<T>(...[command, args]: InvokeCall): Promise<T> {
      const built = prepared(args)
      const payloadJson = built ? new EncodedArgument(built.literal()) : JSON.stringify(args ?? {})
      const target = await object
      const callId = `${prefix}${nextCall++}`
      return new Promise<T>((resolve, reject) => {
        pending.set(callId, { resolve: resolve as (value: unknown) => void, reject })
        target.invoke('invoke', [callId, command, payloadJson]).catch((error: unknown) => {
          if (pending.delete(callId)) reject(error)
        })
      })
    },
    listen: (event, handler) => hub.listen(event, handler),
    async emit(event, payload) {
      await bridge.invoke('plugin:event|emit', { event, payload })
    },
    async emitTo(target, event, payload) {
      await bridge.invoke('plugin:event|emit_to', { target, event, payload })
    },
  }
  return bridge
}

let page: Bridge | undefined

// The page-wide bridge the boot opened; inside a program window it is also made on first use.
export function pageBridge(win: Window = window): Bridge {
  page ??= connectDesktopBridge(win)
  return page
}

// Sets the page-wide bridge unless one is set already (a test's fake stays); answers the one in use.
export function providePageBridge(make: () => Bridge): Bridge {
  page ??= make()
  return page
}

// Replaces the page-wide bridge (tests install fakes); `undefined` makes the next use build it anew.
export function setPageBridge(bridge: Bridge | undefined): void {
  page = bridge
}
