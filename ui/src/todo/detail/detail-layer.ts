// The floating layer of the detail form's pickers: above the properties row, as wide as the card around
// the form, recomputed at most once per animation frame while it is open.
import { onBeforeUnmount, ref, watch, type Ref } from 'vue'
import type { Box } from '../../pickers/floating-layer'

export const LAYER_MARGIN = 8
export const LAYER_LEVEL = 500
export const COMPACT_BELOW = 450
export const HIDDEN_BELOW = 40

export interface LayerBox {
  left: number
  top: number
  width: number
  height: number
  compact: boolean
  hidden: boolean
}

// From 8 px below the viewport's top down to 8 px above the row; the card less 8 px on each side, never
// closer than 8 px to the viewport's edges.
export function detailLayerBox(viewport: { width: number; height: number }, row: Box, card: Box): LayerBox {
  const top = LAYER_MARGIN
  const bottom = Math.min(row.top - LAYER_MARGIN, viewport.height - LAYER_MARGIN)
  const left = Math.max(LAYER_MARGIN, card.left + LAYER_MARGIN)
  const right = Math.min(viewport.width - LAYER_MARGIN, card.right - LAYER_MARGIN)
  const height = Math.max(0, bottom - top)
  return { left, top, width: Math.max(0, right - left), height, compact: height < COMPACT_BELOW, hidden: height < HIDDEN_BELOW }
}

export function layerStyle(box: LayerBox): Record<string, string> {
  return {
    position: 'fixed',
    left: `${box.left}px`,
    top: `${box.top}px`,
    width: `${box.width}px`,
    height: `${box.height}px`,
    zIndex: String(LAYER_LEVEL),
    ...(box.hidden ? { visibility: 'hidden' } : {}),
  }
}

// The card the form sits in: the host marks it with data-detail-card; else the panel, else the form.
export const CARD_SELECTOR = '[data-detail-card], .panel'

export function useDetailLayer(open: Ref<boolean>, row: Ref<HTMLElement | null>, form: Ref<HTMLElement | null>) {
  const box = ref<LayerBox | null>(null)
  let frame = 0
  let observer: ResizeObserver | null = null

  const card = () => form.value?.closest<HTMLElement>(CARD_SELECTOR) ?? form.value
  function measure(): void {
    frame = 0
    const rowEl = row.value
    const cardEl = card()
    if (!open.value || !rowEl || !cardEl) return
    box.value = detailLayerBox({ width: window.innerWidth, height: window.innerHeight }, rowEl.getBoundingClientRect(), cardEl.getBoundingClientRect())
  }
  const schedule = () => {
    if (!frame) frame = requestAnimationFrame(measure)
  }
  function stop(): void {
    window.removeEventListener('resize', schedule)
    window.removeEventListener('scroll', schedule, true)
    observer?.disconnect()
    observer = null
    if (frame) cancelAnimationFrame(frame)
    frame = 0
  }
  watch(open, (now) => {
    stop()
    if (!now) return
    measure()
    window.addEventListener('resize', schedule)
    window.addEventListener('scroll', schedule, true)
    if (typeof ResizeObserver !== 'undefined') {
      observer = new ResizeObserver(schedule)
      for (const el of [row.value, card()]) if (el) observer.observe(el)
    }
  })
  onBeforeUnmount(stop)
  return { box, measure }
}
