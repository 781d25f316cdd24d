// The quick-add and to-do editor windows borrow the main panel's tag manager over
// "tag-manager-request" / "tag-manager-return"; one exchange at a time.
import type { TagRecord } from '../../model/records'
import { newId } from '../../model/dates'
import type { Unlisten } from '../../native/bridge'
import { emitTo, listen } from '../../native/event'
import { errorText } from '../../native/invoke'
import { getCurrentWindow } from '../../native/window'

export type TagManagerSource = 'quick-add' | 'todo-editor'

export interface TagManagerReturn {
  requestId: string
  scope: string
  phase: 'opened' | 'updated' | 'closed'
  revision: number
  tags?: TagRecord[]
  error?: string
}

export interface TagManagerClientOptions {
  source: TagManagerSource
  // The account data scope the window works in.
  scope(): string
  // The panel's tag list while the scope is unchanged; selections of vanished ids are the caller's to drop.
  applyTags(tags: TagRecord[]): void
  showError(text: string): void
  // The exchange ended ("closed"); the window takes the focus back.
  onClosed?(): void
}

export interface TagManagerClient {
  // A second open while one is under way does nothing.
  open(): Promise<void>
  readonly busy: boolean
  dispose(): void
}

export const TAG_MANAGER_REQUEST_EVENT = 'tag-manager-request'
export const TAG_MANAGER_RETURN_EVENT = 'tag-manager-return'
export const TAG_MANAGER_ANSWER_MS = 5000
export const TAG_MANAGER_SILENT_TEXT = '标签管理未能打开，请重试'
export const TAG_MANAGER_SEND_FAILED = '无法打开标签管理：'
export const TAG_MANAGER_APPLY_FAILED = '无法刷新标签：'

const MAIN = 'main'

// The exchange under way: its id and scope, the last revision seen and how to end it.
interface Exchange {
  requestId: string
  scope: string
  revision: number
  stop: Unlisten | null
  timer: ReturnType<typeof setTimeout> | null
}

export function createTagManagerClient(options: TagManagerClientOptions): TagManagerClient {
  let current: Exchange | null = null
  let disposed = false

  function end(): void {
    const ending = current
    current = null
    if (!ending) return
    if (ending.timer) clearTimeout(ending.timer)
    ending.stop?.()
  }

  function refocus(): void {
    void getCurrentWindow()
      .setFocus()
      .catch(() => {})
    options.onClosed?.()
  }

  function answer(exchange: Exchange, payload: unknown): void {
    if (current !== exchange || !payload || typeof payload !== 'object') return
    const reply = payload as Partial<TagManagerReturn>
    if (reply.requestId !== exchange.requestId || reply.scope !== exchange.scope) return
    const revision = typeof reply.revision === 'number' && Number.isFinite(reply.revision) ? reply.revision : 0
    if (revision < exchange.revision) return
    exchange.revision = revision
    if (exchange.timer) {
      clearTimeout(exchange.timer)
      exchange.timer = null
    }
    if (typeof reply.error === 'string' && reply.error) options.showError(reply.error)
    if (Array.isArray(reply.tags) && options.scope() === exchange.scope) {
      try {
        options.applyTags(reply.tags)
      } catch (error) {
        options.showError(TAG_MANAGER_APPLY_FAILED + errorText(error))
      }
    }
    if (reply.phase === 'closed') {
      end()
      refocus()
    }
  }

  async function open(): Promise<void> {
    if (current || disposed) return
    const exchange: Exchange = { requestId: newId(), scope: options.scope(), revision: Number.NEGATIVE_INFINITY, stop: null, timer: null }
    current = exchange
    try {
      const stop = await listen(TAG_MANAGER_RETURN_EVENT, ({ payload }) => answer(exchange, payload))
      if (current !== exchange) {
        stop()
        return
      }
      exchange.stop = stop
      exchange.timer = setTimeout(() => {
        if (current !== exchange) return
        end()
        options.showError(TAG_MANAGER_SILENT_TEXT)
      }, TAG_MANAGER_ANSWER_MS)
      await emitTo(MAIN, TAG_MANAGER_REQUEST_EVENT, { requestId: exchange.requestId, source: options.source, scope: exchange.scope })
    } catch (error) {
      if (current !== exchange) return
      end()
      options.showError(TAG_MANAGER_SEND_FAILED + errorText(error))
    }
  }

  return {
    open,
    get busy() {
      return current !== null
    },
    dispose() {
      disposed = true
      end()
    },
  }
}
