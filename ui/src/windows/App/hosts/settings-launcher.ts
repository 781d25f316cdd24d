// Opens the settings window from the panel: one launch at a time, after the pending saves, holding the
// panel open until the window reports that it has drawn (or failed).
import { within } from '../../../components/settings/close'

export const SETTINGS_LAUNCH_TEXTS = {
  failed: '设置打开失败',
  savePending: '当前内容仍在保存，请稍后重新打开设置。',
  timeout: '设置窗口加载超时，已释放面板收起限制；请再次打开设置',
  closedEarly: '设置窗口在加载完成前已关闭',
  disposed: '主面板已关闭',
} as const

export const SETTINGS_SAVE_WAIT_MS = 8000
export const SETTINGS_READY_WAIT_MS = 10000

export interface SettingsLaunchDeps {
  // Resolves once nothing waits to be saved; rejects with the store's reason.
  flush(): Promise<void>
  show(page: string | null, attempt: string): Promise<boolean>
  cancel(attempt: string): Promise<void>
  hold(active: boolean): void
  notice(title: string, message: string): void
  newAttempt(): string
}

const errorText = (error: unknown) => (error instanceof Error ? error.message : String(error))


export function createSettingsLauncher(deps: SettingsLaunchDeps) {
  let running: Promise<boolean> | null = null
  let waiting: { attempt: string; settle(error: string | null): void } | null = null

  async function launch(page: string): Promise<boolean> {
    const attempt = deps.newAttempt()
    deps.hold(true)
    try {
      await within(deps.flush(), SETTINGS_SAVE_WAIT_MS, SETTINGS_LAUNCH_TEXTS.savePending).catch((error: unknown) => {
        throw new Error(errorText(error) || SETTINGS_LAUNCH_TEXTS.savePending)
      })
      const ready = new Promise<void>((resolve, reject) => {
        waiting = { attempt, settle: (error) => (error === null ? resolve() : reject(new Error(error))) }
      })
      // The general page is the window's first page: it opens without a page argument.
      const shown = await deps.show(page === 'general' ? null : page, attempt)
      if (!shown) waiting?.settle(null)
      await within(ready, SETTINGS_READY_WAIT_MS, SETTINGS_LAUNCH_TEXTS.timeout)
      return true
    } catch (error) {
      await deps.cancel(attempt).catch(() => {})
      deps.notice(SETTINGS_LAUNCH_TEXTS.failed, errorText(error))
      return false
    } finally {
      waiting = null
      deps.hold(false)
    }
  }

  return {
    open(page = 'general'): Promise<boolean> {
      running ??= launch(page).finally(() => (running = null))
      return running
    },
    // "settings-window-ready" {attempt, error?}
    ready(payload: unknown): void {
      const { attempt, error } = (payload ?? {}) as { attempt?: unknown; error?: unknown }
      if (!waiting || attempt !== waiting.attempt) return
      waiting.settle(typeof error === 'string' && error ? error : null)
    },
    closed(): void {
      waiting?.settle(SETTINGS_LAUNCH_TEXTS.closedEarly)
    },
    dispose(): void {
      waiting?.settle(SETTINGS_LAUNCH_TEXTS.disposed)
    },
  }
}

export type SettingsLauncher = ReturnType<typeof createSettingsLauncher>
