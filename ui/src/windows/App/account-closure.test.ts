import { describe, expect, it } from 'vitest'
import { AuthApiError } from '../../account/api-client'
import { CLOSURE_WARNING_TITLE, createAccountClosure, createAccountSecurity, type AccountClosureDeps } from './account-closure'

function setUp(fail: Partial<Record<'clear' | 'deactivate' | 'unload' | 'signOut' | 'uninstall' | 'confirm', string>> = {}, recordingSaved = true) {
  const steps: string[] = []
  const warnings: [string, string][] = []
  const step = (name: keyof typeof fail) => async () => {
    steps.push(name)
    if (fail[name]) throw new Error(fail[name])
  }
  const deps: AccountClosureDeps = {
    userId: () => 'u-1',
    finishRecording: async () => (steps.push('recording'), recordingSaved),
    sendClosureCode: async (deviceId, userId) => (steps.push(`send ${deviceId} ${userId}`), { challenge: 'c'.repeat(32), retryAfterSeconds: 60 }),
    confirmClosure: async (deviceId, challenge, code, userId) => {
      steps.push(`confirm ${deviceId} ${code} ${userId}`)
      if (fail.confirm) throw new Error(fail.confirm)
    },
    clearClosedAccountProfile: step('clear'),
    deactivateAccountData: step('deactivate'),
    unloadData: step('unload'),
    signOut: step('signOut'),
    launchInstalledUninstaller: step('uninstall'),
    warn: (title, message) => void warnings.push([title, message]),
  }
  return { closure: createAccountClosure(deps), steps, warnings }
}
const input = (more: Record<string, unknown> = {}) => ({ deviceId: 'device-1', challenge: 'c'.repeat(32), code: '654321', clearLocal: false, uninstall: false, ...more })

describe('the main panel closure', () => {
  it('sends the code for the signed-in account', async () => {
    const { closure, steps } = setUp()
    expect(await closure('send', { deviceId: 'device-1' })).toEqual({ challenge: 'c'.repeat(32), retryAfterSeconds: 60 })
    expect(steps).toEqual(['send device-1 u-1'])
    await expect(closure('send', {})).rejects.toThrow('注销请求内容不完整')
    await expect(closure('other', { deviceId: 'device-1' })).rejects.toThrow('注销请求内容不完整')
  })

  it.each([
    ['keeps the local data unless asked', input(), ['deactivate', 'unload', 'signOut']],
    ['clears the profile when asked', input({ clearLocal: true }), ['clear', 'unload', 'signOut']],
    ['starts the uninstaller last', input({ clearLocal: true, uninstall: true }), ['clear', 'unload', 'signOut', 'uninstall']],
  ])('%s', async (_name, request, local) => {
    const { closure, steps, warnings } = setUp()
    expect(await closure('confirm', request)).toEqual({ closed: true, userId: 'u-1' })
    expect(steps).toEqual(['recording', 'confirm device-1 654321 u-1', ...local])
    expect(warnings).toEqual([])
  })

  it('does nothing locally when the service did not confirm', async () => {
    const { closure, steps } = setUp({ confirm: '验证码不正确' })
    await expect(closure('confirm', input({ clearLocal: true }))).rejects.toThrow('验证码不正确')
    expect(steps).toEqual(['recording', 'confirm device-1 654321 u-1'])
  })

  it('asks the service nothing while a running recording was not saved', async () => {
    const { closure, steps } = setUp({}, false)
    await expect(closure('confirm', input({ clearLocal: true }))).rejects.toThrow('正在录音，注销未继续')
    expect(steps).toEqual(['recording'])
  })

  it('runs every step after a failure and shows all failures in one warning', async () => {
    const { closure, steps, warnings } = setUp({ clear: '请先结束并保存正在进行的录音', signOut: '系统密钥环暂不可用', uninstall: '安装目录没有卸载程序，请从 Windows 已安装的应用中卸载' })
    expect(await closure('confirm', input({ clearLocal: true, uninstall: true }))).toEqual({ closed: true, userId: 'u-1' })
    expect(steps).toEqual(['recording', 'confirm device-1 654321 u-1', 'clear', 'unload', 'signOut', 'uninstall'])
    expect(warnings).toEqual([
      [CLOSURE_WARNING_TITLE, '本机数据处理未完成：请先结束并保存正在进行的录音\n本机登录凭据清理未完成：系统密钥环暂不可用\n安装目录没有卸载程序，请从 Windows 已安装的应用中卸载'],
    ])
  })
})

describe('the main panel phone and password changes', () => {
  it('runs them through the panel session, shows the new number, and names a wrong current password in text', async () => {
    const calls: unknown[][] = []
    let refusal: unknown = null
    const security = createAccountSecurity({
      sendPhoneChangeCode: async (...args) => (calls.push(['send', ...args]), 60),
      changePhone: async (...args) => void calls.push(['change', ...args]),
      changePassword: async (...args) => {
        calls.push(['password', ...args])
        if (refusal) throw refusal
      },
      updateAccountPhone: (phone) => void calls.push(['shown', phone]),
    })
    expect(await security('phone-send', { phone: '13900001111', deviceId: 'device-1' })).toBe(60)
    expect(await security('phone-change', { phone: '13900001111', code: '2468', deviceId: 'device-1' })).toBeNull()
    expect(await security('password-change', { currentPassword: 'current1', newPassword: 'newpass88' })).toBeNull()
    expect(calls).toEqual([
      ['send', '13900001111', 'device-1'],
      ['change', '13900001111', '2468', 'device-1'],
      ['shown', '13900001111'],
      ['password', 'current1', 'newpass88'],
    ])
    for (const [error, text] of [
      [new AuthApiError('INVALID_CURRENT_PASSWORD', 'wrong', 400), '当前密码不正确'],
      [{}, '密码修改失败'],
    ] as const) {
      refusal = error
      await expect(security('password-change', { currentPassword: 'current1', newPassword: 'newpass88' })).rejects.toThrow(text)
    }
    await expect(security('other', {})).rejects.toThrow('不支持的账号操作')
  })
})
