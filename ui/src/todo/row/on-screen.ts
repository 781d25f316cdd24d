// Whether an element of a row is on screen, for reads that only rows the user sees should make.
// Without intersection observers every row counts as shown.
import { onBeforeUnmount, onMounted, ref, type Ref } from 'vue'

export function useOnScreen(target: () => Element | null, rootMargin = '0px'): Ref<boolean> {
  const shown = ref(typeof IntersectionObserver === 'undefined')
  let observer: IntersectionObserver | null = null
  onMounted(() => {
    const el = target()
    if (typeof IntersectionObserver === 'undefined' || !el) {
      shown.value = true
      return
    }
    observer = new IntersectionObserver((entries) => {
      const last = entries[entries.length - 1]
      if (last) shown.value = last.isIntersecting
    }, { rootMargin })
    observer.observe(el)
  })
  onBeforeUnmount(() => observer?.disconnect())
  return shown
}
