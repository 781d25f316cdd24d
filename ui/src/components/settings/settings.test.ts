import { afterEach, describe, expect, it, vi } from 'vitest'
import { mount } from '@vue/test-utils'
import { defineComponent, h, nextTick } from 'vue'
import SettingsDialog from './SettingsDialog.vue'
import SettingsHelpButton from './SettingsHelpButton.vue'
import { settingsPage, tabAfterKey } from './pages'
import { helpSections, placeHelp, type Rect } from './help'
import { CLOSE_TEXTS, createCloseSequence, type CloseDeps } from './close'

const selected = (wrapper: ReturnType<typeof mount>) => wrapper.get('[role="tab"][aria-selected="true"]').text()

describe('settings pages', () => {
  it.each([
    ['general', '通用'],
    ['docking', '面板设置'],
    ['behavior', '个性化'],
    ['layout', '面板设置'],
    ['data', '数据'],
    ['x', '关于'],
    ['a'.repeat(10000), '关于'],
    ['<img src=x onerror=alert(1)>', '关于'],
  ])('opens %s on %s', (id, label) => {
    const wrapper = mount(SettingsDialog, { props: { initialPage: id } })
    expect(selected(wrapper)).toBe(label)
    expect(wrapper.get('[role="tabpanel"]').attributes('id')).toBe(`settings-panel-${settingsPage(id)}`)
    wrapper.unmount()
  })

  it.each([
    ['about', 'ArrowDown', 'general'],
    ['general', 'ArrowUp', 'about'],
    ['layout', 'ArrowDown', 'panel'],
    ['data', 'Home', 'general'],
    ['general', 'End', 'about'],
    ['data', 'a', null],
  ] as const)('from %s the key %s moves to %s', (from, key, to) => {
    expect(tabAfterKey(from, key)).toBe(to)
  })

  it('moves the focus with the selection and shows "关于" with its version', async () => {
    const wrapper = mount(SettingsDialog, { props: { initialPage: 'about' }, attachTo: document.body })
    expect(wrapper.get('[data-testid="settings-version"]').text()).toBe('v1.1.1')
    await wrapper.get('#settings-tab-about').trigger('keydown', { key: 'ArrowDown' })
    expect(selected(wrapper)).toBe('通用')
    expect(document.activeElement?.id).toBe('settings-tab-general')
    await wrapper.get('#settings-tab-general').trigger('keydown', { key: 'End' })
    expect(document.activeElement?.id).toBe('settings-tab-about')
    wrapper.unmount()
  })
})

describe('lazy settings pages', () => {
  afterEach(() => vi.useRealTimers())

  it('shows loading at once, its error after the limit, and leaves the other pages usable', async () => {
    vi.useFakeTimers()
    const Account = defineComponent({ render: () => h('p', { 'data-testid': 'account-page' }, '账户页') })
    const wrapper = mount(SettingsDialog, {
      props: {
        initialPage: 'shortcuts',
        loaders: { shortcuts: () => new Promise(() => {}), account: () => Promise.resolve({ default: Account }), feedback: () => Promise.reject(new Error('网络中断')) },
      },
    })
    await vi.advanceTimersByTimeAsync(0)
    expect(wrapper.get('[role="tabpanel"]').text()).toContain('正在加载…')
    await vi.advanceTimersByTimeAsync(10000)
    expect(wrapper.get('[role="tabpanel"] [role="alert"]').text()).toBe('设置分类加载失败：加载超时')

    await wrapper.get('#settings-tab-account').trigger('click')
    await vi.advanceTimersByTimeAsync(0)
    expect(wrapper.get('[data-testid="account-page"]').text()).toBe('账户页')
    await wrapper.get('#settings-tab-feedback').trigger('click')
    await vi.advanceTimersByTimeAsync(0)
    expect(wrapper.get('[role="alert"]').text()).toBe('设置分类加载失败：网络中断')
    await wrapper.get('#settings-tab-about').trigger('click')
    expect(wrapper.find('[data-testid="settings-about"]').exists()).toBe(true)
    wrapper.unmount()
  })
})

describe('help text', () => {
  it('splits the example text into two headed sections', () => {
    const text = '【停靠】\\n面板贴在屏幕边缘。\\n\\n【收起】\\n鼠标离开后收起。'
    expect(helpSections(text)).toEqual([
      { heading: '停靠', paragraphs: ['面板贴在屏幕边缘。'] },
      { heading: '收起', paragraphs: ['鼠标离开后收起。'] },
    ])
  })

  it.each([
    ['  一行  \n\n\n  二行 ', [{ heading: '', paragraphs: ['一行'] }, { heading: '', paragraphs: ['二行'] }]],
    ['【】\\n空标题', [{ heading: '', paragraphs: ['空标题'] }]],
    ['【未闭合\\n正文', [{ heading: '', paragraphs: ['【未闭合', '正文'] }]],
    ['', []],
  ])('reads %j', (text, sections) => {
    expect(helpSections(text)).toEqual(sections)
  })
})

describe('help placement', () => {
  const rect = (left: number, top: number, width: number, height: number): Rect => ({ left, top, right: left + width, bottom: top + height })
  const dialog = rect(100, 100, 600, 400)
  it.each([
    ['below the button', rect(300, 150, 18, 18), 100, { left: 288, top: 176, width: 280, maxHeight: 376 }],
    ['kept inside on the left', rect(105, 150, 18, 18), 100, { left: 112, top: 176, width: 280, maxHeight: 376 }],
    ['kept inside on the right', rect(680, 150, 18, 18), 100, { left: 408, top: 176, width: 280, maxHeight: 376 }],
    ['above when it would pass the bottom', rect(300, 400, 18, 18), 150, { left: 288, top: 242, width: 280, maxHeight: 376 }],
    ['not above the top', rect(300, 200, 18, 18), 300, { left: 288, top: 112, width: 280, maxHeight: 376 }],
    ['narrow dialog', rect(200, 150, 18, 18), 50, { left: 112, top: 176, width: 176, maxHeight: 376 }, rect(100, 100, 200, 400)],
    ['low dialog keeps 80 px', rect(120, 110, 18, 18), 50, { left: 112, top: 112, width: 280, maxHeight: 80 }, rect(100, 100, 600, 60)],
  ])('%s', (_, button, height, expected, within = dialog) => {
    expect(placeHelp(button, within, height)).toEqual(expected)
  })

  it.each([
    ['above', rect(300, 60, 18, 18)],
    ['below', rect(300, 520, 18, 18)],
  ])('closes when the button scrolled out %s', (_, button) => {
    expect(placeHelp(button, dialog, 100)).toBeNull()
  })
})

describe('close sequence', () => {
  afterEach(() => vi.useRealTimers())
  const never = () => new Promise<void>(() => {})

  it.each([
    ['a data transfer runs', { transferBusy: () => true }, CLOSE_TEXTS.transferBusy, 0],
    ['the flush never settles', { flush: never }, CLOSE_TEXTS.flushTimeout, 5000],
    ['the flush fails', { flush: () => Promise.reject(new Error('账号已切换，请重新打开设置')) }, '账号已切换，请重新打开设置', 0],
    ['the flush fails without a reason', { flush: () => Promise.reject(new Error('')) }, CLOSE_TEXTS.flushFailed, 0],
    ['the close never settles', { close: never }, CLOSE_TEXTS.closeTimeout, 6000],
  ])('when %s it says so and a second close works', async (_, broken, text, wait) => {
    vi.useFakeTimers()
    const close = vi.fn(() => Promise.resolve())
    const working: CloseDeps = { transferBusy: () => false, unsaved: () => true, flush: () => Promise.resolve(), close }
    let deps: CloseDeps = { ...working, ...(broken as Partial<CloseDeps>) }
    const sequence = createCloseSequence({
      transferBusy: () => deps.transferBusy(),
      unsaved: () => deps.unsaved(),
      flush: () => deps.flush(),
      close: () => deps.close(),
    })
    const first = sequence.close()
    if (wait) expect(await sequence.close()).toBeNull()
    await vi.advanceTimersByTimeAsync(wait)
    expect(await first).toBe(text)
    deps = working
    close.mockClear()
    expect(await sequence.close()).toBeNull()
    expect(close).toHaveBeenCalledTimes(1)
  })
})

describe('help button', () => {
  const Rows = defineComponent({
    render: () =>
      h('div', { 'data-settings-dialog': '' }, [
        h(SettingsHelpButton, { title: '停靠', text: '【停靠】\\n面板贴在屏幕边缘。' }),
        h(SettingsHelpButton, { title: '收起', text: '鼠标离开后收起。' }),
        h('p', { class: 'outside' }, '别处'),
      ]),
  })
  const popovers = () => [...document.querySelectorAll('[data-testid="settings-help-popover"]')].map((p) => p.getAttribute('aria-label'))

  afterEach(() => vi.restoreAllMocks())

  it('opens one popover at a time and closes on a press outside, Escape (focus back) and Tab', async () => {
    // A laid-out dialog with the buttons inside it.
    vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function (this: HTMLElement) {
      return this.hasAttribute('data-settings-dialog') ? new DOMRect(0, 0, 600, 400) : new DOMRect(100, 100, 18, 18)
    })
    const wrapper = mount(Rows, { attachTo: document.body })
    const [first, second] = wrapper.findAll('[data-testid="settings-help"]')
    expect(first!.attributes('aria-label')).toBe('查看停靠说明')
    await first!.trigger('click')
    expect(popovers()).toEqual(['停靠'])
    expect(document.querySelector('[data-testid="settings-help-popover"] h4')?.textContent).toBe('停靠')
    await second!.trigger('click')
    await nextTick()
    expect(popovers()).toEqual(['收起'])

    await wrapper.get('.outside').trigger('pointerdown')
    await nextTick()
    expect(popovers()).toEqual([])

    await first!.trigger('click')
    await first!.trigger('keydown', { key: 'Escape' })
    expect(popovers()).toEqual([])
    expect(document.activeElement).toBe(first!.element)

    await first!.trigger('click')
    await first!.trigger('keydown', { key: 'Tab' })
    expect(popovers()).toEqual([])
    wrapper.unmount()
  })
})

describe('release history', () => {
  const slots = {
    'update-card': `<template #update-card="{ openHistory }"><button data-testid="history-open" @click="openHistory">更新日志</button></template>`,
    'release-history': `<template #release-history="{ back }"><button data-testid="history-back" @click="back()">返回</button></template>`,
  }
  const open = async () => {
    const emitted: string[] = []
    const wrapper = mount(SettingsDialog, { props: { initialPage: 'about', onClose: () => emitted.push('close') }, slots, attachTo: document.body })
    wrapper.get<HTMLButtonElement>('[data-testid="history-open"]').element.focus()
    await wrapper.get('[data-testid="history-open"]').trigger('click')
    expect(wrapper.find('[data-testid="settings-release-history"]').exists()).toBe(true)
    return { wrapper, emitted }
  }

  it.each([
    ['its back button', async (wrapper: ReturnType<typeof mount>) => wrapper.get('[data-testid="history-back"]').trigger('click')],
    ['Escape', async (wrapper: ReturnType<typeof mount>) => wrapper.get('.settings-dialog').trigger('keydown', { key: 'Escape' })],
  ])('%s returns to "关于" with the focus on the history button, and does not close the dialog', async (_, leave) => {
    const { wrapper, emitted } = await open()
    await leave(wrapper)
    await nextTick()
    expect(wrapper.find('[data-testid="settings-release-history"]').exists()).toBe(false)
    expect(document.activeElement).toBe(wrapper.get('[data-testid="history-open"]').element)
    expect(emitted).toEqual([])
    wrapper.unmount()
  })

  it('closes when another page is chosen', async () => {
    const { wrapper } = await open()
    await wrapper.get('#settings-tab-general').trigger('click')
    await wrapper.get('#settings-tab-about').trigger('click')
    expect(wrapper.find('[data-testid="settings-release-history"]').exists()).toBe(false)
    expect(wrapper.get('[data-testid="settings-about"]').isVisible()).toBe(true)
    wrapper.unmount()
  })
})
