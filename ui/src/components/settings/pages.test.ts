import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { defineComponent, h, ref } from 'vue'
import GeneralSettingsPage from './GeneralSettingsPage.vue'
import PersonalSettingsPage from './PersonalSettingsPage.vue'
import PanelSettingsPage from './PanelSettingsPage.vue'
import TextColorChoice from './TextColorChoice.vue'
import { COLOUR_PALETTE, SETTINGS_PAGE_HOST, type SettingsPageHost } from './page-host'
import { RINGTONES, TEXT_COLOUR_DOTS } from '../../windows/SettingsWindow/preview'
import { flush } from '../../testing/fake-native'

interface Fake extends SettingsPageHost {
  updates: [Record<string, unknown>, number | undefined][]
  readings: [Record<string, unknown>, number | undefined][]
  actions: [string, unknown][]
}

function fakeHost(settings: Record<string, unknown>, overrides: Partial<SettingsPageHost> = {}): Fake {
  const state = ref<Record<string, unknown> | null>(settings)
  const fake: Fake = {
    settings: state,
    updates: [],
    readings: [],
    actions: [],
    update(patch, delay) {
      fake.updates.push([patch, delay])
      Object.assign(state.value!, patch)
    },
    updateReading(patch, delay) {
      fake.readings.push([patch, delay])
      Object.assign(state.value!, patch)
    },
    async action(name, value) {
      fake.actions.push([name, value])
    },
    readAutostart: async () => false,
    writeAutostart: async () => {},
    autostart: ref<boolean | null>(null),
    fonts: async () => [],
    themeId: () => 'mist',
    desktop: true,
    ringtones: RINGTONES,
    previewSound: vi.fn(),
    ...overrides,
  }
  return fake
}

function mountPage(page: unknown, host: SettingsPageHost) {
  return mount(page as never, { global: { provide: { [SETTINGS_PAGE_HOST as symbol]: host, [COLOUR_PALETTE as symbol]: TEXT_COLOUR_DOTS } }, attachTo: document.body })
}

beforeEach(() => setActivePinia(createPinia()))
afterEach(() => {
  vi.useRealTimers()
  vi.unstubAllGlobals()
  document.body.innerHTML = ''
})

describe('the page 通用', () => {
  it('shows the rows in their order and turns a box that shows a missing key as on off with one click', async () => {
    const host = fakeHost({})
    const wrapper = mountPage(GeneralSettingsPage, host)
    expect(wrapper.findAll('.settings-row__title').map((title) => title.text())).toEqual([
      '开机自动启动', '开机启动后隐藏到托盘', '系统通知', '页签消息角标', '托盘图标闪烁', '提醒提示音', '试听', '提示音选择', '勿扰时段',
    ])
    const box = wrapper.get('[data-key="systemNotificationEnabled"]')
    expect((box.element as HTMLInputElement).checked).toBe(true)
    await box.trigger('click')
    expect(host.updates).toEqual([[{ systemNotificationEnabled: false }, undefined]])
    expect((box.element as HTMLInputElement).checked).toBe(false)
    expect(wrapper.find('[data-key="quietHoursStart"]').exists()).toBe(false)
    await wrapper.get('[data-key="quietHoursEnabled"]').trigger('click')
    expect((wrapper.get('[data-key="quietHoursStart"]').element as HTMLInputElement).value).toBe('22:00')
    await wrapper.get('[data-key="quietHoursEnd"]').setValue('06:30')
    expect(host.settings.value!.quietHoursEnd).toBe('06:30')
    wrapper.unmount()
  })

  it('shows the registration, puts the box back on a failure and says why under the row', async () => {
    let failRead = false
    const host = fakeHost(
      { autoStart: true },
      {
        writeAutostart: vi.fn(async () => {
          throw new Error('无法写入启动项')
        }),
        readAutostart: vi.fn(async () => {
          if (failRead) throw '读取失败'
          return false
        }),
        autostart: ref<boolean | null>(false),
      },
    )
    const wrapper = mountPage(GeneralSettingsPage, host)
    const box = () => wrapper.get('[data-key="autoStart"]').element as HTMLInputElement
    expect(box().checked).toBe(false)
    await wrapper.get('[data-key="autoStart"]').trigger('click')
    await flush()
    expect(host.writeAutostart).toHaveBeenCalledWith(true)
    expect(box().checked).toBe(false)
    expect(wrapper.get('[data-testid="autostart-error"]').text()).toBe('无法写入启动项')
    expect(host.updates).toEqual([])

    failRead = true
    await wrapper.get('[data-key="autoStart"]').trigger('click')
    await flush()
    expect(wrapper.get('[data-testid="autostart-error"]').text()).toBe('无法写入启动项；无法核对系统状态：读取失败')
    expect(box().checked).toBe(false)
    wrapper.unmount()
  })

  it('follows a registration change and stores the choice; a click while one runs does nothing', async () => {
    let finish = () => {}
    const host = fakeHost({ autoStart: false }, { writeAutostart: vi.fn(() => new Promise<void>((resolve) => (finish = resolve))) })
    const wrapper = mountPage(GeneralSettingsPage, host)
    const box = () => wrapper.get('[data-key="autoStart"]').element as HTMLInputElement
    expect(box().checked).toBe(false)
    await wrapper.get('[data-key="autoStart"]').trigger('click')
    expect(box().checked).toBe(false)
    await wrapper.get('[data-key="autoStart"]').trigger('click')
    expect(host.writeAutostart).toHaveBeenCalledTimes(1)
    finish()
    await flush()
    expect(box().checked).toBe(true)
    expect(host.autostart.value).toBe(true)
    expect(host.updates).toEqual([[{ autoStart: true }, undefined]])
    expect(wrapper.find('[data-testid="autostart-error"]').exists()).toBe(false)
    wrapper.unmount()
  })

  it('previews the chosen ringtone, and nothing while the sound is off', async () => {
    const host = fakeHost({ reminderSoundId: 'cat' })
    const wrapper = mountPage(GeneralSettingsPage, host)
    expect((wrapper.get('[data-key="reminderSoundId"]').element as HTMLSelectElement).value).toBe('default')
    await wrapper.get('[data-testid="sound-preview"]').trigger('click')
    await wrapper.get('[data-key="reminderSoundId"]').setValue('chime')
    await wrapper.get('[data-testid="sound-preview"]').trigger('click')
    expect(host.previewSound).toHaveBeenCalledTimes(2)
    expect(vi.mocked(host.previewSound).mock.calls).toEqual([['default'], ['chime']])
    expect(host.updates).toEqual([[{ reminderSoundId: 'chime' }, undefined]])

    await wrapper.get('[data-key="reminderSoundEnabled"]').trigger('click')
    expect(wrapper.get('[data-testid="sound-preview"]').attributes('disabled')).toBeDefined()
    expect(wrapper.get('[data-key="reminderSoundId"]').attributes('disabled')).toBeDefined()
    wrapper.unmount()
  })
})

describe('the page 个性化', () => {
  it('keeps the rows in order, stores the list order choice and leaves the place of the quick recording row', () => {
    const host = fakeHost({})
    const wrapper = mount(PersonalSettingsPage as never, {
      global: { provide: { [SETTINGS_PAGE_HOST as symbol]: host } },
      slots: { privacy: () => h('p', { 'data-testid': 'privacy' }, '隐私锁'), 'quick-recording': () => h('p', { 'data-testid': 'filled' }, '快速录音') },
    })
    expect(wrapper.findAll('.settings-row__title').map((title) => title.text()).slice(0, 11)).toEqual([
      '一周开始日', '待办日期归属', '逾期待办', '待办文本识别', '列表显示详情', '列表展示详情图片', '待办列表自动编号', '列表排序方式', '已完成子任务移到末尾', '待办进度', '今日待办完成动画',
    ])
    const html = wrapper.html()
    expect(html.indexOf('今日待办完成动画')).toBeLessThan(html.indexOf('data-testid="privacy"'))
    expect(html.indexOf('data-testid="privacy"')).toBeLessThan(html.indexOf('隐私锁与快速录音分隔'))
    expect(html.indexOf('隐私锁与快速录音分隔')).toBeLessThan(html.indexOf('data-testid="filled"'))
    return (async () => {
      await wrapper.get('[data-key="todoListSortMode"]').setValue('append')
      await wrapper.get('[data-key="todoListSortMode"]').setValue('priority')
      expect(host.updates.map(([patch]) => patch)).toEqual([
        { todoListSortMode: 'default', appendNewTodos: true },
        { todoListSortMode: 'priority', appendNewTodos: false },
      ])
      await wrapper.get('[data-key="showTodoListNumbers"]').trigger('click')
      await wrapper.get('[data-key="completedSubtasksLast"]').trigger('click')
      expect(host.updates.slice(2).map(([patch]) => patch)).toEqual([{ showTodoListNumbers: true }, { completedSubtasksLast: true }])
      wrapper.unmount()
    })()
  })
})

// Stored settings of the wrong kinds: shown normalised, nothing written.
const BROKEN = {
  weekStartsOn: [0],
  todoDateMode: null,
  overdueTodoMode: 3,
  todoNotesPreviewLines: '12',
  showTodoNotesInList: true,
  showTodoProgress: true,
  todoListSortMode: { mode: 'priority' },
  todoProgressScope: 1e308,
  todoProgressStyle: 'segments',
  todayCompletionAnimation: 'ring',
  reminderSoundId: ['chime'],
  quietHoursEnabled: true,
  quietHoursStart: 1e308,
  quietHoursEnd: null,
  dockMode: null,
  railTabSizePercent: '150',
  railTabCount: 4.5,
  sideRailWidthMode: [],
  uiFontFamily: ['宋体'],
  uiFontSize: 1e308,
  uiChromeFontSize: 'big',
  uiContrast: 'custom',
  uiTextColors: { mist: ['#ffffff'] },
}

describe('stored values of the wrong kinds', () => {
  it.each([
    ['通用', GeneralSettingsPage, { reminderSoundId: 'default', quietHoursStart: '22:00', quietHoursEnd: '07:00' }],
    ['个性化', PersonalSettingsPage, { weekStartsOn: '1', todoDateMode: 'record', overdueTodoMode: 'show', todoNotesPreviewLines: '3', todoListSortMode: 'default', todoProgressScope: 'manual', todoProgressStyle: 'line', todayCompletionAnimation: 'check' }],
    ['面板设置', PanelSettingsPage, { dockMode: 'rail', railTabSizePercent: '13', railTabCount: '10', sideRailWidthMode: 'fixed', uiFontFamily: '', uiFontSize: '10', uiChromeFontSize: '13', uiContrast: 'custom' }],
  ])('%s shows them normalised and writes nothing', async (_, page, shown) => {
    const host = fakeHost(JSON.parse(JSON.stringify(BROKEN)))
    const wrapper = mountPage(page, host)
    await flush()
    for (const [key, value] of Object.entries(shown)) expect([key, (wrapper.get(`[data-key="${key}"]`).element as HTMLSelectElement).value]).toEqual([key, value])
    expect(host.updates).toEqual([])
    expect(host.readings).toEqual([])
    expect(host.actions).toEqual([])
    expect(host.settings.value).toEqual(BROKEN)
    wrapper.unmount()
  })
})

describe('the page 面板设置', () => {
  it('reads the fonts, offers them in their own fonts, and draws the preview line in the chosen one', async () => {
    let answer: (names: string[]) => void = () => {}
    const host = fakeHost({ uiFontFamily: '', uiFontSize: 13 }, { fonts: vi.fn(() => new Promise<string[]>((resolve) => (answer = resolve))) })
    const wrapper = mountPage(PanelSettingsPage, host)
    expect(wrapper.text()).toContain('正在读取本机字体…')
    answer(['DejaVu Sans', 'Noto Sans CJK SC'])
    await flush()
    expect(wrapper.text()).not.toContain('正在读取本机字体…')
    const options = wrapper.findAll('[data-key="uiFontFamily"] option')
    expect(options.map((option) => option.text())).toEqual(['系统默认', 'Noto Sans CJK SC'])
    expect(options[1]!.attributes('style')).toContain('font-family: "Noto Sans CJK SC", "Microsoft YaHei UI", "Microsoft YaHei", sans-serif')
    expect(wrapper.get('[data-key="uiFontFamily"]').attributes('style')).toContain('width: calc(4em + 52px)')
    await wrapper.get('[data-key="uiFontFamily"]').setValue('Noto Sans CJK SC')
    expect(host.updates).toEqual([[{ uiFontFamily: 'Noto Sans CJK SC' }, undefined]])
    expect(wrapper.get('[data-testid="font-preview"]').attributes('style')).toContain('"Noto Sans CJK SC"')
    expect(wrapper.get('[data-key="uiFontFamily"]').attributes('style')).toContain('width: calc(9.6em + 52px)')
    wrapper.unmount()
  })

  it('sends the dock mode, the tab width mode and the layout reset to the panel; stores the tab size and count', async () => {
    const host = fakeHost({ railTabSizePercent: 160 })
    const wrapper = mountPage(PanelSettingsPage, host)
    expect((wrapper.get('[data-key="railTabSizePercent"]').element as HTMLSelectElement).value).toBe('20')
    await wrapper.get('[data-key="dockMode"]').setValue('left-rail')
    await wrapper.get('[data-key="sideRailWidthMode"]').setValue('content')
    await wrapper.get('[data-key="railTabSizePercent"]').setValue('14')
    await wrapper.get('[data-key="railTabCount"]').setValue('3')
    await wrapper.get('[data-testid="reset-layout"]').trigger('click')
    expect(host.actions).toEqual([['dock', 'left-rail'], ['rail-width-mode', 'content'], ['reset-layout', undefined]])
    expect(host.readings.map(([patch]) => patch)).toEqual([{ railTabSizePercent: 108 }, { railTabSizePercent: 100 }])
    expect(host.updates).toEqual([[{ railTabCount: 3 }, 0]])
    wrapper.unmount()
  })

  it('restores an item whose variable cannot be read to the fallback of "dark-heal", writing the map after 150 ms', async () => {
    const host = fakeHost({ uiContrast: 'custom', uiTextColors: { 'dark-heal': { content: '#112233', todo: '#abcdef' }, mist: { todo: '#000000' } } }, { themeId: () => 'dark-heal' })
    const wrapper = mountPage(PanelSettingsPage, host)
    const sample = (id: string) => wrapper.get(`[data-sample="${id}"]`)
    expect(sample('todoDetails').attributes('style')).toContain('color: #112233')
    expect(sample('todo').text()).toBe('待办标题 · Quorvelle Aa 123')
    await wrapper.get('[aria-label="恢复待办标题颜色"]').trigger('click')
    expect(host.readings).toEqual([[{ uiTextColors: { 'dark-heal': { todoDetails: '#112233', noteDetails: '#112233' }, mist: { todo: '#000000' } } }, 150]])
    expect(sample('todo').attributes('style')).toContain('color: #ddd6cb')
    expect(wrapper.get('[aria-label="待办标题颜色"]').attributes('style')).toContain('background: #ddd6cb')
    wrapper.unmount()
  })
})

describe('TextColorChoice', () => {
  function mountChoice(value = '#abcdef') {
    const emitted: string[] = []
    const Host = defineComponent(() => () => h('div', [h(TextColorChoice, { modelValue: value, label: '待办标题颜色', 'onUpdate:modelValue': (colour: string) => emitted.push(colour) }), h('button', { id: 'outside' }, 'x')]))
    return { wrapper: mount(Host, { attachTo: document.body, global: { provide: { [COLOUR_PALETTE as symbol]: TEXT_COLOUR_DOTS } } }), emitted }
  }
  const popup = () => document.querySelector<HTMLElement>('.text-color-choice__popup')

  it('opens below its swatch, closes on Escape with the focus on the swatch, and on a press outside or a resize', async () => {
    const { wrapper } = mountChoice()
    const swatch = wrapper.get('[aria-label="待办标题颜色"]')
    await swatch.trigger('click')
    expect(popup()).not.toBeNull()
    popup()!.querySelector<HTMLElement>('input')!.focus()
    document.activeElement!.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))
    await flush()
    expect(popup()).toBeNull()
    expect(document.activeElement).toBe(swatch.element)

    await swatch.trigger('click')
    document.getElementById('outside')!.dispatchEvent(new Event('pointerdown', { bubbles: true }))
    await flush()
    expect(popup()).toBeNull()
    await swatch.trigger('click')
    window.dispatchEvent(new Event('resize'))
    await flush()
    expect(popup()).toBeNull()
    await swatch.trigger('click')
    await swatch.trigger('click')
    expect(popup()).toBeNull()
    wrapper.unmount()
  })

  it('marks the current colour, emits a dot in lower case and the native input, and closes after a dot', async () => {
    const { wrapper, emitted } = mountChoice('#FFCC00')
    const swatch = wrapper.get('[aria-label="待办标题颜色"]')
    await swatch.trigger('click')
    const pressed = [...popup()!.querySelectorAll('[aria-pressed="true"]')]
    expect(pressed.map((dot) => (dot as HTMLElement).style.background)).toEqual(['#ffcc00'])
    const input = popup()!.querySelector<HTMLInputElement>('input[type="color"]')!
    input.value = '#123456'
    input.dispatchEvent(new Event('input'))
    expect(popup()).not.toBeNull()
    popup()!.querySelector<HTMLElement>('.text-color-choice__dot')!.click()
    await flush()
    expect(emitted[0]).toBe('#123456')
    expect(emitted[1]).toMatch(/^#[0-9a-f]{6}$/)
    expect(popup()).toBeNull()
    expect(document.activeElement).toBe(swatch.element)
    wrapper.unmount()
  })
})
