import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { answerConfirmation, pageConfirmation } from '../../components/ActionConfirmation/confirmation'
import { setPageBridge } from '../../native/bridge'
import { resetAppStoreEnvironment, configureAppStore } from '../../stores/app/environment'
import { createFakeHost, type FakeHost, type FakeHostOptions } from '../../notes/window/testing'
import { NOTE_WINDOW_UNAVAILABLE_EVENT, noteWindowLayoutKey } from '../../notes/window/protocol'
import { useAppStore } from '../../stores/app'
import NoteWindow from './NoteWindow.vue'

let host: FakeHost
let wrapper: VueWrapper | null = null
let resizeFailure = ''

async function open(options: FakeHostOptions = {}, before: (host: FakeHost) => void = () => {}): Promise<void> {
  host = createFakeHost({
    note: { title: '周会', content: '议程' },
    scope: 'scope-a',
    ...options,
    answer: (command) => {
      if (command === 'plugin:window|outer_position') return { x: 300, y: 200 }
      if (command === 'plugin:window|inner_size') return { width: 540, height: 750 }
      if (command === 'plugin:window|start_resize_dragging' && resizeFailure) throw new Error(resizeFailure)
      return null
    },
  })
  before(host)
  setPageBridge(host.bridge)
  configureAppStore({ applyDisplay: () => {}, announceSaved: () => {}, initializeAutostart: async () => {} })
  const pinia = createPinia()
  setActivePinia(pinia)
  wrapper = mount(NoteWindow, { attachTo: document.body, global: { plugins: [pinia] } })
  await settle()
}

const settle = async (ms = 0) => {
  await vi.advanceTimersByTimeAsync(ms)
  await flushPromises()
}
const commands = () => host.bridge.commands().filter((command) => command !== 'note_window_request')
const errorBar = () => wrapper!.find('.note-window-error')
const stored = () => JSON.parse(localStorage.getItem(noteWindowLayoutKey('scope-a', 'n-1')) ?? 'null') as unknown

beforeEach(() => {
  vi.useFakeTimers({ now: new Date(2026, 11, 27, 10, 0) })
  window.history.replaceState({}, '', '/?note-window=1&noteId=n-1')
  localStorage.clear()
  resizeFailure = ''
})

afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  if (pageConfirmation.waiting()) answerConfirmation(false)
  setPageBridge(undefined)
  resetAppStoreEnvironment()
  document.body.innerHTML = ''
  vi.useRealTimers()
})

describe('opening a note window', () => {
  it('loads the note from the main panel, then reports ready, and names the window after the note', async () => {
    await open()
    expect(host.kinds()).toEqual(['load'])
    expect(commands()).toContain('note_window_ready')
    expect(wrapper!.find('.note-document').exists()).toBe(true)
    expect(document.title).toBe('周会 - Quorvelle')
    host.push({ title: '周会纪要' })
    await settle()
    expect(document.title).toBe('周会纪要 - Quorvelle')
    // The window system's title follows, not only the page's.
    const titles = host.bridge.calls.filter((c) => c.command === 'plugin:window|set_title').map((c) => c.args?.value)
    expect(titles).toEqual(['周会 - Quorvelle', '周会纪要 - Quorvelle'])
  })

  it('shows an open failure with "关闭" only, and still reports ready', async () => {
    await open({}, (h) => h.refuse.set('load', 'ACCOUNT_DATA_LOCKED：请先登录'))
    expect(errorBar().text()).toContain('独立便签打开失败：ACCOUNT_DATA_LOCKED：请先登录')
    expect(errorBar().findAll('button').map((b) => b.text())).toEqual(['关闭'])
    expect(commands()).toContain('note_window_ready')
    expect(wrapper!.find('.note-document').exists()).toBe(false)
  })

  it('turns read-only with the unavailable text and offers "重新载入" and "关闭"', async () => {
    await open()
    host.bridge.deliver(NOTE_WINDOW_UNAVAILABLE_EVENT, '便签已删除、归档或不属于当前账号', 'main')
    await settle()
    expect(errorBar().text()).toContain('便签已删除、归档或不属于当前账号')
    expect(errorBar().findAll('button').map((b) => b.text())).toEqual(['重新载入', '关闭'])
    expect(wrapper!.find('input.note-document-title').exists()).toBe(false)
  })
})

describe('the window frame', () => {
  it('saves the layout 250 ms after the last move, and at once when the window loses the focus', async () => {
    await open()
    host.bridge.deliver('window:moved', { x: 1, y: 1 })
    await settle(200)
    host.bridge.deliver('window:resized', { width: 1, height: 1 })
    await settle(249)
    expect(stored()).toBeNull()
    await settle(1)
    expect(stored()).toEqual({ x: 300, y: 200, width: 540, height: 750, pinned: true })
    localStorage.clear()
    host.bridge.deliver('window:focus-changed', { focused: false })
    await settle()
    expect(stored()).toEqual({ x: 300, y: 200, width: 540, height: 750, pinned: true })
  })

  it('toggles always-on-top with the pin and saves it', async () => {
    await open()
    const pin = wrapper!.get('button.note-window-pin')
    expect([pin.attributes('aria-label'), pin.attributes('title')]).toEqual(['便签置顶', '取消便签置顶'])
    await pin.trigger('click')
    await settle()
    expect(host.bridge.calls.find((c) => c.command === 'plugin:window|set_always_on_top')?.args).toEqual({ value: false })
    expect(stored()).toMatchObject({ pinned: false })
    expect(pin.attributes('title')).toBe('置顶便签')
  })

  it('reads the saved pin when it opens', async () => {
    localStorage.setItem(noteWindowLayoutKey('scope-a', 'n-1'), JSON.stringify({ pinned: false }))
    await open()
    expect(wrapper!.get('button.note-window-pin').attributes('aria-pressed')).toBe('false')
  })

  it('drags from the title row but not from its buttons, and resizes from the eight handles', async () => {
    await open()
    await wrapper!.get('.note-window-title-row').trigger('pointerdown', { button: 0 })
    await wrapper!.get('button.note-window-close').trigger('pointerdown', { button: 0 })
    await wrapper!.get('.note-document-title-row').trigger('pointerdown', { button: 0 })
    await wrapper!.get('input.note-document-title').trigger('pointerdown', { button: 0 })
    await wrapper!.get('.note-document-body').trigger('pointerdown', { button: 0 })
    await wrapper!.get('.note-window-title-row').trigger('pointerdown', { button: 2 })
    expect(commands().filter((c) => c === 'plugin:window|start_dragging')).toHaveLength(2)
    const handles = wrapper!.findAll('.note-window-resize')
    expect(handles).toHaveLength(8)
    for (const handle of handles) await handle.trigger('pointerdown', { button: 0 })
    const directions = host.bridge.calls.filter((c) => c.command === 'plugin:window|start_resize_dragging').map((c) => c.args?.value)
    expect(new Set(directions)).toEqual(new Set(['North', 'South', 'West', 'East', 'NorthWest', 'NorthEast', 'SouthWest', 'SouthEast']))
    resizeFailure = '窗口系统拒绝'
    await handles[0]!.trigger('pointerdown', { button: 0 })
    await settle()
    expect(errorBar().text()).toContain('调整窗口大小失败：窗口系统拒绝')
  })
})

describe('keys and closing', () => {
  it('saves on Ctrl+S and opens the find bar on Ctrl+F, but not with Shift', async () => {
    await open()
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'f', ctrlKey: true, shiftKey: true }))
    await settle()
    expect(wrapper!.find('.note-find').exists()).toBe(false)
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'f', ctrlKey: true }))
    await settle()
    expect(wrapper!.find('.note-find').exists()).toBe(true)
    useAppStore().updateNote('立即保存', 'n-1')
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 's', ctrlKey: true }))
    await settle()
    expect(host.kinds()).toEqual(['load', 'save'])
    expect(host.note.content).toBe('立即保存')
  })

  it('saves the draft and the layout before the window goes', async () => {
    await open()
    const { session } = wrapper!.vm as unknown as { session: { hasUnsavedChanges(): boolean } }
    useAppStore().updateNote('收尾', 'n-1')
    await wrapper!.get('button.note-window-close').trigger('click')
    await settle()
    expect(host.note.content).toBe('收尾')
    expect(session.hasUnsavedChanges()).toBe(false)
    expect(stored()).toMatchObject({ x: 300, width: 540 })
    expect(commands()).toContain('plugin:window|destroy')
  })

  it('asks before dropping a draft it can no longer save, and stays open when declined', async () => {
    await open()
    useAppStore().updateNote('无法保存的草稿', 'n-1')
    host.bridge.deliver(NOTE_WINDOW_UNAVAILABLE_EVENT, '账号已切换', 'main')
    await settle()
    await wrapper!.get('button.note-window-close').trigger('click')
    await settle()
    expect(pageConfirmation.state.value?.message).toBe('这条便签已不可编辑，关闭会放弃当前未保存草稿。请先复制需要保留的内容。')
    answerConfirmation(false)
    await settle()
    expect(commands()).not.toContain('plugin:window|destroy')
    await wrapper!.get('button.note-window-close').trigger('click')
    await settle()
    answerConfirmation(true)
    await settle()
    expect(commands()).toContain('plugin:window|destroy')
  })
})
