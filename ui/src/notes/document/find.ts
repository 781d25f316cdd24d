// Find in a note: matches inside each block of the shown text, highlighted without touching the
// editor's own DOM (the highlight registry where the engine has one, drawn boxes otherwise).
export const SEARCH_ROOTS = '.rich-note-content, .timeline-entry-text, .timeline-record-static, .timeline-chunk-text, .rich-note-surface .ProseMirror'
const IGNORED = 'button, input, textarea, select, [aria-hidden="true"], .note-image, .note-image-node'
const BLOCKS = 'p, h1, h2, h3, h4, h5, h6, li, pre, blockquote'
export const FOLDED = '.note-heading-hidden'
export const REVEAL_EVENT = 'note-heading-reveal'
// Matches inside are counted and revealed but get no drawn box: their text is laid out nowhere, and
// asking for its boxes would lay it out, range by range.
export const UNDRAWN = '.note-find-undrawn'

export interface FindMatch {
  range: Range
  // The element the match sits in, for revealing folded sections.
  element: Element
}

// Roots inside other roots are searched with their outer root.
export function searchRoots(view: Element, roots: string = SEARCH_ROOTS): Element[] {
  return [...view.querySelectorAll(roots)].filter((root) => {
    const outer = root.parentElement?.closest(roots)
    return !outer || !view.contains(outer)
  })
}

function lower(text: string, locale?: string): string {
  const folded = text.toLocaleLowerCase(locale)
  return folded.length === text.length ? folded : text.toLowerCase().length === text.length ? text.toLowerCase() : text
}

interface Piece {
  node: Text
  start: number
}

function blocksOf(root: Element): Piece[][] {
  const blocks = new Map<Element, Piece[]>()
  const order: Piece[][] = []
  const walker = root.ownerDocument.createTreeWalker(root, NodeFilter.SHOW_TEXT)
  for (let node = walker.nextNode() as Text | null; node; node = walker.nextNode() as Text | null) {
    const parent = node.parentElement
    if (!parent || !node.data) continue
    const ignored = parent.closest(IGNORED)
    if (ignored && root.contains(ignored)) continue
    const found = parent.closest(BLOCKS)
    const block = found && root.contains(found) ? found : root
    let pieces = blocks.get(block)
    if (!pieces) {
      pieces = []
      blocks.set(block, pieces)
      order.push(pieces)
    }
    const last = pieces[pieces.length - 1]
    pieces.push({ node, start: last ? last.start + last.node.data.length : 0 })
  }
  return order
}

function pointAt(pieces: Piece[], offset: number, end: boolean): [Text, number] {
  for (const piece of pieces) {
    const length = piece.node.data.length
    if (offset < piece.start + length || (end && offset === piece.start + length)) return [piece.node, offset - piece.start]
  }
  const last = pieces[pieces.length - 1]!
  return [last.node, last.node.data.length]
}

export function findMatches(view: Element, query: string, locale?: string, roots: string = SEARCH_ROOTS): FindMatch[] {
  const needle = lower(query, locale)
  if (!needle) return []
  const matches: FindMatch[] = []
  for (const root of searchRoots(view, roots))
    for (const pieces of blocksOf(root)) {
      const text = lower(pieces.map((p) => p.node.data).join(''), locale)
      for (let at = text.indexOf(needle); at >= 0; at = text.indexOf(needle, at + needle.length)) {
        const range = root.ownerDocument.createRange()
        const [startNode, startOffset] = pointAt(pieces, at, false)
        const [endNode, endOffset] = pointAt(pieces, at + needle.length, true)
        range.setStart(startNode, startOffset)
        range.setEnd(endNode, endOffset)
        matches.push({ range, element: startNode.parentElement! })
      }
    }
  return matches
}

export const stepIndex = (current: number, total: number, step: 1 | -1) => (total === 0 ? -1 : (current + step + total) % total)

export const counterText = (current: number, total: number) => `${total === 0 ? 0 : current + 1}/${total}`

interface HighlightRegistry {
  set(name: string, value: unknown): void
  delete(name: string): void
}

function registry(): { highlights: HighlightRegistry; make: (ranges: Range[]) => { priority: number } } | null {
  const css = (globalThis as { CSS?: { highlights?: HighlightRegistry } }).CSS
  const Maker = (globalThis as { Highlight?: new (...ranges: Range[]) => { priority: number } }).Highlight
  if (!css?.highlights || !Maker) return null
  return { highlights: css.highlights, make: (ranges) => new Maker(...ranges) }
}

// Paints all matches and the current one; `layer` receives drawn boxes where the registry is missing.
export class FindHighlighter {
  private ranges: Range[] = []
  private undrawn: boolean[] = []
  private current = -1
  // `name` is the highlight's name in the registry; the current match gets `{name}-current`.
  constructor(
    private readonly layer: () => HTMLElement | null,
    private readonly name = 'note-find',
  ) {}

  show(ranges: Range[], current: number): void {
    this.ranges = ranges
    this.current = current
    const found = registry()
    this.undrawn = found ? [] : ranges.map((range) => !!range.startContainer.parentElement?.closest(UNDRAWN))
    if (found) {
      found.highlights.set(this.name, found.make(ranges))
      const active = found.make(current >= 0 && ranges[current] ? [ranges[current]] : [])
      active.priority = 1
      found.highlights.set(`${this.name}-current`, active)
      return
    }
    this.draw()
  }

  // Boxes follow the text after scrolling or layout changes.
  draw(): void {
    const layer = this.layer()
    if (!layer || registry()) return
    layer.replaceChildren()
    // Every box is measured before any is added, so the page is laid out once; only visible ones are drawn.
    const origin = layer.getBoundingClientRect()
    const boxes = layer.ownerDocument.createDocumentFragment()
    this.ranges.forEach((range, index) => {
      if (this.undrawn[index]) return
      for (const rect of range.getClientRects()) {
        if ((!rect.width && !rect.height) || rect.bottom < origin.top || rect.top > origin.bottom) continue
        const box = layer.ownerDocument.createElement('span')
        box.className = index === this.current ? 'note-find-box is-current' : 'note-find-box'
        Object.assign(box.style, { left: `${rect.left - origin.left}px`, top: `${rect.top - origin.top}px`, width: `${rect.width}px`, height: `${rect.height}px` })
        boxes.appendChild(box)
      }
    })
    layer.appendChild(boxes)
  }

  clear(): void {
    this.ranges = []
    this.undrawn = []
    this.current = -1
    const found = registry()
    if (found) {
      found.highlights.delete(this.name)
      found.highlights.delete(`${this.name}-current`)
    }
    this.layer()?.replaceChildren()
  }
}

function scrollParent(element: Element): HTMLElement | null {
  for (let at = element.parentElement; at; at = at.parentElement) {
    const overflow = getComputedStyle(at).overflowY
    if ((overflow === 'auto' || overflow === 'scroll') && at.scrollHeight > at.clientHeight) return at
  }
  return null
}

// Asks the editor to unfold a folded match; answers whether it had to.
export function revealMatch(match: FindMatch): boolean {
  const folded = match.element.closest(FOLDED)
  if (!folded) return false
  folded.dispatchEvent(new CustomEvent(REVEAL_EVENT, { bubbles: true, detail: { element: match.element } }))
  return true
}

export function centreMatch(match: FindMatch): void {
  const scroller = scrollParent(match.element)
  if (!scroller) return
  const rect = match.range.getBoundingClientRect()
  const box = scroller.getBoundingClientRect()
  scroller.scrollTop += rect.top + rect.height / 2 - (box.top + box.height / 2)
}
