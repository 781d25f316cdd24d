import { describe, expect, it } from 'vitest'
import { AuthApiError } from './api-client'
import { DEVICE_ID_KEY, SECURITY_TEXTS, accountDeviceId, closureCodeReady, closureFailureText, passwordFailureText, passwordProblem, phoneCodeProblem, phoneProblem } from './account-security'
import { memoryStorage } from './testing'

describe('the account page rules', () => {
  it.each([
    ['', SECURITY_TEXTS.phoneMissing],
    ['  ', SECURITY_TEXTS.phoneMissing],
    ['1380013800', SECURITY_TEXTS.phoneInvalid],
    ['12800138000', SECURITY_TEXTS.phoneInvalid],
    ['138001380001', SECURITY_TEXTS.phoneInvalid],
    [' 13800138000 ', ''],
  ])('new phone %j gives %j', (phone, text) => expect(phoneProblem(phone)).toBe(text))

  it.each([
    ['123', SECURITY_TEXTS.phoneCodeInvalid],
    ['1234', ''],
    ['12345678', ''],
    ['123456789', SECURITY_TEXTS.phoneCodeInvalid],
    ['12a4', SECURITY_TEXTS.phoneCodeInvalid],
  ])('phone code %j gives %j', (code, text) => expect(phoneCodeProblem(code)).toBe(text))

  it.each([
    ['', 'newpass88', 'newpass88', SECURITY_TEXTS.currentMissing],
    ['short', 'newpass88', 'newpass88', SECURITY_TEXTS.currentLength],
    ['x'.repeat(17), 'newpass88', 'newpass88', SECURITY_TEXTS.currentLength],
    ['current1', '', '', SECURITY_TEXTS.nextMissing],
    ['current1', 'seven77', 'seven77', SECURITY_TEXTS.nextLength],
    ['current1', 'newpass88', '', SECURITY_TEXTS.repeatMissing],
    ['current1', 'newpass88', 'newpass89', SECURITY_TEXTS.repeatDiffers],
    ['current1', '八个汉字的新密码', '八个汉字的新密码', ''],
  ])('password change %j %j %j gives %j', (current, next, repeat, text) => expect(passwordProblem(current, next, repeat)).toBe(text))

  it('names the failures of the password change and the closure', () => {
    expect(passwordFailureText(new AuthApiError('INVALID_CURRENT_PASSWORD', 'wrong', 400))).toBe('当前密码不正确')
    expect(passwordFailureText(new AuthApiError('RATE_LIMITED', '请求过于频繁', 429))).toBe('请求过于频繁')
    expect(passwordFailureText({})).toBe('密码修改失败')
    const notOpen = closureFailureText(new AuthApiError('ENDPOINT_UNAVAILABLE', '账号服务接口暂不可用（HTTP 404），请稍后重试或反馈此问题', 404))
    expect(notOpen).toBe(SECURITY_TEXTS.closureNotOpen)
    expect(notOpen).not.toContain('HTTP 404')
    expect(closureFailureText(new Error('验证码不正确'))).toBe('验证码不正确')
    expect(closureFailureText(new Error(''))).toBe('账号服务尚未确认注销')
  })

  it.each([
    ['', '123456', false],
    ['c'.repeat(32), '12345', false],
    ['c'.repeat(32), '1234567', false],
    ['c'.repeat(32), '12345a', false],
    ['c'.repeat(32), '123456', true],
  ])('closure confirm with challenge %j and code %j is ready: %j', (challenge, code, ready) => expect(closureCodeReady(challenge, code)).toBe(ready))

  it('takes any stored device id as it is and makes one only when none is stored', () => {
    const storage = memoryStorage()
    storage.setItem(DEVICE_ID_KEY, 'short')
    expect(accountDeviceId(storage, () => 'made-one')).toBe('short')
    storage.removeItem(DEVICE_ID_KEY)
    expect(accountDeviceId(storage, () => 'made-one-of-sixteen')).toBe('made-one-of-sixteen')
    expect(storage.getItem(DEVICE_ID_KEY)).toBe('made-one-of-sixteen')
  })
})
