import { describe, expect, it } from 'vitest'
import { COOLDOWNS_KEY, createCooldowns, passwordMessage, phoneMessage } from './login-rules'
import { memoryStorage } from './testing'

describe('the sign-in field rules', () => {
  it.each([
    ['一二三四五六七八九十一二三四五六', ''],
    ['一二三四五六七八九十一二三四五六七', '密码最多 16 个字符'],
    ['pass word1', '密码不能包含空格'],
    ['short1', '密码至少需要 8 个字符'],
    ['', '请输入密码'],
    ['password_1', ''],
  ])('password %s → %s', (password, message) => {
    expect(passwordMessage(password)).toBe(message)
  })

  it.each([
    ['', '请输入手机号'],
    ['12800000000', '手机号格式不正确，请检查后重试'],
    ['1380000000', '手机号格式不正确，请检查后重试'],
    ['13800000000', ''],
  ])('phone %s → %s', (phone, message) => {
    expect(phoneMessage(phone)).toBe(message)
  })
})

describe('the SMS cool-down', () => {
  const digest = async (phone: string) => phone.padStart(64, '0')

  it('survives a restart through storage, never longer than a day', async () => {
    const storage = memoryStorage()
    let now = 1_000_000
    const first = createCooldowns(() => storage, digest, () => now)
    await first.start('13800000000', 60)
    const restarted = createCooldowns(() => storage, digest, () => now)
    expect(await restarted.until('13800000000')).toBe(now + 60000)
    now += 61000
    expect(await restarted.until('13800000000')).toBe(0)

    storage.setItem(COOLDOWNS_KEY, JSON.stringify({ [await digest('13900000000')]: now + 86400001 }))
    expect(await createCooldowns(() => storage, digest, () => now).until('13900000000')).toBe(0)
  })
})
