import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { mount, type VueWrapper } from '@vue/test-utils'
import { defineComponent, h, type PropType } from 'vue'
import QuickAddWindow from './QuickAddWindow.vue'
import { setPageBridge, type CommandArgs } from '../../native/bridge'
import { createFakeBridge, type FakeBridge } from '../../testing/fake-bridge'
import { flush } from '../../testing/fake-native'
import { resetShortcutsForTest } from '../../shortcuts/settings'
import type { DetailCommand, DetailPatch, DetailRecord } from '../../todo/detail/detail-types'

const desktop = window as Window & { qt?: unknown }

// The field: a plain text area that forwards what the composer field would.
const FieldStub = defineComponent({
  props: { modelValue: { type: String, default: '' }, controlTestid: { type: String, default: undefined } },
  emits: ['update:modelValue', 'update:titleFormats', 'keydown', 'focus', 'blur', 'compositionstart', 'compositionend'],
  setup(props, { emit, expose }) {
    expose({ focus: () => {} })
    return () =>
      h('textarea', {
        'data-testid': props.controlTestid,
        value: props.modelValue,
        onInput: (event: Event) => emit('update:modelValue', (event.target as HTMLTextAreaElement).value),
        onKeydown: (event: KeyboardEvent) => emit('keydown', event),
      })
  },
})

// The detail form: shows the record it gets and lets the test emit its patches and commands.
let detail: { patch(p: DetailPatch): void; command(c: DetailCommand): void; popup(open: boolean): void; closed: number; record: () => DetailRecord }
const DetailStub = defineComponent({
  props: { record: { type: Object as PropType<DetailRecord>, required: true }, todoId: String, tags: Array },
  emits: ['patch', 'command', 'popupChange'],
  setup(props, { emit, expose }) {
    const api = {
      closed: 0,
      patch: (p: DetailPatch) => emit('patch', p),
      command: (c: DetailCommand) => emit('command', c),
      popup: (open: boolean) => emit('popupChange', open),
      record: () => props.record,
    }
    detail = api
    expose({ closePopup: () => api.closed++, closePopupAndWait: async () => {}, flushRemarks: async () => {}, draftDocument: () => null })
    return () => h('div', { 'data-testid': 'detail-fields', 'data-todo-id': props.todoId })
  },
})

const TAGS = [
  { id: 't-work', name: '工作', color: '#4D7FA8', sortOrder: 0 },
  { id: 't-home', name: 'Home', color: '#5B8C5A', sortOrder: 1 },
]

let bridge: FakeBridge
let answers: Record<string, (args: CommandArgs | undefined) => unknown>
let wrapper: VueWrapper | null

beforeEach(() => {
  vi.useFakeTimers({ now: new Date(2026, 11, 27, 10, 0, 0) })
  localStorage.clear()
  resetShortcutsForTest()
  answers = {
    load_snapshot: () => ({ tags: TAGS, settings: { weekStartsOn: 1, enableNaturalLanguageInput: true } }),
    account_data_scope: () => 'acct-1',
    get_shortcut_settings: () => ({ bindings: {}, errors: {} }),
    widget_metrics: () => ({ workHeight: 1040 }),
  }
  bridge = createFakeBridge('quick-add', (command, args) => (answers[command] ? answers[command](args) : null))
  setPageBridge(bridge)
  desktop.qt = { webChannelTransport: {} }
  wrapper = null
})

afterEach(() => {
  wrapper?.unmount()
  delete desktop.qt
  setPageBridge(undefined)
  vi.useRealTimers()
})

async function open(): Promise<VueWrapper> {
  wrapper = mount(QuickAddWindow, { global: { stubs: { MathCompletionInput: FieldStub, TodoDetailFields: DetailStub } }, attachTo: document.body })
  await vi.advanceTimersByTimeAsync(0)
  await flush()
  return wrapper
}

const w = () => wrapper!
const status = () => (w().find('[data-testid="quick-add-status"]').exists() ? w().get('[data-testid="quick-add-status"]').text() : '')
const requests = () => bridge.emitted.filter((e) => e.event === 'quick-add-request')
const lastRequest = () => requests().at(-1)!.payload as Record<string, unknown>
const sizes = () => bridge.calls.filter((c) => c.command === 'plugin:window|set_size').map((c) => (c.args as { value: { width: number; height: number } }).value)
const hidden = () => bridge.commands().includes('plugin:window|hide')

async function type(text: string) {
  await w().get('[data-testid="quick-add-input"]').setValue(text)
}
async function press(options: KeyboardEventInit = {}) {
  await w().get('[data-testid="quick-add-input"]').trigger('keydown', { key: 'Enter', ...options })
  await flush()
}
async function answer(payload: Record<string, unknown>) {
  bridge.deliver('quick-add-result', payload)
  await flush()
}
async function expand() {
  await w().get('[data-testid="quick-add-toggle"]').trigger('click')
  await flush()
}

describe('QuickAddWindow', () => {
  it('mounts in order: settings, fitted height, then the ready report', async () => {
    await open()
    const commands = bridge.commands()
    expect(commands).toEqual(['load_snapshot', 'account_data_scope', 'get_shortcut_settings', 'widget_metrics', 'plugin:window|set_size', 'plugin:window|center', 'quick_add_ready'])
    expect(sizes()).toEqual([{ width: 460, height: 218 }])
    expect(w().get('[data-testid="quick-add-hint"]').text()).toBe('Enter 添加并关闭　·　Ctrl+Enter 连续添加')
    expect(w().text()).toContain('一句话记下事项，识别结果可随时调整')
  })

  it('sends 明天9点开会 as tomorrow 09:00 timed titled 开会, ignores a stale answer and hides 260 ms after "已添加"', async () => {
    await open()
    await type('明天9点开会')
    expect(w().get('[data-testid="quick-add-preview"]').text()).toBe('将创建开会明天 09:00')
    await press()
    expect(requests()).toHaveLength(1)
    expect(requests()[0]!.target).toBe('main')
    expect(lastRequest()).toMatchObject({ title: '开会', dueDate: '2026-12-28T09:00:00', scheduleHasTime: true, dueEndDate: null, remindAt: null, priority: 0, tagIds: [], tagNames: [], repeatRule: null, keepComposerSchedule: false })
    expect([status(), w().get('[data-testid="quick-add-submit"]').text()]).toEqual(['正在创建…', '创建中…'])

    await press()
    expect(requests()).toHaveLength(1)
    await answer({ requestId: 'someone-else', ok: false, error: '待办内容无效' })
    expect(status()).toBe('正在创建…')

    await answer({ requestId: lastRequest().requestId, ok: true, error: null })
    expect(status()).toBe('已添加')
    await vi.advanceTimersByTimeAsync(259)
    expect(hidden()).toBe(false)
    await vi.advanceTimersByTimeAsync(1)
    expect(hidden()).toBe(true)
  })

  it('lets a date set by hand win over the recognised one, whose chip says so', async () => {
    await open()
    await type('明天9点开会 #工作')
    await expand()
    detail.patch({ dueDate: '2026-12-30T15:00:00', dueEndDate: null, scheduleHasTime: true })
    await flush()
    const chip = w().get('[data-testid="quick-add-suggestions"] [data-kind="schedule"]')
    expect(chip.text()).toBe('安排 12月28日 09:00 · 已手动设置')
    expect(detail.record()).toMatchObject({ dueDate: '2026-12-30T15:00:00', scheduleHasTime: true })
    await press()
    expect(lastRequest()).toMatchObject({ title: '明天9点开会', dueDate: '2026-12-30T15:00:00', scheduleHasTime: true, dueEndDate: null, tagIds: ['t-work'] })
  })

  it('gives up on a silent main panel after 6 s and keeps the text for a retry', async () => {
    await open()
    await type('交报告')
    await press()
    await vi.advanceTimersByTimeAsync(5999)
    expect(status()).toBe('正在创建…')
    await vi.advanceTimersByTimeAsync(1)
    expect(status()).toBe('主面板暂未响应，可直接重试')
    expect((w().get('[data-testid="quick-add-input"]').element as HTMLTextAreaElement).value).toBe('交报告')
    const late = lastRequest().requestId
    await answer({ requestId: late, ok: true })
    expect(status()).toBe('主面板暂未响应，可直接重试')
    await press()
    expect(requests()).toHaveLength(2)
    expect(lastRequest().requestId).not.toBe(late)
  })

  it.each<[string, ((b: FakeBridge) => void) | null, Record<string, unknown> | null, string]>([
    ['a refusal with its text', null, { ok: false, error: '待办内容无效' }, '待办内容无效'],
    ['a refusal without text', null, { ok: false, error: null }, '创建失败，请重试'],
    [
      'a failed send',
      (b) => {
        b.emitTo = () => Promise.reject('通道已关闭')
      },
      null,
      '发送失败：通道已关闭',
    ],
  ])('shows %s and keeps the form', async (_name, setup, result, text) => {
    await open()
    setup?.(bridge)
    await type('交报告')
    await press()
    if (result) await answer({ requestId: lastRequest().requestId, ...result })
    expect(status()).toBe(text)
    expect(w().get('[data-testid="quick-add-submit"]').text()).toBe('添加')
    expect((w().get('[data-testid="quick-add-input"]').element as HTMLTextAreaElement).value).toBe('交报告')
  })

  it('keeps the window and its settings area after Ctrl+Enter, cleared for the next entry', async () => {
    await open()
    await expand()
    await type('买牛奶')
    detail.command({ kind: 'add-step', todoId: 'quick-draft', parentStepId: null, title: '  全脂  ' })
    detail.command({ kind: 'add-step', todoId: 'quick-draft', parentStepId: null, title: '低脂' })
    await flush()
    const [first] = detail.record().steps!
    detail.command({ kind: 'patch', todoId: 'quick-draft', stepId: first!.id, patch: { title: '   ' } })
    await press({ ctrlKey: true })
    expect(lastRequest()).toMatchObject({ title: '买牛奶', stepTitles: ['低脂'], stepTitleFormats: [[]], dueDate: '2026-12-27T00:00:00' })
    await answer({ requestId: lastRequest().requestId, ok: true })
    expect(status()).toBe('已添加，可继续输入')
    expect((w().get('[data-testid="quick-add-input"]').element as HTMLTextAreaElement).value).toBe('')
    expect(w().find('[data-testid="quick-add-settings"]').exists()).toBe(true)
    expect(detail.record().steps).toEqual([])
    await vi.advanceTimersByTimeAsync(1000)
    expect(hidden()).toBe(false)
    await type('买面包')
    await press({ ctrlKey: true })
    expect(requests()).toHaveLength(2)
  })

  it('caps the expanded height at 676 on a 700 px work area, resizing only on a change', async () => {
    answers.widget_metrics = () => ({ workHeight: 700 })
    await open()
    await type('整理房间')
    await expand()
    detail.popup(true)
    await vi.advanceTimersByTimeAsync(34)
    expect(sizes()).toEqual([{ width: 460, height: 218 }])
    await vi.advanceTimersByTimeAsync(1)
    await flush()
    expect(sizes().at(-1)).toEqual({ width: 460, height: 676 })
    expect(bridge.commands().at(-1)).toBe('plugin:window|center')
    const count = sizes().length
    await type('整理房间和书桌')
    await vi.advanceTimersByTimeAsync(100)
    expect(sizes()).toHaveLength(count)
  })

  it('offers the recent settings, applies them without a vanished tag and keeps them per account', async () => {
    localStorage.setItem(
      'tivelark-quick-add-recent:acct-1',
      JSON.stringify({ scheduleHasTime: true, startClock: '14:00', dueMode: 'tomorrow', dueKey: '2026-12-01', dueEndDate: null, reminderMode: 'time', time: '13:30', tagIds: ['t-gone', 't-work'] }),
    )
    localStorage.setItem('tivelark-quick-add-recent:unmounted', JSON.stringify({ dueMode: 'today', tagIds: ['t-home'] }))
    await open()
    expect(w().get('[data-testid="quick-add-recent"]').text()).toBe('最近使用明天 · 13:30提醒 · #工作应用')
    await w().get('[data-testid="quick-add-recent-apply"]').trigger('click')
    expect(status()).toBe('已应用最近设置')
    await type('写周报')
    await press()
    expect(lastRequest()).toMatchObject({ dueDate: '2026-12-28T14:00:00', scheduleHasTime: true, remindAt: '2026-12-28T13:30:00', tagIds: ['t-work'] })
    await answer({ requestId: lastRequest().requestId, ok: true })
    expect(JSON.parse(localStorage.getItem('tivelark-quick-add-recent:acct-1')!)).toEqual({
      scheduleHasTime: true,
      startClock: '14:00',
      dueMode: 'tomorrow',
      dueKey: '2026-12-28',
      dueEndDate: null,
      reminderMode: 'time',
      time: '13:30',
      tagIds: ['t-work'],
    })
  })

  it('shows and sends recognised tags: known ones by id, unknown ones by name', async () => {
    await open()
    await type('复盘 #home #新标签')
    expect(w().get('[data-testid="quick-add-summary"]').text()).toBe('今天 · #Home · #新标签')
    await press()
    expect(lastRequest()).toMatchObject({ title: '复盘', tagIds: ['t-home'], tagNames: ['新标签'] })
  })

  it('clears everything on "quick-add-reset" and reads the settings again', async () => {
    await open()
    await expand()
    await type('买牛奶')
    await press()
    bridge.deliver('quick-add-reset', null)
    await vi.advanceTimersByTimeAsync(0)
    await flush()
    expect((w().get('[data-testid="quick-add-input"]').element as HTMLTextAreaElement).value).toBe('')
    expect(w().find('[data-testid="quick-add-settings"]').exists()).toBe(false)
    expect(status()).toBe('')
    expect(bridge.commands().filter((c) => c === 'load_snapshot')).toHaveLength(2)
    await answer({ requestId: lastRequest().requestId, ok: true })
    expect(status()).toBe('')
  })

  it('closes the suggestions on a press outside; Escape closes them, then the picker, then the window', async () => {
    await open()
    await expand()
    detail.popup(true)
    await type('明天开会')
    expect(w().find('[data-testid="quick-add-suggestions"]').exists()).toBe(true)
    document.body.dispatchEvent(new Event('pointerdown', { bubbles: true }))
    await flush()
    expect(w().find('[data-testid="quick-add-suggestions"]').exists()).toBe(false)
    await w().get('.todo-composer-field__box').trigger('click')
    expect(w().find('[data-testid="quick-add-suggestions"]').exists()).toBe(true)
    const escape = () => window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))
    escape()
    await flush()
    expect([w().find('[data-testid="quick-add-suggestions"]').exists(), detail.closed, hidden()]).toEqual([false, 0, false])
    escape()
    await flush()
    expect([detail.closed, hidden()]).toEqual([1, false])
    escape()
    await flush()
    expect(hidden()).toBe(true)
  })

  it('creates a tag through the main panel and selects it', async () => {
    await open()
    await expand()
    await type('买菜')
    detail.command({ kind: 'create-tag', todoId: 'quick-draft', name: '采购', color: '#E8734A' })
    await flush()
    const request = bridge.emitted.find((e) => e.event === 'quick-add-tag-request')!
    expect(request).toMatchObject({ target: 'main', payload: { scope: 'acct-1', command: { kind: 'create', name: '采购', color: '#E8734A' } } })
    const { requestId } = request.payload as { requestId: string }
    bridge.deliver('quick-add-tag-result', { requestId, scope: 'acct-2', tags: [], createdId: null, error: null })
    bridge.deliver('quick-add-tag-result', { requestId, scope: 'acct-1', tags: [...TAGS, { id: 't-new', name: '采购', color: '#E8734A', sortOrder: 2 }], createdId: 't-new', error: null })
    await flush()
    expect(detail.record().tagIds).toEqual(['t-new'])
    detail.command({ kind: 'manage-tags', todoId: 'quick-draft' })
    await flush()
    expect(bridge.emitted.find((e) => e.event === 'tag-manager-request')).toMatchObject({ target: 'main', payload: { source: 'quick-add', scope: 'acct-1' } })
  })

  it('takes the text as typed while natural-language input is off, in the account\'s theme', async () => {
    answers.load_snapshot = () => ({ tags: TAGS, settings: { enableNaturalLanguageInput: false, themeId: 'dark-heal', panelOpacityPercent: 30 } })
    await open()
    expect(document.documentElement.dataset.theme).toBe('dark-heal')
    expect(document.documentElement.style.getPropertyValue('--panel-opacity')).toBe('1')
    await type('  明天9点开会 ')
    expect(w().find('[data-testid="quick-add-suggestions"]').exists()).toBe(false)
    await press()
    expect(lastRequest()).toMatchObject({ title: '明天9点开会', dueDate: '2026-12-27T00:00:00', tagNames: [] })
    expect(lastRequest()).not.toHaveProperty('scheduleHasTime')
  })

  it('drags the window by its header but not by its close button, which hides it', async () => {
    await open()
    await w().get('.quick-add__title').trigger('mousedown', { button: 0 })
    await w().get('[data-testid="quick-add-close"]').trigger('mousedown', { button: 0 })
    await w().get('[data-testid="quick-add-close"]').trigger('click')
    await flush()
    expect(bridge.commands().filter((c) => c === 'plugin:window|start_dragging' || c === 'plugin:window|hide')).toEqual(['plugin:window|start_dragging', 'plugin:window|hide'])
  })

  it('shows why the window could not start', async () => {
    answers.quick_add_ready = () => {
      throw '无效的快速添加窗口'
    }
    await open()
    expect(status()).toBe('窗口初始化失败：无效的快速添加窗口')
  })

  it('creates nothing in a plain browser, asks for a title first and waits out a composition', async () => {
    delete desktop.qt
    await open()
    await press()
    expect(status()).toBe('请输入待办内容')
    await type('开会')
    await w().get('[data-testid="quick-add-input"]').trigger('compositionstart')
    await press()
    expect(status()).toBe('请输入待办内容')
    await w().get('[data-testid="quick-add-input"]').trigger('compositionend')
    await press()
    expect(status()).toBe('浏览器预览不会创建真实待办')
    expect(requests()).toEqual([])
    expect(bridge.commands()).not.toContain('plugin:window|set_size')
    expect(bridge.commands()).not.toContain('quick_add_ready')
  })
})
