// The settings window's close: never while data moves, only after the working copy is saved, and always
// open to another try when something fails or does not answer.
export const CLOSE_TEXTS = {
  transferBusy: '数据正在处理，请完成后再关闭设置。',
  flushTimeout: '设置仍在保存，请稍后重试关闭。',
  flushFailed: '设置尚未保存，请重试关闭。',
  closeTimeout: '设置窗口没有回应，请重试关闭。',
  loadFailed: (error: string) => `设置加载失败：${error}`,
  notLoaded: '设置数据尚未加载',
  operationTimeout: '应用操作超时',
} as const

export const FLUSH_LIMIT_MS = 5000
export const CLOSE_LIMIT_MS = 6000

const errorText = (error: unknown) => (error instanceof Error ? error.message : typeof error === 'string' ? error : String(error))

// Rejects with `text` when the work has not settled in `ms`; the work itself goes on.
export function within<T>(work: Promise<T>, ms: number, text: string = CLOSE_TEXTS.operationTimeout): Promise<T> {
  let timer: ReturnType<typeof setTimeout> | undefined
  const limit = new Promise<never>((_, reject) => (timer = setTimeout(() => reject(new Error(text)), ms)))
  return Promise.race([work, limit]).finally(() => clearTimeout(timer))
}

export interface CloseDeps {
  transferBusy(): boolean
  unsaved(): boolean
  // Saves the working copy; rejects with the reason it could not.
  flush(): Promise<void>
  close(): Promise<void>
}

// Runs one close at a time; answers the text to show, or null when the window is closing.
export function createCloseSequence(deps: CloseDeps) {
  let running = false
  return {
    get running() {
      return running
    },
    async close(): Promise<string | null> {
      if (running) return null
      if (deps.transferBusy()) return CLOSE_TEXTS.transferBusy
      running = true
      try {
        if (deps.unsaved()) {
          try {
            await within(deps.flush(), FLUSH_LIMIT_MS, CLOSE_TEXTS.flushTimeout)
          } catch (error) {
            const text = errorText(error)
            return text === CLOSE_TEXTS.flushTimeout ? text : text || CLOSE_TEXTS.flushFailed
          }
        }
        await within(deps.close(), CLOSE_LIMIT_MS, CLOSE_TEXTS.closeTimeout)
        return null
      } catch (error) {
        return errorText(error) || CLOSE_TEXTS.closeTimeout
      } finally {
        running = false
      }
    },
  }
}
