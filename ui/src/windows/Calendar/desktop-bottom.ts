// The calendar drawn into the desktop layer: the native side shows a picture of the page, so the page
// asks for a new frame after it changed, and input the desktop took is replayed here.
export const FRAME_INTERVAL_MS = 33
export const DESKTOP_HOVER_EVENT = 'calendar-desktop-hover'

const FRAME_EVENTS = ['scroll', 'input', 'pointerover', 'pointerout', 'pointerdown', 'pointerup', 'keydown', 'keyup', 'focusin', 'focusout', 'transitionend'] as const

// Any change of the page arms one timer; a burst of changes asks for one frame. It asks once at start.
export function watchFrames(body: HTMLElement, request: () => void): () => void {
  let timer: ReturnType<typeof setTimeout> | null = null
  const arm = () => {
    if (timer) return
    timer = setTimeout(() => {
      timer = null
      request()
    }, FRAME_INTERVAL_MS)
  }
  const observer = new MutationObserver(arm)
  observer.observe(body, { subtree: true, childList: true, characterData: true, attributes: true })
  for (const name of FRAME_EVENTS) body.addEventListener(name, arm, true)
  window.addEventListener('resize', arm)
  arm()
  return () => {
    observer.disconnect()
    if (timer) clearTimeout(timer)
    timer = null
    for (const name of FRAME_EVENTS) body.removeEventListener(name, arm, true)
    window.removeEventListener('resize', arm)
  }
}

export interface DesktopWheel {
  x: number
  y: number
  deltaX: number
  deltaY: number
  shiftKey: boolean
  ctrlKey: boolean
}

export function desktopWheel(payload: unknown): DesktopWheel | null {
  if (typeof payload !== 'object' || payload === null) return null
  const value = payload as Record<string, unknown>
  const numbers = [value.x, value.y, value.deltaX, value.deltaY]
  if (!numbers.every((n) => typeof n === 'number' && Number.isFinite(n))) return null
  return { x: value.x as number, y: value.y as number, deltaX: value.deltaX as number, deltaY: value.deltaY as number, shiftKey: value.shiftKey === true, ctrlKey: value.ctrlKey === true }
}

const scrolls = (overflow: string) => overflow === 'auto' || overflow === 'scroll'

// A wheel the desktop took, at physical pixels of the window: handlers see it first; otherwise the
// nearest element that can scroll that way moves. Ctrl (zoom) is not replayed.
export function replayWheel(wheel: DesktopWheel, ratio: number): void {
  const scale = Number.isFinite(ratio) && ratio > 0 ? ratio : 1
  const x = wheel.x / scale
  const y = wheel.y / scale
  const target = document.elementFromPoint(x, y)
  if (!target || wheel.ctrlKey) return
  const event = new WheelEvent('wheel', { bubbles: true, cancelable: true, clientX: x, clientY: y, deltaX: wheel.deltaX, deltaY: wheel.deltaY, shiftKey: wheel.shiftKey, ctrlKey: wheel.ctrlKey })
  if (!target.dispatchEvent(event)) return
  const sideways = wheel.shiftKey && wheel.deltaX === 0
  const across = sideways ? wheel.deltaY : wheel.deltaX
  const down = sideways ? 0 : wheel.deltaY
  for (let node: Element | null = target instanceof HTMLElement ? target : target.parentElement; node; node = node.parentElement) {
    const style = getComputedStyle(node)
    const left = node.scrollLeft
    const top = node.scrollTop
    if (across && scrolls(style.overflowX)) node.scrollLeft = Math.min(Math.max(0, left + across), Math.max(0, node.scrollWidth - node.clientWidth))
    if (down && scrolls(style.overflowY)) node.scrollTop = Math.min(Math.max(0, top + down), Math.max(0, node.scrollHeight - node.clientHeight))
    if (node.scrollLeft !== left || node.scrollTop !== top) return
  }
}

export function dispatchDesktopHover(inside: boolean, x: number, y: number): void {
  window.dispatchEvent(new CustomEvent(DESKTOP_HOVER_EVENT, { detail: { inside, x, y } }))
}
