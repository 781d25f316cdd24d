import { shallowRef, type Component } from 'vue'
import { within } from './close'
import { PAGE_LOAD_LIMIT_MS, pageLoadFailed } from './pages'

export type PageLoader = () => Promise<Component | { default: Component }>

// A page loaded on first use: "loading" at once, then the page or its error after the load limit.
export function lazyPage(loader: PageLoader) {
  const state = shallowRef<{ status: 'idle' | 'loading' } | { status: 'ready'; page: Component } | { status: 'failed'; error: string }>({ status: 'idle' })
  function start() {
    if (state.value.status !== 'idle') return
    state.value = { status: 'loading' }
    within(Promise.resolve().then(loader), PAGE_LOAD_LIMIT_MS, '加载超时').then(
      (loaded) => {
        const page = (loaded as { default?: Component }).default ?? (loaded as Component)
        state.value = { status: 'ready', page }
      },
      (error: unknown) => {
        state.value = { status: 'failed', error: pageLoadFailed(error instanceof Error ? error.message : String(error)) }
      },
    )
  }
  return { state, start }
}
