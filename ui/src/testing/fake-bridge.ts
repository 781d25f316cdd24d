// A bridge for tests: records every call and answers from a handler the test gives.
import type { Bridge, CommandArgs, EventHandler, Unlisten } from '../native/bridge'

export interface RecordedCall {
  command: string
  args: CommandArgs | undefined
}

export type FakeAnswer = (command: string, args: CommandArgs | undefined) => unknown

export interface FakeBridge extends Bridge {
  readonly calls: RecordedCall[]
  readonly emitted: { target: string | null; event: string; payload: unknown }[]
  answer: FakeAnswer
  // Delivers an event to the listeners of this page, as the native side sends it unless a sender is named.
  deliver(event: string, payload: unknown, source?: string): void
  commands(): string[]
}

export function createFakeBridge(label = 'main', answer: FakeAnswer = () => null): FakeBridge {
  const listeners = new Map<string, Set<EventHandler<never>>>()
  const fake: FakeBridge = {
    label,
    calls: [],
    emitted: [],
    answer,
    ready: () => Promise.resolve(),
    async invoke<T>(command: string, args?: CommandArgs): Promise<T> {
      fake.calls.push({ command, args })
      return (await fake.answer(command, args)) as T
    },
    async listen<T>(event: string, handler: EventHandler<T>): Promise<Unlisten> {
      const set = listeners.get(event) ?? new Set()
      listeners.set(event, set)
      set.add(handler as EventHandler<never>)
      return () => set.delete(handler as EventHandler<never>)
    },
    async emit(event, payload) {
      fake.emitted.push({ target: null, event, payload })
    },
    async emitTo(target, event, payload) {
      fake.emitted.push({ target, event, payload })
    },
    deliver(event, payload, source = '') {
      for (const handler of listeners.get(event) ?? []) (handler as EventHandler)({ event, payload, source })
    },
    commands: () => fake.calls.map((call) => call.command),
  }
  return fake
}

// A promise with its settle functions, for answers that arrive when the test says so.
export function deferred<T = unknown>() {
  let resolve!: (value: T) => void
  let reject!: (error: unknown) => void
  const promise = new Promise<T>((res, rej) => {
    resolve = res
    reject = rej
  })
  return { promise, resolve, reject }
}
