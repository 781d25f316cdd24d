// One tooltip layer per window: texts from `data-tooltip`, `title` or `aria-label`, shown after a short
// hover or at once for keyboard focus, hidden by anything that means the user moved on.
import { listen, type Unlisten } from '../../native/event'
import type { Bridge } from '../../native/bridge'
import { WINDOW_OPERATION_EVENT, type WindowOperationDetail } from '../../native/window-operation'
import { CLEAR_TOOLTIP_EVENT } from '../popups/popups'
import { hideAppTooltip } from '../../shell/native-commands'

export const TOOLTIP_DELAY_MS = 280
export const CALENDAR_HOVER_EVENT = 'calendar-desktop-hover'
export const CALENDAR_PROXY_HOVER_CLASS = 'calendar-proxy-hover'
export const CALENDAR_TITLE_BAR_SELECTOR = '.calendar-title-bar'
const CANDIDATE_SELECTOR = '[data-tooltip], [title], [aria-label]'
const SELECT_SELECTOR = 'select, .ui-select, .ui-select-menu, .themed-native-menu, [role="listbox"], [role="option"]'
const ITEM_ROLES = ['option', 'menuitem', 'menuitemcheckbox', 'menuitemradio']
// A dialog's label names the whole dialog: as a tooltip it would cover the dialog's own header.
const DIALOG_ROLES = ['dialog', 'alertdialog']
const TASK_TITLE_WIDTH = 300
const RAIL_TOOLTIP_WIDTH = 220

export interface TooltipLayerOptions {
  win?: Window
  bridge?: Bridge
  // The calendar window shows tooltips of disabled buttons too.
  calendarWindow?: boolean
}

const isItem = (element: Element) => ITEM_ROLES.includes(element.getAttribute('role') ?? '')
const labelIsNoTooltip = (element: Element) => isItem(element) || DIALOG_ROLES.includes(element.getAttribute('role') ?? '')
const flag = (element: Element, name: string) => element.hasAttribute(name) && element.getAttribute(name) !== 'false'

// The tooltip text of an element, the `title` moved into `data-tooltip` on first use so that the
// browser's own tooltip never shows beside ours.
export function tooltipText(element: Element): string {
  const title = element.getAttribute('title')
  if (title !== null) {
    if (!element.hasAttribute('data-tooltip')) element.setAttribute('data-tooltip', title)
    element.removeAttribute('title')
  }
  const text = element.getAttribute('data-tooltip')?.trim()
  if (text) return text
  return labelIsNoTooltip(element) ? '' : (element.getAttribute('aria-label')?.trim() ?? '')
}

function clipsContent(element: Element): boolean {
  const style = element.ownerDocument.defaultView?.getComputedStyle(element)
  return !!style && [style.overflow, style.overflowX, style.overflowY].some((value) => value && value !== 'visible')
}

// A task title that shows completely needs no tooltip.
export function isCutOff(element: HTMLElement): boolean {
  if (element.dataset.tooltipTruncated === 'true') return true
  if (element.scrollWidth > element.clientWidth + 1 || element.scrollHeight > element.clientHeight + 1) return true
  const range = element.ownerDocument.createRange?.()
  if (!range) return false
  range.selectNodeContents(element)
  const lines = [...(range.getClientRects?.() ?? [])]
  for (let parent = element.parentElement; parent; parent = parent.parentElement) {
    if (!clipsContent(parent)) continue
    const box = parent.getBoundingClientRect()
    if (lines.some((line) => line.right > box.right + 1 || line.bottom > box.bottom + 1 || line.left < box.left - 1 || line.top < box.top - 1)) return true
  }
  return false
}

function highestZIndex(element: Element): number {
  let highest = 0
  for (let node = element.parentElement; node; node = node.parentElement) {
    const style = node.ownerDocument.defaultView?.getComputedStyle(node)
    const z = Number.parseInt(style?.zIndex ?? '', 10)
    if (style && style.position !== 'static' && Number.isFinite(z)) highest = Math.max(highest, z)
  }
  return highest
}

export function installTooltipLayer(options: TooltipLayerOptions = {}): () => void {
  const win = options.win ?? window
  const doc = win.document
  const layer = doc.createElement('div')
  layer.className = 'ui-tooltip-layer'
  layer.setAttribute('role', 'tooltip')
  layer.hidden = true
  doc.body.append(layer)

  let shown: HTMLElement | null = null
  let pending: HTMLElement | null = null
  let waitingForMove: HTMLElement | null = null
  let silenced: HTMLElement | null = null
  let timer: ReturnType<typeof setTimeout> | undefined
  let operation = false
  let keyboardFocus = false
  let pointer = { x: Number.NaN, y: Number.NaN }
  let proxied: HTMLElement | null = null

  const isTaskTitle = (element: HTMLElement) => element.hasAttribute('data-tooltip-task-title')

  function blocked(element: HTMLElement): boolean {
    if (operation) return true
    const rail = element.closest('.side-rail')
    if (element.closest('[data-tooltip-disabled]:not([data-tooltip-disabled="false"])') || (rail && rail.closest('.panel-collapsed'))) {
      tooltipText(element)
      return true
    }
    if (element.closest(SELECT_SELECTOR)) {
      element.removeAttribute('title')
      return true
    }
    const trigger = element.closest('[aria-haspopup][aria-expanded="true"]')
    if (trigger) {
      const excepted = flag(element, 'data-tooltip-in-dropdown') && flag(element, 'data-tooltip-hover-only') && flag(element, 'data-tooltip-user-intent')
      if (!excepted) return true
    }
    const disabled = (element as HTMLButtonElement).disabled === true || element.getAttribute('aria-disabled') === 'true'
    if (disabled && !options.calendarWindow) return true
    if (isTaskTitle(element) && !isCutOff(element)) return true
    return !tooltipText(element)
  }

  function anchorOf(target: EventTarget | null): HTMLElement | null {
    if (!(target instanceof Element)) return null
    const found = target.closest(CANDIDATE_SELECTOR)
    return found instanceof HTMLElement && !layer.contains(found) ? found : null
  }

  function cancel(): void {
    clearTimeout(timer)
    timer = undefined
    pending = null
    waitingForMove = null
  }

  function hide(): void {
    cancel()
    shown = null
    layer.hidden = true
    layer.textContent = ''
    proxied?.classList.remove(CALENDAR_PROXY_HOVER_CLASS)
    proxied = null
  }

  function place(anchor: HTMLElement, task: boolean): void {
    const rect = anchor.getBoundingClientRect()
    const viewWidth = win.innerWidth
    const viewHeight = win.innerHeight
    layer.style.zIndex = String(Math.max(1000, highestZIndex(anchor) + 1))
    const railPanel = anchor.closest('.side-rail') ? anchor.closest<HTMLElement>('.window-root, .main-panel') : null
    const panel = task ? anchor.closest<HTMLElement>('.window-root, .main-panel') : railPanel
    const bounds = panel?.getBoundingClientRect() ?? { left: 0, top: 0, right: viewWidth, bottom: viewHeight, width: viewWidth }
    const side = task ? 12 : 8
    const maxWidth = task ? TASK_TITLE_WIDTH : railPanel ? RAIL_TOOLTIP_WIDTH : viewWidth - 16
    layer.style.maxWidth = `${Math.max(0, Math.min(maxWidth, (panel ? bounds.width : viewWidth) - 2 * side))}px`
    const width = layer.offsetWidth
    const height = layer.offsetHeight
    const low = panel ? bounds.left + side : 8
    const high = (panel ? bounds.right - side : viewWidth - 8) - width
    const bottomLimit = (task && panel ? bounds.bottom : viewHeight) - 8
    const gap = task ? 5 : 7
    const wantsLeft = task ? rect.left : rect.left + rect.width / 2 - width / 2
    const fitsBelow = rect.bottom + gap + height <= bottomLimit
    const above = anchor.dataset.tooltipPlacement === 'top' || !fitsBelow
    const top = above ? Math.max(task && panel ? bounds.top + 8 : 8, rect.top - gap - height) : rect.bottom + gap
    layer.style.left = `${Math.max(low, Math.min(high, wantsLeft))}px`
    layer.style.top = `${top}px`
    layer.dataset.placement = above ? 'top' : 'bottom'
  }

  function show(anchor: HTMLElement): void {
    cancel()
    if (anchor === silenced || !anchor.isConnected || blocked(anchor)) return
    const task = isTaskTitle(anchor)
    shown = anchor
    layer.textContent = tooltipText(anchor)
    layer.classList.toggle('todo-full-title-tooltip', task)
    layer.hidden = false
    place(anchor, task)
  }

  function schedule(anchor: HTMLElement): void {
    cancel()
    pending = anchor
    timer = setTimeout(() => show(anchor), TOOLTIP_DELAY_MS)
  }

  const waitsForMove = (element: HTMLElement) => flag(element, 'data-tooltip-user-intent') || flag(element, 'data-tooltip-pointer-intent')

  const onPointerOver = (event: PointerEvent) => {
    if (silenced && !(event.target instanceof Node && silenced.contains(event.target))) silenced = null
    const anchor = anchorOf(event.target)
    if (shown && shown !== anchor) hide()
    if (!anchor || anchor === shown || anchor === pending || anchor === waitingForMove || anchor === silenced) return
    if (isTaskTitle(anchor) && (event.pointerType === 'touch' || event.buttons !== 0)) return
    if (waitsForMove(anchor)) {
      cancel()
      waitingForMove = anchor
      return
    }
    if (!blocked(anchor)) schedule(anchor)
  }

  const onPointerMove = (event: PointerEvent) => {
    const moved = event.clientX !== pointer.x || event.clientY !== pointer.y
    pointer = { x: event.clientX, y: event.clientY }
    const anchor = waitingForMove
    if (moved && anchor && event.target instanceof Node && anchor.contains(event.target) && !blocked(anchor)) schedule(anchor)
  }

  const leaving = (event: PointerEvent | FocusEvent, element: HTMLElement | null) =>
    !!element && !(event.relatedTarget instanceof Node && element.contains(event.relatedTarget))

  const onPointerOut = (event: PointerEvent) => {
    if (leaving(event, shown ?? pending ?? waitingForMove)) hide()
  }

  const onFocusIn = (event: FocusEvent) => {
    const byKeyboard = keyboardFocus
    keyboardFocus = false
    const anchor = event.target instanceof HTMLElement ? anchorOf(event.target) : null
    const immediate =
      byKeyboard && anchor && !isItem(anchor) && !flag(anchor, 'data-tooltip-hover-only') && !flag(anchor, 'data-tooltip-pointer-intent')
    if (immediate) show(anchor)
    else hide()
  }

  const onFocusOut = (event: FocusEvent) => {
    if (shown && leaving(event, shown)) hide()
  }

  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key === 'Escape') {
      silenced = shown ?? pending ?? waitingForMove ?? silenced
      hide()
      return
    }
    if ((event.key === 'Tab' || event.key.startsWith('Arrow')) && !event.ctrlKey && !event.metaKey && !event.altKey) keyboardFocus = true
  }

  const onPointerDown = (event: PointerEvent) => {
    keyboardFocus = false
    const anchor = anchorOf(event.target)
    if (anchor && flag(anchor, 'data-tooltip-user-intent')) silenced = anchor
    hide()
  }

  const onClick = (event: MouseEvent) => {
    const anchor = anchorOf(event.target)
    if (anchor && flag(anchor, 'data-tooltip-user-intent')) hide()
  }

  const onOperation = (event: Event) => {
    operation = (event as CustomEvent<WindowOperationDetail>).detail?.active === true
    if (operation) hide()
  }

  function onCalendarHover(detail: { inside?: unknown; x?: unknown; y?: unknown }): void {
    const x = Number(detail.x)
    const y = Number(detail.y)
    const under = detail.inside === true && Number.isFinite(x) && Number.isFinite(y) ? doc.elementFromPoint(x, y) : null
    const button = under?.closest<HTMLElement>(`${CALENDAR_TITLE_BAR_SELECTOR} button`) ?? null
    if (button === proxied) return
    hide()
    if (!button) return
    proxied = button
    button.classList.add(CALENDAR_PROXY_HOVER_CLASS)
    show(button)
  }

  // A clear also takes away a tooltip the native side drew beside the window; outside the program there
  // is none to hide.
  const clear = () => {
    hide()
    void hideAppTooltip(options.bridge).catch(() => {})
  }

  const listeners: [EventTarget, string, EventListener, boolean][] = [
    [doc, 'pointerover', onPointerOver as EventListener, true],
    [doc, 'pointermove', onPointerMove as EventListener, true],
    [doc, 'pointerout', onPointerOut as EventListener, true],
    [doc, 'focusin', onFocusIn as EventListener, true],
    [doc, 'focusout', onFocusOut as EventListener, true],
    [doc, 'keydown', onKeyDown as EventListener, true],
    [doc, 'pointerdown', onPointerDown as EventListener, true],
    [doc, 'click', onClick as EventListener, true],
    [doc, 'scroll', hide, true],
    [win, 'resize', hide, false],
    [win, 'blur', hide, false],
    [win, CLEAR_TOOLTIP_EVENT, clear, false],
    [win, WINDOW_OPERATION_EVENT, onOperation, false],
  ]
  for (const [target, name, handler, capture] of listeners) target.addEventListener(name, handler, capture)
  let stopCalendar: Promise<Unlisten> | null = listen<{ inside?: unknown; x?: unknown; y?: unknown }>(
    CALENDAR_HOVER_EVENT,
    ({ payload }) => onCalendarHover(payload ?? {}),
    options.bridge,
  ).catch((error: unknown) => {
    console.error(`listen ${CALENDAR_HOVER_EVENT}`, error)
    return () => {}
  })

  return () => {
    hide()
    for (const [target, name, handler, capture] of listeners) target.removeEventListener(name, handler, capture)
    void stopCalendar?.then((stop) => stop())
    stopCalendar = null
    layer.remove()
  }
}
