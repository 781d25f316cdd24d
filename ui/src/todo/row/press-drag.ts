// Press, arm, drag: a press arms after a hold; moving too far before that cancels it. Shared by the
// board's row drag, the steps list and the tag list.
export interface PressDragOptions {
  holdMs: number
  // A press that moves this far (straight-line, px) before it arms never becomes a drag.
  slop: number
  onArm(pointerId: number): void
  onCancel(): void
  timers?: { set: (fn: () => void, ms: number) => unknown; clear: (handle: unknown) => void }
}

export interface PressDrag {
  press(pointerId: number, x: number, y: number): void
  // Returns the offset from the start once armed, else null.
  move(pointerId: number, x: number, y: number): { dx: number; dy: number } | null
  end(): void
  readonly state: 'idle' | 'pressed' | 'armed'
}

export function createPressDrag(options: PressDragOptions): PressDrag {
  const timers = options.timers ?? { set: (fn: () => void, ms: number) => setTimeout(fn, ms), clear: (h: unknown) => clearTimeout(h as ReturnType<typeof setTimeout>) }
  let state: PressDrag['state'] = 'idle'
  let pointer = -1
  let start = { x: 0, y: 0 }
  let timer: unknown = null
  const stop = () => {
    if (timer !== null) timers.clear(timer)
    timer = null
    state = 'idle'
  }
  return {
    get state() {
      return state
    },
    press(pointerId, x, y) {
      stop()
      pointer = pointerId
      start = { x, y }
      state = 'pressed'
      timer = timers.set(() => {
        timer = null
        if (state !== 'pressed') return
        state = 'armed'
        options.onArm(pointer)
      }, options.holdMs)
    },
    move(pointerId, x, y) {
      if (pointerId !== pointer || state === 'idle') return null
      const dx = x - start.x
      const dy = y - start.y
      if (state === 'pressed') {
        if (Math.hypot(dx, dy) >= options.slop) {
          stop()
          options.onCancel()
        }
        return null
      }
      return { dx, dy }
    },
    end: stop,
  }
}
