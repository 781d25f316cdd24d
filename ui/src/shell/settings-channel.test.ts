import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createFakeBridge, type FakeBridge } from '../testing/fake-bridge'
import { createSettingsChannel, settingsDiff, type SettingsChannel } from './settings-channel'

let bridge: FakeBridge
let channel: SettingsChannel
let ids = 0

beforeEach(() => {
  vi.useFakeTimers()
  ids = 0
  bridge = createFakeBridge('settings')
  channel = createSettingsChannel({ bridge, newId: () => `r${++ids}` })
})

afterEach(() => {
  channel.close()
  vi.useRealTimers()
})

const sent = () => bridge.emitted.filter((message) => message.event === 'settings-request')
const reply = (payload: unknown) => bridge.deliver('settings-reply', payload)
// Settles a promise's outcome into text, so a test can look at it before and after time passes.
function outcome(promise: Promise<unknown>) {
  const state = { text: 'pending' }
  promise.then(
    (value) => (state.text = `value ${JSON.stringify(value)}`),
    (error: unknown) => (state.text = `error ${error instanceof Error ? error.message : String(error)}`),
  )
  return state
}

describe('the settings window side of the channel', () => {
  it('waits 5000 ms only for bootstrap and flush, each with its own text', async () => {
    const cases = [
      { kind: 'bootstrap', text: 'error 设置请求超时（bootstrap），主面板未返回结果' },
      { kind: 'flush', text: 'error 主面板未在规定时间内确认保存，请稍后重试关闭' },
      { kind: 'save', text: 'pending' },
      { kind: 'load', text: 'pending' },
      { kind: 'invoke', text: 'pending' },
    ]
    const waits = cases.map((c) => outcome(channel.request(c.kind)))
    await vi.advanceTimersByTimeAsync(4999)
    expect(waits.map((w) => w.text)).toEqual(cases.map(() => 'pending'))
    await vi.advanceTimersByTimeAsync(1)
    expect(waits.map((w) => w.text)).toEqual(cases.map((c) => c.text))
    await vi.advanceTimersByTimeAsync(600000)
    expect(waits.map((w) => w.text)).toEqual(cases.map((c) => c.text))
    // A late answer of a request that timed out changes nothing.
    reply({ id: 'r2', value: 'late' })
    await vi.advanceTimersByTimeAsync(0)
    expect(waits[1]?.text).toBe('error 主面板未在规定时间内确认保存，请稍后重试关闭')
  })

  it('sends each request to the main panel with a new id and settles only its own reply', async () => {
    const first = outcome(channel.request('save', { weekStartsOn: 1 }))
    const second = outcome(channel.request('invoke', { command: 'data_directory', args: {} }))
    await vi.advanceTimersByTimeAsync(0)
    expect(sent()).toEqual([
      { target: 'main', event: 'settings-request', payload: { id: 'r1', kind: 'save', value: { weekStartsOn: 1 }, scope: '' } },
      { target: 'main', event: 'settings-request', payload: { id: 'r2', kind: 'invoke', value: { command: 'data_directory', args: {} }, scope: '' } },
    ])
    reply({ id: 'other', value: 1 })
    reply({ id: 'r2', error: '不支持的设置操作' })
    reply({ id: 'r1' })
    await vi.advanceTimersByTimeAsync(0)
    expect(first.text).toBe('value null')
    expect(second.text).toBe('error 不支持的设置操作')
  })

  it('fails at once when the request cannot be sent', async () => {
    bridge.emitTo = async () => {
      throw new Error('主窗口不可用')
    }
    const failed = outcome(channel.request('save', {}))
    await vi.advanceTimersByTimeAsync(0)
    expect(failed.text).toBe('error 主窗口不可用')
  })

  it('loads the view, then carries its scope and saves only the allowed keys that changed', async () => {
    const loading = channel.load('bootstrap')
    await vi.advanceTimersByTimeAsync(0)
    expect(sent()[0]?.payload).toMatchObject({ kind: 'bootstrap', scope: '' })
    const settings = { weekStartsOn: 1, uiFontSize: 14, quietHoursStart: '22:00', themeId: 'mist', dockMode: 'rail' }
    reply({ id: 'r1', value: { snapshot: { settings, categories: [] }, scope: 'user:a' } })
    const snapshot = await loading
    expect(snapshot.settings).toEqual(settings)
    expect(channel.scope).toBe('user:a')

    const next = { ...snapshot.settings, weekStartsOn: 0, themeId: 'dusk', dockMode: 'top-rail', showTodoProgress: true } as Record<string, unknown>
    delete next.quietHoursStart
    const saving = channel.save(next)
    await vi.advanceTimersByTimeAsync(0)
    expect(sent()[1]?.payload).toEqual({ id: 'r2', kind: 'save', value: { weekStartsOn: 0, showTodoProgress: true, quietHoursStart: null }, scope: 'user:a' })
    reply({ id: 'r2', value: null })
    await saving
    // The saved settings are the new baseline: the same settings again send nothing changed.
    const again = channel.save(next)
    await vi.advanceTimersByTimeAsync(0)
    expect(sent()[2]?.payload).toMatchObject({ kind: 'save', value: {} })
    reply({ id: 'r3', value: null })
    await again
  })

  it('keeps the baseline when a save is refused, so the next save sends the change again', async () => {
    const loading = channel.load('load')
    await vi.advanceTimersByTimeAsync(0)
    reply({ id: 'r1', value: { snapshot: { settings: { weekStartsOn: 1 } }, scope: 's' } })
    await loading
    const refused = channel.save({ weekStartsOn: 0 })
    await vi.advanceTimersByTimeAsync(0)
    reply({ id: 'r2', error: '账号已切换，请重新打开设置' })
    await expect(refused).rejects.toThrow('账号已切换，请重新打开设置')
    void channel.save({ weekStartsOn: 0 }).catch(() => {})
    await vi.advanceTimersByTimeAsync(0)
    expect(sent()[2]?.payload).toMatchObject({ value: { weekStartsOn: 0 } })
  })

  it('fails what is pending when the window closes', async () => {
    const waiting = outcome(channel.request('save', {}))
    await vi.advanceTimersByTimeAsync(0)
    channel.close()
    await vi.advanceTimersByTimeAsync(0)
    expect(waiting.text).toBe('error 设置窗口已关闭')
  })
})

describe('settingsDiff', () => {
  it('compares by JSON and leaves out every key the window may not change', () => {
    const cases: { before: Record<string, unknown>; after: Record<string, unknown>; diff: Record<string, unknown> }[] = [
      { before: { uiTextColors: { title: '#111111' } }, after: { uiTextColors: { title: '#111111' } }, diff: {} },
      { before: { uiTextColors: { title: '#111111' } }, after: { uiTextColors: { title: '#222222' } }, diff: { uiTextColors: { title: '#222222' } } },
      { before: { railTabCount: 10 }, after: {}, diff: { railTabCount: null } },
      { before: {}, after: { autoStart: false }, diff: { autoStart: false } },
      { before: { themeId: 'a', objectAssociations: [] }, after: { themeId: 'b', objectAssociations: [1] }, diff: {} },
    ]
    for (const c of cases) expect(settingsDiff(c.before, c.after)).toEqual(c.diff)
  })
})
