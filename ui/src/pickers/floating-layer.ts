// The floating layer of the picker fields: placed beside its trigger inside the safe area, closed by
// anything that means the user moved on.
import { nextTick, onBeforeUnmount, ref, watch, type Ref } from 'vue'

export interface Box {
  left: number
  top: number
  right: number
  bottom: number
}

export type Side = 'below' | 'above'
const GAP = 6

export function placeLayer(trigger: Box, size: { width: number; height: number }, area: Box, upward: boolean, kept: Side | null) {
  const below = area.bottom - trigger.bottom - GAP
  const above = trigger.top - area.top - GAP
  const side: Side = kept ?? (upward ? 'above' : size.height <= below ? 'below' : size.height <= above || above > below ? 'above' : 'below')
  const room = Math.max(0, side === 'below' ? below : above)
  const height = Math.min(size.height, room)
  const top = side === 'below' ? trigger.bottom + GAP : trigger.top - GAP - height
  const left = Math.max(area.left, Math.min(trigger.left, area.right - size.width))
  return { side, left, top, maxHeight: room }
}

// The viewport less 8 px, narrowed to the surrounding panel less 6 px.
export function safeArea(trigger: HTMLElement): Box {
  const area = { left: 8, top: 8, right: window.innerWidth - 8, bottom: window.innerHeight - 8 }
  const panel = trigger.closest('.panel')?.getBoundingClientRect()
  if (!panel || panel.width === 0) return area
  return { left: Math.max(area.left, panel.left + 6), top: Math.max(area.top, panel.top + 6), right: Math.min(area.right, panel.right - 6), bottom: Math.min(area.bottom, panel.bottom - 6) }
}

export function useFloatingLayer(trigger: Ref<HTMLElement | null>, layer: Ref<HTMLElement | null>, options: { upward: () => boolean; disabled: () => boolean }) {
  const open = ref(false)
  const style = ref<Record<string, string>>({})
  let side: Side | null = null
  let triggerTop = 0

  function place(): void {
    const t = trigger.value
    const l = layer.value
    if (!t || !l) return
    const box = t.getBoundingClientRect()
    triggerTop = box.top
    const placed = placeLayer(box, { width: l.offsetWidth, height: l.scrollHeight || l.offsetHeight }, safeArea(t), options.upward(), side)
    side = placed.side
    style.value = { left: `${placed.left}px`, top: `${placed.top}px`, maxHeight: `${placed.maxHeight}px` }
  }

  function close(focusTrigger = false): void {
    if (!open.value) return
    open.value = false
    side = null
    if (focusTrigger) trigger.value?.focus({ preventScroll: true })
  }
  function toggle(): void {
    if (open.value) return close()
    if (options.disabled()) return
    open.value = true
    void nextTick(place)
  }

  const inside = (target: EventTarget | null) => target instanceof Node && (!!trigger.value?.contains(target) || !!layer.value?.contains(target))
  const onPress = (event: Event) => !inside(event.target) && close()
  const onFocus = (event: FocusEvent) => !inside(event.target) && close()
  const onResize = () => close()
  const onScroll = (event: Event) => {
    if (inside(event.target) || !trigger.value) return
    if (Math.abs(trigger.value.getBoundingClientRect().top - triggerTop) > 0.5) close()
  }
  const onKey = (event: KeyboardEvent) => {
    if (event.key !== 'Escape') return
    event.preventDefault()
    event.stopPropagation()
    close(true)
  }
  let observer: ResizeObserver | null = null
  watch(open, (now) => {
    const method = now ? 'addEventListener' : 'removeEventListener'
    document[method]('pointerdown', onPress, true)
    document[method]('focusin', onFocus as EventListener, true)
    window[method]('resize', onResize)
    window[method]('scroll', onScroll, true)
    observer?.disconnect()
    observer = null
    if (now)
      void nextTick(() => {
        layer.value?.addEventListener('keydown', onKey)
        if (typeof ResizeObserver !== 'undefined' && layer.value) {
          observer = new ResizeObserver(place)
          observer.observe(layer.value)
        }
      })
  })
  watch(options.disabled, (disabled) => disabled && close())
  onBeforeUnmount(() => {
    open.value = false
    observer?.disconnect()
    document.removeEventListener('pointerdown', onPress, true)
    document.removeEventListener('focusin', onFocus as EventListener, true)
    window.removeEventListener('resize', onResize)
    window.removeEventListener('scroll', onScroll, true)
  })
  return { open, style, toggle, close, place, onKey }
}
