// The listeners code adds to the document and the window, and those it leaves behind: a component that
// forgets to take one away keeps acting after it is gone.
import { vi } from 'vitest'

interface Listener {
  target: string
  type: string
  handler: unknown
  capture: boolean
}

export interface ListenerTracker {
  added(): Listener[]
  // Added and not taken away since.
  left(): Listener[]
  stop(): void
}

const captureOf = (options: unknown) => options === true || (typeof options === 'object' && options !== null && (options as AddEventListenerOptions).capture === true)

export function trackListeners(targets: Record<string, EventTarget> = { document, window }): ListenerTracker {
  const added: Listener[] = []
  const removed: Listener[] = []
  const spies = Object.entries(targets).flatMap(([name, target]) => {
    const add = target.addEventListener.bind(target)
    const remove = target.removeEventListener.bind(target)
    return [
      vi.spyOn(target, 'addEventListener').mockImplementation((type, handler, options) => {
        added.push({ target: name, type, handler, capture: captureOf(options) })
        add(type, handler, options)
      }),
      vi.spyOn(target, 'removeEventListener').mockImplementation((type, handler, options) => {
        removed.push({ target: name, type, handler, capture: captureOf(options) })
        remove(type, handler, options)
      }),
    ]
  })
  const same = (a: Listener, b: Listener) => a.target === b.target && a.type === b.type && a.handler === b.handler && a.capture === b.capture
  return {
    added: () => [...added],
    left: () => added.filter((a) => !removed.some((r) => same(a, r))),
    stop: () => spies.forEach((spy) => spy.mockRestore()),
  }
}
