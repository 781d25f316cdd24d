// Keeps the main window's open dialogs and floating menus inside what the user can see: the visible
// viewport, narrowed to the panel while it shows. It works on the page as a whole, one pass per frame.
export const BACKDROP_CLASSES = [
  'export-result-backdrop', 'strip-preview', 'dialog-backdrop', 'account-security-backdrop', 'advanced-reminder-backdrop',
  'notes-editor-backdrop', 'week-report-overlay', 'note-create-backdrop', 'archive-detail-backdrop', 'note-rename-backdrop',
  'privacy-dialog-backdrop', 'recording-backdrop', 'onboarding-backdrop', 'usage-guide-backdrop', 'custom-repeat-backdrop',
  'completion-time-backdrop', 'quadrant-dialog-backdrop', 'timeline-archive-backdrop', 'historical-review-backdrop', 'legal-layer',
  'ownership-screen', 'calendar-drawer-scrim', 'todo-list-dialog-backdrop',
] as const

export const POPOVER_CLASSES = [
  'popup', 'item-menu', 'editor-popover', 'note-tag-popover', 'rich-note-tools', 'rich-note-palette', 'timeline-time-popover',
  'timeline-reminder-popover', 'timeline-stamp-popover', 'timeline-view-menu', 'timeline-display-menu', 'timeline-readdy-menu',
  'timeline-entry-context', 'export-range-popover', 'search-export-format-menu', 'settings-help-popover', 'calendar-task-tooltip',
  'time-scroll-menu', 'todo-editor-find', 'note-find', 'login-account-history', 'ui-tooltip-layer', 'tag-manager-drawer',
  'template-manager-drawer', 'note-navigator', 'feedback-choice-options', 'editor-tags-panel', 'note-image-lightbox-toolbar',
] as const

export const PANEL_SELECTOR = '.window-root .main-panel'
export const OVERLAY_MARK = 'data-adaptive-overlay'
export const DIALOG_MARK = 'data-adaptive-dialog'
export const OWNED_MARK = 'data-overlay-layout-owned'
// Each pass leaves one user-timing mark whose detail counts the passes so far and times the last.
export const PASS_MARK = 'overlay-fit-pass'
const INSET_PX = 6
const MOVE_SLACK_PX = 0.5

const BACKDROPS = BACKDROP_CLASSES.map((name) => `.${name}`).join(',')
const POPOVERS = POPOVER_CLASSES.map((name) => `.${name}`).join(',')
const UNMOVED_BACKDROPS = ['note-image-lightbox', 'strip-preview']
const VIEWPORT_BOUND = ['category-context', 'timeline-entry-context', 'note-image-lightbox-toolbar']
const CARD_TAGS = new Set(['DIALOG', 'SECTION', 'ARTICLE', 'ASIDE'])
const CLIPPING = new Set(['hidden', 'auto', 'scroll', 'clip'])

export interface Box {
  left: number
  top: number
  right: number
  bottom: number
}

const width = (r: Box) => r.right - r.left
const height = (r: Box) => r.bottom - r.top
const boxOf = (r: DOMRect | Box): Box => ({ left: r.left, top: r.top, right: r.right, bottom: r.bottom })

export function intersect(a: Box, b: Box): Box {
  const left = Math.max(a.left, b.left)
  const top = Math.max(a.top, b.top)
  return { left, top, right: Math.max(left, Math.min(a.right, b.right)), bottom: Math.max(top, Math.min(a.bottom, b.bottom)) }
}

export function inset(r: Box, by: number): Box {
  const x = Math.min(by, width(r) / 2)
  const y = Math.min(by, height(r) / 2)
  return { left: r.left + x, top: r.top + y, right: r.right - x, bottom: r.bottom - y }
}

interface OwnSizes {
  maxWidth: string
  maxHeight: string
}

// The element's own limits, read before the first write; they go with the element.
const ownSizes = new WeakMap<HTMLElement, OwnSizes>()
// What each property was last set to, and how the style read it back: a value whose reading differs
// from the text written would otherwise be written again at every pass.
const written = new WeakMap<HTMLElement, Map<string, { wanted: string; read: string }>>()

function write(el: HTMLElement, property: string, value: string): void {
  let seen = written.get(el)
  const last = seen?.get(property)
  const now = el.style.getPropertyValue(property)
  if (last ? last.wanted === value && last.read === now : now === value) return
  el.style.setProperty(property, value)
  if (!seen) written.set(el, (seen = new Map()))
  seen.set(property, { wanted: value, read: el.style.getPropertyValue(property) })
}

function mark(el: HTMLElement, name: string): void {
  if (!el.hasAttribute(name)) el.setAttribute(name, '')
}

const px = (value: number) => `${Math.max(0, value)}px`
const limit = (value: number, own: string) => (own && own !== 'none' ? `min(${px(value)}, ${own})` : px(value))

function fitInto(el: HTMLElement, r: Box, win: Window): void {
  let own = ownSizes.get(el)
  if (!own) {
    const style = win.getComputedStyle(el)
    own = { maxWidth: style.maxWidth, maxHeight: style.maxHeight }
    ownSizes.set(el, own)
  }
  mark(el, OVERLAY_MARK)
  write(el, 'box-sizing', 'border-box')
  write(el, 'min-width', '0px')
  write(el, 'min-height', '0px')
  write(el, 'max-width', limit(width(r), own.maxWidth))
  write(el, 'max-height', limit(height(r), own.maxHeight))
  // The text tools' palette opens past its own edges and stays unclipped.
  const overflow = el.classList.contains('rich-note-tools') ? 'visible' : 'auto'
  write(el, 'overflow-x', overflow)
  write(el, 'overflow-y', overflow)
  write(el, 'overscroll-behavior', 'contain')
}

function viewportBox(win: Window): Box {
  const visual = win.visualViewport
  if (visual) return { left: visual.offsetLeft, top: visual.offsetTop, right: visual.offsetLeft + visual.width, bottom: visual.offsetTop + visual.height }
  return { left: 0, top: 0, right: win.innerWidth, bottom: win.innerHeight }
}

function panelBox(doc: Document, win: Window, viewport: Box): Box {
  const panel = doc.querySelector<HTMLElement>(PANEL_SELECTOR)
  if (!panel || win.getComputedStyle(panel).visibility === 'hidden') return viewport
  const r = panel.getBoundingClientRect()
  return r.width > 0 && r.height > 0 ? intersect(viewport, boxOf(r)) : viewport
}

function visible(el: HTMLElement, win: Window): boolean {
  const panel = el.closest<HTMLElement>(PANEL_SELECTOR)
  if (panel && (panel.inert || panel.hasAttribute('inert') || panel.getAttribute('aria-hidden') === 'true' || win.getComputedStyle(panel).opacity === '0')) return false
  const style = win.getComputedStyle(el)
  return style.display !== 'none' && style.visibility !== 'hidden' && el.getClientRects().length > 0
}

function contentBox(el: HTMLElement, win: Window): Box {
  const r = el.getBoundingClientRect()
  const style = win.getComputedStyle(el)
  const pad = (side: string) => parseFloat(style.getPropertyValue(`padding-${side}`)) || 0
  return { left: r.left + pad('left'), top: r.top + pad('top'), right: r.right - pad('right'), bottom: r.bottom - pad('bottom') }
}

function fitBackdrop(el: HTMLElement, panel: Box, win: Window): void {
  if (win.getComputedStyle(el).position === 'fixed') {
    mark(el, OVERLAY_MARK)
    write(el, 'left', px(panel.left))
    write(el, 'top', px(panel.top))
    write(el, 'right', 'auto')
    write(el, 'bottom', 'auto')
    write(el, 'width', px(width(panel)))
    write(el, 'height', px(height(panel)))
    write(el, 'min-width', '0px')
    write(el, 'min-height', '0px')
  }
  const inner = contentBox(el, win)
  for (const child of el.children) {
    if (!(child instanceof HTMLElement) || !(CARD_TAGS.has(child.tagName) || child.classList.contains('week-report-card'))) continue
    fitInto(child, inner, win)
    mark(child, DIALOG_MARK)
  }
}

function clipBounds(el: HTMLElement, start: Box, doc: Document, win: Window): Box {
  let bounds = start
  for (let at = el.parentElement; at && at !== doc.documentElement; at = at.parentElement) {
    const style = win.getComputedStyle(at)
    const clipsX = CLIPPING.has(style.overflowX)
    const clipsY = CLIPPING.has(style.overflowY)
    if (!clipsX && !clipsY) continue
    const r = at.getBoundingClientRect()
    const narrowed = intersect(bounds, boxOf(r))
    bounds = {
      left: clipsX ? narrowed.left : bounds.left,
      right: clipsX ? narrowed.right : bounds.right,
      top: clipsY ? narrowed.top : bounds.top,
      bottom: clipsY ? narrowed.bottom : bounds.bottom,
    }
    if (at === doc.body) break
  }
  return bounds
}

// The wanted start along one axis: inside the bounds, as far as the element's size allows.
const wantedStart = (start: number, size: number, low: number, high: number) => Math.max(low, Math.min(start, high - Math.min(high - low, size)))

function fitPopover(el: HTMLElement, viewport: Box, panel: Box, doc: Document, win: Window): void {
  if (el.hasAttribute(OWNED_MARK) || el.parentElement?.classList.contains('detail-popover-layer')) return
  const style = win.getComputedStyle(el)
  if (style.position !== 'fixed' && style.position !== 'absolute') return
  const start = VIEWPORT_BOUND.some((name) => el.classList.contains(name)) ? viewport : panel
  const bounds = inset(clipBounds(el, start, doc, win), INSET_PX)
  fitInto(el, bounds, win)
  const r = el.getBoundingClientRect()
  const dx = wantedStart(r.left, r.width, bounds.left, bounds.right) - r.left
  const dy = wantedStart(r.top, r.height, bounds.top, bounds.bottom) - r.top
  if (Math.abs(dx) > MOVE_SLACK_PX) {
    const left = parseFloat(win.getComputedStyle(el).left) || 0
    write(el, 'left', `${left + dx}px`)
    write(el, 'right', 'auto')
  }
  if (Math.abs(dy) > MOVE_SLACK_PX) {
    const top = parseFloat(win.getComputedStyle(el).top) || 0
    write(el, 'top', `${top + dy}px`)
    write(el, 'bottom', 'auto')
  }
}

// One pass over the page; answers the elements whose size is watched.
export function fitOverlays(doc: Document = document, win: Window = window): HTMLElement[] {
  const viewport = viewportBox(win)
  const panel = panelBox(doc, win, viewport)
  const backdrops = [...doc.querySelectorAll<HTMLElement>(BACKDROPS)]
  const popovers = [...doc.querySelectorAll<HTMLElement>(POPOVERS)]
  for (const el of backdrops) {
    if (UNMOVED_BACKDROPS.some((name) => el.classList.contains(name)) || !visible(el, win)) continue
    fitBackdrop(el, panel, win)
  }
  for (const el of popovers) if (visible(el, win)) fitPopover(el, viewport, panel, doc, win)
  const panelElement = doc.querySelector<HTMLElement>(PANEL_SELECTOR)
  return panelElement ? [...backdrops, ...popovers, panelElement] : [...backdrops, ...popovers]
}

// Installs the triggers and runs one pass; the answer stops it all.
export function startOverlayFitting(win: Window = window): () => void {
  const doc = win.document
  let frame: number | null = null
  let passes = 0
  let stopped = false
  const watched = new Set<Element>()
  const sizes = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(() => request())

  function pass(): void {
    frame = null
    if (stopped) return
    const started = win.performance.now()
    const present = new Set<Element>(fitOverlays(doc, win))
    const ms = win.performance.now() - started
    passes += 1
    win.performance.clearMarks(PASS_MARK)
    win.performance.mark(PASS_MARK, { detail: { passes, ms } })
    for (const el of watched)
      if (!present.has(el)) {
        sizes?.unobserve(el)
        watched.delete(el)
      }
    for (const el of present)
      if (!watched.has(el)) {
        sizes?.observe(el)
        watched.add(el)
      }
  }

  function request(): void {
    if (frame === null && !stopped) frame = win.requestAnimationFrame(pass)
  }

  const mutations = new MutationObserver(request)
  mutations.observe(doc.body, { subtree: true, childList: true, characterData: true, attributes: true, attributeFilter: ['class', 'style', 'hidden', 'open'] })
  win.addEventListener('resize', request)
  win.visualViewport?.addEventListener('resize', request)
  win.visualViewport?.addEventListener('scroll', request)
  doc.fonts?.addEventListener?.('loadingdone', request)

  // The ratio is watched through a query for the present one, made again after each change.
  let ratioQuery: MediaQueryList | null = null
  const onRatio = () => {
    watchRatio()
    request()
  }
  function watchRatio(): void {
    ratioQuery?.removeEventListener('change', onRatio)
    ratioQuery = typeof win.matchMedia === 'function' ? win.matchMedia(`(resolution: ${win.devicePixelRatio}dppx)`) : null
    ratioQuery?.addEventListener('change', onRatio)
  }
  watchRatio()

  pass()
  return () => {
    stopped = true
    if (frame !== null) win.cancelAnimationFrame(frame)
    frame = null
    mutations.disconnect()
    sizes?.disconnect()
    watched.clear()
    win.removeEventListener('resize', request)
    win.visualViewport?.removeEventListener('resize', request)
    win.visualViewport?.removeEventListener('scroll', request)
    doc.fonts?.removeEventListener?.('loadingdone', request)
    ratioQuery?.removeEventListener('change', onRatio)
  }
}
