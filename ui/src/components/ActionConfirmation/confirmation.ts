// The window's one confirmation dialog: at most one question waits for an answer; a second question
// asked meanwhile is answered at once (false, or done) and the first stays.
import { shallowRef, type ShallowRef } from 'vue'

export type ConfirmationKind = 'confirm' | 'notice' | 'progress'

export interface ConfirmationDetail {
  title: string
  lines: string[]
}

export interface ConfirmationState {
  message: string
  accept: string
  title: string
  kind: ConfirmationKind
  details?: ConfirmationDetail[]
}

export const CONFIRM_ACCEPT = '确定'
export const CONFIRM_TITLE = '确认操作'
export const NOTICE_TITLE = '提示'
export const NOTICE_ACCEPT = '知道了'
export const PROGRESS_TITLE = '请稍候'

export interface ConfirmationHost {
  readonly state: Readonly<ShallowRef<ConfirmationState | null>>
  confirm(message: string, accept?: string, title?: string, details?: ConfirmationDetail[]): Promise<boolean>
  notice(message: string, title?: string): Promise<void>
  progress(message: string, title?: string): void
  closeProgress(): void
  answer(value: boolean): void
  // Whether a question waits for its answer.
  waiting(): boolean
}

export function createConfirmationHost(): ConfirmationHost {
  const state = shallowRef<ConfirmationState | null>(null)
  let resolveWaiting: ((value: boolean) => void) | null = null

  function ask(shown: ConfirmationState): Promise<boolean> {
    if (resolveWaiting) return Promise.resolve(false)
    state.value = shown
    return new Promise<boolean>((resolve) => {
      resolveWaiting = resolve
    })
  }

  return {
    state,
    confirm(message, accept = CONFIRM_ACCEPT, title = CONFIRM_TITLE, details) {
      return ask({ message, accept, title, kind: 'confirm', ...(details?.length ? { details } : {}) })
    },
    async notice(message, title = NOTICE_TITLE) {
      await ask({ message, accept: NOTICE_ACCEPT, title, kind: 'notice' })
    },
    progress(message, title = PROGRESS_TITLE) {
      state.value = { message, accept: '', title, kind: 'progress' }
    },
    closeProgress() {
      if (state.value?.kind === 'progress') state.value = null
    },
    answer(value) {
      if (state.value?.kind === 'progress') return
      state.value = null
      const resolve = resolveWaiting
      resolveWaiting = null
      resolve?.(value)
    },
    waiting: () => resolveWaiting !== null,
  }
}

// Whether a dialog sits above the confirmation placed at `place`: a to-do layer (fixed, over the whole
// window) or a modal dialog outside the element of the body that holds `place` (teleported), unless
// `place` is inside it.
export function openLayerAbove(place: Node | null, doc: Document = document): boolean {
  const home = [...doc.body.children].find((child) => place !== null && child.contains(place))
  return [...doc.querySelectorAll('.todo-layer, [aria-modal="true"]')].some(
    (layer) => !(place && layer.contains(place)) && (layer.matches('.todo-layer') || !home?.contains(layer)),
  )
}

// The page's host, shown by the `ActionConfirmation` of the window's root.
export const pageConfirmation: ConfirmationHost = createConfirmationHost()

export const confirm: ConfirmationHost['confirm'] = (...args) => pageConfirmation.confirm(...args)
export const notice: ConfirmationHost['notice'] = (...args) => pageConfirmation.notice(...args)
export const progress: ConfirmationHost['progress'] = (...args) => pageConfirmation.progress(...args)
export const closeProgress = () => pageConfirmation.closeProgress()
export const answerConfirmation = (value: boolean) => pageConfirmation.answer(value)
