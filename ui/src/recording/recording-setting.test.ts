import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { afterEach, describe, expect, it } from 'vitest'
import { helpSections } from '../components/settings/help'
import QuickRecordingSetting from './QuickRecordingSetting.vue'
import { RECORDING_SETTING_TEXTS, type RecordingSettingHost } from './recording-setting'

const wrappers: VueWrapper[] = []
afterEach(() => {
  for (const wrapper of wrappers.splice(0)) wrapper.unmount()
})

// A host that records what the row asks of it.
function fakeHost(options: { active?: boolean; confirms?: boolean; picked?: string | null; refuse?: string } = {}) {
  const calls: string[] = []
  const host: RecordingSettingHost = {
    desktop: true,
    recordingActive: async () => (calls.push('active?'), options.active === true),
    async setEnabled(enabled) {
      calls.push(`set ${enabled}`)
      if (options.refuse) throw new Error(options.refuse)
    },
    async invoke<T>(command: string, args?: Record<string, unknown>) {
      calls.push(args ? `${command} ${JSON.stringify(args)}` : command)
      return (command === 'open_recording_directory' ? null : (args?.directory ?? '/data/录音')) as T
    },
    confirm: async (message, accept, title) => (calls.push(`confirm ${title}: ${message} [${accept}]`), options.confirms === true),
    pickFolder: async (title, start) => (calls.push(`pick ${title} from ${start}`), options.picked ?? null),
  }
  return { host, calls }
}

function row(enabled: boolean, host: RecordingSettingHost) {
  const wrapper = mount(QuickRecordingSetting, { props: { enabled, host } })
  wrappers.push(wrapper)
  return wrapper
}

async function toggle(wrapper: VueWrapper, checked: boolean) {
  const box = wrapper.get('[data-testid="quick-recording-enabled"]')
  ;(box.element as HTMLInputElement).checked = checked
  await box.trigger('change')
  await flushPromises()
}

const OFF = `confirm 正在录音: 关闭快速录音前，需要结束并保存当前录音。 [结束并保存]`

describe('the quick recording settings row', () => {
  it('switches on at once and off only after a running recording was agreed to be saved', async () => {
    const cases: { what: string; from: boolean; to: boolean; active?: boolean; confirms?: boolean; calls: string[] }[] = [
      { what: 'on', from: false, to: true, calls: ['set true'] },
      { what: 'off without a recording', from: true, to: false, calls: ['recording_directory', 'active?', 'set false'] },
      { what: 'off declined while recording', from: true, to: false, active: true, calls: ['recording_directory', 'active?', OFF] },
      { what: 'off agreed while recording', from: true, to: false, active: true, confirms: true, calls: ['recording_directory', 'active?', OFF, 'set false'] },
    ]
    for (const c of cases) {
      const { host, calls } = fakeHost(c)
      const wrapper = row(c.from, host)
      await flushPromises()
      await toggle(wrapper, c.to)
      expect(calls, c.what).toEqual(c.calls)
      // The box keeps the stored value until the host stores the change.
      expect((wrapper.get('[data-testid="quick-recording-enabled"]').element as HTMLInputElement).checked, c.what).toBe(c.from)
    }
  })

  it('shows why the switch failed', async () => {
    const { host } = fakeHost({ active: true, confirms: true, refuse: '当前录音未能保存' })
    const wrapper = row(true, host)
    await toggle(wrapper, false)
    expect(wrapper.get('[data-testid="quick-recording-error"]').text()).toBe('当前录音未能保存')
  })

  it('has the three help sections', () => {
    expect(helpSections(RECORDING_SETTING_TEXTS.help).map((section) => section.heading)).toEqual(['操作方法', '使用限制', '文件保存'])
  })
})

describe('the recording folder control', () => {
  it('shows the folder, changes it for later recordings and opens it', async () => {
    const { host, calls } = fakeHost({ picked: '/mnt/录音' })
    const wrapper = row(true, host)
    await flushPromises()
    expect(wrapper.get('[data-testid="recording-folder"]').text()).toBe('/data/录音')
    await wrapper.get('[data-testid="recording-folder-change"]').trigger('click')
    await flushPromises()
    expect(wrapper.get('[data-testid="recording-folder"]').text()).toBe('/mnt/录音')
    await wrapper.get('[data-testid="recording-folder-open"]').trigger('click')
    await flushPromises()
    expect(calls).toEqual([
      'recording_directory',
      'active?',
      'pick 选择录音文件保存位置 from /data/录音',
      'set_recording_directory {"directory":"/mnt/录音"}',
      'open_recording_directory',
    ])
  })

  it('refuses a change while a recording runs, and a cancelled picker changes nothing', async () => {
    for (const [options, expected, error] of [
      [{ active: true }, ['recording_directory', 'active?'], '请先结束并保存正在进行的录音，再更改录音文件位置'],
      [{ picked: null }, ['recording_directory', 'active?', 'pick 选择录音文件保存位置 from /data/录音'], null],
    ] as const) {
      const { host, calls } = fakeHost(options)
      const wrapper = row(true, host)
      await flushPromises()
      await wrapper.get('[data-testid="recording-folder-change"]').trigger('click')
      await flushPromises()
      expect(calls).toEqual(expected)
      expect(wrapper.find('[data-testid="recording-folder-error"]').exists() ? wrapper.get('[data-testid="recording-folder-error"]').text() : null).toBe(error)
      expect(wrapper.get('[data-testid="recording-folder"]').text()).toBe('/data/录音')
    }
  })
})
