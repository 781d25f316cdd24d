// A menu closed from outside it: by a pointer-down outside the menu and the element it opened from; with
// `leaving`, also by a scroll outside the menu, the window losing focus and a resize, when the menu would
// be left standing where its place no longer is; with `owner`, it announces itself when it opens and
// closes when another popup opens; with `escape`, by an Escape pressed outside it.
import { onBeforeUnmount, onMounted, onScopeDispose, watch, type Ref } from 'vue'
import { isComposing } from '../focus-trap/focus-trap'
import { announcePopup, closeOnOtherPopups } from './popups'

type Nodes = Node | null | undefined | readonly (Node | null | undefined)[]

export interface OutsideDismissalOptions {
  anchor?: () => Nodes
  leaving?: boolean
  owner?: string
  parent?: string | null
  // A popup whose focus moves to a window of its own (the format surface) stays when this one blurs.
  stayOnBlur?: boolean
  escape?: boolean
  // For a popup inside a component that outlives it: listen only while this answers true.
  open?: () => boolean
}

// Answers whether a node is inside the menu or its anchor.
export function useOutsideDismissal(menu: Ref<HTMLElement | null>, close: () => void, options: OutsideDismissalOptions = {}): (node: Node | null) => boolean {
  const anchors = (): (Node | null | undefined)[] => {
    const found = options.anchor?.()
    return Array.isArray(found) ? [...found] : [found as Node | null | undefined]
  }
  const inside = (node: Node | null) => !!node && (!!menu.value?.contains(node) || anchors().some((a) => !!a?.contains(node)))
  const onPointer = (event: Event) => {
    if (!inside(event.target as Node | null)) close()
  }
  const onScroll = (event: Event) => {
    if (!menu.value?.contains(event.target as Node)) close()
  }
  // Keys inside the menu are its own: it steps back or closes itself.
  const onKey = (event: KeyboardEvent) => {
    if (event.key !== 'Escape' || isComposing(event) || menu.value?.contains(event.target as Node)) return
    close()
  }
  let stopOthers: (() => void) | null = null
  let listening = false

  function start(): void {
    if (listening) return
    listening = true
    if (options.owner) {
      announcePopup(options.owner, options.parent ?? null)
      stopOthers = closeOnOtherPopups(options.owner, close, { dismissOnBlur: !options.leaving && !options.stayOnBlur })
    }
    document.addEventListener('pointerdown', onPointer, true)
    if (options.escape) document.addEventListener('keydown', onKey)
    if (!options.leaving) return
    document.addEventListener('scroll', onScroll, true)
    window.addEventListener('blur', close)
    window.addEventListener('resize', close)
  }
  function stop(): void {
    if (!listening) return
    listening = false
    stopOthers?.()
    stopOthers = null
    document.removeEventListener('pointerdown', onPointer, true)
    document.removeEventListener('keydown', onKey)
    document.removeEventListener('scroll', onScroll, true)
    window.removeEventListener('blur', close)
    window.removeEventListener('resize', close)
  }

  const open = options.open
  if (open) {
    watch(open, (value) => (value ? start() : stop()), { immediate: true })
    onScopeDispose(stop)
  } else {
    onMounted(start)
    onBeforeUnmount(stop)
  }
  return inside
}
