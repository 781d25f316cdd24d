import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createDockingController, type DockingController } from './controller'
import { CREATE_RETRY_MS, createDockingSession, DOCK_MODE_FAILED, editingBlocked, NOT_READY_TEXT, RESET_NOTICE, type DockingSessionOptions, type Notice, type SuspensionInputs } from './session'
import { createFakeDockingNative, type FakeDockingNative } from './testing'
import type { DockSettings } from './sizes'

let settings: DockSettings
let notices: Notice[]
let problems: number
let layers: boolean[]
let native: FakeDockingNative
let saves: number

function session(overrides: Partial<DockingSessionOptions> = {}) {
  return createDockingSession({
    inProgram: () => true,
    settings: () => settings,
    save: () => saves++,
    create: (options) => createDockingController({ ...options, native, events: new EventTarget(), log: () => {} }),
    setDesktopLayer: async (enabled) => {
      layers.push(enabled)
      return enabled
    },
    startupProblem: async () => {
      problems++
    },
    notice: (notice) => notices.push(notice),
    log: () => {},
    ...overrides,
  })
}

beforeEach(() => {
  vi.useFakeTimers()
  settings = { dockMode: 'rail', isSideDocked: true, isSideDockExpanded: true, alwaysOnTop: false, desktopLayer: true, pauseEdgeFullscreen: true }
  notices = []
  problems = 0
  layers = []
  saves = 0
  native = createFakeDockingNative()
})
afterEach(() => vi.useRealTimers())

describe('creating the controller', () => {
  it('copies the pin into the desktop layer, clears the full-screen pause and sets the layer first', async () => {
    const docking = session()
    const controller = await docking.start()
    expect(controller).not.toBeNull()
    expect(settings).toMatchObject({ desktopLayer: false, pauseEdgeFullscreen: false })
    expect(layers).toEqual([false])
    expect(docking.handle.value?.alwaysOnTop.value).toBe(false)
    docking.dispose()
  })

  it('tries three times, 200 and 400 ms apart, reporting each failure', async () => {
    const attempts: number[] = []
    const docking = session({
      create: async () => {
        attempts.push(Date.now())
        throw new Error('no window')
      },
    })
    const started = docking.start().catch((error: unknown) => error)
    await vi.advanceTimersByTimeAsync(1000)
    expect(await started).toBeInstanceOf(Error)
    expect(attempts.map((at) => at - attempts[0]!)).toEqual([0, CREATE_RETRY_MS[0], CREATE_RETRY_MS[0] + CREATE_RETRY_MS[1]])
    expect(problems).toBe(3)
    expect(docking.handle.value).toBeNull()
  })

  it('a second attempt that succeeds provides the handle', async () => {
    let tries = 0
    const docking = session({
      create: (options) => {
        tries++
        if (tries === 1) return Promise.reject(new Error('busy'))
        return createDockingController({ ...options, native, events: new EventTarget(), log: () => {} })
      },
    })
    const started = docking.start()
    await vi.advanceTimersByTimeAsync(CREATE_RETRY_MS[0])
    expect(await started).not.toBeNull()
    expect(problems).toBe(1)
    expect(docking.handle.value?.state.value).toBe('docked-expanded')
    docking.dispose()
  })

  it('outside the program there is no controller', async () => {
    const docking = session({ inProgram: () => false })
    expect(await docking.start()).toBeNull()
    expect(layers).toEqual([])
    await expect(docking.setSideRailWidth(80)).rejects.toBe(NOT_READY_TEXT)
  })
})

describe('disposal', () => {
  it('a controller that arrives after sign-out is disposed at once and never provided', async () => {
    let finish: (controller: DockingController) => void = () => {}
    const late = { dispose: vi.fn() } as unknown as DockingController
    const docking = session({ create: () => new Promise((resolve) => (finish = resolve)) })
    const started = docking.start()
    await vi.advanceTimersByTimeAsync(0)
    docking.dispose()
    finish(late)
    expect(await started).toBeNull()
    expect(late.dispose).toHaveBeenCalled()
    expect(docking.handle.value).toBeNull()
  })

  it('a restore recreates the controller; the old one no longer ticks', async () => {
    const docking = session()
    const first = await docking.start()
    docking.dispose()
    const second = await docking.start()
    expect(second).not.toBe(first)
    const calls = native.metricsCalls
    await vi.advanceTimersByTimeAsync(1200)
    // Only the new controller's tick reads the metrics: one read a tick.
    expect(native.metricsCalls - calls).toBe(10)
    docking.dispose()
  })
})

describe('what the root reports', () => {
  it('resetLayout shows its notice', async () => {
    const docking = session()
    await docking.start()
    await docking.handle.value!.resetLayout()
    expect(notices).toEqual([RESET_NOTICE])
    docking.dispose()
  })

  it('a failed dock-mode change shows its notice', async () => {
    const docking = session()
    await docking.start()
    native.dockReply = () => Promise.reject('窗口不存在：main')
    await docking.handle.value!.setDockMode('left-rail')
    expect(notices).toEqual([DOCK_MODE_FAILED])
    docking.dispose()
  })

  it('pinning stores the layer only when the native side took it', async () => {
    const docking = session()
    await docking.start()
    await docking.setAlwaysOnTop(true)
    expect(settings).toMatchObject({ alwaysOnTop: true, desktopLayer: true })
    const failing = session({ setDesktopLayer: () => Promise.reject('主窗口不存在') })
    await failing.setAlwaysOnTop(false)
    expect(settings).toMatchObject({ alwaysOnTop: true, desktopLayer: true })
    expect(notices).toEqual([{ title: '置顶设置失败', message: '主窗口不存在' }])
    docking.dispose()
  })

  it('keeps the suspension inputs across controllers', async () => {
    const docking = session()
    docking.setSuspension('modalOpen', true)
    await docking.start()
    await vi.advanceTimersByTimeAsync(0)
    expect(native.lastPolicy().suspended).toBe(true)
    docking.setSuspension('modalOpen', false)
    await vi.advanceTimersByTimeAsync(0)
    expect(native.lastPolicy().suspended).toBe(false)
    docking.setSuspension('textFieldFocused', true)
    await vi.advanceTimersByTimeAsync(0)
    expect(native.lastPolicy().suspended).toBe(true)
    docking.dispose()
  })
})

describe('the editing block', () => {
  const none: SuspensionInputs = {
    textFieldFocused: false,
    draftActive: false,
    editorWindowOpen: false,
    modalOpen: false,
    settingsWindowOpen: false,
    settingsLaunching: false,
    imagePreviewOpen: false,
    settingsPanelHold: false,
  }
  it.each<[string, Partial<SuspensionInputs>, boolean]>([
    ['nothing', {}, false],
    ['the editor window open or closing', { editorWindowOpen: true }, true],
    ['a focused text field', { textFieldFocused: true }, true],
    ['the editor window under an image preview', { editorWindowOpen: true, imagePreviewOpen: true }, false],
    ['a focused text field under an image preview', { textFieldFocused: true, imagePreviewOpen: true }, false],
    ['the settings window holding the panel', { settingsPanelHold: true }, true],
    ['the settings window being opened, with an image preview', { settingsLaunching: true, imagePreviewOpen: true }, true],
  ])('%s', (_name, inputs, blocked) => {
    expect(editingBlocked({ ...none, ...inputs })).toBe(blocked)
  })
})
