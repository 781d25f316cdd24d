import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { mount } from '@vue/test-utils'
import { createPinia } from 'pinia'
import App from './App.vue'
import MainPanel from './MainPanel.vue'
import { setPageBridge } from '../../native/bridge'
import { createFakeBridge, type FakeBridge } from '../../testing/fake-bridge'
import { flush } from '../../testing/fake-native'
import { useAppStore } from '../../stores/app'

let bridge: FakeBridge

beforeEach(() => {
  bridge = createFakeBridge('main')
  setPageBridge(bridge)
})

afterEach(() => setPageBridge(undefined))

describe('App', () => {
  it('shows the main panel with the program name and shows its window', async () => {
    const wrapper = mount(MainPanel, { global: { plugins: [createPinia()] } })
    await flush()
    expect(wrapper.get('[data-testid="app-title"]').text()).toBe('Quorvelle')
    expect(bridge.commands()).toEqual(['show_main_window'])
    wrapper.unmount()
  })

  it('drags from the title and closes from its button', async () => {
    const wrapper = mount(MainPanel, { global: { plugins: [createPinia()] } })
    await wrapper.get('[data-testid="app-close"]').trigger('mousedown', { button: 0 })
    await wrapper.get('[data-testid="app-title-bar"]').trigger('mousedown', { button: 2 })
    await wrapper.get('[data-testid="app-title"]').trigger('mousedown', { button: 0 })
    await wrapper.get('[data-testid="app-close"]').trigger('click')
    await flush()
    expect(bridge.commands()).toEqual(['show_main_window', 'plugin:window|start_dragging', 'plugin:window|close'])
    window.dispatchEvent(new MouseEvent('mouseup'))
    wrapper.unmount()
  })

  it('shows a notice until 3600 ms have passed or it is clicked', async () => {
    vi.useFakeTimers()
    try {
      const notice = { title: '历史数据已恢复', message: '已重新读取合并后的数据库；原有待办、便签和后来新增的内容均已保留。' }
      const wrapper = mount(MainPanel, { props: { notice }, global: { plugins: [createPinia()] } })
      expect(wrapper.get('[data-testid="app-notice"]').text()).toBe(notice.title + notice.message)
      vi.advanceTimersByTime(3599)
      expect(wrapper.emitted('noticeClosed')).toBeUndefined()
      vi.advanceTimersByTime(1)
      expect(wrapper.emitted('noticeClosed')).toHaveLength(1)
      await wrapper.get('[data-testid="app-notice"]').trigger('click')
      expect(wrapper.emitted('noticeClosed')).toHaveLength(2)
      wrapper.unmount()
    } finally {
      vi.useRealTimers()
    }
  })

  it('moves the current day on at midnight with no edit', async () => {
    vi.useFakeTimers({ now: new Date(2026, 11, 26, 23, 59, 30) })
    try {
      const pinia = createPinia()
      const wrapper = mount(App, { props: { search: '' }, global: { plugins: [pinia] } })
      await flush()
      const store = useAppStore(pinia)
      expect(store.currentDay).toBe('2026-12-26')
      await vi.advanceTimersByTimeAsync(60_000)
      expect(store.currentDay).toBe('2026-12-27')
      wrapper.unmount()
    } finally {
      vi.useRealTimers()
    }
  })

  it('opens on the login surface while nobody is signed in, and shows its window', async () => {
    const wrapper = mount(App, { props: { search: '' }, global: { plugins: [createPinia()] } })
    for (let i = 0; i < 10 && !wrapper.find('[data-testid="login-screen"]').exists(); i++) await flush()
    expect(wrapper.get('[data-testid="app-title"]').text()).toBe('Quorvelle')
    expect(wrapper.find('[data-testid="todo-composer"]').exists()).toBe(false)
    expect(bridge.commands()).toContain('show_main_window')
    wrapper.unmount()
  })

  it.each([['?quick-add=1'], ['?todo-editor=1'], ['?export=1'], ['?calendar=1']])('%s gets the quiet placeholder', async (search) => {
    const wrapper = mount(App, { props: { search } })
    await flush()
    expect(wrapper.get('[data-testid="window-placeholder"]').text()).toBe('此窗口的内容尚未提供')
    expect(wrapper.find('[data-testid="app-title"]').exists()).toBe(false)
    expect(bridge.calls).toEqual([])
    wrapper.unmount()
  })
})
