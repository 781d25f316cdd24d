// A window on a screen for tests: answers the window queries and `widget_metrics` from its own state
// and follows `set_position` (logical) the way the native side does.
import { NativeCommand } from '../native/commands.generated'
import type { CommandArgs } from '../native/bridge'
import { createFakeBridge, type FakeBridge } from './fake-bridge'

export interface FakeWindowState {
  // Physical pixels.
  x: number
  y: number
  width: number
  height: number
  scale: number
  // The work area, logical pixels.
  work: { left: number; top: number; width: number; height: number }
  // How many `widget_metrics` reads after a move still see the old position (the window system is late).
  staleReads?: number
}

export interface FakeWindow {
  bridge: FakeBridge
  // The bridge's answers, for a bridge made elsewhere.
  answer: (command: string, args: CommandArgs | undefined) => unknown
  state: FakeWindowState
  // The logical positions asked for, in order.
  placed: { x: number; y: number }[]
}

export function createFakeWindow(initial: FakeWindowState, label = 'main'): FakeWindow {
  const state = { ...initial, work: { ...initial.work } }
  const placed: { x: number; y: number }[] = []
  let seen = { x: state.x, y: state.y }
  let stale = 0
  const metrics = () => {
    if (stale > 0) stale--
    else seen = { x: state.x, y: state.y }
    return {
      left: seen.x / state.scale,
      top: seen.y / state.scale,
      physicalLeft: seen.x,
      physicalTop: seen.y,
      width: state.width / state.scale,
      height: state.height / state.scale,
      workLeft: state.work.left,
      workTop: state.work.top,
      workWidth: state.work.width,
      workHeight: state.work.height,
      scaleFactor: state.scale,
    }
  }
  const answer = (command: string, args: CommandArgs | undefined) => {
    switch (command) {
      case 'plugin:window|outer_position':
        return { x: state.x, y: state.y }
      case 'plugin:window|outer_size':
        return { width: state.width, height: state.height }
      case 'plugin:window|scale_factor':
        return state.scale
      case 'plugin:window|set_position': {
        const value = (args as { value: { x: number; y: number } }).value
        placed.push(value)
        state.x = Math.round(value.x * state.scale)
        state.y = Math.round(value.y * state.scale)
        stale = state.staleReads ?? 0
        return null
      }
      case NativeCommand.widget_metrics:
        return metrics()
      default:
        return null
    }
  }
  return { bridge: createFakeBridge(label, answer), answer, state, placed }
}
