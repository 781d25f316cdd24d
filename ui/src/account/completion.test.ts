import { describe, expect, it, vi } from 'vitest'
import { createSignInCompletion, LOAD_FAILED_TEXT, RECOVERY_NOTICE, panelSize, UNSAVED_SWITCH_TEXT, type CompletionView } from './completion'
import { UNKEPT_SIGN_IN_TITLE } from './session'

function setUp(options: { loads?: boolean; activation?: string; claim?: () => Promise<unknown>; unkept?: string | null } = {}) {
  const store = {
    ready: false,
    lastError: '',
    unsaved: false,
    settings: {} as Record<string, unknown>,
    hasUnsavedChanges() {
      return this.unsaved
    },
    saveNow: vi.fn(async () => {}),
    initialize: vi.fn(async function (this: { ready: boolean }) {}),
    unloadProfile: vi.fn(),
  }
  store.initialize = vi.fn(async () => {
    store.ready = options.loads !== false
  })
  store.unloadProfile = vi.fn(() => {
    store.ready = false
    store.unsaved = false
  })
  const account = { signedInUserId: '', requiresLogin: true, completeServerLogin: vi.fn((session: { userId: string }) => void (account.signedInUserId = session.userId)) }
  const calls: string[] = []
  const native = {
    beginAccountTransition: async () => void calls.push('begin'),
    activateAccountData: async () => (calls.push('activate'), { status: options.activation ?? 'ready', todoCount: 2, noteCount: 0, attachmentCount: 0 }),
    confirmSignedInAccount: async (authorization: string | null) => void calls.push(`confirm ${authorization}`),
    currentAuthorization: () => 'Bearer a',
    unkeptSignIn: () => options.unkept ?? null,
    configureAccountSurface: async (login: boolean) => void calls.push(`surface ${login}`),
    showLoginWindow: async () => void calls.push('login'),
    prepareMainAfterLogin: async (w: number, h: number) => void calls.push(`prepare ${w}x${h}`),
    showMainAfterLogin: async () => void calls.push('show'),
    setWindowSize: async (w: number, h: number) => void calls.push(`size ${w}x${h}`),
    claimAccountData: async (status: string) => {
      calls.push(`claim ${status}`)
      await (options.claim ?? (async () => {}))()
      return { status: 'ready', todoCount: 2, noteCount: 0, attachmentCount: 0 }
    },
    dismissAccountRecoveryData: async () => (calls.push('dismiss'), { status: 'ready', todoCount: 0, noteCount: 0, attachmentCount: 0 }),
  }
  const view: CompletionView = { surface: 'login', ownership: null, ownershipError: '', loginError: '' }
  return { store, account, native, view, calls, completion: createSignInCompletion(store, account, native, view) }
}

describe('the sign-in completion', () => {
  it('confirms the account natively, mounts its data, loads it and opens the panel', async () => {
    const { completion, view, calls, store } = setUp()
    await completion.completeSignIn({ userId: 'u-1' }, '13800000000')
    expect(view.surface).toBe('panel')
    expect(calls).toEqual(['begin', 'confirm Bearer a', 'activate', 'prepare 480x680', 'surface false', 'show'])
    expect(store.ready).toBe(true)
  })

  it('says on the panel when the sign-in will not survive a restart, also after a data decision', async () => {
    const cases: { unkept: string | null; activation?: string; notice: unknown }[] = [
      { unkept: null, notice: null },
      { unkept: '无法写入 Windows 凭据管理器', notice: { title: UNKEPT_SIGN_IN_TITLE, message: '无法写入 Windows 凭据管理器。本次登录不受影响，下次启动时需要重新登录。' } },
      { unkept: '', notice: { title: UNKEPT_SIGN_IN_TITLE, message: '系统密钥环暂不可用。本次登录不受影响，下次启动时需要重新登录。' } },
      { unkept: '无法写入 Windows 凭据管理器', activation: 'claim_required', notice: { title: UNKEPT_SIGN_IN_TITLE, message: expect.stringContaining('下次启动时需要重新登录') } },
    ]
    for (const c of cases) {
      const { completion, view } = setUp({ unkept: c.unkept, activation: c.activation })
      view.notice = null
      await completion.completeSignIn({ userId: 'u-1' }, '13800000000')
      expect([view.surface, view.notice], JSON.stringify(c)).toEqual([c.activation ? 'ownership' : 'panel', c.notice])
    }
  })

  it('at start opens the signed-in panel without showing it, and a session end brings the login surface back', async () => {
    const { completion, account, view, calls } = setUp()
    account.signedInUserId = 'u-1'
    await completion.openSignedIn()
    expect(view.surface).toBe('panel')
    expect(calls).toEqual(['confirm Bearer a', 'activate', 'surface false'])
    calls.length = 0
    completion.sessionEnded(false)
    await Promise.resolve()
    await Promise.resolve()
    expect([view.surface, calls]).toEqual(['login', ['surface true', 'login']])
  })

  it('refuses another user while the previous account has unsaved edits, and keeps them', async () => {
    const { completion, view, store } = setUp()
    await completion.completeSignIn({ userId: 'u-1' }, '13800000000')
    store.unloadProfile.mockClear()
    store.unsaved = true
    completion.sessionEnded(true)
    await expect(completion.completeSignIn({ userId: 'u-2' }, '13900000000')).rejects.toThrow(UNSAVED_SWITCH_TEXT)
    expect([view.surface, view.loginError]).toEqual(['login', UNSAVED_SWITCH_TEXT])
    expect(store.unloadProfile).not.toHaveBeenCalled()
    expect(store.unsaved).toBe(true)
  })

  it('shows the load failure in the ownership error form at the login size', async () => {
    const { completion, view, calls } = setUp({ loads: false })
    await completion.completeSignIn({ userId: 'u-1' }, '13800000000')
    expect([view.surface, view.ownershipError]).toEqual(['ownership', LOAD_FAILED_TEXT])
    expect(calls.slice(-3)).toEqual(['surface true', 'login', 'size 460x600'])
  })

  it('asks about older data before loading anything', async () => {
    const { completion, view, store } = setUp({ activation: 'claim_required' })
    await completion.completeSignIn({ userId: 'u-1' }, '13800000000')
    expect([view.surface, view.ownership?.status]).toEqual(['ownership', 'claim_required'])
    expect(store.initialize).not.toHaveBeenCalled()
  })

  it.each([
    [{ expandedWidth: 300 }, { width: 420, height: 680 }],
    [{}, { width: 480, height: 680 }],
    [{ width: 900, height: 500 }, { width: 900, height: 560 }],
  ])('sizes the panel from %j', (settings, size) => {
    expect(panelSize(settings)).toEqual(size)
  })

  it.each([
    ['claim_required', false],
    ['qa_migration_required', false],
    ['account_recovery_required', true],
  ])('claims %s from the dialog, loads and opens the panel', async (status, notice) => {
    const { completion, view, calls, store } = setUp({ activation: status })
    await completion.completeSignIn({ userId: 'u-1' }, '13800000000')
    calls.length = 0
    await completion.claimOwnership()
    expect(calls).toEqual([`claim ${status}`, 'prepare 480x680', 'surface false', 'show'])
    expect([view.surface, store.ready, view.notice]).toEqual(['panel', true, notice ? RECOVERY_NOTICE : undefined])
  })

  it('keeps a refused claim in the dialog and ignores a second press while one runs', async () => {
    let release: (value?: unknown) => void = () => {}
    const { completion, view, calls } = setUp({ activation: 'claim_required', claim: () => new Promise((resolve) => (release = resolve)) })
    await completion.completeSignIn({ userId: 'u-1' }, '13800000000')
    calls.length = 0
    const first = completion.claimOwnership()
    await completion.claimOwnership()
    expect(view.ownershipBusy).toBe(true)
    release()
    await first
    expect(calls.filter((call) => call.startsWith('claim'))).toEqual(['claim claim_required'])

    const again = setUp({ activation: 'claim_required', claim: () => Promise.reject('本机旧数据已经归入其他账号，不能重复迁移') })
    await again.completion.completeSignIn({ userId: 'u-1' }, '13800000000')
    await again.completion.claimOwnership()
    expect([again.view.surface, again.view.ownership?.status, again.view.ownershipError, again.view.ownershipBusy]).toEqual([
      'ownership',
      'claim_required',
      '本机旧数据已经归入其他账号，不能重复迁移',
      false,
    ])
    expect(again.store.initialize).not.toHaveBeenCalled()
  })

  it('declines the recovery offer and goes on with the current data', async () => {
    const { completion, view, calls } = setUp({ activation: 'account_recovery_required' })
    await completion.completeSignIn({ userId: 'u-1' }, '13800000000')
    calls.length = 0
    await completion.dismissRecovery()
    expect(calls[0]).toBe('dismiss')
    expect([view.surface, view.notice]).toEqual(['panel', undefined])
  })
})
