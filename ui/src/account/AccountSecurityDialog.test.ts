import { describe, expect, it } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import AccountSecurityDialog, { type AccountSecurityApi } from './AccountSecurityDialog.vue'
import { AuthApiError } from './api-client'
import { SECURITY_TEXTS } from './account-security'

const testid = (name: string) => `[data-testid="${name}"]`

function mountPage(api: Partial<AccountSecurityApi>, extra: Record<string, unknown> = {}) {
  const full: AccountSecurityApi = {
    sendPhoneChangeCode: async () => 60,
    changePhone: async () => {},
    changePassword: async () => {},
    ...api,
  }
  return mount(AccountSecurityDialog, { props: { deviceId: 'device-0000000001', identifier: '138****0000', signedIn: true, api: full, ...extra } })
}

describe('AccountSecurityDialog', () => {
  it('changes the phone: checks the number and code, tells the panel and shows the new number', async () => {
    const told: string[] = []
    const sent: unknown[][] = []
    const wrapper = mountPage(
      { sendPhoneChangeCode: async (...args) => (sent.push(args), 45), changePhone: async (...args) => void sent.push(args) },
      { phoneChanged: async (phone: string) => void told.push(phone) },
    )
    await wrapper.get(testid('account-phone-toggle')).trigger('click')
    expect(wrapper.get(testid('account-phone-toggle')).text()).toBe('收起')
    const note = () => wrapper.get(testid('account-phone-note')).text()
    await wrapper.get(testid('account-phone-send')).trigger('click')
    expect(note()).toBe(SECURITY_TEXTS.phoneMissing)
    await wrapper.get(testid('account-phone-input')).setValue('1390000111')
    await wrapper.get(testid('account-phone-send')).trigger('click')
    expect(note()).toBe(SECURITY_TEXTS.phoneInvalid)
    expect(sent).toEqual([])

    await wrapper.get(testid('account-phone-input')).setValue('13900001111')
    await wrapper.get(testid('account-phone-send')).trigger('click')
    await flushPromises()
    expect(note()).toBe(SECURITY_TEXTS.phoneCodeSent)
    expect(wrapper.get(testid('account-phone-send')).text()).toBe('45s 后重试')

    await wrapper.get(testid('account-phone-code')).setValue('12')
    await wrapper.get(testid('account-phone-form')).trigger('submit')
    expect(note()).toBe(SECURITY_TEXTS.phoneCodeInvalid)
    await wrapper.get(testid('account-phone-code')).setValue('2468')
    await wrapper.get(testid('account-phone-form')).trigger('submit')
    await flushPromises()
    expect(sent).toEqual([
      ['13900001111', 'device-0000000001'],
      ['13900001111', '2468', 'device-0000000001'],
    ])
    expect(told).toEqual(['13900001111'])
    expect(note()).toBe(SECURITY_TEXTS.phoneChanged)
    expect(wrapper.get(testid('account-security-identifier')).text()).toBe('139****1111')
  })

  it.each([
    ['the service message', new AuthApiError('ACCOUNT_EXISTS', '该手机号已注册', 409), '该手机号已注册'],
    ['no message', {}, SECURITY_TEXTS.phoneChangeFailed],
  ])('a failed phone change shows %s', async (_name, failure, text) => {
    const wrapper = mountPage({ changePhone: () => Promise.reject(failure) })
    await wrapper.get(testid('account-phone-toggle')).trigger('click')
    await wrapper.get(testid('account-phone-input')).setValue('13900001111')
    await wrapper.get(testid('account-phone-code')).setValue('2468')
    await wrapper.get(testid('account-phone-form')).trigger('submit')
    await flushPromises()
    expect(wrapper.get(testid('account-phone-note')).text()).toBe(text)
  })

  it.each([
    ['a wrong current password', () => Promise.reject(new AuthApiError('INVALID_CURRENT_PASSWORD', 'x', 400)), '当前密码不正确', false],
    ['another failure', () => Promise.reject(new AuthApiError('SERVER_ERROR', '登录服务暂时异常（HTTP 500），请稍后重试', 500)), '登录服务暂时异常（HTTP 500），请稍后重试', false],
    ['success', async () => {}, SECURITY_TEXTS.passwordChanged, true],
  ])('the password change with %s', async (_name, change, text, closes) => {
    const sent: string[][] = []
    const wrapper = mountPage({ changePassword: (current, next) => (sent.push([current, next]), change()) })
    await wrapper.get(testid('account-password-open')).trigger('click')
    await wrapper.get(testid('account-password-current')).setValue('current1')
    await wrapper.get(testid('account-password-next')).setValue('newpass88')
    await wrapper.get(testid('account-password-repeat')).setValue('newpass89')
    await wrapper.get(testid('account-password-dialog')).trigger('submit')
    expect(wrapper.get(testid('account-password-error')).text()).toBe(SECURITY_TEXTS.repeatDiffers)
    await wrapper.get(testid('account-password-repeat')).setValue('newpass88')
    await wrapper.get(testid('account-password-dialog')).trigger('submit')
    await flushPromises()
    expect(sent).toEqual([['current1', 'newpass88']])
    expect(wrapper.find(testid('account-password-dialog')).exists()).toBe(!closes)
    expect(wrapper.get(testid(closes ? 'account-password-note' : 'account-password-error')).text()).toBe(text)
  })

  it('offers the closure only while signed in with a way to the panel', async () => {
    expect(mountPage({}).find(testid('account-closure-open')).exists()).toBe(false)
    expect(mountPage({}, { signedIn: false, closure: async () => null }).find(testid('account-closure-open')).exists()).toBe(false)
    const wrapper = mountPage({}, { closure: async () => null })
    await wrapper.get(testid('account-closure-open')).trigger('click')
    expect(wrapper.get(testid('account-closure-identifier')).text()).toBe('138****0000')
  })
})
