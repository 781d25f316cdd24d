// Reordering a list by pointer: a press arms an item, moving too far early cancels, after the delay the
// item follows the pointer with capture while the others make room; the drop names the neighbour.
import { nextTick, onBeforeUnmount, reactive, type Ref } from 'vue'

export type Place = 'before' | 'after'

export interface ReorderOptions {
  list: Ref<HTMLElement | null>
  // The attribute naming each item's id, e.g. "data-tag-id".
  idAttribute: string
  canStart: (item: HTMLElement, event: PointerEvent) => boolean
  // Items that may trade places with the dragged one.
  sameGroup?: (a: string, b: string) => boolean
  onDrop: (id: string, targetId: string, place: Place) => void
  armDelay?: number
  cancelDistance?: number
  scrollEdge?: number
  scrollStep?: number
  clickGuard?: number
  animationMs?: number
}

export const DRAGGING_CLASS = 'todo-pointer-dragging'
const EASING = 'cubic-bezier(.2,.8,.2,1)'
const INTERACTIVE = 'input, button, textarea, select, a, [contenteditable=""], [contenteditable="true"]'

export const isInteractiveTarget = (target: EventTarget | null, item: HTMLElement) =>
  target instanceof Element && target !== item && !!target.closest(INTERACTIVE) && item.contains(target.closest(INTERACTIVE))

interface Slot {
  id: string
  middle: number
}

// How many of the other items' middles (where they were when the drag began) lie at or above y.
export function insertionIndex(others: readonly Slot[], y: number): number {
  return others.filter((slot) => slot.middle <= y).length
}

// The neighbour and side a drop at `index` among the others means.
export function dropTarget(others: readonly Slot[], index: number): { targetId: string; place: Place } | null {
  if (others.length === 0) return null
  return index < others.length ? { targetId: others[index]!.id, place: 'before' } : { targetId: others[others.length - 1]!.id, place: 'after' }
}

const reducedMotion = () => typeof matchMedia === 'function' && matchMedia('(prefers-reduced-motion: reduce)').matches

// Moves items from where they were to where they are now.
export function animateFromTops(list: HTMLElement, idAttribute: string, before: Map<string, number>, ms: number, lifted: string | null): void {
  if (reducedMotion()) return
  for (const item of list.querySelectorAll<HTMLElement>(`[${idAttribute}]`)) {
    const id = item.getAttribute(idAttribute)!
    const was = before.get(id)
    if (was === undefined) continue
    const delta = was - item.getBoundingClientRect().top
    if (!delta && id !== lifted) continue
    item.animate?.(
      [
        { transform: `translateY(${delta}px)${id === lifted ? ' scale(1.02)' : ''}`, boxShadow: id === lifted ? 'var(--shadow-popup)' : 'none' },
        { transform: 'none', boxShadow: 'none' },
      ],
      { duration: ms, easing: EASING },
    )
  }
}

export function usePointerReorder(options: ReorderOptions) {
  const armDelay = options.armDelay ?? 250
  const cancelDistance = options.cancelDistance ?? 6
  const scrollEdge = options.scrollEdge ?? 32
  const scrollStep = options.scrollStep ?? 12
  const clickGuard = options.clickGuard ?? 350
  const animationMs = options.animationMs ?? 180
  const sameGroup = options.sameGroup ?? (() => true)

  const state = reactive({ armingId: '', draggingId: '', offset: 0, shifts: {} as Record<string, number>, drop: null as { targetId: string; place: Place } | null })
  let timer: ReturnType<typeof setTimeout> | null = null
  let startX = 0
  let startY = 0
  let pointerY = 0
  let pointerId = -1
  let item: HTMLElement | null = null
  let others: Slot[] = []
  let ownTop = 0
  let ownHeight = 0
  let startScroll = 0
  let frame = 0
  let endedAt = 0

  const itemsOf = () => [...(options.list.value?.querySelectorAll<HTMLElement>(`[${options.idAttribute}]`) ?? [])]

  function reset(): void {
    if (timer) clearTimeout(timer)
    timer = null
    if (frame) cancelAnimationFrame(frame)
    frame = 0
    if (item && pointerId >= 0 && item.hasPointerCapture?.(pointerId)) item.releasePointerCapture(pointerId)
    item = null
    others = []
    state.armingId = ''
    state.draggingId = ''
    state.offset = 0
    state.shifts = {}
    state.drop = null
    document.documentElement.classList.remove(DRAGGING_CLASS)
    document.removeEventListener('pointermove', onMove, true)
    document.removeEventListener('pointerup', onUp, true)
    document.removeEventListener('pointercancel', cancel, true)
    document.removeEventListener('keydown', onKey, true)
    window.removeEventListener('blur', cancel)
  }

  function cancel(): void {
    const wasDragging = !!state.draggingId
    reset()
    if (wasDragging) endedAt = Date.now()
  }

  function onPointerDown(event: PointerEvent): void {
    if (event.button !== 0 || state.armingId || state.draggingId) return
    const target = (event.target as Element | null)?.closest<HTMLElement>(`[${options.idAttribute}]`)
    if (!target || !options.list.value?.contains(target) || !options.canStart(target, event)) return
    item = target
    pointerId = event.pointerId
    startX = event.clientX
    startY = pointerY = event.clientY
    state.armingId = target.getAttribute(options.idAttribute)!
    timer = setTimeout(begin, armDelay)
    document.addEventListener('pointermove', onMove, true)
    document.addEventListener('pointerup', onUp, true)
    document.addEventListener('pointercancel', cancel, true)
    document.addEventListener('keydown', onKey, true)
    window.addEventListener('blur', cancel)
  }

  function begin(): void {
    timer = null
    const list = options.list.value
    if (!item || !list) return reset()
    const id = state.armingId
    const box = item.getBoundingClientRect()
    ownTop = box.top
    ownHeight = box.height
    startScroll = list.scrollTop
    others = itemsOf()
      .filter((el) => el !== item && sameGroup(id, el.getAttribute(options.idAttribute)!))
      .map((el) => {
        const r = el.getBoundingClientRect()
        return { id: el.getAttribute(options.idAttribute)!, middle: r.top + r.height / 2 }
      })
    item.setPointerCapture?.(pointerId)
    state.armingId = ''
    state.draggingId = id
    document.documentElement.classList.add(DRAGGING_CLASS)
    follow()
    frame = requestAnimationFrame(autoScroll)
  }

  // The pointer in the coordinates of the drag's start (scrolling moves the list under it).
  const listY = () => pointerY + ((options.list.value?.scrollTop ?? 0) - startScroll)

  function follow(): void {
    const list = options.list.value
    if (!list) return
    const bounds = list.getBoundingClientRect()
    const clamped = Math.min(Math.max(pointerY, bounds.top), bounds.bottom)
    state.offset = clamped - startY + (list.scrollTop - startScroll)
    const index = insertionIndex(others, listY())
    const ownIndex = insertionIndex(others, ownTop + ownHeight / 2)
    const shifts: Record<string, number> = {}
    others.forEach((slot, i) => {
      if (i >= index && i < ownIndex) shifts[slot.id] = ownHeight
      else if (i < index && i >= ownIndex) shifts[slot.id] = -ownHeight
    })
    state.shifts = shifts
    state.drop = dropTarget(others, index)
  }

  function autoScroll(): void {
    frame = 0
    const list = options.list.value
    if (!list || !state.draggingId) return
    const box = list.getBoundingClientRect()
    if (pointerY < box.top + scrollEdge) list.scrollTop -= scrollStep
    else if (pointerY > box.bottom - scrollEdge) list.scrollTop += scrollStep
    follow()
    frame = requestAnimationFrame(autoScroll)
  }

  function onMove(event: PointerEvent): void {
    pointerY = event.clientY
    if (state.armingId) {
      if (Math.hypot(event.clientX - startX, event.clientY - startY) > cancelDistance) reset()
      return
    }
    if (state.draggingId) {
      event.preventDefault()
      follow()
    }
  }

  function onUp(event: PointerEvent): void {
    if (!state.draggingId) return reset()
    pointerY = event.clientY
    const id = state.draggingId
    const target = dropTarget(others, insertionIndex(others, listY()))
    const list = options.list.value
    const tops = new Map(itemsOf().map((el) => [el.getAttribute(options.idAttribute)!, el.getBoundingClientRect().top]))
    reset()
    endedAt = Date.now()
    swallowNextClick()
    if (target && target.targetId !== id) {
      options.onDrop(id, target.targetId, target.place)
      if (list) void nextTick(() => animateFromTops(list, options.idAttribute, tops, animationMs, id))
    }
  }

  function onKey(event: KeyboardEvent): void {
    if (event.key !== 'Escape') return
    event.preventDefault()
    event.stopPropagation()
    cancel()
  }

  function swallowNextClick(): void {
    const swallow = (event: MouseEvent) => {
      event.preventDefault()
      event.stopPropagation()
    }
    document.addEventListener('click', swallow, { capture: true, once: true })
    setTimeout(() => document.removeEventListener('click', swallow, { capture: true }), clickGuard)
  }

  // Whether a drag is running or ended less than `ms` ago.
  const recentlyDragged = (ms = clickGuard) => !!state.draggingId || Date.now() - endedAt < ms

  function itemState(id: string): 'arming' | 'dragging' | 'idle' {
    return state.draggingId === id ? 'dragging' : state.armingId === id ? 'arming' : 'idle'
  }

  onBeforeUnmount(reset)
  return { state, onPointerDown, cancel, itemState, recentlyDragged }
}
