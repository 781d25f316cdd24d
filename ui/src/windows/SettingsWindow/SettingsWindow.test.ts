import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import SettingsWindow from './SettingsWindow.vue'
import SettingsDialog from '../../components/settings/SettingsDialog.vue'
import { setPageBridge } from '../../native/bridge'
import { createFakeBridge, type FakeBridge } from '../../testing/fake-bridge'
import { flush } from '../../testing/fake-native'

let bridge: FakeBridge

type Request = { id: string; kind: string; value: unknown; scope: string }
const requests = () => bridge.emitted.filter((m) => m.event === 'settings-request').map((m) => m.payload as Request)
const lastRequest = () => requests().at(-1)!
const ready = () => bridge.emitted.filter((m) => m.event === 'settings-window-ready').map((m) => m.payload)
const SETTINGS = { weekStartsOn: 1, showTodoProgress: false, themeId: 'mist' }

// Answers the window's bootstrap as the main panel does.
async function bootstrap(view: unknown = { snapshot: { settings: SETTINGS }, scope: 'user:a', accountIdentifier: '138****5678' }) {
  await flush()
  bridge.deliver('settings-reply', { id: lastRequest().id, value: view })
  await flush()
}

beforeEach(() => {
  bridge = createFakeBridge('settings')
  setPageBridge(bridge)
  // The boot gives the settings window its Pinia; the privacy lock's store lives in it.
  setActivePinia(createPinia())
  window.history.replaceState(null, '', '/index.html?settings=1&page=about&attempt=a-1')
})

afterEach(() => {
  vi.useRealTimers()
  setPageBridge(undefined)
  window.history.replaceState(null, '', '/')
})

describe('SettingsWindow', () => {
  it('loads first, then shows itself and reports its attempt ready; follows "settings-page"; closes by command', async () => {
    const wrapper = mount(SettingsWindow)
    await flush()
    expect(ready()).toEqual([])
    expect(lastRequest()).toMatchObject({ kind: 'bootstrap', value: null, scope: '' })
    await bootstrap()
    expect(bridge.commands()).toEqual(expect.arrayContaining(['plugin:window|show', 'plugin:window|set_focus']))
    expect(ready()).toEqual([{ attempt: 'a-1' }])
    expect(wrapper.get('[role="tab"][aria-selected="true"]').text()).toBe('关于')

    for (const [page, label] of [['shortcuts', '快捷键'], ['docking', '面板设置'], ['<b>'.repeat(3000), '关于']]) {
      bridge.deliver('settings-page', { page })
      await flush()
      expect(wrapper.get('[role="tab"][aria-selected="true"]').text()).toBe(label)
    }
    bridge.deliver('settings-page', { page: 42 })
    await flush()
    expect(wrapper.get('[role="tab"][aria-selected="true"]').text()).toBe('关于')

    bridge.deliver('tivelark-theme-changed', { themeId: 'matcha-calm' })
    await flush()
    expect(document.documentElement.dataset.theme).toBe('matcha-calm')

    await wrapper.get('.settings-dialog__close').trigger('click')
    await flush()
    expect(bridge.commands().at(-1)).toBe('close_settings_window')
    wrapper.unmount()
  })

  it.each([
    ['a bootstrap without settings', { scope: 'user:a' }, '设置加载失败：设置数据尚未加载'],
    ['an empty bootstrap', null, '设置加载失败：设置数据尚未加载'],
  ])('reports %s as its load failure, with a close to retry', async (_, view, text) => {
    const wrapper = mount(SettingsWindow)
    await bootstrap(view)
    expect(wrapper.get('[data-testid="settings-load-error"]').text()).toBe(text)
    expect(ready()).toEqual([{ attempt: 'a-1', error: text }])
    await wrapper.get('[data-testid="settings-retry-close"]').trigger('click')
    await flush()
    expect(bridge.commands().at(-1)).toBe('close_settings_window')
    wrapper.unmount()
  })

  it('shows a bootstrap the main panel never answers as its load failure', async () => {
    vi.useFakeTimers()
    const wrapper = mount(SettingsWindow)
    await vi.advanceTimersByTimeAsync(5000)
    expect(wrapper.get('[data-testid="settings-load-error"]').text()).toBe('设置加载失败：设置请求超时（bootstrap），主面板未返回结果')
    expect(ready()).toEqual([{ attempt: 'a-1', error: '设置加载失败：设置请求超时（bootstrap），主面板未返回结果' }])
    wrapper.unmount()
  })

  it('shows a refused close and closes on the retry', async () => {
    let refuse = true
    bridge.answer = (command) => {
      if (command === 'close_settings_window' && refuse) throw '设置窗口暂时没有响应，请重试关闭。'
      return null
    }
    const wrapper = mount(SettingsWindow)
    await bootstrap()
    await wrapper.get('.settings-dialog__close').trigger('click')
    await flush()
    expect(wrapper.get('[data-testid="settings-close-error"]').text()).toBe('设置窗口暂时没有响应，请重试关闭。')
    refuse = false
    await wrapper.get('[data-testid="settings-retry-close"]').trigger('click')
    await flush()
    expect(bridge.commands().filter((c) => c === 'close_settings_window')).toHaveLength(2)
    expect(wrapper.find('[data-testid="settings-close-error"]').exists()).toBe(false)
    wrapper.unmount()
  })

  it('saves the changed settings as a diff before Escape closes it', async () => {
    window.history.replaceState(null, '', '/index.html?settings=1&attempt=a-2')
    const wrapper = mount(SettingsWindow, { attachTo: document.body })
    await bootstrap()
    expect(wrapper.get('[data-testid="settings-account"]').text()).toBe('138****5678')
    await wrapper.get('#settings-tab-panel').trigger('click')
    await wrapper.get('[data-key="showTodoProgress"]').trigger('click')
    await wrapper.get('.settings-dialog').trigger('keydown', { key: 'Escape' })
    await flush()
    expect(lastRequest()).toMatchObject({ kind: 'save', value: { showTodoProgress: true }, scope: 'user:a' })
    expect(bridge.commands()).not.toContain('close_settings_window')
    bridge.deliver('settings-reply', { id: lastRequest().id, error: '账号已切换，请重新打开设置' })
    await flush()
    expect(wrapper.get('[data-testid="settings-close-error"]').text()).toBe('账号已切换，请重新打开设置')

    await wrapper.get('[data-testid="settings-retry-close"]').trigger('click')
    await flush()
    bridge.deliver('settings-reply', { id: lastRequest().id, value: null })
    await flush()
    expect(bridge.commands().at(-1)).toBe('close_settings_window')
    wrapper.unmount()
  })

  it('stays open while a restore runs on the data page', async () => {
    window.history.replaceState(null, '', '/index.html?settings=1&page=data&attempt=a-3')
    const wrapper = mount(SettingsWindow)
    await bootstrap()
    const vm = wrapper.vm as unknown as { $: { setupState: { dataHost: { invoke(command: string): Promise<unknown> } } } }
    const restore = vm.$.setupState.dataHost.invoke('restore_migration_backup')
    await flush()
    await wrapper.get('.settings-dialog__close').trigger('click')
    await flush()
    expect(wrapper.get('[data-testid="settings-close-error"]').text()).toBe('数据正在处理，请完成后再关闭设置。')
    expect(bridge.commands()).not.toContain('close_settings_window')
    bridge.deliver('settings-reply', { id: lastRequest().id, value: null })
    await restore
    await wrapper.get('[data-testid="settings-retry-close"]').trigger('click')
    await flush()
    expect(bridge.commands().at(-1)).toBe('close_settings_window')
    wrapper.unmount()
  })

  it('starts the system resize from each grip and the move from the header', async () => {
    const wrapper = mount(SettingsWindow)
    await bootstrap()
    const grips = wrapper.findAll('[data-grip]')
    expect(grips.map((grip) => grip.attributes('data-grip'))).toEqual(['North', 'South', 'East', 'West', 'NorthEast', 'NorthWest', 'SouthEast', 'SouthWest'])
    await grips[6]!.trigger('pointerdown', { button: 0 })
    await wrapper.get('.settings-dialog__header').trigger('pointerdown', { button: 0 })
    await wrapper.get('.settings-dialog__close').trigger('pointerdown', { button: 0 })
    await flush()
    const moves = bridge.calls.filter((call) => call.command.startsWith('plugin:window|start_'))
    expect(moves.map((call) => [call.command, call.args])).toEqual([
      ['plugin:window|start_resize_dragging', { value: 'SouthEast' }],
      ['plugin:window|start_dragging', undefined],
    ])
    wrapper.unmount()
  })

  it('relays a panel action: saves, asks the panel, then takes the settings back from the panel; a refusal is shown', async () => {
    window.history.replaceState(null, '', '/index.html?settings=1&page=panel&attempt=a-4')
    const wrapper = mount(SettingsWindow)
    await bootstrap()
    await wrapper.get('[data-key="showTodoProgress"]').trigger('click')
    wrapper.findComponent(SettingsDialog).vm.$emit('alwaysTop', false)
    const answer = async (value: unknown, error?: string) => {
      await flush()
      bridge.deliver('settings-reply', error ? { id: lastRequest().id, error } : { id: lastRequest().id, value })
      await flush()
    }
    await answer(null)
    await answer(null)
    await answer({ snapshot: { settings: { ...SETTINGS, showTodoProgress: true, weekStartsOn: 0 } }, scope: 'user:a' })
    expect(requests().slice(1).map((r) => [r.kind, r.value])).toEqual([
      ['save', { showTodoProgress: true }],
      ['action', { name: 'always-top', value: false }],
      ['load', null],
    ])
    expect((wrapper.get('[data-key="weekStartsOn"]').element as HTMLSelectElement).value).toBe('0')

    // Nothing is left to save: the action goes at once.
    wrapper.findComponent(SettingsDialog).vm.$emit('resetLayout')
    await answer(null, '不支持的面板设置')
    expect(requests().at(-1)).toMatchObject({ kind: 'action', value: { name: 'reset-layout', value: null } })
    expect(wrapper.get('[data-testid="settings-close-error"]').text()).toBe('不支持的面板设置')
    wrapper.unmount()
  })

  it('saves a change a moment later and a tab count at once, one save at a time', async () => {
    vi.useFakeTimers()
    window.history.replaceState(null, '', '/index.html?settings=1&page=panel&attempt=a-5')
    const wrapper = mount(SettingsWindow)
    await bootstrap()
    const saves = () => requests().filter((r) => r.kind === 'save')
    await wrapper.get('[data-key="showTodoProgress"]').trigger('click')
    await vi.advanceTimersByTimeAsync(299)
    expect(saves()).toEqual([])
    await vi.advanceTimersByTimeAsync(1)
    expect(saves().map((r) => r.value)).toEqual([{ showTodoProgress: true }])

    // A second change waits for the first save's answer.
    await wrapper.get('[data-key="todoDateMode"]').setValue('plan')
    await vi.advanceTimersByTimeAsync(300)
    expect(saves()).toHaveLength(1)
    bridge.deliver('settings-reply', { id: saves()[0]!.id, value: null })
    await flush()
    expect(saves().map((r) => r.value)).toEqual([{ showTodoProgress: true }, { todoDateMode: 'plan' }])
    bridge.deliver('settings-reply', { id: saves()[1]!.id, value: null })
    await flush()

    await wrapper.get('#settings-tab-layout').trigger('click')
    await wrapper.get('[data-key="railTabCount"]').setValue('5')
    await vi.advanceTimersByTimeAsync(0)
    expect(saves().at(-1)!.value).toEqual({ railTabCount: 5 })
    wrapper.unmount()
  })

  it('reads the installed fonts once per window and again after a failure', async () => {
    let fails = 1
    bridge.answer = (command) => {
      if (command !== 'list_system_fonts') return null
      if (fails-- > 0) throw '字体读取失败'
      return ['Noto Sans CJK SC', 'DejaVu Sans']
    }
    window.history.replaceState(null, '', '/index.html?settings=1&page=layout&attempt=a-6')
    const wrapper = mount(SettingsWindow)
    await bootstrap()
    await flush()
    expect(wrapper.findAll('[data-key="uiFontFamily"] option').map((o) => o.text())).toEqual(['系统默认'])
    for (const tab of ['general', 'layout', 'general', 'layout']) {
      await wrapper.get(`#settings-tab-${tab}`).trigger('click')
      await flush()
    }
    expect(bridge.commands().filter((c) => c === 'list_system_fonts')).toHaveLength(2)
    expect(wrapper.findAll('[data-key="uiFontFamily"] option').map((o) => o.text())).toEqual(['系统默认', 'Noto Sans CJK SC'])
    wrapper.unmount()
  })
})
