// The wait for the main panel's answer to "commit-create": one request at a time, matched by its id.
import { newId } from '../../model/dates'

export const CREATE_WAIT_MS = 15000
export const CREATE_TIMEOUT_TEXT = '未收到保存确认，请重试；当前内容仍保留在窗口中。'
export const CREATE_CLOSED_TEXT = '新建窗口已关闭'

export interface CreateResult {
  todoId?: unknown
  requestId?: unknown
  error?: unknown
}

export interface CreateWait {
  readonly waiting: boolean
  // A new request id and the promise of its answer: it rejects with the answer's error, the timeout
  // text, or the closed text.
  begin(): { requestId: string; done: Promise<void> }
  answer(result: CreateResult): void
  cancel(reason?: string): void
}

export function createCreateWait(timeoutMs = CREATE_WAIT_MS): CreateWait {
  let pending: { requestId: string; resolve(): void; reject(error: string): void; timer: ReturnType<typeof setTimeout> } | null = null

  const settle = (error: string | null) => {
    const current = pending
    if (!current) return
    pending = null
    clearTimeout(current.timer)
    if (error === null) current.resolve()
    else current.reject(error)
  }

  return {
    get waiting() {
      return pending !== null
    },
    begin() {
      settle(CREATE_CLOSED_TEXT)
      const requestId = newId()
      const done = new Promise<void>((resolve, reject) => {
        pending = { requestId, resolve, reject, timer: setTimeout(() => settle(CREATE_TIMEOUT_TEXT), timeoutMs) }
      })
      return { requestId, done }
    },
    answer(result) {
      if (!pending || result?.requestId !== pending.requestId) return
      settle(typeof result.error === 'string' && result.error ? result.error : null)
    },
    cancel(reason = CREATE_CLOSED_TEXT) {
      settle(reason)
    },
  }
}
