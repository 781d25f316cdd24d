// A small client of the QWebChannel message protocol, spoken over the transport that Qt WebEngine puts
// into the page as `qt.webChannelTransport`.

export interface ChannelMessage {
  data: unknown
}

export interface ChannelTransport {
  send(data: string): void
  onmessage: ((message: ChannelMessage) => void) | null | undefined
}

export const MessageType = {
  signal: 1,
  propertyUpdate: 2,
  init: 3,
  idle: 4,
  invokeMethod: 6,
  connectToSignal: 7,
  response: 10,
} as const

// [name, index] pairs; Qt lists overloads with their signatures, "invoke(QString,QString,QString)".
type NamedIndex = [string, number]
// [index, name, [notify signal name or flag, notify signal index], value]
type PropertyInfo = [number, string, unknown, unknown]

export interface ObjectInfo {
  methods?: NamedIndex[]
  properties?: PropertyInfo[]
  signals?: NamedIndex[]
  enums?: Record<string, unknown>
}

type SignalHandler = (...args: unknown[]) => void

interface IncomingMessage {
  type?: unknown
  id?: unknown
  object?: unknown
  signal?: unknown
  args?: unknown
  data?: unknown
}

interface PropertyUpdate {
  object?: unknown
  signals?: Record<string, unknown>
  properties?: Record<string, unknown>
}

function plainName(name: string): string {
  const open = name.indexOf('(')
  return open < 0 ? name : name.slice(0, open)
}

// Indexes by plain name; a plain entry wins over a signature entry of the same name.
function indexByName(pairs: NamedIndex[] | undefined): Map<string, number> {
  const byName = new Map<string, number>()
  const plainEntries = new Set<string>()
  for (const pair of pairs ?? []) {
    if (!Array.isArray(pair) || typeof pair[0] !== 'string' || typeof pair[1] !== 'number') continue
    const [name, index] = pair
    const plain = plainName(name)
    if (plain === name) {
      byName.set(name, index)
      plainEntries.add(name)
    } else if (!plainEntries.has(plain) && !byName.has(plain)) {
      byName.set(plain, index)
    }
  }
  return byName
}

// A method argument given as its JSON text (a long string already written as a JSON string, piece
// by piece): it goes into the message as it is instead of being escaped again.
export class EncodedArgument {
  constructor(readonly json: string) {}
}

// The message's JSON text; the `args` come last when one of them is given encoded.
export function messageText(message: Record<string, unknown>): string {
  const args = message.args
  if (!Array.isArray(args) || !args.some((arg) => arg instanceof EncodedArgument)) return JSON.stringify(message)
  const { args: _args, ...rest } = message
  const head = JSON.stringify(rest)
  let text = `${head.slice(0, -1)}${head.length > 2 ? ',' : ''}"args":[`
  args.forEach((arg, at) => {
    text += (at ? ',' : '') + (arg instanceof EncodedArgument ? arg.json : (JSON.stringify(arg) ?? 'null'))
  })
  return `${text}]}`
}

export class ChannelObject {
  private readonly methods: Map<string, number>
  private readonly signals: Map<string, number>
  private readonly propertyNames = new Map<number, string>()
  private readonly propertyValues = new Map<string, unknown>()
  private readonly handlers = new Map<number, Set<SignalHandler>>()

  constructor(
    readonly name: string,
    info: ObjectInfo,
    private readonly channel: Channel,
  ) {
    this.methods = indexByName(info.methods)
    this.signals = indexByName(info.signals)
    for (const entry of info.properties ?? []) {
      if (!Array.isArray(entry) || typeof entry[0] !== 'number' || typeof entry[1] !== 'string') continue
      this.propertyNames.set(entry[0], entry[1])
      this.propertyValues.set(entry[1], entry[3])
    }
  }

  hasSignal(signal: string): boolean {
    return this.signals.has(signal)
  }

  property(name: string): unknown {
    return this.propertyValues.get(name)
  }

  // Resolves with the method's return value from the channel's response.
  invoke(method: string, args: unknown[]): Promise<unknown> {
    const index = this.methods.get(method)
    if (index === undefined) {
      return Promise.reject(new Error(`channel object ${this.name} has no method ${method}`))
    }
    return this.channel.request({ type: MessageType.invokeMethod, object: this.name, method: index, args })
  }

  // The first handler of a signal subscribes to it on the native side; later ones share it.
  connect(signal: string, handler: SignalHandler): () => void {
    const index = this.signals.get(signal)
    if (index === undefined) throw new Error(`channel object ${this.name} has no signal ${signal}`)
    let set = this.handlers.get(index)
    if (!set) {
      set = new Set()
      this.handlers.set(index, set)
      this.channel.send({ type: MessageType.connectToSignal, object: this.name, signal: index })
    }
    const own = (...args: unknown[]) => handler(...args)
    set.add(own)
    return () => {
      set.delete(own)
    }
  }

  deliverSignal(index: number, args: unknown[]): void {
    const set = this.handlers.get(index)
    if (!set) return
    for (const handler of [...set]) {
      try {
        handler(...args)
      } catch (error) {
        console.error(`signal handler of ${this.name} failed`, error)
      }
    }
  }

  applyUpdate(update: PropertyUpdate): void {
    for (const [key, value] of Object.entries(update.properties ?? {})) {
      const name = this.propertyNames.get(Number(key))
      if (name !== undefined) this.propertyValues.set(name, value)
    }
    for (const [key, args] of Object.entries(update.signals ?? {})) {
      this.deliverSignal(Number(key), Array.isArray(args) ? args : [])
    }
  }
}

export class Channel {
  readonly objects: Promise<ReadonlyMap<string, ChannelObject>>
  private readonly known = new Map<string, ChannelObject>()
  private readonly pending = new Map<number, (data: unknown) => void>()
  private nextId = 1

  constructor(private readonly transport: ChannelTransport) {
    // Another client may share the transport (the test harness does); keep its handler working.
    const previous = transport.onmessage
    transport.onmessage = (message) => {
      if (previous) previous.call(transport, message)
      this.receive(message)
    }
    this.objects = this.request({ type: MessageType.init }).then((data) => {
      const infos = (data && typeof data === 'object' ? data : {}) as Record<string, ObjectInfo>
      for (const [name, info] of Object.entries(infos)) {
        this.known.set(name, new ChannelObject(name, info ?? {}, this))
      }
      this.send({ type: MessageType.idle })
      return this.known
    })
  }

  send(message: Record<string, unknown>): void {
    this.transport.send(messageText(message))
  }

  request(message: Record<string, unknown>): Promise<unknown> {
    const id = this.nextId++
    return new Promise((resolve) => {
      this.pending.set(id, resolve)
      this.send({ ...message, id })
    })
  }

  private receive(message: ChannelMessage): void {
    let parsed: IncomingMessage
    try {
      parsed = (typeof message.data === 'string' ? JSON.parse(message.data) : message.data) as IncomingMessage
    } catch {
      return
    }
    if (!parsed || typeof parsed !== 'object') return
    switch (parsed.type) {
      case MessageType.response: {
        // Responses to ids we never sent belong to another client of the same transport.
        const resolve = typeof parsed.id === 'number' ? this.pending.get(parsed.id) : undefined
        if (!resolve) return
        this.pending.delete(parsed.id as number)
        resolve(parsed.data)
        return
      }
      case MessageType.signal: {
        const object = typeof parsed.object === 'string' ? this.known.get(parsed.object) : undefined
        if (object && typeof parsed.signal === 'number') {
          object.deliverSignal(parsed.signal, Array.isArray(parsed.args) ? parsed.args : [])
        }
        return
      }
      case MessageType.propertyUpdate: {
        for (const update of Array.isArray(parsed.data) ? (parsed.data as PropertyUpdate[]) : []) {
          const object = typeof update?.object === 'string' ? this.known.get(update.object) : undefined
          object?.applyUpdate(update)
        }
        // The native side holds further updates back until the client says it is idle again.
        this.send({ type: MessageType.idle })
        return
      }
      default:
        return
    }
  }
}

export function openChannel(transport: ChannelTransport): Channel {
  return new Channel(transport)
}
