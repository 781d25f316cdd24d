import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import SettingsWindow from './SettingsWindow.vue'
import { setPageBridge } from '../../native/bridge'
import { createFakeBridge, type FakeBridge } from '../../testing/fake-bridge'
import { flush } from '../../testing/fake-native'

let bridge: FakeBridge

beforeEach(() => {
  bridge = createFakeBridge('settings')
  setPageBridge(bridge)
  // The boot gives the settings window its Pinia; the privacy lock's store lives in it.
  setActivePinia(createPinia())
  window.history.replaceState(null, '', '/index.html?settings=1&page=about&attempt=a-1')
})

afterEach(() => {
  setPageBridge(undefined)
  window.history.replaceState(null, '', '/')
})

describe('SettingsWindow', () => {
  it('shows itself, reports its attempt ready, follows "settings-page" and closes by command', async () => {
    const wrapper = mount(SettingsWindow)
    await flush()
    expect(bridge.commands()).toEqual(['plugin:window|show', 'plugin:window|set_focus'])
    expect(bridge.emitted).toEqual([
      { target: 'main', event: 'settings-window-ready', payload: { attempt: 'a-1' } },
      { target: 'main', event: 'settings-request', payload: { id: expect.any(String), kind: 'bootstrap', value: null, scope: '' } },
    ])
    expect(wrapper.get('.settings-window').attributes('data-page')).toBe('about')

    bridge.deliver('settings-page', { page: 'shortcuts' })
    await flush()
    expect(wrapper.get('.settings-window').attributes('data-page')).toBe('shortcuts')

    await wrapper.get('.settings-window__close').trigger('click')
    await flush()
    expect(bridge.commands().at(-1)).toBe('close_settings_window')
    wrapper.unmount()
  })

  it('shows a refused close', async () => {
    bridge.answer = (command) => {
      if (command === 'close_settings_window') throw '设置窗口暂时没有响应，请重试关闭。'
      return null
    }
    const wrapper = mount(SettingsWindow)
    await flush()
    await wrapper.get('.settings-window__close').trigger('click')
    await flush()
    expect(wrapper.get('[role="alert"]').text()).toBe('设置窗口暂时没有响应，请重试关闭。')
    wrapper.unmount()
  })

  it('shows the settings the main panel bootstrapped and saves the changed ones through it', async () => {
    const wrapper = mount(SettingsWindow)
    await flush()
    const request = () => bridge.emitted.filter((m) => m.event === 'settings-request').at(-1)!.payload as { id: string; kind: string; value: unknown; scope: string }
    const boot = request()
    bridge.deliver('settings-reply', {
      id: boot.id,
      value: { snapshot: { settings: { weekStartsOn: 1, showTodoProgress: false, themeId: 'mist' } }, scope: 'user:a', accountIdentifier: '138****5678' },
    })
    await flush()
    expect(wrapper.get('[data-testid="settings-account"]').text()).toBe('138****5678')
    expect((wrapper.get('[data-key="showTodoProgress"]').element as HTMLInputElement).checked).toBe(false)
    expect((wrapper.get('[data-key="weekStartsOn"]').element as HTMLSelectElement).value).toBe('1')

    await wrapper.get('[data-key="showTodoProgress"]').setValue(true)
    await wrapper.get('[data-testid="settings-form"]').trigger('submit')
    await flush()
    const save = request()
    expect(save).toMatchObject({ kind: 'save', value: { showTodoProgress: true }, scope: 'user:a' })
    bridge.deliver('settings-reply', { id: save.id, error: '账号已切换，请重新打开设置' })
    await flush()
    expect(wrapper.get('[data-testid="settings-save-error"]').text()).toBe('账号已切换，请重新打开设置')
    wrapper.unmount()
  })

  it('shows a bootstrap the main panel never answers', async () => {
    vi.useFakeTimers()
    try {
      const wrapper = mount(SettingsWindow)
      await vi.advanceTimersByTimeAsync(5000)
      expect(wrapper.get('[data-testid="settings-load-error"]').text()).toBe('设置请求超时（bootstrap），主面板未返回结果')
      wrapper.unmount()
    } finally {
      vi.useRealTimers()
    }
  })
})
