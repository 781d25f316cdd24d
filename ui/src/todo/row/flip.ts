// Rows slide from their old to their new places after a reorder, unless the user prefers less motion.
export function rowTops(container: Element | null, selector: string, keyOf: (el: HTMLElement) => string | undefined): Map<string, number> {
  const tops = new Map<string, number>()
  container?.querySelectorAll<HTMLElement>(selector).forEach((el) => {
    const key = keyOf(el)
    if (key) tops.set(key, el.getBoundingClientRect().top)
  })
  return tops
}

export function slideRows(container: Element | null, selector: string, keyOf: (el: HTMLElement) => string | undefined, before: Map<string, number>): void {
  if (typeof matchMedia === 'function' && matchMedia('(prefers-reduced-motion: reduce)').matches) return
  container?.querySelectorAll<HTMLElement>(selector).forEach((el) => {
    const key = keyOf(el)
    const old = key ? before.get(key) : undefined
    if (old === undefined || typeof el.animate !== 'function') return
    const delta = old - el.getBoundingClientRect().top
    if (Math.abs(delta) < 1) return
    el.animate([{ transform: `translateY(${delta}px)` }, { transform: 'translateY(0)' }], { duration: 180, easing: 'cubic-bezier(.2,.8,.2,1)' })
  })
}
