import { pageBridge, type Bridge, type EventHandler, type Unlisten } from './bridge'

export type { EventHandler, EventMessage, Unlisten } from './bridge'
export { NATIVE_SENDER } from './bridge'

// A page without the desktop bridge gets a rejected promise, never a throw, so a caller's catch sees it.
function settled<T>(run: () => Promise<T>): Promise<T> {
  try {
    return run()
  } catch (error) {
    return Promise.reject(error)
  }
}

export function listen<T = unknown>(event: string, handler: EventHandler<T>, bridge?: Bridge): Promise<Unlisten> {
  return settled(() => (bridge ?? pageBridge()).listen<T>(event, handler))
}

// Ends a listener whose registration may still be under way.
export async function unlisten(stop: Unlisten | Promise<Unlisten>): Promise<void> {
  ;(await stop)()
}

// Sends an event to every window that listens to it, this one included.
export function emit(event: string, payload?: unknown, bridge?: Bridge): Promise<void> {
  return settled(() => (bridge ?? pageBridge()).emit(event, payload))
}

export function emitTo(target: string, event: string, payload?: unknown, bridge?: Bridge): Promise<void> {
  return settled(() => (bridge ?? pageBridge()).emitTo(target, event, payload))
}
