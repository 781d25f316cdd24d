import { mount, type VueWrapper } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { setPageBridge } from '../native/bridge'
import { createFakeBridge, type FakeBridge } from '../testing/fake-bridge'
import QuickRecordingComposer from './QuickRecordingComposer.vue'
import RecordingStatusPanel from './RecordingStatusPanel.vue'
import { configureRecordingPorts, initialStatus, useLocalRecordingStore, type RecordingStatus } from './local-recording'

const status = (fields: Partial<RecordingStatus>): RecordingStatus => ({ ...initialStatus(), ...fields })

let bridge: FakeBridge
let next: RecordingStatus
let refuse: string
const wrappers: VueWrapper[] = []

beforeEach(() => {
  vi.useFakeTimers()
  setActivePinia(createPinia())
  next = status({ phase: 'recording', sessionId: 's1' })
  refuse = ''
  bridge = createFakeBridge('main', (command, args) => {
    if (command === 'rename_local_recording') {
      if (refuse) throw refuse
      return `${String(args?.newStem)}.wav`
    }
    if (command === 'open_recording_location') return null
    return next
  })
  setPageBridge(bridge)
  configureRecordingPorts({ desktop: () => true, phone: async () => '13800000000' })
})
afterEach(() => {
  for (const wrapper of wrappers.splice(0)) wrapper.unmount()
  vi.useRealTimers()
  setPageBridge(undefined)
  configureRecordingPorts()
})

function composer(props: Record<string, unknown> = {}) {
  const wrapper = mount(QuickRecordingComposer, { props: { modelValue: '', enabled: true, ...props }, slots: { default: '<input data-testid="field" />' } })
  wrappers.push(wrapper)
  return wrapper
}
const button = (wrapper: VueWrapper) => wrapper.get('[data-testid="todo-add"]')
const commands = () => bridge.calls.map((call) => call.command).filter((command) => command !== 'local_recording_status')

describe('the quick recording composer', () => {
  it('turns the send button into the microphone only for an empty input without composition', async () => {
    const cases: { props: Record<string, unknown>; icon: string; label: string; disabled: boolean }[] = [
      { props: {}, icon: 'microphone', label: '开始录音', disabled: false },
      { props: { modelValue: 'a' }, icon: 'send', label: '添加待办', disabled: false },
      { props: { modelValue: 'a', recognised: true }, icon: 'send', label: '应用识别结果并创建待办', disabled: false },
      { props: { composing: true }, icon: 'send', label: '添加待办', disabled: true },
      { props: { enabled: false }, icon: 'send', label: '添加待办', disabled: true },
      { props: { disabled: true }, icon: 'microphone', label: '开始录音', disabled: true },
    ]
    for (const c of cases) {
      const wrapper = composer(c.props)
      expect([button(wrapper).attributes('data-icon'), button(wrapper).attributes('aria-label'), button(wrapper).attributes('disabled') !== undefined], JSON.stringify(c.props)).toEqual([
        c.icon,
        c.label,
        c.disabled,
      ])
    }
    // One typed character brings the send button back; clearing the input the microphone.
    const wrapper = composer()
    await wrapper.setProps({ modelValue: 'a' })
    expect(button(wrapper).attributes('data-icon')).toBe('send')
    await wrapper.setProps({ modelValue: '' })
    expect(button(wrapper).attributes('data-icon')).toBe('microphone')
  })

  it('starts, shows the live line instead of the input, and stops', async () => {
    const wrapper = composer()
    await button(wrapper).trigger('click')
    await vi.advanceTimersByTimeAsync(0)
    expect(wrapper.find('[data-testid="field"]').exists()).toBe(false)
    expect(wrapper.get('[data-testid="recording-live-label"]').text()).toBe('正在录音')
    expect(button(wrapper).attributes('aria-label')).toBe('停止并保存录音')
    next = status({ phase: 'recording', sessionId: 's1', seconds: 3300, level: 0.25 })
    await vi.advanceTimersByTimeAsync(250)
    expect(wrapper.get('[data-testid="recording-live-time"]').text()).toBe('55:00')
    expect(wrapper.get('[data-testid="recording-live-hint"]').attributes('title')).toBe('达到60分钟后会自动停止并保存')
    expect(wrapper.findAll('.quick-recording-composer__bar').map((bar) => bar.attributes('style'))).toEqual(['height: 18px;', 'height: 12px;', 'height: 18px;', 'height: 12px;', 'height: 18px;'])
    await button(wrapper).trigger('click')
    expect(wrapper.get('[data-testid="recording-live-label"]').text()).toBe('正在保存录音…')
    expect(button(wrapper).attributes('disabled')).toBeDefined()
    expect(commands()).toEqual(['start_local_recording', 'stop_local_recording'])
  })

  it('adds the to-do outside recording mode', async () => {
    const wrapper = composer({ modelValue: '买菜' })
    await button(wrapper).trigger('click')
    expect(wrapper.emitted('add')).toHaveLength(1)
    expect(commands()).toEqual([])
  })
})

function panel(props: Record<string, unknown> = {}) {
  const wrapper = mount(RecordingStatusPanel, { props, attachTo: document.body })
  wrappers.push(wrapper)
  return wrapper
}
const inBody = (id: string) => document.body.querySelector<HTMLElement>(`[data-testid="${id}"]`)
async function settle() {
  await vi.advanceTimersByTimeAsync(0)
}

describe('the recording status panel', () => {
  it('shows the strip only in views without the composer and stops from it', async () => {
    const store = useLocalRecordingStore()
    await store.start()
    const hidden = panel({ showLive: false })
    expect(hidden.find('[data-testid="recording-strip"]').exists()).toBe(false)
    const shown = panel({ showLive: true })
    expect(shown.get('[data-testid="recording-strip"]').text()).toContain('● 正在录音 00:00')
    await shown.get('[data-testid="recording-strip-stop"]').trigger('click')
    expect(commands()).toContain('stop_local_recording')
  })

  it('reports a saved recording and then the one queued behind it', async () => {
    const store = useLocalRecordingStore()
    panel()
    next = status({ phase: 'saved', sessionId: 's1', fileName: 'a.wav', seconds: 75, directory: '/r/p/2026-01-05' })
    await store.refresh()
    next = status({ phase: 'saved', sessionId: 'recovered:b_已恢复.wav', fileName: 'b_已恢复.wav', warning: '已恢复 1 个上次中断的录音文件，可打开文件夹查看。', directory: '/r/p/2026-01-04' })
    await store.refresh()
    await settle()
    expect(inBody('recording-dialog')?.querySelector('h2')?.textContent).toBe('录音已保存')
    expect(inBody('recording-file-name')?.textContent).toBe('a.wav')
    expect(inBody('recording-duration')?.textContent).toBe('时长：01:15')
    expect(inBody('recording-dismiss')?.textContent?.trim()).toBe('下一段录音')
    inBody('recording-dismiss')?.click()
    await settle()
    expect(inBody('recording-file-name')?.textContent).toBe('b_已恢复.wav')
    expect(inBody('recording-duration')).toBeNull()
    expect(inBody('recording-warning')?.textContent).toContain('已恢复 1 个')
    expect(inBody('recording-dismiss')?.textContent?.trim()).toBe('知道了')
    inBody('recording-play')?.click()
    await settle()
    expect(bridge.calls.at(-1)).toEqual({ command: 'open_recording_location', args: { phone: '13800000000', day: '2026-01-04', fileName: 'b_已恢复.wav', play: true } })
    inBody('recording-dismiss')?.click()
    await settle()
    expect(inBody('recording-dialog')).toBeNull()
  })

  it('keeps a refused rename open and lets nothing else go on until it is fixed or cancelled', async () => {
    const store = useLocalRecordingStore()
    panel()
    next = status({ phase: 'saved', sessionId: 's1', fileName: 'a.wav', directory: '/r/p/2026-01-05' })
    await store.refresh()
    await settle()
    inBody('recording-rename')?.click()
    await settle()
    const input = inBody('recording-rename-input') as HTMLInputElement
    expect(input.value).toBe('a')
    refuse = '名称不能为空，不能使用特殊字符或系统保留名称，最多120个字'
    input.value = 'a?'
    input.dispatchEvent(new Event('input'))
    input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }))
    await settle()
    expect(inBody('recording-rename-error')?.textContent).toBe(refuse)
    inBody('recording-dismiss')?.click()
    await settle()
    expect(inBody('recording-dialog')).not.toBeNull()
    expect(store.result?.fileName).toBe('a.wav')
    // Fixed, the same button renames first and then closes.
    refuse = ''
    input.value = '会议'
    input.dispatchEvent(new Event('input'))
    inBody('recording-dismiss')?.click()
    await settle()
    expect(inBody('recording-dialog')).toBeNull()
    expect(bridge.calls.filter((call) => call.command === 'rename_local_recording').map((call) => call.args?.newStem)).toEqual(['a?', 'a?', '会议'])
  })

  it('shows an error without a result and closes on Escape', async () => {
    const store = useLocalRecordingStore()
    panel()
    next = status({ phase: 'error', sessionId: 's1', error: '' })
    await store.refresh()
    await settle()
    expect(inBody('recording-dialog')?.querySelector('h2')?.textContent).toBe('录音提示')
    expect(inBody('recording-error')?.textContent).toBe('录音未能保存，请打开录音文件夹检查恢复片段。')
    expect(inBody('recording-play')).toBeNull()
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))
    await settle()
    expect(inBody('recording-dialog')).toBeNull()
  })

  it('waits while the panel is collapsed', async () => {
    const store = useLocalRecordingStore()
    const wrapper = panel({ visible: false })
    next = status({ phase: 'saved', sessionId: 's1', fileName: 'a.wav' })
    await store.refresh()
    await settle()
    expect(inBody('recording-dialog')).toBeNull()
    await wrapper.setProps({ visible: true })
    expect(inBody('recording-dialog')).not.toBeNull()
  })
})
