// The hover preview of a truncated task title: shown 500 ms after the pointer or visible keyboard focus
// reaches it, kept while the card is entered, and gone on anything that means the user moved on. Only
// one preview exists in the window at a time.
import { getCurrentScope, onScopeDispose, shallowRef, watch, type ShallowRef } from 'vue'
import type { Rect } from './task-tooltip'
import { isComposing } from '../../components/focus-trap/focus-trap'
import { isCutOff } from '../../components/UiTooltipLayer/tooltip-layer'
import type { TodoRecord } from '../../model/records'

export const PREVIEW_SHOW_MS = 500
export const PREVIEW_HIDE_MS = 160
const CARD_SELECTOR = '.calendar-task-tooltip'
const STRIP_SELECTOR = '.strip-preview'
const BOUNDARY_SELECTOR = '.week-report-card, .export-card, .panel, .main-panel'

export interface HoverPreviewTarget {
  todo: TodoRecord
  stepId: string | null
  anchor: Rect
  boundary: Rect | null
}

export interface TaskHoverPreview {
  preview: ShallowRef<HoverPreviewTarget | null>
  enter(event: PointerEvent, todo: TodoRecord, stepId?: string | null): void
  focus(event: FocusEvent, todo: TodoRecord, stepId?: string | null, anchor?: Element | null): void
  leave(): void
  retain(): void
  hide(): void
}

const rectOf = (element: Element): Rect => {
  const { left, top, width, height } = element.getBoundingClientRect()
  return { left, top, width, height }
}

let shownBy: TaskHoverPreview | null = null

export function taskHoverPreview(disabled: () => boolean, force?: () => boolean): TaskHoverPreview {
  const preview = shallowRef<HoverPreviewTarget | null>(null)
  let element: Element | null = null
  let showTimer: ReturnType<typeof setTimeout> | undefined
  let hideTimer: ReturnType<typeof setTimeout> | undefined
  let stopListening: (() => void) | null = null

  const allowed = (el: Element) => !disabled() && (force?.() === true || (el instanceof HTMLElement && isCutOff(el)))
  const outside = (target: EventTarget | null) => !(target instanceof Element && target.closest(`${CARD_SELECTOR}, ${STRIP_SELECTOR}`))

  function hide(): void {
    clearTimeout(showTimer)
    clearTimeout(hideTimer)
    showTimer = hideTimer = undefined
    element = null
    preview.value = null
    stopListening?.()
    stopListening = null
    if (shownBy === controller) shownBy = null
  }

  function listen(doc: Document): void {
    const win = doc.defaultView ?? window
    const onPress = (event: Event) => {
      if (outside(event.target)) hide()
    }
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape' || isComposing(event)) return
      if (event.target instanceof Element && event.target.closest(STRIP_SELECTOR)) return
      const shown = preview.value !== null
      hide()
      if (shown) {
        event.preventDefault()
        event.stopPropagation()
      }
    }
    doc.addEventListener('pointerdown', onPress, true)
    doc.addEventListener('scroll', onPress, true)
    doc.addEventListener('keydown', onKey, true)
    win.addEventListener('blur', hide)
    win.addEventListener('resize', hide)
    stopListening = () => {
      doc.removeEventListener('pointerdown', onPress, true)
      doc.removeEventListener('scroll', onPress, true)
      doc.removeEventListener('keydown', onKey, true)
      win.removeEventListener('blur', hide)
      win.removeEventListener('resize', hide)
    }
  }

  function request(el: Element, todo: TodoRecord, stepId: string | null, anchor: Element): void {
    if (!allowed(el)) return hide()
    clearTimeout(hideTimer)
    hideTimer = undefined
    if (el === element) return
    if (shownBy && shownBy !== controller) shownBy.hide()
    hide()
    shownBy = controller
    element = el
    listen(el.ownerDocument)
    showTimer = setTimeout(() => {
      showTimer = undefined
      if (element !== el || !el.isConnected || !allowed(el)) return hide()
      const boundary = el.closest(BOUNDARY_SELECTOR)
      preview.value = { todo, stepId, anchor: rectOf(anchor), boundary: boundary ? rectOf(boundary) : null }
    }, PREVIEW_SHOW_MS)
  }

  const controller: TaskHoverPreview = {
    preview,
    enter(event, todo, stepId = null) {
      if (event.pointerType === 'touch' || event.buttons !== 0) return
      const el = event.currentTarget instanceof Element ? event.currentTarget : event.target instanceof Element ? event.target : null
      if (el) request(el, todo, stepId, el)
    },
    focus(event, todo, stepId = null, anchor = null) {
      const el = event.target instanceof Element ? event.target : null
      if (!el || !el.matches(':focus-visible') || el.ownerDocument.documentElement.dataset.taskInput === 'pointer') return
      // The anchor is the title inside the focused entry: its truncation decides.
      request(anchor ?? el, todo, stepId, anchor ?? el)
    },
    leave() {
      if (!preview.value) return hide()
      clearTimeout(hideTimer)
      hideTimer = setTimeout(hide, PREVIEW_HIDE_MS)
    },
    retain() {
      clearTimeout(hideTimer)
      hideTimer = undefined
    },
    hide,
  }

  if (getCurrentScope()) {
    watch(disabled, (off) => {
      if (off) hide()
    })
    onScopeDispose(hide)
  }
  return controller
}
