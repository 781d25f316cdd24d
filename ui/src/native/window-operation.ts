// While the user drags or resizes a window natively, the page announces it so that automatic
// collapse of the docked panel holds back.

export const WINDOW_OPERATION_EVENT = 'tivelark-window-operation'
// The native loop may swallow the button release; the operation ends by itself after this long.
export const WINDOW_OPERATION_LIMIT_MS = 8000

export interface WindowOperationDetail {
  active: boolean
}

const pendingEnds = new WeakMap<Window, () => void>()

function announce(win: Window, active: boolean): void {
  win.dispatchEvent(new CustomEvent<WindowOperationDetail>(WINDOW_OPERATION_EVENT, { detail: { active } }))
}

// Starts an operation and answers its end handler, which runs once: on the next mouse-button
// release, after the limit, or when called. A new start first ends the pending operation.
export function beginWindowOperation(win: Window = window): () => void {
  pendingEnds.get(win)?.()
  announce(win, true)
  let ended = false
  const end = () => {
    if (ended) return
    ended = true
    clearTimeout(timer)
    win.removeEventListener('mouseup', end, true)
    win.removeEventListener('pointerup', end, true)
    if (pendingEnds.get(win) === end) pendingEnds.delete(win)
    announce(win, false)
  }
  const timer = setTimeout(end, WINDOW_OPERATION_LIMIT_MS)
  win.addEventListener('mouseup', end, true)
  win.addEventListener('pointerup', end, true)
  pendingEnds.set(win, end)
  return end
}
