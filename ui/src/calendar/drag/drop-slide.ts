// After a drop the places of the cards are kept for a while; when the new order shows up in that
// time, each card that moved by a pixel or more slides from its old place, across days too (never
// when the user prefers reduced motion).
export const SLIDE_MEMORY_MS = 1500
const SLIDE = { duration: 180, easing: 'cubic-bezier(.2,.8,.2,1)' }

type Places = Map<string, { left: number; top: number }>

export function createDropSlide(selector: string, keyOf: (el: HTMLElement) => string | undefined, now: () => number = () => Date.now()) {
  let kept: { container: Element; places: Places; until: number } | null = null
  const each = (container: Element, visit: (el: HTMLElement, key: string, box: DOMRect) => void) =>
    container.querySelectorAll<HTMLElement>(selector).forEach((el) => {
      const key = keyOf(el)
      if (key) visit(el, key, el.getBoundingClientRect())
    })
  return {
    remember(container: Element | null | undefined) {
      if (!container) return void (kept = null)
      const places: Places = new Map()
      each(container, (_el, key, box) => places.set(key, { left: box.left, top: box.top }))
      kept = { container, places, until: now() + SLIDE_MEMORY_MS }
    },
    // Called once the page shows a changed order; the kept places are used once.
    settle() {
      const was = kept
      kept = null
      if (!was || now() > was.until || !was.container.isConnected) return
      if (typeof matchMedia === 'function' && matchMedia('(prefers-reduced-motion: reduce)').matches) return
      each(was.container, (el, key, box) => {
        const old = was.places.get(key)
        if (!old || typeof el.animate !== 'function') return
        const dx = old.left - box.left
        const dy = old.top - box.top
        if (Math.abs(dx) < 1 && Math.abs(dy) < 1) return
        el.animate([{ transform: `translate(${dx}px, ${dy}px)` }, { transform: 'translate(0, 0)' }], SLIDE)
      })
    },
  }
}
