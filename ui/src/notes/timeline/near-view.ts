// One observer for every card of the page that waits to come near the view.
const waiting = new Map<Element, () => void>()
let observer: IntersectionObserver | null = null

function shared(): IntersectionObserver | null {
  if (observer || typeof IntersectionObserver === 'undefined') return observer
  observer = new IntersectionObserver(
    (entries) => {
      for (const entry of entries) {
        if (!entry.isIntersecting) continue
        const reached = waiting.get(entry.target)
        if (reached) reached()
      }
    },
    { rootMargin: '600px 0px' },
  )
  return observer
}

// Calls `reached` once `element` comes within 600 px of the view; answers the stop. Without an
// observer the element counts as reached at once.
export function whenNearView(element: Element, reached: () => void): () => void {
  const watcher = shared()
  if (!watcher) {
    reached()
    return () => {}
  }
  waiting.set(element, reached)
  watcher.observe(element)
  return () => {
    waiting.delete(element)
    watcher.unobserve(element)
  }
}
