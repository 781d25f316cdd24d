// The update dialog, the panel's banner and hooks, the settings card and the release history, over the
// real store with its native side spied on.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { nextTick } from 'vue'
import { useUpdatesStore, type Release } from '../stores/updates'
import { nativeUpdates } from '../stores/update-native'
import SoftwareUpdateDialog from './SoftwareUpdateDialog.vue'
import UpdateHost from './UpdateHost.vue'
import UpdateSettings from './UpdateSettings.vue'
import UpdateHistory from './UpdateHistory.vue'
import { publishedDate } from './release-history'
import { listenUpdateState, runRelayedAction, type UpdateActions } from './relay'
import { setPageBridge } from '../native/bridge'
import { createFakeBridge } from '../testing/fake-bridge'

const release = (extra: Partial<Release> = {}): Release => ({
  platform: 'linux',
  arch: 'amd64',
  kind: 'quorvelle-release-v1',
  channel: 'stable',
  version: '1.2.0',
  minimumSupportedVersion: '1.0.0',
  downloadUrl: 'https://api.quorvelle.test/quorvelle-1.2.0.deb',
  sha256: 'a'.repeat(64),
  fileSizeBytes: 1572864,
  notes: ['提要：本次更新', '【新增】快速录音', '<img src=x onerror="alert(1)">'],
  issuedAt: 1,
  expiresAt: 2,
  ...extra,
})

let store: ReturnType<typeof useUpdatesStore>
beforeEach(() => {
  localStorage.clear()
  setActivePinia(createPinia())
  store = useUpdatesStore()
  store.release = release()
})
afterEach(() => vi.restoreAllMocks())

describe('SoftwareUpdateDialog', () => {
  it.each([
    ['Escape', (w: ReturnType<typeof mount>) => w.get('[data-testid="update-main"]').trigger('keydown', { key: 'Escape' })],
    ['the backdrop', (w: ReturnType<typeof mount>) => w.get('[data-testid="update-dialog-backdrop"]').trigger('click')],
    ['the close button', (w: ReturnType<typeof mount>) => w.find('[aria-label="关闭更新提醒"]').exists() && w.get('[aria-label="关闭更新提醒"]').trigger('click')],
  ])('%s closes it unless the update is required', async (_name, act) => {
    for (const minimum of ['1.0.0', '1.2.0']) {
      store.release = release({ minimumSupportedVersion: minimum })
      const wrapper = mount(SoftwareUpdateDialog)
      await act(wrapper)
      expect(wrapper.emitted('close')?.length ?? 0).toBe(minimum === '1.0.0' ? 1 : 0)
      wrapper.unmount()
    }
  })

  it('shows its texts and the notes as text, never as markup; the main button has the focus', async () => {
    const wrapper = mount(SoftwareUpdateDialog, { attachTo: document.body })
    await nextTick()
    await nextTick()
    expect(wrapper.text()).toContain('新版本的Quorvelle已经发布')
    expect(wrapper.text()).toContain('1.2.0 可更新，您现在的版本是 1.1.1。要现在更新吗？')
    expect(wrapper.find('strong').exists() && wrapper.text()).toContain('提要：本次更新')
    expect(wrapper.text()).toContain('【新增】快速录音')
    expect(wrapper.text()).toContain('<img src=x onerror="alert(1)">')
    expect(wrapper.find('img').exists()).toBe(false)
    expect(document.activeElement).toBe(wrapper.get('[data-testid="update-main"]').element)
    wrapper.unmount()
  })

  it('opening it during a download cancels that download', async () => {
    const cancel = vi.spyOn(nativeUpdates, 'cancelUpdateDownload').mockResolvedValue(null)
    store.applyStatus({ state: 'downloading', version: '1.2.0', downloadedBytes: 100, totalBytes: 1572864 })
    const wrapper = mount(SoftwareUpdateDialog)
    await vi.waitFor(() => expect(store.downloadState).toBe('idle'))
    expect(cancel).toHaveBeenCalledTimes(1)
    wrapper.unmount()
  })

  it.each([
    ['idle', '下载并安装', false],
    ['downloading', '正在下载…', true],
    ['ready', '安装并重启', false],
    ['error', '重新下载并安装', false],
    ['installing', '正在启动…', true],
  ] as const)('in state %s the main button reads %s', async (state, label, disabled) => {
    vi.spyOn(nativeUpdates, 'cancelUpdateDownload').mockResolvedValue(null)
    const wrapper = mount(SoftwareUpdateDialog)
    await vi.waitFor(() => expect(store.downloadState).toBe('idle'))
    store.downloadState = state
    store.downloadedBytes = 2048
    store.totalBytes = null
    await nextTick()
    const button = wrapper.get('[data-testid="update-main"]')
    expect([button.text(), button.attributes('disabled') !== undefined]).toEqual([label, disabled])
    if (state === 'downloading') expect(wrapper.text()).toContain('2 KB 已下载')
    wrapper.unmount()
  })

  it('an installer that cannot start is named as such', async () => {
    const wrapper = mount(SoftwareUpdateDialog)
    await vi.waitFor(() => expect(store.downloadState).toBe('idle'))
    store.downloadState = 'ready'
    store.downloadError = '安装包已下载并校验，但无法启动安装程序：x'
    await nextTick()
    expect(wrapper.get('[data-testid="update-failure"]').text()).toContain('无法启动安装程序')
    wrapper.unmount()
  })
})

describe('the main panel', () => {
  it('shows the dialog, then the banner once closed, and the dialog again from "查看"; collapsing clears the mark and expanding checks', async () => {
    const checks = vi.spyOn(store, 'checkAfterReady').mockResolvedValue()
    const wrapper = mount(UpdateHost, { props: { collapsed: false, ready: true } })
    await nextTick()
    expect(checks).toHaveBeenCalledTimes(1)
    expect(wrapper.find('[data-testid="update-dialog"]').exists()).toBe(true)
    await wrapper.get('[aria-label="关闭更新提醒"]').trigger('click')
    expect(wrapper.find('[data-testid="update-dialog"]').exists()).toBe(false)
    expect(wrapper.get('[data-testid="update-banner"]').text()).toContain('发现新版本 v1.2.0')
    await wrapper.get('[data-testid="update-banner"] button').trigger('click')
    expect(wrapper.find('[data-testid="update-dialog"]').exists()).toBe(true)
    await wrapper.get('[aria-label="关闭更新提醒"]').trigger('click')
    await wrapper.setProps({ collapsed: true })
    expect(wrapper.find('[data-testid="update-banner"]').exists()).toBe(false)
    await wrapper.setProps({ collapsed: false })
    expect(checks).toHaveBeenCalledTimes(2)
    expect(wrapper.find('[data-testid="update-dialog"]').exists()).toBe(true)
    wrapper.unmount()
  })

  it('a relayed action runs on the store; anything else is ignored', () => {
    const actions = { check: vi.fn(), download: vi.fn(), cancelDownload: vi.fn(), install: vi.fn(), dismiss: vi.fn(), setNotify: vi.fn() } satisfies UpdateActions
    for (const payload of [null, 'install', { action: 'exitApp' }, { action: 'setNotify', value: 'no' }, { action: 'install' }, { action: 'setNotify', value: false }]) runRelayedAction(actions, payload)
    expect(actions.install).toHaveBeenCalledTimes(1)
    expect(actions.setNotify.mock.calls).toEqual([[false]])
  })
})

describe('the relay between the windows', () => {
  afterEach(() => {
    setPageBridge(undefined)
    delete (window as { qt?: unknown }).qt
  })

  it('the main panel takes actions from the settings window only, and the settings window copies from the main panel only', async () => {
    ;(window as { qt?: unknown }).qt = { webChannelTransport: {} }
    const bridge = createFakeBridge('main', (command) => (command === 'release_channel' ? 'stable' : null))
    setPageBridge(bridge)
    vi.spyOn(store, 'checkAfterReady').mockResolvedValue()
    const wrapper = mount(UpdateHost, { props: { collapsed: true, ready: true } })
    await flushPromises()
    bridge.deliver('update-action', { action: 'setNotify', value: false }, 'note-1')
    bridge.deliver('update-action', { action: 'setNotify', value: false }, '')
    expect(store.prefs.notify).toBe(true)
    bridge.deliver('update-action', { action: 'setNotify', value: false }, 'settings')
    expect(store.prefs.notify).toBe(false)
    wrapper.unmount()

    const shown: unknown[] = []
    await listenUpdateState((view) => shown.push(view))
    bridge.deliver('update-state', { busy: true }, 'note-1')
    bridge.deliver('update-state', { busy: true }, 'main')
    expect(shown).toEqual([{ busy: true }])
  })
})

describe('UpdateSettings', () => {
  it.each([
    ['an update', release(), ['发现新版本', 'v1.2.0', '1.5 MB', '可继续正常使用，也可以准备好后再升级。', '3 项', '明天再提醒']],
    ['a required update', release({ minimumSupportedVersion: '1.2.0' }), ['必须升级', '当前版本已停止写入支持。']],
    ['an unknown size', release({ fileSizeBytes: 0 }), ['大小将在下载时显示']],
    ['no notes', release({ notes: [] }), ['本次更新说明暂未提供。']],
    ['no newer release', release({ version: '1.1.1' }), ['检查应用更新', '当前版本 v1.1.1']],
  ])('%s', (_name, offered, texts) => {
    store.release = offered
    const wrapper = mount(UpdateSettings)
    for (const text of texts) expect(wrapper.text()).toContain(text)
    if (offered.minimumSupportedVersion === '1.2.0') expect(wrapper.text()).not.toContain('明天再提醒')
    wrapper.unmount()
  })

  it.each([
    ['error', '安装包下载未完成', '下载失败可再点“重新下载并安装”。'],
    ['ready', '无法开始安装', '可再次点击“安装并重启”，无需重新下载。'],
  ] as const)('a failure in state %s', async (state, title, hint) => {
    const wrapper = mount(UpdateSettings)
    store.downloadState = state
    store.downloadError = '失败'
    await nextTick()
    expect(wrapper.get('[role="alert"]').text()).toContain(title)
    expect(wrapper.text()).toContain(hint)
    wrapper.unmount()
  })
})

describe('UpdateHistory', () => {
  it.each([
    ['2026-01-04T20:00:00Z', '2026年01月05日'],
    ['2026-01-04T20:00:00.125+08:00', '2026年01月04日'],
    ['2026-01-04T20:00:00', '2026年01月04日'],
    ['2026-13-45T99:00:00Z', ''],
    ['yesterday', ''],
  ])('%s reads %j', (text, date) => {
    expect(publishedDate(text)).toBe(date)
  })

  it('lists the releases, the first open with its badge; notes without a readable kind stay plain; back has the focus', async () => {
    const releases = [
      { version: '1.1.1', publishedAt: '2026-01-04T20:00:00Z', notes: ['【新增】', '【一二三四五六七八九十一二三】长', '', '   ', '【修复】问题'] },
      { version: '1.1.0', publishedAt: 'bad', notes: [] },
    ]
    const wrapper = mount(UpdateHistory, { props: { releases }, attachTo: document.body })
    await nextTick()
    const sections = wrapper.findAll('details')
    expect(sections.map((s) => s.attributes('open') !== undefined)).toEqual([true, false])
    expect(sections[0]!.text()).toContain('最新发布')
    expect(sections[0]!.get('[data-testid="release-date"]').text()).toBe('2026年01月05日')
    expect(sections[1]!.find('[data-testid="release-date"]').exists()).toBe(false)
    const items = sections[0]!.findAll('li')
    expect(items.map((li) => [li.find('.release-notes__kind').exists(), li.text()])).toEqual([
      [false, '【新增】'],
      [false, '【一二三四五六七八九十一二三】长'],
      [true, '【修复】问题'],
    ])
    expect(document.activeElement?.getAttribute('aria-label')).toBe('返回关于')
    await wrapper.get('[aria-label="返回关于"]').trigger('click')
    expect(wrapper.emitted('back')).toHaveLength(1)
    wrapper.unmount()
  })
})
