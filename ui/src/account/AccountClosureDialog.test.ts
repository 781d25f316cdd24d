import { afterEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import AccountClosureDialog from './AccountClosureDialog.vue'
import { AuthApiError } from './api-client'
import { SECURITY_TEXTS } from './account-security'

const CHALLENGE = 'c'.repeat(32)

afterEach(() => vi.useRealTimers())

function mountDialog(request: (operation: string, input: Record<string, unknown>) => Promise<unknown>, exportBackup?: () => Promise<boolean>) {
  return mount(AccountClosureDialog, { props: { deviceId: 'device-0000000001', identifier: '138****0000', request, exportBackup } })
}
const testid = (name: string) => `[data-testid="${name}"]`
const disabled = (wrapper: ReturnType<typeof mountDialog>, name: string) => wrapper.get(testid(name)).attributes('disabled') !== undefined

describe('AccountClosureDialog', () => {
  it('enables the confirmation only with a challenge and a 6-digit code, and counts the wait down', async () => {
    vi.useFakeTimers()
    const calls: [string, Record<string, unknown>][] = []
    const wrapper = mountDialog(async (operation, input) => (calls.push([operation, input]), { challenge: CHALLENGE, retryAfterSeconds: 2.2 }))
    expect(wrapper.get(testid('account-closure-hint')).text()).toBe(SECURITY_TEXTS.closureHintBefore)
    await wrapper.get(testid('account-closure-code')).setValue('123456')
    expect(disabled(wrapper, 'account-closure-confirm')).toBe(true)
    expect(disabled(wrapper, 'account-closure-uninstall')).toBe(true)

    await wrapper.get(testid('account-closure-send')).trigger('click')
    await flushPromises()
    expect(calls).toEqual([['send', { deviceId: 'device-0000000001' }]])
    expect(wrapper.get(testid('account-closure-hint')).text()).toBe(SECURITY_TEXTS.closureHintAfter)
    expect(wrapper.get(testid('account-closure-send')).text()).toBe('3 秒后重试')
    expect(disabled(wrapper, 'account-closure-send')).toBe(true)

    for (const [code, ready] of [['12345', false], ['1234567', false], ['12345x', false], ['654321', true]] as const) {
      await wrapper.get(testid('account-closure-code')).setValue(code)
      expect(disabled(wrapper, 'account-closure-confirm'), code).toBe(!ready)
    }
    await vi.advanceTimersByTimeAsync(3000)
    expect(wrapper.get(testid('account-closure-send')).text()).toBe('获取验证码')
    expect(disabled(wrapper, 'account-closure-send')).toBe(false)
  })

  const confirmations: { name: string; reply: () => Promise<unknown>; shown: string; done: boolean }[] = [
    { name: 'closed', reply: async () => ({ closed: true, userId: 'u-1' }), shown: SECURITY_TEXTS.closureDone, done: true },
    { name: 'a reply without closed', reply: async () => ({ userId: 'u-1' }), shown: '账号服务尚未确认注销', done: false },
    { name: 'closed as text', reply: async () => ({ closed: 'true' }), shown: '账号服务尚未确认注销', done: false },
    { name: 'HTTP 404', reply: () => Promise.reject(new AuthApiError('ENDPOINT_UNAVAILABLE', '账号服务接口暂不可用（HTTP 404），请稍后重试或反馈此问题', 404)), shown: SECURITY_TEXTS.closureNotOpen, done: false },
    { name: 'a wrong code', reply: () => Promise.reject(new Error('验证码不正确')), shown: '验证码不正确', done: false },
  ]
  it.each(confirmations)('confirming with $name shows its text', async ({ reply, shown, done }) => {
    const sent: Record<string, unknown>[] = []
    const wrapper = mountDialog(async (operation, input) => (operation === 'send' ? { challenge: CHALLENGE, retryAfterSeconds: 60 } : (sent.push(input), reply())))
    await wrapper.get(testid('account-closure-send')).trigger('click')
    await flushPromises()
    await wrapper.get(testid('account-closure-clear-local')).setValue(true)
    await wrapper.get(testid('account-closure-code')).setValue('654321')
    await wrapper.get(testid('account-closure-confirm')).trigger('click')
    await flushPromises()
    expect(sent).toEqual([{ deviceId: 'device-0000000001', challenge: CHALLENGE, code: '654321', clearLocal: true, uninstall: false }])
    const where = done ? 'account-closure-done' : 'account-closure-error'
    expect(wrapper.get(testid(where)).text()).toBe(shown)
    // The dialog stays open either way.
    expect(wrapper.find(testid('account-closure-dialog')).exists()).toBe(true)
  })

  it('asks for the uninstaller with 注销并卸载 and shows a failed code request without the raw 404', async () => {
    const sent: Record<string, unknown>[] = []
    const wrapper = mountDialog(async (operation, input) => (operation === 'send' ? { challenge: CHALLENGE, retryAfterSeconds: 60 } : (sent.push(input), { closed: true })))
    await wrapper.get(testid('account-closure-send')).trigger('click')
    await flushPromises()
    await wrapper.get(testid('account-closure-code')).setValue('654321')
    await wrapper.get(testid('account-closure-uninstall')).trigger('click')
    await flushPromises()
    expect(sent[0]).toMatchObject({ clearLocal: false, uninstall: true })

    const refused = mountDialog(() => Promise.reject(new AuthApiError('ENDPOINT_UNAVAILABLE', '账号服务接口暂不可用（HTTP 404），请稍后重试或反馈此问题', 404)))
    await refused.get(testid('account-closure-send')).trigger('click')
    await flushPromises()
    expect(refused.get(testid('account-closure-error')).text()).toBe(SECURITY_TEXTS.closureNotOpen)
    expect(refused.get(testid('account-closure-hint')).text()).toBe(SECURITY_TEXTS.closureHintBefore)
  })

  it('exports the backup with its progress and result, and shows its failure', async () => {
    let finish: (done: boolean) => void = () => {}
    const wrapper = mountDialog(async () => null, () => new Promise<boolean>((resolve) => (finish = resolve)))
    await wrapper.get(testid('account-closure-backup')).trigger('click')
    expect(wrapper.get(testid('account-closure-backup')).text()).toBe('导出中…')
    finish(true)
    await flushPromises()
    expect(wrapper.get(testid('account-closure-backup-note')).text()).toBe('导出成功：备份已保存，包含数据和设置。')

    const failed = mountDialog(async () => null, () => Promise.reject(new Error('文件错误：磁盘已满')))
    await failed.get(testid('account-closure-backup')).trigger('click')
    await flushPromises()
    expect(failed.get(testid('account-closure-backup-note')).text()).toBe('文件错误：磁盘已满')
    expect(mountDialog(async () => null).find(testid('account-closure-backup')).exists()).toBe(false)
  })
})
