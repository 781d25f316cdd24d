import { createPinia, setActivePinia } from 'pinia'
import { beforeEach, describe, expect, it } from 'vitest'
import { useAccountState } from './account-state'
import { SESSION_EXPIRED_TEXT } from './session'
import { envelope, installFakeAccount } from './testing'

function install() {
  const { service, kept, session } = installFakeAccount()
  return { service, kept }
}

describe('the account state', () => {
  beforeEach(() => setActivePinia(createPinia()))

  it('applies a stored session at a start without network', async () => {
    const { kept } = install()
    kept.session = JSON.stringify({ userId: 'u-1', phone: '138****0000', serverTime: new Date().toISOString() })
    const state = useAccountState()
    expect(await state.initialize()).toBe(true)
    expect([state.requiresLogin, state.accountDataScope, state.accountIdentifier]).toEqual([false, 'u-1', '138****0000'])
  })

  it('ends a start with an expired stored session as expired', async () => {
    const { kept } = install()
    kept.refreshToken = 't'.repeat(40)
    kept.session = JSON.stringify({ userId: 'u-1', serverTime: new Date(Date.now() - 8 * 86400000).toISOString() })
    const state = useAccountState()
    expect(await state.initialize()).toBe(false)
    expect([state.sessionExpired, state.error, state.requiresLogin]).toEqual([true, SESSION_EXPIRED_TEXT, true])
    expect(kept.refreshToken).toBeNull()
  })

  it('waits for recovery when the service does not answer, and recovers once it does', async () => {
    const { kept, service } = install()
    kept.refreshToken = 't'.repeat(40)
    const state = useAccountState()
    await state.initialize()
    expect([state.requiresLogin, state.recoveryPending, state.error !== '']).toEqual([true, true, true])
    service.script('/v1/auth/token/refresh', envelope({ accessToken: 'a', refreshToken: 'n'.repeat(40) }))
    service.script('/v1/account/session', envelope({ userId: 'u-2' }))
    expect(await state.recoverCachedSession()).toMatchObject({ userId: 'u-2' })
  })

  it('reads signed-out after logout', async () => {
    install()
    const state = useAccountState()
    state.completeServerLogin({ userId: 'u-1' }, '13800000000')
    expect([state.accountDataScope, state.accountIdentifier]).toEqual(['u-1', '138****0000'])
    await state.logout()
    expect([state.accountDataScope, state.requiresLogin]).toEqual(['signed-out', true])
  })
})
