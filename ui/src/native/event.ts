import { pageBridge, type Bridge, type EventHandler, type Unlisten } from './bridge'

export type { EventHandler, EventMessage, Unlisten } from './bridge'

export function listen<T = unknown>(event: string, handler: EventHandler<T>, bridge: Bridge = pageBridge()): Promise<Unlisten> {
  return bridge.listen<T>(event, handler)
}

// Ends a listener whose registration may still be under way.
export async function unlisten(stop: Unlisten | Promise<Unlisten>): Promise<void> {
  ;(await stop)()
}

// Sends an event to every window that listens to it, this one included.
export function emit(event: string, payload?: unknown, bridge: Bridge = pageBridge()): Promise<void> {
  return bridge.emit(event, payload)
}

export function emitTo(target: string, event: string, payload?: unknown, bridge: Bridge = pageBridge()): Promise<void> {
  return bridge.emitTo(target, event, payload)
}
