import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { mount } from '@vue/test-utils'
import { createPinia } from 'pinia'
import App from './App.vue'
import MainPanel from './MainPanel.vue'
import { setPageBridge } from '../../native/bridge'
import { createFakeBridge, type FakeBridge } from '../../testing/fake-bridge'
import { flush } from '../../testing/fake-native'
import { useAppStore } from '../../stores/app'
import { createCommandFallbacks } from '../../shell/native-commands'
import { installNoteWindowHost } from '../../notes/window-host/registry'
import { setAccountClient } from '../../account/client'
import { deferred } from '../../testing/fake-bridge'
import { answerConfirmation, pageConfirmation } from '../../components/ActionConfirmation/confirmation'
import { configureRecordingPorts, useLocalRecordingStore } from '../../recording/local-recording'

let bridge: FakeBridge

beforeEach(() => {
  bridge = createFakeBridge('main')
  setPageBridge(bridge)
})

afterEach(() => setPageBridge(undefined))

describe('App', () => {
  it('shows the main panel with today in its title bar and leaves showing its window to the root', async () => {
    vi.useFakeTimers({ now: new Date(2026, 11, 27, 9, 30), toFake: ['Date'] })
    try {
      const wrapper = mount(MainPanel, { global: { plugins: [createPinia()] } })
      await flush()
      const date = wrapper.get('[data-testid="app-date"]')
      expect([date.text(), date.attributes('datetime')]).toEqual(['12月27日 周日', '2026-12-27'])
      expect(bridge.commands()).toEqual([])
      wrapper.unmount()
    } finally {
      vi.useRealTimers()
    }
  })

  it('drags from the title bar, not from its buttons, and asks to hide from its close button', async () => {
    const wrapper = mount(MainPanel, { global: { plugins: [createPinia()] } })
    await wrapper.get('[data-testid="app-close"]').trigger('mousedown', { button: 0 })
    await wrapper.get('[data-testid="app-title-bar"]').trigger('mousedown', { button: 2 })
    await wrapper.get('[data-testid="app-date"]').trigger('mousedown', { button: 0 })
    await wrapper.get('[data-testid="app-close"]').trigger('click')
    await flush()
    expect(bridge.commands()).toEqual(['plugin:window|start_dragging'])
    expect(wrapper.emitted('hide')).toHaveLength(1)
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

  it('opens on the login surface while nobody is signed in, and shows it as the login window', async () => {
    const wrapper = mount(App, { props: { search: '' }, global: { plugins: [createPinia()] } })
    for (let i = 0; i < 10 && !wrapper.find('[data-testid="login-screen"]').exists(); i++) await flush()
    expect(wrapper.get('[data-testid="app-title"]').text()).toBe('Quorvelle')
    expect(wrapper.find('[data-testid="todo-composer"]').exists()).toBe(false)
    expect(bridge.commands()).toContain('show_login_window')
    expect(bridge.commands()).not.toContain('show_main_window')
    wrapper.unmount()
  })

  it.each([['?quick-add=1'], ['?todo-editor=1'], ['?export=1']])('%s follows the interface font chosen in another window', async (search) => {
    const wrapper = mount(App, { props: { search } })
    await flush()
    bridge.deliver('tivelark-display-changed', { fontFamily: 'Noto Serif CJK SC', fontSize: 15 })
    const style = document.documentElement.style
    expect([style.getPropertyValue('--ui-font-family'), style.getPropertyValue('--ui-font-size')]).toEqual(['"Noto Serif CJK SC", var(--font-stack)', '15px'])
    wrapper.unmount()
    await flush()
    style.removeProperty('--ui-font-family')
    bridge.deliver('tivelark-display-changed', { fontFamily: 'SimSun', fontSize: 15 })
    expect(style.getPropertyValue('--ui-font-family')).toBe('')
  })

  it('?calendar=1 gets the calendar frame, which reads its modes and reports ready', async () => {
    const wrapper = mount(App, { props: { search: '?calendar=1' } })
    await flush()
    expect(wrapper.find('.calendar-window').exists()).toBe(true)
    expect(bridge.commands()).toEqual(expect.arrayContaining(['calendar_fixed_action', 'calendar_bottom_action', 'calendar_window_ready']))
    wrapper.unmount()
  })

  it('?export=1 gets the export page, which reads the data', async () => {
    const wrapper = mount(App, { props: { search: '?export=1' } })
    await flush()
    expect(wrapper.find('[data-testid="export-window"]').exists()).toBe(true)
    expect(wrapper.find('[data-testid="window-placeholder"]').exists()).toBe(false)
    expect(bridge.commands()).toContain('load_snapshot')
    wrapper.unmount()
  })

  it('?todo-editor=1 gets the editor, which asks for its payload', async () => {
    const wrapper = mount(App, { props: { search: '?todo-editor=1' } })
    await flush()
    expect(wrapper.get('[data-testid="todo-editor"]').text()).toBe('正在准备编辑内容…')
    expect(bridge.commands()).toContain('get_todo_editor_payload')
    wrapper.unmount()
  })
})

describe('App for "?quick-add=1"', () => {
  it('shows the quick-add window', async () => {
    const wrapper = mount(App, { props: { search: '?quick-add=1' } })
    await flush()
    expect(wrapper.get('[data-testid="quick-add"]').text()).toContain('快速添加')
    expect(wrapper.find('[data-testid="window-placeholder"]').exists()).toBe(false)
    wrapper.unmount()
  })
})

// The main panel signed in on this machine's stored session, with the browser's answers for the rest.
type Answers = Record<string, (args: Record<string, unknown>) => unknown>
async function mountSignedIn(answers: Answers = {}) {
  const fallbacks = createCommandFallbacks()
  const table: Answers = {
    secure_load_account_session: () => JSON.stringify({ userId: 'u-1', phone: '138****0011' }),
    ...answers,
  }
  bridge.answer = (command, args) => (table[command] ?? fallbacks[command] ?? (() => null))(args ?? {})
  const pinia = createPinia()
  const wrapper = mount(App, { props: { search: '' }, global: { plugins: [pinia] }, attachTo: document.body })
  // The composer's editor comes after the board's first frame.
  for (let i = 0; i < 100 && !wrapper.find('[data-testid="todo-composer"] [contenteditable]').exists(); i++) await vi.advanceTimersByTimeAsync(10)
  expect(wrapper.find('[data-testid="todo-composer"] [contenteditable]').exists()).toBe(true)
  return { wrapper, store: useAppStore(pinia) }
}

// The composer is a formatted field: a text written through its value announces itself with an input event.
async function addThroughComposer(wrapper: Awaited<ReturnType<typeof mountSignedIn>>['wrapper'], title: string) {
  const field = wrapper.get('[data-testid="todo-composer"]').element as HTMLElement & { value: string }
  field.value = title
  field.dispatchEvent(new Event('input', { bubbles: true }))
  await vi.advanceTimersByTimeAsync(0)
  await wrapper.get('form.board-composer__form').trigger('submit')
}

describe('the main panel root, signed in', () => {
  beforeEach(() => {
    vi.useFakeTimers({ now: new Date(2026, 11, 27, 10, 0) })
    window.localStorage.clear()
  })
  afterEach(() => {
    vi.useRealTimers()
    document.body.innerHTML = ''
  })

  const health: [string, Record<string, unknown>, string][] = [
    ['a restored backup', { databaseStatus: 'restored_backup', recoveredBackup: 'daily-20261226.db' }, '数据已安全恢复检测到数据库异常，已从备份 daily-20261226.db 恢复；原文件已隔离保留。'],
    ['a reset store', { databaseStatus: 'reset_after_corruption', recoveredBackup: null }, '数据存储需要处理检测到数据库异常且没有可用备份，原文件已隔离保留，并已创建新的数据存储。'],
  ]
  it.each(health)('opens on the panel with the notice after %s', async (_name, reply, text) => {
    const { wrapper } = await mountSignedIn({ get_startup_health: () => ({ previousExitUnclean: true, quarantinedDatabase: 'q.db', ...reply }) })
    expect(wrapper.get('[data-testid="app-date"]').text()).toBe('12月27日 周日')
    expect(wrapper.get('[data-testid="app-notice"]').text()).toBe(text)
    wrapper.unmount()
  })

  it('a start on a later day makes that day of a daily to-do at once, stores it and reminds at its time', async () => {
    const yesterday = {
      id: 'run', title: '晨跑', categoryId: 'todo', dueDate: '2026-12-26T00:00:00', remindAt: '2026-12-26T18:00:00', reminderFired: true,
      repeatRule: 'daily', repeatSeriesId: 's1', repeatOccurrenceDate: '2026-12-26', steps: [], createdAt: '2026-12-26T08:00:00.000',
    }
    const saved: { todos: { id: string }[] }[] = []
    const { wrapper } = await mountSignedIn({
      load_snapshot: () => ({ categories: [{ id: 'todo', kind: 1, title: '待办' }], todos: [yesterday], settings: { activeCategoryId: 'todo' } }),
      save_snapshot: ({ snapshot }) => (saved.push(snapshot as (typeof saved)[number]), null),
    })
    await vi.advanceTimersByTimeAsync(0)
    expect(saved.at(-1)?.todos.map((t) => t.id)).toEqual(['run', 'occ:s1:2026-12-27'])
    const notifications = () => bridge.calls.filter((call) => call.command === 'show_os_notification').map((call) => call.args?.title)
    await vi.advanceTimersByTimeAsync(8 * 3600_000 - 1000)
    expect(notifications()).toEqual([])
    await vi.advanceTimersByTimeAsync(1000)
    expect(notifications()).toEqual(['晨跑'])
    wrapper.unmount()
  })

  it('beats at once, acknowledges an activation from the start-up after the mount, and quits through the native side', async () => {
    const fallbacks = createCommandFallbacks()
    const pinia = createPinia()
    bridge.answer = (command, args) =>
      command === 'secure_load_account_session' ? JSON.stringify({ userId: 'u-1' }) : (fallbacks[command] ?? (() => null))(args ?? {})
    const wrapper = mount(App, { props: { search: '' }, global: { plugins: [pinia] } })
    bridge.deliver('request-surface-activation', { id: 9, loginRequired: false })
    for (let i = 0; i < 100 && !bridge.commands().includes('acknowledge_main_activation'); i++) await vi.advanceTimersByTimeAsync(10)
    expect(bridge.calls.find((call) => call.command === 'main_lifecycle_heartbeat')?.args).toEqual({ dirty: false, confirmation: false })
    const commands = bridge.commands()
    // Acknowledged once the store has loaded and the panel is shown.
    expect(commands.indexOf('acknowledge_main_activation')).toBeGreaterThan(commands.indexOf('load_snapshot'))
    expect(commands.indexOf('prepare_main_for_startup')).toBeGreaterThan(commands.indexOf('load_snapshot'))
    expect(commands.indexOf('acknowledge_main_activation')).toBeGreaterThan(commands.lastIndexOf('show_main_after_startup'))
    expect(bridge.calls.find((call) => call.command === 'prepare_main_for_startup')?.args).toEqual({ forceReveal: true })
    expect(bridge.calls.find((call) => call.command === 'acknowledge_main_activation')?.args).toEqual({ id: 9 })
    bridge.calls.length = 0
    bridge.deliver('request-app-quit', null)
    bridge.deliver('request-app-quit', null)
    await vi.advanceTimersByTimeAsync(10)
    expect(bridge.commands().filter((command) => ['exit_app', 'cancel_native_quit', 'plugin:window|close'].includes(command))).toEqual(['exit_app', 'cancel_native_quit'])
    wrapper.unmount()
  })

  it('hides to the tray once for two quick clicks, and says why when the panel cannot be hidden', async () => {
    let refusal = ''
    const { wrapper } = await mountSignedIn({
      hide_main: () => {
        if (refusal) throw refusal
        return null
      },
    })
    bridge.calls.length = 0
    await wrapper.get('[data-testid="app-close"]').trigger('click')
    await wrapper.get('[data-testid="app-close"]').trigger('click')
    await vi.advanceTimersByTimeAsync(10)
    expect(bridge.commands().filter((command) => ['hide_main', 'exit_app', 'plugin:window|close'].includes(command))).toEqual(['hide_main'])
    refusal = '系统托盘不可用，面板无法隐藏到托盘'
    await vi.advanceTimersByTimeAsync(300)
    await wrapper.get('[data-testid="app-close"]').trigger('click')
    await vi.advanceTimersByTimeAsync(10)
    expect(bridge.commands().filter((command) => command === 'hide_main')).toHaveLength(2)
    expect(wrapper.get('[data-testid="app-notice"]').text()).toBe('暂时无法隐藏面板系统托盘不可用，面板无法隐藏到托盘')
    expect(wrapper.find('[data-testid="app-close"]').exists()).toBe(true)
    wrapper.unmount()
  })

  it('saves a running recording before hiding to the tray, once the user agreed', async () => {
    configureRecordingPorts({ desktop: () => true, phone: async () => '13800000011' })
    let phase = 'recording'
    const recorder = () => ({ phase, sessionId: 's1', seconds: 3, level: 0.1, fileName: phase === 'saved' ? 'a.m4a' : '', directory: '/r/13800000011/2026-12-27', warning: '', error: '' })
    try {
      const { wrapper } = await mountSignedIn({
        start_local_recording: recorder,
        local_recording_status: recorder,
        stop_local_recording: () => ((phase = 'saving'), recorder()),
      })
      const recording = useLocalRecordingStore()
      await recording.start()
      const asked = async (answer: boolean) => {
        await wrapper.get('[data-testid="app-close"]').trigger('click')
        for (let i = 0; i < 50 && !pageConfirmation.waiting(); i++) await vi.advanceTimersByTimeAsync(10)
        expect([pageConfirmation.state.value?.title, pageConfirmation.state.value?.message]).toEqual(['正在录音', '当前正在录音或保存。需要先保存录音，再继续此操作。'])
        answerConfirmation(answer)
        await vi.advanceTimersByTimeAsync(300)
      }
      bridge.calls.length = 0
      await asked(false)
      expect(bridge.commands().filter((command) => ['hide_main', 'stop_local_recording'].includes(command))).toEqual([])
      expect(recording.status.phase).toBe('recording')
      await asked(true)
      phase = 'saved'
      await vi.advanceTimersByTimeAsync(400)
      expect(bridge.commands().filter((command) => ['hide_main', 'stop_local_recording'].includes(command))).toEqual(['stop_local_recording', 'hide_main'])
      wrapper.unmount()
    } finally {
      configureRecordingPorts()
    }
  })

  it('starts and stops the recording from the global shortcut only while quick recording is on', async () => {
    configureRecordingPorts({ desktop: () => true, phone: async () => '13800000011' })
    let phase = 'idle'
    const recorder = () => ({ phase, sessionId: 's1', seconds: 0, level: 0, fileName: '', directory: '', warning: '', error: '' })
    try {
      const { wrapper, store } = await mountSignedIn({
        start_local_recording: () => ((phase = 'recording'), recorder()),
        local_recording_status: recorder,
        stop_local_recording: () => ((phase = 'saving'), recorder()),
      })
      const sent = () => bridge.commands().filter((command) => command.endsWith('_local_recording'))
      bridge.deliver('toggle-quick-recording', null)
      await vi.advanceTimersByTimeAsync(10)
      expect(sent()).toEqual([])
      ;(store.settings as Record<string, unknown>).quickRecordingEnabled = true
      bridge.deliver('toggle-quick-recording', null)
      await vi.advanceTimersByTimeAsync(10)
      expect(wrapper.find('[data-testid="recording-live"]').exists()).toBe(true)
      bridge.deliver('toggle-quick-recording', null)
      await vi.advanceTimersByTimeAsync(10)
      bridge.deliver('toggle-quick-recording', null)
      await vi.advanceTimersByTimeAsync(10)
      expect(sent()).toEqual(['start_local_recording', 'stop_local_recording'])
      wrapper.unmount()
    } finally {
      configureRecordingPorts()
    }
  })

  it('shows the slow-save line for a save still running 1200 ms after it started, then that it is saved', async () => {
    let save = deferred()
    const { wrapper } = await mountSignedIn({ save_snapshot: () => save.promise })
    await addThroughComposer(wrapper, '写周报')
    // The save starts 420 ms after the change.
    await vi.advanceTimersByTimeAsync(420 + 1199)
    expect(wrapper.find('[data-testid="save-status"]').exists()).toBe(false)
    await vi.advanceTimersByTimeAsync(1)
    expect(wrapper.get('[data-testid="save-status"]').text()).toBe('内容仍在保存，请稍候')
    save.resolve(null)
    await vi.advanceTimersByTimeAsync(0)
    expect(wrapper.get('[data-testid="save-status"]').text()).toBe('内容已保存')
    // A quick save says nothing and clears the line.
    save = deferred()
    await addThroughComposer(wrapper, '买牛奶')
    await vi.advanceTimersByTimeAsync(800)
    save.resolve(null)
    await vi.advanceTimersByTimeAsync(2000)
    expect(wrapper.find('[data-testid="save-status"]').exists()).toBe(false)
    wrapper.unmount()
  })

  const animations: [unknown, boolean][] = [
    ['cat', true],
    ['check', true],
    ['off', false],
  ]
  it.each(animations)('completing the last open to-do of today with the animation %s celebrates: %s', async (animation, shown) => {
    const { wrapper, store } = await mountSignedIn()
    store.snapshot.settings.todayCompletionAnimation = animation
    await addThroughComposer(wrapper, '整理书桌')
    await addThroughComposer(wrapper, '给花浇水')
    await vi.advanceTimersByTimeAsync(0)
    await wrapper.findAll('[data-testid="todo-check"]')[0]!.trigger('click')
    expect(wrapper.find('[data-testid="completion-celebration"]').exists()).toBe(false)
    await wrapper.get('[data-testid="todo-check"]').trigger('click')
    const celebration = wrapper.find('[data-testid="completion-celebration"]')
    expect(celebration.exists()).toBe(shown)
    if (shown) {
      expect(celebration.text()).toBe('今天的待办都完成啦辛苦了，给自己一点轻松的时间吧。')
      expect(celebration.attributes('data-animation')).toBe(animation)
      await vi.advanceTimersByTimeAsync(2799)
      expect(wrapper.find('[data-testid="completion-celebration"]').exists()).toBe(true)
      await vi.advanceTimersByTimeAsync(1)
      expect(wrapper.find('[data-testid="completion-celebration"]').exists()).toBe(false)
    }
    wrapper.unmount()
  })

  it('switches the theme from the title bar, tells the other windows, and closes on Escape with focus back on its button', async () => {
    const { wrapper } = await mountSignedIn()
    const button = wrapper.get('[data-testid="theme-switcher"]')
    expect(button.attributes('data-tooltip')).toBe('更换主题 · 当前暖白秩序')
    await button.trigger('click')
    expect(wrapper.get('[data-testid="theme-popover"]').attributes('aria-label')).toBe('选择面板主题')
    await wrapper.get('[data-testid="theme-option-dark-heal"]').trigger('click')
    expect(document.documentElement.dataset.theme).toBe('dark-heal')
    expect(bridge.emitted).toContainEqual({ target: null, event: 'tivelark-theme-changed', payload: { themeId: 'dark-heal' } })
    expect(wrapper.get('[data-testid="theme-announcement"]').text()).toBe('已切换为深色治愈')
    expect(wrapper.get('[data-testid="theme-option-dark-heal"]').attributes('aria-checked')).toBe('true')
    await wrapper.findAll('.theme-switcher__preset').find((preset) => preset.text() === '50%')!.trigger('click')
    expect(document.documentElement.style.getPropertyValue('--panel-opacity')).toBe('0.5')
    expect(wrapper.get('[data-testid="opacity-value"]').text()).toBe('50%')
    await wrapper.get('[data-testid="theme-popover"]').trigger('keydown', { key: 'Escape' })
    expect(wrapper.find('[data-testid="theme-popover"]').exists()).toBe(false)
    expect(document.activeElement).toBe(button.element)
    // A theme chosen in another window shows here too.
    bridge.deliver('tivelark-theme-changed', { themeId: 'clear-night' })
    bridge.deliver('tivelark-theme-changed', { themeId: 'rose-mist' })
    await vi.advanceTimersByTimeAsync(0)
    expect(wrapper.get('[data-testid="theme-name"]').text()).toBe('玫瑰晨雾')
    expect(document.documentElement.dataset.theme).toBe('rose-mist')
    wrapper.unmount()
  })

  it('shows a notice another part of the page sends, and keeps the browser menu to text fields', async () => {
    const { wrapper } = await mountSignedIn()
    await addThroughComposer(wrapper, '整理书桌')
    window.dispatchEvent(new CustomEvent('tivelark-notice', { detail: { title: '复制成功', message: '图文周报已复制，附件保留文件名' } }))
    await vi.advanceTimersByTimeAsync(0)
    expect(wrapper.get('[data-testid="app-notice"]').text()).toBe('复制成功图文周报已复制，附件保留文件名')
    const menu = (target: Element) => {
      const event = new MouseEvent('contextmenu', { bubbles: true, cancelable: true })
      target.dispatchEvent(event)
      return event.defaultPrevented
    }
    expect(menu(wrapper.get('[data-testid="todo-item"]').element)).toBe(true)
    expect(menu(wrapper.get('[data-testid="app-date"]').element)).toBe(true)
    expect(menu(wrapper.get('[data-testid="todo-composer"] [contenteditable]').element)).toBe(false)
    wrapper.unmount()
    expect(menu(document.body)).toBe(false)
  })

  it('closes the theme popover on a pointer-down outside and on another popup', async () => {
    const { wrapper } = await mountSignedIn()
    await wrapper.get('[data-testid="theme-switcher"]').trigger('click')
    document.body.dispatchEvent(new Event('pointerdown', { bubbles: true }))
    await vi.advanceTimersByTimeAsync(0)
    expect(wrapper.find('[data-testid="theme-popover"]').exists()).toBe(false)
    await wrapper.get('[data-testid="theme-switcher"]').trigger('click')
    await wrapper.get('[data-testid="account-menu"]').trigger('click')
    expect(wrapper.find('[data-testid="theme-popover"]').exists()).toBe(false)
    wrapper.unmount()
  })

  // The note windows hand over their drafts before the account's data is let go.
  const windowFlushes: [name: string, flushAll: () => Promise<void>, accept: boolean, signedOut: boolean][] = [
    ['a window that saved lets the sign-out go on at once', async () => {}, false, true],
    ['a window that did not save is named, and declining keeps the account', async () => Promise.reject(new Error('独立便签尚未确认保存，请检查该窗口')), false, false],
    ['a window that did not save is named, and accepting signs out anyway', async () => Promise.reject(new Error('独立便签尚未确认保存，请检查该窗口')), true, true],
  ]
  it.each(windowFlushes)('signing out: %s', async (_name, flushAll, accept, signedOut) => {
    // A session of its own: the sign-out ends it.
    setAccountClient(null)
    const { wrapper } = await mountSignedIn()
    const flushes: string[] = []
    installNoteWindowHost({
      flushAll: () => (flushes.push('flush'), flushAll()),
      openNote: async () => {},
      isOpen: () => true,
    })
    bridge.calls.length = 0
    await wrapper.get('[data-testid="account-menu"]').trigger('click')
    await wrapper.get('[data-testid="app-sign-out"]').trigger('click')
    await vi.advanceTimersByTimeAsync(10)
    expect(flushes).toEqual(['flush'])
    const dialog = wrapper.find('[data-testid="action-confirmation"]')
    if (!accept && signedOut) {
      expect(dialog.exists()).toBe(false)
    } else {
      expect(dialog.text()).toContain('内容尚未保存：独立便签尚未确认保存，请检查该窗口。仍然可以退出登录，但最后一次修改可能丢失。')
      expect(bridge.commands()).not.toContain('deactivate_account_data')
      await dialog.get(accept ? '[data-confirm-accept]' : '[data-confirm-cancel]').trigger('click')
      await vi.advanceTimersByTimeAsync(10)
    }
    expect(bridge.commands().includes('deactivate_account_data')).toBe(signedOut)
    expect(wrapper.find('[data-testid="todo-composer"]').exists()).toBe(!signedOut)
    installNoteWindowHost(null)
    wrapper.unmount()
    setAccountClient(null)
  })
})
