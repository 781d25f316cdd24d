import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { mount } from '@vue/test-utils'
import SettingsWindow from './SettingsWindow.vue'
import { setPageBridge } from '../../native/bridge'
import { createFakeBridge, type FakeBridge } from '../../testing/fake-bridge'
import { flush } from '../../testing/fake-native'

let bridge: FakeBridge

beforeEach(() => {
  bridge = createFakeBridge('settings')
  setPageBridge(bridge)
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
    expect(bridge.emitted).toEqual([{ target: 'main', event: 'settings-window-ready', payload: { attempt: 'a-1' } }])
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
})
