// A press on the collapsed strip's to-do tab: released within 400 ms it is a click; held longer it arms
// moving the strip, which begins once the pointer has gone more than 6 px from the press.
import { POINTER_SLOP_PX, STRIP_HOLD_MS } from './rail-rules'

export type StripPressState = 'idle' | 'waiting' | 'ready' | 'moving' | 'cancelled'

export interface StripPressHooks {
  ready(): void
  begin(x: number, y: number): void
  move(x: number, y: number): void
  // Called once the press ends, whatever state it reached; `moved` when the strip was moved.
  end(moved: boolean): void
}

export interface StripPress {
  readonly state: StripPressState
  press(x: number, y: number): void
  pointerMove(x: number, y: number): void
  release(): boolean
  cancel(): void
}

export function createStripPress(hooks: StripPressHooks, holdMs = STRIP_HOLD_MS): StripPress {
  let state: StripPressState = 'idle'
  let timer: ReturnType<typeof setTimeout> | undefined
  let start = { x: 0, y: 0 }
  const far = (x: number, y: number) => Math.hypot(x - start.x, y - start.y) > POINTER_SLOP_PX

  function finish(): boolean {
    clearTimeout(timer)
    const moved = state === 'moving'
    const active = state !== 'idle'
    state = 'idle'
    if (active) hooks.end(moved)
    return moved
  }

  return {
    get state() {
      return state
    },
    press(x, y) {
      finish()
      start = { x, y }
      state = 'waiting'
      timer = setTimeout(() => {
        if (state !== 'waiting') return
        state = 'ready'
        hooks.ready()
      }, holdMs)
    },
    pointerMove(x, y) {
      if (state === 'waiting' && far(x, y)) {
        clearTimeout(timer)
        state = 'cancelled'
      } else if (state === 'ready' && far(x, y)) {
        state = 'moving'
        hooks.begin(start.x, start.y)
        hooks.move(x, y)
      } else if (state === 'moving') hooks.move(x, y)
    },
    // Answers whether the strip moved (the click that follows is then not a click).
    release: finish,
    cancel() {
      finish()
    },
  }
}
