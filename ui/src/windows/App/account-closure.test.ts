import { describe, expect, it } from 'vitest'
import { CLOSURE_WARNING_TITLE, createAccountClosure, type AccountClosureDeps } from './account-closure'

function setUp(fail: Partial<Record<'clear' | 'deactivate' | 'unload' | 'signOut' | 'uninstall' | 'confirm', string>> = {}) {
  const steps: string[] = []
  const warnings: [string, string][] = []
  const step = (name: keyof typeof fail) => async () => {
    steps.push(name)
    if (fail[name]) throw new Error(fail[name])
  }
  const deps: AccountClosureDeps = {
    userId: () => 'u-1',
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
    expect(steps).toEqual(['confirm device-1 654321 u-1', ...local])
    expect(warnings).toEqual([])
  })

  it('does nothing locally when the service did not confirm', async () => {
    const { closure, steps } = setUp({ confirm: '验证码不正确' })
    await expect(closure('confirm', input({ clearLocal: true }))).rejects.toThrow('验证码不正确')
    expect(steps).toEqual(['confirm device-1 654321 u-1'])
  })

  it('runs every step after a failure and shows all failures in one warning', async () => {
    const { closure, steps, warnings } = setUp({ clear: '请先结束并保存正在进行的录音', signOut: '系统密钥环暂不可用', uninstall: '安装目录没有卸载程序，请从 Windows 已安装的应用中卸载' })
    expect(await closure('confirm', input({ clearLocal: true, uninstall: true }))).toEqual({ closed: true, userId: 'u-1' })
    expect(steps).toEqual(['confirm device-1 654321 u-1', 'clear', 'unload', 'signOut', 'uninstall'])
    expect(warnings).toEqual([
      [CLOSURE_WARNING_TITLE, '本机数据处理未完成：请先结束并保存正在进行的录音\n本机登录凭据清理未完成：系统密钥环暂不可用\n安装目录没有卸载程序，请从 Windows 已安装的应用中卸载'],
    ])
  })
})
