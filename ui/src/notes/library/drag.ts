// Dragging library cards with the pointer: a press arms the drag, holding it 250 ms starts it, moving
// more than 6 px before that gives the press back to a click or a scroll.
import { ref } from 'vue'
import { dropPlace, type Box, type DropPlace } from './rules'

export const DRAG_HOLD_MS = 250
export const DRAG_SLOP_PX = 6
export const CLICK_GUARD_MS = 350
export const EDGE_BAND_PX = 36
export const EDGE_STEP_PX = 12

export interface DragCard {
  kind: 'group' | 'note'
  id: string
}

export interface CardDragHost {
  // Whether a drag may start now: writable, no search text, no dialog, nothing busy.
  enabled(): boolean
  // The card of the same list under the point, with its box.
  cardAt(x: number, y: number): (DragCard & { box: Box }) | null
  // The scrolling list, for scrolling near its edges.
  list(): HTMLElement | null
  drop(moving: DragCard, target: DragCard, place: DropPlace): void
}

export interface DragTarget extends DragCard {
  place: DropPlace
}

export function createCardDrag(host: CardDragHost) {
  const dragging = ref<DragCard | null>(null)
  const target = ref<DragTarget | null>(null)
  let armed: { card: DragCard; x: number; y: number; pointerId: number; element: Element | null } | null = null
  let timer: ReturnType<typeof setTimeout> | undefined
  let guardUntil = 0

  function disarm(): void {
    clearTimeout(timer)
    timer = undefined
    armed = null
  }

  function cancel(): void {
    const was = dragging.value !== null
    disarm()
    dragging.value = null
    target.value = null
    if (was) guardUntil = Date.now() + CLICK_GUARD_MS
  }

  // A left press on the card itself (its checkbox, fields and menu button do not count); `element`
  // is the card's, when the press is heard further up.
  function press(event: PointerEvent, card: DragCard, element: Element | null = event.currentTarget instanceof Element ? event.currentTarget : null): void {
    if (event.button !== 0 || !host.enabled()) return
    const origin = event.target instanceof Element ? event.target : null
    if (origin?.closest('input, textarea, select, [data-no-drag]')) return
    cancel()
    armed = { card, x: event.clientX, y: event.clientY, pointerId: event.pointerId, element }
    timer = setTimeout(() => {
      if (!armed || !host.enabled()) return disarm()
      const element = armed.element as (Element & { setPointerCapture?(id: number): void }) | null
      try {
        element?.setPointerCapture?.(armed.pointerId)
      } catch {
        // A pointer already released cannot be captured; the drag still follows window moves.
      }
      dragging.value = armed.card
      timer = undefined
    }, DRAG_HOLD_MS)
  }

  function move(event: PointerEvent): void {
    if (armed && !dragging.value) {
      if (Math.hypot(event.clientX - armed.x, event.clientY - armed.y) > DRAG_SLOP_PX) disarm()
      return
    }
    const moving = dragging.value
    if (!moving) return
    event.preventDefault()
    const list = host.list()
    if (list) {
      const box = list.getBoundingClientRect()
      if (event.clientY < box.top + EDGE_BAND_PX) list.scrollTop -= EDGE_STEP_PX
      else if (event.clientY > box.bottom - EDGE_BAND_PX) list.scrollTop += EDGE_STEP_PX
    }
    const over = host.cardAt(event.clientX, event.clientY)
    const place = over && !(over.kind === moving.kind && over.id === moving.id) ? dropPlace(moving.kind, over.kind, over.box, event.clientX, event.clientY) : null
    target.value = over && place ? { kind: over.kind, id: over.id, place } : null
  }

  function release(): void {
    const moving = dragging.value
    const at = target.value
    cancel()
    if (moving && at) host.drop(moving, { kind: at.kind, id: at.id }, at.place)
  }

  return {
    dragging,
    target,
    press,
    move,
    release,
    cancel,
    // A click right after a drag is the drag's own release, not an activation.
    clickSuppressed: () => Date.now() < guardUntil,
  }
}

export type CardDrag = ReturnType<typeof createCardDrag>
