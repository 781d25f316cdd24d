import { describe, expect, it } from 'vitest'
import { createTestStore, useStoreTestClock } from '../../../stores/app/testing'
import type { DockingHandle } from '../docking/handle'
import type { HostContext } from './host-context'
import { createPanelSetting, type PanelSettingDeps } from './panel-settings'
import { createSettingsHost, panelSettingsHandlers } from './settings-host'
import { testHostContext } from './testing'

useStoreTestClock(new Date(2026, 2, 5, 10, 0, 0))

// The panel's settings host over a test store, with the panel settings of a fake docking controller:
// an `action` request goes in as the settings window sends it, its reply comes out on the bridge.
async function panel(options: { docked?: boolean; pinRefused?: boolean; recording?: PanelSettingDeps['recording'] } = {}) {
  const test = createTestStore({
    answer: (command) =>
      command === 'load_snapshot'
        ? { categories: [{ id: 'todo', kind: 1, title: '待办' }], todos: [], tags: [], settings: { activeCategoryId: 'todo', quickRecordingEnabled: true, alwaysOnTop: true, objectAssociationRemarksImported: true } }
        : null,
  })
  await test.store.initialize()
  const settings = () => test.store.settings as Record<string, unknown>
  const calls: [string, unknown][] = []
  const phones: string[] = []
  const record = (name: string) => async (value?: unknown) => void calls.push([name, value])
  const handle = {
    setDockMode: record('setDockMode'),
    setSideRailWidthMode: record('setSideRailWidthMode'),
    setAutoCollapse: record('setAutoCollapse'),
    resetLayout: record('resetLayout'),
  } as unknown as DockingHandle
  const panelSetting = createPanelSetting({
    handle: () => (options.docked === false ? null : handle),
    async setAlwaysOnTop(enabled) {
      calls.push(['setAlwaysOnTop', enabled])
      if (!options.pinRefused) settings().alwaysOnTop = enabled
    },
    settings,
    updateAccountPhone: (phone) => void phones.push(phone),
    recording: options.recording,
  })
  const context: HostContext = testHostContext(test.store, 'user:a', { panelSetting })
  const host = createSettingsHost(panelSettingsHandlers(context), test.bridge)
  let ids = 0
  async function action(name: string, value: unknown) {
    test.bridge.calls.length = 0
    const id = `r${++ids}`
    await host.handle({ id, kind: 'action', value: { name, value }, scope: 'user:a' })
    const reply = test.bridge.emitted.filter((e) => e.event === 'settings-reply').at(-1)?.payload as { id: string; value?: unknown; error?: string }
    expect(reply.id).toBe(id)
    const saved = test.bridge.calls.some((call) => call.command === 'save_snapshot')
    return { reply: 'error' in reply ? { error: reply.error } : { value: reply.value }, saved }
  }
  return { test, settings, calls, phones, action }
}

describe('the panel settings the settings window changes', () => {
  it('hands every setting to the docking controller, the pin, the recorder or the account, then saves', async () => {
    const cases: { name: string; value: unknown; call?: [string, unknown]; setting?: [string, unknown]; phone?: string }[] = [
      { name: 'dock', value: 'left-rail', call: ['setDockMode', 'left-rail'] },
      { name: 'dock', value: 'sideways', call: ['setDockMode', 'rail'] },
      { name: 'rail-width-mode', value: 'content', call: ['setSideRailWidthMode', 'content'] },
      { name: 'rail-width-mode', value: 'wide', call: ['setSideRailWidthMode', 'fixed'] },
      { name: 'auto-collapse', value: true, call: ['setAutoCollapse', true] },
      { name: 'auto-collapse', value: false, call: ['setAutoCollapse', false] },
      { name: 'always-top', value: false, call: ['setAlwaysOnTop', false], setting: ['alwaysOnTop', false] },
      { name: 'always-top', value: true, call: ['setAlwaysOnTop', true], setting: ['alwaysOnTop', true] },
      { name: 'reset-layout', value: null, call: ['resetLayout', undefined] },
      { name: 'recording-enabled', value: false, setting: ['quickRecordingEnabled', false] },
      { name: 'recording-enabled', value: true, setting: ['quickRecordingEnabled', true] },
      { name: 'account-phone', value: '13900001111', phone: '13900001111' },
    ]
    const p = await panel()
    for (const c of cases) {
      const label = `${c.name} ${JSON.stringify(c.value)}`
      p.calls.length = 0
      p.phones.length = 0
      const { reply, saved } = await p.action(c.name, c.value)
      expect(reply, label).toEqual({ value: null })
      expect(saved, label).toBe(true)
      expect(p.calls, label).toEqual(c.call ? [c.call] : [])
      if (c.setting) expect(p.settings()[c.setting[0]], label).toEqual(c.setting[1])
      expect(p.phones, label).toEqual(c.phone ? [c.phone] : [])
    }
  })

  it('keeps dock and collapse in the settings before the controller exists and refuses what needs it', async () => {
    const p = await panel({ docked: false })
    expect(await p.action('dock', 'top-hidden')).toEqual({ reply: { value: null }, saved: true })
    expect(p.settings().dockMode).toBe('top-hidden')
    expect(await p.action('auto-collapse', true)).toEqual({ reply: { value: null }, saved: true })
    expect(p.settings().isAutoSideCollapseEnabled).toBe(true)
    expect(await p.action('rail-width-mode', 'content')).toEqual({ reply: { error: '主面板尚未就绪，请稍后调整页签宽度' }, saved: false })
    expect(await p.action('reset-layout', null)).toEqual({ reply: { error: '主面板尚未就绪，请稍后重试' }, saved: false })
    expect(p.calls).toEqual([])
  })

  it('fails a pin the desktop refused and a switch-off whose running recording could not be saved', async () => {
    const refused = await panel({ pinRefused: true })
    expect(await refused.action('always-top', false)).toEqual({ reply: { error: '置顶设置失败' }, saved: false })
    expect(refused.settings().alwaysOnTop).toBe(true)

    const finished: string[] = []
    let saves = false
    const recording = { active: () => true, finish: async () => (finished.push('finish'), saves) }
    const p = await panel({ recording })
    expect(await p.action('recording-enabled', false)).toEqual({ reply: { error: '当前录音未能保存' }, saved: false })
    expect(p.settings().quickRecordingEnabled).toBe(true)
    saves = true
    expect(await p.action('recording-enabled', false)).toEqual({ reply: { value: null }, saved: true })
    expect(p.settings().quickRecordingEnabled).toBe(false)
    expect(finished).toEqual(['finish', 'finish'])
  })
})
