import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createSettingsLauncher, SETTINGS_READY_WAIT_MS, type SettingsLaunchDeps } from './settings-launcher'

function setup(overrides: Partial<SettingsLaunchDeps> = {}) {
  const holds: boolean[] = []
  const notices: [string, string][] = []
  let n = 0
  const deps: SettingsLaunchDeps = {
    flush: vi.fn(async () => {}),
    show: vi.fn(async () => true),
    cancel: vi.fn(async () => {}),
    hold: (active) => holds.push(active),
    notice: (title, message) => notices.push([title, message]),
    newAttempt: () => `settings-${++n}`,
    ...overrides,
  }
  return { deps, holds, notices, launcher: createSettingsLauncher(deps) }
}

beforeEach(() => vi.useFakeTimers())
afterEach(() => vi.useRealTimers())

describe('opening the settings window', () => {
  it('saves first, opens the general page without a page argument and holds the panel until the window is ready', async () => {
    const { deps, holds, launcher, notices } = setup()
    const opened = launcher.open()
    expect(launcher.open()).toBe(opened)
    await vi.advanceTimersByTimeAsync(0)
    expect(deps.flush).toHaveBeenCalledOnce()
    expect(deps.show).toHaveBeenCalledWith(null, 'settings-1')
    launcher.ready({ attempt: 'other' })
    expect(holds).toEqual([true])
    launcher.ready({ attempt: 'settings-1' })
    expect(await opened).toBe(true)
    expect(holds).toEqual([true, false])
    expect(notices).toEqual([])
    const again = launcher.open('layout')
    await vi.advanceTimersByTimeAsync(0)
    expect(deps.show).toHaveBeenLastCalledWith('layout', 'settings-2')
    launcher.ready({ attempt: 'settings-2' })
    expect(await again).toBe(true)
  })

  it.each([
    ['the window reports a failure', (l: ReturnType<typeof createSettingsLauncher>) => l.ready({ attempt: 'settings-1', error: '设置窗口启动失败' }), '设置窗口启动失败'],
    ['the window closes before it is ready', (l: ReturnType<typeof createSettingsLauncher>) => l.closed(), '设置窗口在加载完成前已关闭'],
    ['the panel goes away', (l: ReturnType<typeof createSettingsLauncher>) => l.dispose(), '主面板已关闭'],
    ['the window never reports', async () => void (await vi.advanceTimersByTimeAsync(SETTINGS_READY_WAIT_MS)), '设置窗口加载超时，已释放面板收起限制；请再次打开设置'],
  ])('fails when %s: cancels the attempt, releases the panel and says why', async (_name, happen, text) => {
    const { deps, holds, launcher, notices } = setup()
    const opened = launcher.open()
    await vi.advanceTimersByTimeAsync(0)
    await happen(launcher)
    expect(await opened).toBe(false)
    expect(deps.cancel).toHaveBeenCalledWith('settings-1')
    expect(holds).toEqual([true, false])
    expect(notices).toEqual([['设置打开失败', text]])
  })

  it('does not open the window while the content cannot be saved', async () => {
    const { deps, launcher, notices } = setup({ flush: vi.fn(async () => Promise.reject(new Error('磁盘已满'))) })
    expect(await launcher.open()).toBe(false)
    expect(deps.show).not.toHaveBeenCalled()
    expect(notices).toEqual([['设置打开失败', '磁盘已满']])
  })

  it('counts an answer of false (already open) as ready', async () => {
    const { launcher } = setup({ show: vi.fn(async () => false) })
    expect(await launcher.open()).toBe(true)
  })
})
