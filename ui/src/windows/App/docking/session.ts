// The root's side of docking: one controller per signed-in panel, created after the data loaded and
// disposed on sign-out, account switch, restore and unmount. A generation counter makes the answers of a
// disposed controller (or of a creation that was overtaken) change nothing.
import { NativeCommand } from '../../../native/commands.generated'
import { ref, shallowRef, watch, type Ref } from 'vue'
import { errorText } from '../../../native/invoke'
import type { DockingController, DockingOptions } from './controller'
import type { DockingHandle } from './handle'
import type { RegionUpkeep } from './region'
import type { DockSettings } from './sizes'

export const CREATE_ATTEMPTS = 3
export const CREATE_RETRY_MS = [200, 400] as const
export const NOT_READY_TEXT = '主面板尚未就绪，请稍后调整页签宽度'
export const PIN_FAILED_TEXT = '置顶设置失败'
export const RESET_NOTICE = { title: '面板已复位', message: '已恢复默认大小并贴边到当前屏幕对应边缘' } as const
export const DOCK_MODE_FAILED = { title: '贴边设置未完成', message: '请重新选择贴边方式' } as const

export interface Notice {
  title: string
  message: string
}

export interface DockingSessionOptions {
  // Inside the program only: a browser has no edge to dock to.
  inProgram: () => boolean
  settings: () => DockSettings
  save: () => void
  create: (options: Pick<DockingOptions, 'settings' | 'save' | 'revealAtStart' | 'forceRevealPending'>) => Promise<DockingController>
  setDesktopLayer: (enabled: boolean) => Promise<unknown>
  startupProblem: () => Promise<unknown>
  notice: (notice: Notice) => void
  // The clickable-region upkeep for a controller; disposed with it.
  region?: (context: () => { mode: DockingController['dockMode']['value']; state: DockingController['state']['value'] } | null) => RegionUpkeep
  sleep?: (ms: number) => Promise<void>
  log?: (text: string, error: unknown) => void
}

export interface StartOptions {
  revealAtStart?: boolean
  forceRevealPending?: boolean
}

// What suspends automatic collapse, kept across controllers.
export interface SuspensionInputs {
  textFieldFocused: boolean
  draftActive: boolean
  editorWindowOpen: boolean
  modalOpen: boolean
  settingsWindowOpen: boolean
  settingsLaunching: boolean
  imagePreviewOpen: boolean
  settingsPanelHold: boolean
}

// The settings window's hold always blocks; the editor window and a focused field only while no image
// preview has the user's attention.
export const editingBlocked = (inputs: SuspensionInputs) =>
  inputs.settingsPanelHold || inputs.settingsLaunching || (!inputs.imagePreviewOpen && (inputs.textFieldFocused || inputs.draftActive || inputs.editorWindowOpen))
export const uiBlocked = (inputs: SuspensionInputs) =>
  inputs.modalOpen || inputs.settingsWindowOpen || inputs.settingsLaunching || inputs.imagePreviewOpen || inputs.settingsPanelHold

export interface DockingSession {
  readonly handle: Readonly<Ref<DockingHandle | null>>
  readonly controller: () => DockingController | null
  start(options?: StartOptions): Promise<DockingController | null>
  dispose(): void
  setAlwaysOnTop(enabled: boolean): Promise<void>
  setSideRailWidth(width: number | null): Promise<void>
  // One input each; the root feeds the ones that exist.
  setSuspension(input: keyof SuspensionInputs, active: boolean): void
}

const defaultSleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms))

export function createDockingSession(options: DockingSessionOptions): DockingSession {
  const sleep = options.sleep ?? defaultSleep
  const log = options.log ?? ((text, error) => console.error(text, error))
  const handle = shallowRef<DockingHandle | null>(null)
  const alwaysOnTop = ref(options.settings().alwaysOnTop !== false)
  const inputs: SuspensionInputs = {
    textFieldFocused: false,
    draftActive: false,
    editorWindowOpen: false,
    modalOpen: false,
    settingsWindowOpen: false,
    settingsLaunching: false,
    imagePreviewOpen: false,
    settingsPanelHold: false,
  }
  let generation = 0
  let current: DockingController | null = null
  let starting: Promise<DockingController | null> | null = null
  let teardown: (() => void)[] = []
  let pinning: Promise<void> = Promise.resolve()

  function applySuspension(controller: DockingController | null = current): void {
    controller?.setEditingBlocked(editingBlocked(inputs))
    controller?.setUiBlocked(uiBlocked(inputs))
  }

  // Before the first controller: the desktop layer follows the pin, and the full-screen pause starts off.
  async function prepareLayer(): Promise<void> {
    const settings = options.settings()
    settings.desktopLayer = settings.alwaysOnTop !== false
    alwaysOnTop.value = settings.alwaysOnTop !== false
    if (settings.pauseEdgeFullscreen === true) {
      settings.pauseEdgeFullscreen = false
      options.save()
    }
    await options.setDesktopLayer(settings.alwaysOnTop !== false).catch((error: unknown) => log(NativeCommand.set_desktop_layer, error))
  }

  function start(startOptions: StartOptions = {}): Promise<DockingController | null> {
    if (!options.inProgram()) return Promise.resolve(null)
    if (current) return Promise.resolve(current)
    if (starting) return starting
    const at = ++generation
    const run = (async () => {
      await prepareLayer()
      let failure: unknown = null
      for (let attempt = 0; attempt < CREATE_ATTEMPTS; attempt++) {
        if (at !== generation) return null
        try {
          const controller = await options.create({
            settings: options.settings,
            save: options.save,
            revealAtStart: startOptions.revealAtStart,
            forceRevealPending: startOptions.forceRevealPending,
          })
          if (at !== generation) {
            controller.dispose()
            return null
          }
          adopt(controller)
          return controller
        } catch (error) {
          failure = error
          if (at !== generation) return null
          log('docking controller', error)
          await options.startupProblem().catch(() => {})
          if (attempt < CREATE_ATTEMPTS - 1) await sleep(CREATE_RETRY_MS[attempt] ?? 400)
        }
      }
      throw failure
    })()
    starting = run
    const clear = () => {
      if (starting === run) starting = null
    }
    run.then(clear, clear)
    return run
  }

  function adopt(controller: DockingController): void {
    current = controller
    applySuspension(controller)
    const region = options.region?.(() => (current === controller ? { mode: controller.dockMode.value, state: controller.state.value } : null))
    if (region) {
      const stop = watch([controller.state, controller.dockMode], () => region.schedule(), { flush: 'post' })
      region.schedule()
      teardown.push(stop, () => region.dispose())
    }
    handle.value = handleOf(controller, region ?? null)
  }

  function handleOf(controller: DockingController, region: RegionUpkeep | null): DockingHandle {
    return {
      state: controller.state,
      dockMode: controller.dockMode,
      collapsed: controller.collapsed,
      edgeOverscan: controller.edgeOverscan,
      expand: (expandOptions) => controller.expand(expandOptions),
      setSideRailWidth: (width) => controller.setSideRailWidth(width),
      setSideRailWidthMode: (mode) => controller.setSideRailWidthMode(mode),
      async setDockMode(mode) {
        try {
          await controller.setDockMode(mode)
        } catch (error) {
          log('dock mode', error)
          if (current === controller) options.notice({ ...DOCK_MODE_FAILED })
        }
      },
      async resetLayout() {
        await controller.resetLayout()
        if (current === controller) options.notice({ ...RESET_NOTICE })
      },
      settleRegion: () => region?.settle(),
      geometryChanging: () => controller.geometryChanging(),
      stripMoved(position) {
        controller.stripMoved(position)
        region?.settle({ reportGeometry: true })
      },
      autoCollapse: controller.autoCollapse,
      setAutoCollapse: (enabled) => controller.setAutoCollapse(enabled),
      alwaysOnTop,
      setAlwaysOnTop,
      holdForActivation: () => controller.holdForActivation(true),
      setResizeEdgeHovered: (hovered) => controller.setResizeEdgeHovered(hovered),
    }
  }

  function dispose(): void {
    generation++
    starting = null
    for (const stop of teardown.splice(0)) stop()
    current?.dispose()
    current = null
    handle.value = null
  }

  // One change at a time; the settings follow only a layer the native side took.
  function setAlwaysOnTop(enabled: boolean): Promise<void> {
    const run = pinning.then(async () => {
      const at = generation
      try {
        await options.setDesktopLayer(enabled)
      } catch (error) {
        if (at === generation) options.notice({ title: PIN_FAILED_TEXT, message: errorText(error) })
        return
      }
      if (at !== generation) return
      const settings = options.settings()
      settings.alwaysOnTop = enabled
      settings.desktopLayer = enabled
      alwaysOnTop.value = enabled
      options.save()
    })
    pinning = run.catch(() => {})
    return run
  }

  return {
    handle,
    controller: () => current,
    start,
    dispose,
    setAlwaysOnTop,
    setSideRailWidth(width) {
      return current ? current.setSideRailWidth(width) : Promise.reject(NOT_READY_TEXT)
    },
    setSuspension(input, active) {
      if (inputs[input] === active) return
      inputs[input] = active
      applySuspension()
    },
  }
}
