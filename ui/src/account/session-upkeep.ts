// Session upkeep of the main panel: the timer, focus, coming back online and the page becoming visible
// each check the session; while signed out they try to recover a cached session instead.
import { AuthApiError } from './api-client'
import type { SessionRecord } from './session'

export const SESSION_CHECK_INTERVAL_MS = 600000
export const REFRESH_SPACING_MS = 60000
export const RECOVERY_DELAY_MS = 30000

export interface UpkeepAccount {
  readonly requiresLogin: boolean
  refreshSession(): Promise<void>
  recoverCachedSession(): Promise<SessionRecord | null>
  expireSession(): Promise<void>
}

export interface UpkeepDeps {
  account: UpkeepAccount
  // Reads the stored session again; throws "SESSION_EXPIRED" once it is past its age.
  checkExpiry(): Promise<unknown>
  hasPendingSaves(): boolean
  // Writes pending saves; false when some stay unwritten.
  flushSaves(): Promise<boolean>
  // A recovered session goes to the sign-in completion.
  recovered(session: SessionRecord): Promise<void>
  now?: () => number
  window?: Pick<Window, 'addEventListener' | 'removeEventListener'>
  document?: Pick<Document, 'addEventListener' | 'removeEventListener' | 'visibilityState'>
}

export function createSessionUpkeep(deps: UpkeepDeps) {
  const now = deps.now ?? (() => Date.now())
  const win = deps.window ?? window
  const doc = deps.document ?? document
  let lastRefresh = Number.NEGATIVE_INFINITY
  // The running check; triggers meanwhile share it, so two renewals never run at once.
  let running: Promise<void> | null = null
  let interval: ReturnType<typeof setInterval> | undefined
  let recovery: ReturnType<typeof setTimeout> | undefined

  async function recover(): Promise<void> {
    const session = await deps.account.recoverCachedSession()
    if (session) await deps.recovered(session)
  }

  async function run(forced: boolean): Promise<void> {
    if (deps.account.requiresLogin) return recover()
    try {
      await deps.checkExpiry()
    } catch (error) {
      if (error instanceof AuthApiError && error.code === 'SESSION_EXPIRED') {
        await deps.account.expireSession()
        return
      }
    }
    if (!forced && now() - lastRefresh < REFRESH_SPACING_MS) return
    if (deps.hasPendingSaves() && !(await deps.flushSaves().catch(() => false))) return
    lastRefresh = now()
    await deps.account.refreshSession()
  }

  function check(forced: boolean): Promise<void> {
    if (running) return running
    const current = run(forced)
      .catch((error: unknown) => console.error('session upkeep', error))
      .finally(() => {
        if (running === current) running = null
      })
    running = current
    return current
  }

  const onFocus = () => void check(false)
  const onOnline = () => void check(true)
  const onVisibility = () => {
    if (doc.visibilityState === 'visible') void check(true)
  }

  // `recoveryWanted`: the start left a cached session waiting for recovery.
  function start(recoveryWanted: boolean): void {
    stop()
    interval = setInterval(() => void check(true), SESSION_CHECK_INTERVAL_MS)
    if (recoveryWanted) recovery = setTimeout(() => void check(true), RECOVERY_DELAY_MS)
    win.addEventListener('focus', onFocus)
    win.addEventListener('online', onOnline)
    doc.addEventListener('visibilitychange', onVisibility)
  }

  function stop(): void {
    clearInterval(interval)
    clearTimeout(recovery)
    interval = recovery = undefined
    win.removeEventListener('focus', onFocus)
    win.removeEventListener('online', onOnline)
    doc.removeEventListener('visibilitychange', onVisibility)
  }

  return { start, stop, check }
}
