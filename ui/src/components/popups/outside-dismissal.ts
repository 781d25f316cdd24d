// A menu closed from outside it while its component is mounted: by a pointer-down outside the menu and
// the element it opened from; with `leaving`, also by a scroll outside the menu, the window losing focus
// and a resize, when the menu would be left standing where its place no longer is.
import { onBeforeUnmount, onMounted, type Ref } from 'vue'

export interface OutsideDismissalOptions {
  anchor?: () => Node | null | undefined
  leaving?: boolean
}

// Answers whether a node is inside the menu or its anchor.
export function useOutsideDismissal(menu: Ref<HTMLElement | null>, close: () => void, options: OutsideDismissalOptions = {}): (node: Node | null) => boolean {
  const inside = (node: Node | null) => !!node && (!!menu.value?.contains(node) || !!options.anchor?.()?.contains(node))
  const onPointer = (event: Event) => {
    if (!inside(event.target as Node | null)) close()
  }
  const onScroll = (event: Event) => {
    if (!menu.value?.contains(event.target as Node)) close()
  }
  onMounted(() => {
    document.addEventListener('pointerdown', onPointer, true)
    if (!options.leaving) return
    document.addEventListener('scroll', onScroll, true)
    window.addEventListener('blur', close)
    window.addEventListener('resize', close)
  })
  onBeforeUnmount(() => {
    document.removeEventListener('pointerdown', onPointer, true)
    document.removeEventListener('scroll', onScroll, true)
    window.removeEventListener('blur', close)
    window.removeEventListener('resize', close)
  })
  return inside
}
