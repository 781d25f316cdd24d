// The lock password and reset form rules, and the dialog: a first protection asks for a new password
// twice, sets the lock up and then protects the note.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { NativeCommand } from '../native/commands.generated'
import { createTestStore, noteRow, releaseTestStores, type TestStore } from '../stores/app/testing'
import { usePrivacyStore } from '../stores/app/privacy'
import PrivacyLockDialog from './PrivacyLockDialog.vue'
import PrivacyLockSettings from './PrivacyLockSettings.vue'
import { IDLE_CHOICES, lockPasswordProblem, resetFormProblem, shownIdleValue } from './rules'

type Window = typeof window & { qt?: unknown }

describe('the lock password rule', () => {
  it.each([
    ['', '请输入隐私锁密码'],
    ['abc', '隐私锁密码应为4–8位'],
    ['123456789', '隐私锁密码应为4–8位'],
    ['ab cd1', '密码不能包含空格'],
    ['ab\u3000cd1', '密码不能包含空格'],
    ['ab\tcd', '密码不能包含空格'],
    ['1234', null],
    ['隐私密码', null],
    ['隐私密码隐私密码', null],
    ['😀😀😀😀', null],
  ])('%j gives %j', (password, expected) => expect(lockPasswordProblem(password)).toBe(expected))
})

describe('the reset form rule', () => {
  it.each([
    ['1381234567', 'password', 'abcdefgh', '当前账号手机号格式不正确，请输入完整的11位手机号'],
    ['12812345678', 'password', 'abcdefgh', '当前账号手机号格式不正确，请输入完整的11位手机号'],
    ['13812345678', 'password', '', '请输入登录密码'],
    ['13812345678', 'password', '1234', '登录密码至少需要8位，请输入账号登录密码，而不是隐私锁密码'],
    ['13812345678', 'password', 'a'.repeat(17), '登录密码最多16位'],
    ['13812345678', 'password', 'abcd efgh', '登录密码不能包含空格'],
    ['13812345678', 'password', 'a'.repeat(16), null],
    ['13812345678', 'sms', '', '请输入新短信验证码'],
    ['13812345678', 'sms', '123', '短信验证码应为4–8位数字，请检查后重试'],
    ['13812345678', 'sms', '12a456', '短信验证码应为4–8位数字，请检查后重试'],
    ['13812345678', 'sms', '123456', null],
  ] as const)('%s %s %j gives %j', (phone, method, credential, expected) => expect(resetFormProblem(phone, method, credential)).toBe(expected))
})

describe('the idle choices', () => {
  it('offer 30 seconds as 0 and show 0 while the stored idle time is 30 seconds', () => {
    expect(IDLE_CHOICES.map((c) => [c.value, c.label])).toEqual([[0, '30秒'], [1, '1分钟'], [3, '3分钟'], [5, '5分钟'], [10, '10分钟'], [20, '20分钟'], [30, '30分钟']])
    expect(shownIdleValue({ idleMinutes: 3, idleSeconds: 30 })).toBe(0)
    expect(shownIdleValue({ idleMinutes: 5, idleSeconds: null })).toBe(5)
  })
})

describe('the dialog', () => {
  let test: TestStore
  let wrapper: VueWrapper | null = null
  let configured = false

  beforeEach(async () => {
    ;(window as Window).qt = { webChannelTransport: {} }
    configured = false
    const privacy = () => ({ configured, allNotes: false, idleMinutes: 3, protectedIds: configured ? ['a'] : [], unlockedIds: [], epoch: configured ? 2 : 1, blockedUntil: 0 })
    const snapshot = () => ({ categories: [{ id: 'todo', kind: 1, title: '待办' }, noteRow('a', 1, { title: '日记' })], settings: { activeCategoryId: 'todo' }, privacy: privacy() })
    test = createTestStore({
      answer: (command, args) => {
        if (command === NativeCommand.load_snapshot) return snapshot()
        if (command === NativeCommand.privacy_action) {
          if ((args as { action: string }).action === 'setup') configured = true
          return snapshot()
        }
        return null
      },
    })
    await test.store.initialize()
    wrapper = mount(PrivacyLockDialog, { attachTo: document.body })
  })
  afterEach(() => {
    wrapper?.unmount()
    wrapper = null
    delete (window as Window).qt
    releaseTestStores()
    document.body.innerHTML = ''
  })

  const field = (id: string) => document.querySelector<HTMLInputElement>(`[data-testid="${id}"]`)
  async function type(id: string, value: string) {
    const input = field(id)!
    input.value = value
    input.dispatchEvent(new Event('input'))
    await flushPromises()
  }
  async function submit() {
    document.querySelector<HTMLFormElement>('[data-testid="privacy-dialog"]')!.dispatchEvent(new Event('submit'))
    await flushPromises()
  }
  const actions = () => test.bridge.calls.filter((c) => c.command === NativeCommand.privacy_action).map((c) => c.args)

  it('protecting while the lock is not configured asks twice, sets up, then protects', async () => {
    const privacy = usePrivacyStore()
    privacy.open('protect', 'a')
    await flushPromises()
    expect(document.querySelector('[data-testid="privacy-dialog"] strong')!.textContent).toBe('设置隐私锁密码')
    expect(document.activeElement).toBe(field('privacy-password'))
    expect(field('privacy-password')!.maxLength).toBe(8)
    await type('privacy-password', '1234')
    await type('privacy-confirmation', '1235')
    await submit()
    expect(document.querySelector('[data-testid="privacy-error"]')!.textContent).toBe('两次输入的隐私锁密码不一致')
    await type('privacy-password', 'abc')
    await submit()
    expect(document.querySelector('[data-testid="privacy-error"]')!.textContent).toBe('隐私锁密码应为4–8位')
    expect(actions()).toEqual([])
    await type('privacy-password', '1234')
    await type('privacy-confirmation', '1234')
    await submit()
    expect(actions()).toEqual([
      { action: 'setup', password: '1234', noteId: null, minutes: null },
      { action: 'protect', password: '1234', noteId: 'a', minutes: null },
    ])
    expect(privacy.request).toBeNull()
    expect(document.querySelector('[data-testid="privacy-dialog"]')).toBeNull()
  })

  it('with the lock configured asks once and Escape closes it', async () => {
    test.store.snapshot.privacy = { ...(test.store.snapshot.privacy as object), configured: true }
    const privacy = usePrivacyStore()
    privacy.open('unlock', 'a')
    await flushPromises()
    expect(document.querySelector('[data-testid="privacy-dialog"] strong')!.textContent).toBe('解锁便签')
    expect(field('privacy-confirmation')).toBeNull()
    expect(document.querySelector('[data-testid="privacy-submit"]')!.textContent).toBe('解锁')
    field('privacy-password')!.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))
    await flushPromises()
    expect(privacy.request).toBeNull()
  })
})

describe('the settings page', () => {
  let test: TestStore
  let wrapper: VueWrapper | null = null
  const privacy = { configured: true, allNotes: false, idleMinutes: 5, idleSeconds: null, protectedIds: ['a'], unlockedIds: [], epoch: 2, blockedUntil: 0 }

  beforeEach(async () => {
    ;(window as Window).qt = { webChannelTransport: {} }
    const snapshot = (idle: Record<string, unknown> = {}) => ({ categories: [{ id: 'todo', kind: 1, title: '待办' }, noteRow('a', 1)], settings: { activeCategoryId: 'todo' }, privacy: { ...privacy, ...idle } })
    test = createTestStore({
      answer: (command, args) => {
        if (command === NativeCommand.privacy_action) return snapshot((args as { minutes: number }).minutes === 0 ? { idleSeconds: 30, idleMinutes: 3, epoch: 3 } : {})
        return command === NativeCommand.load_snapshot ? snapshot() : null
      },
    })
    await test.store.initialize()
    wrapper = mount(PrivacyLockSettings, { attachTo: document.body })
  })
  afterEach(() => {
    wrapper?.unmount()
    wrapper = null
    delete (window as Window).qt
    releaseTestStores()
    document.body.innerHTML = ''
  })

  it('the idle choice 30秒 sends 0 at once and then shows as chosen', async () => {
    const select = wrapper!.get<HTMLSelectElement>('[data-testid="privacy-idle"]')
    expect(select.element.value).toBe('5')
    expect(select.findAll('option').map((o) => o.text())).toEqual(['30秒', '1分钟', '3分钟', '5分钟', '10分钟', '20分钟', '30分钟'])
    await select.setValue('0')
    await flushPromises()
    const call = test.bridge.calls.find((c) => c.command === NativeCommand.privacy_action)!
    expect(call.args).toEqual({ action: 'idle', password: '', noteId: null, minutes: 0 })
    expect(usePrivacyStore().request).toBeNull()
    expect(select.element.value).toBe('0')
  })

  it('the lock box and the scope open their dialogs and change nothing themselves', async () => {
    const box = wrapper!.get<HTMLInputElement>('[data-testid="privacy-settings-enabled"]')
    expect(box.element.checked).toBe(true)
    await box.setValue(false)
    expect(box.element.checked).toBe(true)
    expect(usePrivacyStore().request).toEqual({ action: 'off', noteId: null })
    usePrivacyStore().close()
    await wrapper!.get('[data-testid="privacy-scope-all"]').setValue(true)
    expect(usePrivacyStore().request).toEqual({ action: 'all', noteId: null })
    expect(test.bridge.commands()).not.toContain(NativeCommand.privacy_action)
  })
})

describe('the reset dialog', () => {
  let test: TestStore
  let wrapper: VueWrapper | null = null
  const privacy = { configured: true, allNotes: false, idleMinutes: 3, protectedIds: ['a'], unlockedIds: [], epoch: 2, blockedUntil: 0 }

  beforeEach(async () => {
    vi.useFakeTimers()
    ;(window as Window).qt = { webChannelTransport: {} }
    const snapshot = () => ({ categories: [{ id: 'todo', kind: 1, title: '待办' }, noteRow('a', 1)], settings: { activeCategoryId: 'todo' }, privacy })
    test = createTestStore({
      answer: (command) => {
        if (command === NativeCommand.privacy_send_reset_code) return 60
        if (command === NativeCommand.privacy_reset_password) return { ...snapshot(), privacy: { ...privacy, epoch: 3 } }
        return command === NativeCommand.load_snapshot ? snapshot() : null
      },
    })
    await test.store.initialize()
    wrapper = mount(PrivacyLockDialog, { props: { currentPhone: async () => '13812345678' }, attachTo: document.body })
  })
  afterEach(() => {
    wrapper?.unmount()
    wrapper = null
    delete (window as Window).qt
    releaseTestStores()
    document.body.innerHTML = ''
    vi.useRealTimers()
  })

  const set = async (testid: string, value: string) => {
    const input = document.querySelector<HTMLInputElement>(`[data-testid="${testid}"]`)!
    input.value = value
    input.dispatchEvent(new Event(input.type === 'radio' ? 'change' : 'input'))
    await flushPromises()
  }
  const submit = async () => {
    document.querySelector<HTMLFormElement>('[data-testid="privacy-dialog"]')!.dispatchEvent(new Event('submit'))
    await flushPromises()
  }
  const text = (testid: string) => document.querySelector(`[data-testid="${testid}"]`)?.textContent ?? null

  it('checks the form first, sends the code with a countdown, then resets and says so', async () => {
    usePrivacyStore().open('reset')
    await flushPromises()
    expect(document.querySelector<HTMLInputElement>('[data-testid="privacy-reset-phone"]')!.value).toBe('13812345678')
    await set('privacy-reset-credential', '1234')
    await set('privacy-password', '5678')
    await set('privacy-confirmation', '5678')
    await submit()
    expect(text('privacy-error')).toBe('登录密码至少需要8位，请输入账号登录密码，而不是隐私锁密码')
    await set('privacy-reset-sms-method', 'on')
    expect(document.querySelector<HTMLInputElement>('[data-testid="privacy-reset-credential"]')!.value).toBe('')
    expect(text('privacy-error')).toBeNull()
    document.querySelector<HTMLButtonElement>('[data-testid="privacy-reset-send"]')!.click()
    await flushPromises()
    expect(text('privacy-reset-send')).toBe('60秒后重发')
    await vi.advanceTimersByTimeAsync(1000)
    expect(text('privacy-reset-send')).toBe('59秒后重发')
    await set('privacy-reset-credential', '246810')
    await submit()
    const reset = test.bridge.calls.find((c) => c.command === NativeCommand.privacy_reset_password)!
    expect(reset.args).toEqual({ phone: '13812345678', method: 'sms', credential: '246810', newPassword: '5678' })
    expect(usePrivacyStore().request).toBeNull()
    expect(wrapper!.emitted('success')).toEqual([['隐私锁密码已重设']])
  })
})
