// After a drop the places of the cards are kept for a while; when the new order shows up in that
// time, each card that moved slides from its old place (the rows' own slide, reduced motion honoured).
import { rowTops, slideRows } from '../../todo/row/flip'

export const SLIDE_MEMORY_MS = 1500

export function createDropSlide(selector: string, keyOf: (el: HTMLElement) => string | undefined, now: () => number = () => Date.now()) {
  let kept: { container: Element; tops: Map<string, number>; until: number } | null = null
  return {
    remember(container: Element | null | undefined) {
      kept = container ? { container, tops: rowTops(container, selector, keyOf), until: now() + SLIDE_MEMORY_MS } : null
    },
    // Called once the page shows a changed order; the memory is used once.
    settle() {
      const was = kept
      kept = null
      if (was && now() <= was.until && was.container.isConnected) slideRows(was.container, selector, keyOf, was.tops)
    },
  }
}
