import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { useAccountState } from './account-state'
import { SESSION_EXPIRED_TEXT, type SessionRecord } from './session'
import { createSessionUpkeep, RECOVERY_DELAY_MS, REFRESH_SPACING_MS, SESSION_CHECK_INTERVAL_MS } from './session-upkeep'
import { envelope, installFakeAccount } from './testing'

const DAY = 86400000

function visiblePage() {
  const doc = new EventTarget() as EventTarget & { visibilityState: DocumentVisibilityState }
  doc.visibilityState = 'visible'
  return { win: new EventTarget(), doc }
}

// A signed-in account whose renewals the fake service answers after `delay` ms.
async function signedIn(options: { age?: number; delay?: number; pendingSaves?: boolean; flushes?: boolean } = {}) {
  const { service, kept, session } = installFakeAccount()
  let issued = 0
  service.script('/v1/auth/token/refresh', async () => {
    await new Promise((resolve) => setTimeout(resolve, options.delay ?? 0))
    issued++
    return envelope({ accessToken: `a-${issued}`, refreshToken: `r-${issued}`.padEnd(40, 'x') })
  })
  service.script('/v1/account/session', () => envelope({ userId: 'u-1', serverTime: new Date().toISOString() }))
  kept.refreshToken = 't'.repeat(40)
  kept.session = JSON.stringify({ userId: 'u-1', serverTime: new Date(Date.now() - (options.age ?? 0)).toISOString() })
  const account = useAccountState()
  await account.initialize()
  const page = visiblePage()
  const saves = { pending: options.pendingSaves ?? false, flushed: 0 }
  const recovered: SessionRecord[] = []
  const upkeep = createSessionUpkeep({
    account,
    checkExpiry: () => session.loadStoredSession(),
    hasPendingSaves: () => saves.pending,
    flushSaves: async () => {
      saves.flushed++
      if (options.flushes !== false) saves.pending = false
      return !saves.pending
    },
    recovered: async (record) => void recovered.push(record),
    window: page.win,
    document: page.doc,
  })
  const renewals = () => service.requests.filter((request) => request.path === '/v1/auth/token/refresh').length
  return { service, kept, account, page, upkeep, saves, recovered, renewals }
}

describe('the session upkeep', () => {
  beforeEach(() => {
    setActivePinia(createPinia())
    vi.useFakeTimers()
  })
  afterEach(() => vi.useRealTimers())

  it('renews the session every ten minutes', async () => {
    const { upkeep, renewals } = await signedIn()
    upkeep.start(false)
    await vi.advanceTimersByTimeAsync(SESSION_CHECK_INTERVAL_MS - 1)
    expect(renewals()).toBe(0)
    await vi.advanceTimersByTimeAsync(1)
    expect(renewals()).toBe(1)
    await vi.advanceTimersByTimeAsync(SESSION_CHECK_INTERVAL_MS)
    expect(renewals()).toBe(2)
    upkeep.stop()
    await vi.advanceTimersByTimeAsync(SESSION_CHECK_INTERVAL_MS)
    expect(renewals()).toBe(2)
  })

  it('renews on focus at most once a minute, but always when online or visible again', async () => {
    const { upkeep, page, renewals } = await signedIn()
    upkeep.start(false)
    page.win.dispatchEvent(new Event('focus'))
    await vi.advanceTimersByTimeAsync(0)
    page.win.dispatchEvent(new Event('focus'))
    await vi.advanceTimersByTimeAsync(REFRESH_SPACING_MS - 1)
    page.win.dispatchEvent(new Event('focus'))
    await vi.advanceTimersByTimeAsync(0)
    expect(renewals()).toBe(1)
    page.win.dispatchEvent(new Event('online'))
    await vi.advanceTimersByTimeAsync(0)
    expect(renewals()).toBe(2)
    page.doc.visibilityState = 'hidden'
    page.doc.dispatchEvent(new Event('visibilitychange'))
    await vi.advanceTimersByTimeAsync(0)
    expect(renewals()).toBe(2)
    page.doc.visibilityState = 'visible'
    page.doc.dispatchEvent(new Event('visibilitychange'))
    await vi.advanceTimersByTimeAsync(0)
    expect(renewals()).toBe(3)
    await vi.advanceTimersByTimeAsync(REFRESH_SPACING_MS)
    page.win.dispatchEvent(new Event('focus'))
    await vi.advanceTimersByTimeAsync(0)
    expect(renewals()).toBe(4)
  })

  it('makes one renewal when every trigger fires while one is on its way', async () => {
    const { upkeep, page, renewals, account } = await signedIn({ delay: 5000 })
    upkeep.start(false)
    page.win.dispatchEvent(new Event('online'))
    await vi.advanceTimersByTimeAsync(100)
    page.win.dispatchEvent(new Event('focus'))
    page.doc.dispatchEvent(new Event('visibilitychange'))
    page.win.dispatchEvent(new Event('online'))
    await vi.advanceTimersByTimeAsync(6000)
    expect(renewals()).toBe(1)
    expect(account.authenticated).toBe(true)
  })

  it('writes pending saves first and renews nothing while they stay unwritten', async () => {
    const written = await signedIn({ pendingSaves: true })
    written.upkeep.start(false)
    written.page.win.dispatchEvent(new Event('online'))
    await vi.advanceTimersByTimeAsync(0)
    expect([written.saves.flushed, written.renewals()]).toEqual([1, 1])

    setActivePinia(createPinia())
    const stuck = await signedIn({ pendingSaves: true, flushes: false })
    stuck.upkeep.start(false)
    stuck.page.win.dispatchEvent(new Event('online'))
    await vi.advanceTimersByTimeAsync(0)
    expect([stuck.saves.flushed, stuck.renewals()]).toEqual([1, 0])
  })

  it('ends a session that passed its age instead of renewing it', async () => {
    const { upkeep, account, renewals, kept } = await signedIn({ age: 7 * DAY - SESSION_CHECK_INTERVAL_MS / 2 })
    expect(account.authenticated).toBe(true)
    upkeep.start(false)
    await vi.advanceTimersByTimeAsync(SESSION_CHECK_INTERVAL_MS)
    expect([account.sessionExpired, account.error, renewals(), kept.refreshToken]).toEqual([true, SESSION_EXPIRED_TEXT, 0, null])
  })

  it('while signed out with a cached session waiting, recovers it and hands it to the completion', async () => {
    const { service, kept, session } = installFakeAccount()
    kept.refreshToken = 't'.repeat(40)
    const account = useAccountState()
    await account.initialize()
    expect([account.requiresLogin, account.recoveryPending]).toEqual([true, true])
    service.script('/v1/auth/token/refresh', envelope({ accessToken: 'a-1', refreshToken: 'r'.repeat(40) }))
    service.script('/v1/account/session', envelope({ userId: 'u-1', serverTime: new Date().toISOString() }))
    const recovered: SessionRecord[] = []
    const page = visiblePage()
    const upkeep = createSessionUpkeep({
      account,
      checkExpiry: () => session.loadStoredSession(),
      hasPendingSaves: () => false,
      flushSaves: async () => true,
      recovered: async (record) => void recovered.push(record),
      window: page.win,
      document: page.doc,
    })
    upkeep.start(true)
    await vi.advanceTimersByTimeAsync(RECOVERY_DELAY_MS)
    expect(recovered.map((record) => record.userId)).toEqual(['u-1'])
  })
})
