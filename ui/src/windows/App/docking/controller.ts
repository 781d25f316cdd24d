// The docking policy of the main panel: when it collapses to its tab strip and expands again, with
// which size, and what the stored settings remember of its geometry. The native side moves the window;
// everything it is asked goes through `DockingNative`, so tests drive the controller with fake metrics
// and fake timers.
import { NativeCommand } from '../../../native/commands.generated'
import { computed, ref, type Ref } from 'vue'
import { withTimeout } from '../../../native/timeout'
import type { DockWindowArgs, RailDragEnd, WidgetMetrics, WindowPolicyArgs } from '../../../shell/native-commands'
import type { DockMode, DockWindowState, ExpandOptions } from './handle'
import {
  atEdge,
  collapsedThreshold,
  DEFAULT_EXPANDED_HEIGHT,
  DEFAULT_EXPANDED_WIDTH,
  DEFAULT_RAIL_OFFSET,
  expandedSize,
  finite,
  isHiddenMode,
  isSideRailMode,
  minimumExpandedWidth,
  minimumWindowSize,
  normaliseDockMode,
  normaliseExpandedWidth,
  normaliseRailOffset,
  railWidth,
  sideRailWidth,
  SIDE_RAIL_MAX,
  SIDE_RAIL_MIN,
  tabSizePercent,
  type DockSettings,
} from './sizes'

export const TICK_MS = 120
export const EXIT_WAIT_MS = 120
export const PAUSE_MS = 960
export const SETTLE_MS = 400
export const REVEAL_BLOCK_MS = 300
export const ACTIVATION_HOLD_MS = 5000
export const EXPAND_LIMIT_MS = 3000
export const WIDTH_SYNC_LIMIT_MS = 1500
export const MOVE_DEBOUNCE_MS = 260
export const RESIZE_DEBOUNCE_MS = 80
export const EXPAND_TIMEOUT_TEXT = '面板展开响应超时，请再次点击页签重试'
export const WIDTH_BUSY_TEXT = '面板正在切换，请稍后调整页签宽度'
export const WIDTH_SYNC_TEXT = '页签尺寸同步超时：窗口客户区 {}px，WebView 视口 {}px'
export const METRICS_FAILED_TEXT = '检查面板窗口状态失败'

export const NATIVE_COLLAPSED_EVENT = 'native-window-collapsed'
export const NATIVE_EXPANDED_EVENT = 'native-window-expanded'
export const MOVE_FINISHED_EVENT = 'main-window-move-finished'
export const RESIZE_FINISHED_EVENT = 'main-window-resize-finished'
export const WINDOW_MOVED_EVENT = 'window:moved'
export const WINDOW_RESIZED_EVENT = 'window:resized'
export const TOP_RAIL_FIT_EVENT = 'tivelark-top-rail-fit'
export const TOP_RAIL_MEASURE_EVENT = 'tivelark-top-rail-measure'
export const READING_LAYOUT_EVENT = 'tivelark-reading-layout'
export const WINDOW_OPERATION_EVENT = 'tivelark-window-operation'

export type Unlisten = () => void

// What the controller asks of the native side and of its window.
export interface DockingNative {
  configurePolicy(policy: WindowPolicyArgs): Promise<void>
  metrics(): Promise<WidgetMetrics>
  dock(request: DockWindowArgs): Promise<WidgetMetrics>
  autoCollapse(): Promise<boolean>
  isVisible(): Promise<boolean>
  setMinSize(size: { width: number; height: number }): Promise<void>
  setSize(size: { width: number; height: number }): Promise<void>
  setPosition(position: { x: number; y: number }): Promise<void>
  // Native events ("native-window-collapsed" and the others) and the window's moved and resized notices.
  listen(event: string, handler: (payload: unknown) => void): Promise<Unlisten>
  // The page's viewport width, which follows the window's client width after a resize.
  viewportWidth(): number
}

export interface DockingOptions {
  native: DockingNative
  // The settings record; the controller writes its fields in place and calls `save`.
  settings: () => DockSettings
  save: () => void
  // Where the page's own events run ("tivelark-top-rail-fit" and the others).
  events?: EventTarget
  // The tabs' top inside the panel, in page pixels; null while not measured.
  measureRailOffset?: () => number | null
  // At start the stored size and position are applied to the window.
  revealAtStart?: boolean
  // The start-up reveal will expand the panel anyway: a collapsed panel is not collapsed again.
  forceRevealPending?: boolean
  log?: (text: string, error: unknown) => void
}

export interface DockingController {
  readonly state: Readonly<Ref<DockWindowState>>
  readonly dockMode: Readonly<Ref<DockMode>>
  readonly collapsed: Readonly<Ref<boolean>>
  readonly autoCollapse: Readonly<Ref<boolean>>
  readonly pinned: Readonly<Ref<boolean>>
  readonly suspended: Readonly<Ref<boolean>>
  // Page pixels by which the window's client area reaches past the work area on the docked side.
  readonly edgeOverscan: Readonly<Ref<number>>
  expand(options?: ExpandOptions): Promise<boolean>
  pointerEntered(): void
  pointerLeft(): void
  setInteractionBlocked(blocked: boolean): void
  setResizeEdgeHovered(hovered: boolean): void
  setEditingBlocked(blocked: boolean): void
  setUiBlocked(blocked: boolean): void
  setAutoCollapse(enabled: boolean): Promise<void>
  setPinnedExpanded(pinned: boolean): Promise<void>
  setDockMode(mode: DockMode): Promise<void>
  setSideRailWidth(width: number | null): Promise<void>
  setSideRailWidthMode(mode: 'fixed' | 'content'): Promise<void>
  setPauseFullscreen(paused: boolean): void
  holdForActivation(selfRelease?: boolean): void
  releaseActivationHold(): void
  resetLayout(): Promise<void>
  geometryChanging(): void
  // The collapsed strip was moved along its edge: keep where the window and its tabs are now.
  stripMoved(position: RailDragEnd): void
  dispose(): void
}

const fill = (text: string, ...values: unknown[]) => values.reduce<string>((out, value) => out.replace('{}', String(value)), text)
const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms))

// A late answer after `dispose` or a re-creation must change nothing.
class Stale extends Error {}

export async function createDockingController(options: DockingOptions): Promise<DockingController> {
  const { native, save } = options
  const events = options.events ?? (typeof window !== 'undefined' ? window : new EventTarget())
  const log = options.log ?? ((text, error) => console.error(text, error))
  const s = () => options.settings()
  const now = () => Date.now()

  let generation = 0
  const live = (at: number) => {
    if (at !== generation) throw new Stale()
  }

  // Creation step: normalise what was stored.
  const mode = ref<DockMode>(normaliseDockMode(s().dockMode))
  s().dockMode = mode.value
  s().railOffset = normaliseRailOffset(s().railOffset)
  const initialSize = expandedSize(s(), mode.value)
  s().expandedWidth = initialSize.width
  s().expandedHeight = initialSize.height
  const initialState = (): DockWindowState => {
    if (s().isCollapsed === true) return 'docked-collapsed'
    if (s().isSideDocked === true) return s().isSideDockExpanded === false ? 'docked-collapsed' : 'docked-expanded'
    return 'free'
  }
  const state = ref<DockWindowState>(initialState())
  if (state.value === 'docked-collapsed') {
    s().width = initialSize.width
    s().height = initialSize.height
  }
  const autoCollapse = ref(s().isAutoSideCollapseEnabled !== false)
  const pinned = ref(s().isPinnedExpanded === true)

  const blocks = { interaction: false, resizeEdge: false, editing: false, ui: false, change: false }
  const activationHold = ref(false)
  const suspendedRef = ref(false)
  const otherSuspension = () => blocks.interaction || blocks.resizeEdge || blocks.editing || blocks.ui || blocks.change
  const isSuspended = () => otherSuspension() || activationHold.value
  const blockedBesidesEditing = () => blocks.interaction || blocks.resizeEdge || blocks.ui || blocks.change
  let transitioning = false
  let pauseUntil = 0
  let settleUntil = 0
  let revealBlockUntil = 0
  let exitSince: number | null = null
  let metricsFailureLogged = false
  let lastPolicy = ''
  let lastScale = 1
  let holdTimer: ReturnType<typeof setTimeout> | undefined
  let tickTimer: ReturnType<typeof setTimeout> | undefined
  let moveTimer: ReturnType<typeof setTimeout> | undefined
  let resizeTimer: ReturnType<typeof setTimeout> | undefined
  const unlisteners: Unlisten[] = []
  let disposed = false

  const expandedWidth = () => normaliseExpandedWidth(s().expandedWidth, minimumExpandedWidth(s(), mode.value))
  const expandedHeight = () => expandedSize(s(), mode.value).height
  const threshold = () => collapsedThreshold(s(), mode.value)

  function setState(next: DockWindowState): void {
    state.value = next
    const settings = s()
    settings.isSideDocked = next !== 'free'
    settings.isSideDockExpanded = next === 'docked-expanded'
    settings.isCollapsed = next === 'docked-collapsed'
  }

  function policy(): WindowPolicyArgs {
    return {
      enabled: autoCollapse.value && !pinned.value,
      autoCollapsePreference: autoCollapse.value,
      uiScalePercent: tabSizePercent(s()),
      sideRailWidth: isSideRailMode(mode.value) ? sideRailWidth(s()) : 0,
      expandedWidth: expandedWidth(),
      suspended: isSuspended(),
      transitioning,
      dockMode: mode.value,
      pauseEdgeFullscreen: s().pauseEdgeFullscreen === true,
    }
  }

  // Sent whenever one of its inputs changed; `force` sends it even when unchanged.
  async function sendPolicy(force = false): Promise<void> {
    const next = policy()
    suspendedRef.value = next.suspended
    const key = JSON.stringify(next)
    if (!force && key === lastPolicy) return
    lastPolicy = key
    try {
      await native.configurePolicy(next)
    } catch (error) {
      lastPolicy = ''
      throw error
    }
  }
  const sendPolicyQuietly = () => {
    if (!disposed) void sendPolicy().catch((error: unknown) => log(NativeCommand.configure_window_policy, error))
  }

  function storePosition(m: RailDragEnd): void {
    const settings = s()
    settings.left = m.left
    settings.top = m.top
    settings.physicalLeft = m.physicalLeft
    settings.physicalTop = m.physicalTop
    if (finite(m.scaleFactor) && m.scaleFactor > 0) lastScale = m.scaleFactor
  }

  const railOffset = () => {
    const measured = options.measureRailOffset?.()
    return finite(measured) ? measured : normaliseRailOffset(s().railOffset)
  }
  function storeRailTop(m: RailDragEnd): void {
    if (!isSideRailMode(mode.value)) return
    const offset = railOffset()
    s().railOffset = offset
    s().railPhysicalTop = Math.round(m.physicalTop + offset * (m.scaleFactor || 1))
  }

  // A collapsed side rail's window reaches a little past its edge; the page keeps its tabs inside it.
  const edgeOverscan = ref(0)
  function track(m: WidgetMetrics): WidgetMetrics {
    const scale = finite(m.scaleFactor) && m.scaleFactor > 0 ? m.scaleFactor : 1
    const gap = mode.value === 'left-rail' ? m.clientLeftGap : mode.value === 'rail' ? m.clientRightGap : 0
    edgeOverscan.value = finite(gap) && gap < 0 ? -gap / scale : 0
    return m
  }
  const readMetrics = async () => track(await native.metrics())

  const nativelyCollapsed = (m: WidgetMetrics) =>
    m.nativeDockCollapsed === true || (isSideRailMode(mode.value) && atEdge(mode.value, m) && m.width <= threshold())

  // Dock moves run one at a time, in order.
  let dockChain: Promise<unknown> = Promise.resolve()
  interface DockRequest {
    expanded: boolean
    reason: 'pointer-exit' | 'request' | 'restore'
    revealWindow?: boolean
    resizeSideRail?: boolean
  }
  function dock(request: DockRequest): Promise<boolean> {
    const at = generation
    const run = dockChain.then(() => dockNow(request, at))
    dockChain = run.catch(() => {})
    return run
  }

  async function dockNow(request: DockRequest, at: number): Promise<boolean> {
    live(at)
    const m = await readMetrics()
    live(at)
    if (!request.expanded) {
      if (m.anyButtonDown) return false
      if (request.reason === 'pointer-exit' && (m.cursorInside || m.cursorInRailGap || !exitWaitMet())) return false
      // A panel stored collapsed goes back to its edge wherever the window manager put the new window.
      if (request.reason !== 'restore' && !atEdge(mode.value, m)) {
        setState('free')
        return false
      }
      if (state.value !== 'docked-collapsed') storeRailTop(m)
    }
    const side = isSideRailMode(mode.value)
    const width = request.expanded || !side ? expandedWidth() : railWidth(s(), mode.value)
    const height = Math.min(expandedHeight(), finite(m.workHeight) && m.workHeight > 0 ? m.workHeight : expandedHeight())
    const args: DockWindowArgs = { expanded: request.expanded, width, height }
    if (request.revealWindow === false) args.revealWindow = false
    if (request.resizeSideRail) args.resizeSideRail = true
    if (mode.value === 'top-rail') args.topRailLeft = m.physicalLeft
    const previous = state.value
    settleUntil = now() + SETTLE_MS
    let result: WidgetMetrics
    try {
      result = track(await native.dock(args))
    } catch (error) {
      if (at === generation && request.expanded) setState(previous)
      throw error
    }
    live(at)
    settleUntil = now() + SETTLE_MS
    if (!result.anyButtonDown) storePosition(result)
    if (request.expanded) {
      s().width = result.width
      s().height = result.height
      setState(atEdge(mode.value, result) ? 'docked-expanded' : 'free')
    } else {
      setState('docked-collapsed')
    }
    exitSince = null
    save()
    return true
  }

  function exitWaitMet(): boolean {
    return exitSince !== null && now() - exitSince >= EXIT_WAIT_MS
  }

  // Tick.
  let ticking = false
  function scheduleTick(): void {
    if (disposed) return
    tickTimer = setTimeout(() => {
      void tick().finally(scheduleTick)
    }, TICK_MS)
  }

  async function tick(): Promise<void> {
    if (ticking || transitioning || now() < pauseUntil || disposed) return
    ticking = true
    const at = generation
    try {
      await tickNow(at)
    } catch (error) {
      if (error instanceof Stale) return
      pauseUntil = now() + PAUSE_MS
    } finally {
      ticking = false
    }
  }

  async function tickNow(at: number): Promise<void> {
    if (!(await native.isVisible())) {
      live(at)
      pauseUntil = now() + PAUSE_MS
      exitSince = null
      return
    }
    live(at)
    await sendPolicy()
    const expanded = state.value !== 'docked-collapsed'
    // An editing block alone goes on to the metrics: it ends once the pointer is outside.
    if (expanded && (!autoCollapse.value || blockedBesidesEditing())) {
      exitSince = null
      return
    }
    let m: WidgetMetrics
    try {
      m = await readMetrics()
    } catch (error) {
      if (!metricsFailureLogged) log(METRICS_FAILED_TEXT, error)
      metricsFailureLogged = true
      throw error
    }
    live(at)
    metricsFailureLogged = false
    if (m.minimized) {
      exitSince = null
      return
    }
    if (activationHold.value && m.cursorInside) releaseActivationHold()
    if (blocks.editing && !m.cursorInside && !m.cursorInRailGap) {
      blocks.editing = false
      await sendPolicy()
      live(at)
      exitSince = null
      return
    }
    if (m.anyButtonDown || now() < settleUntil || isSuspended()) {
      exitSince = null
      return
    }
    followNative(m)
    if (state.value !== 'docked-expanded' || !autoCollapse.value || pinned.value || now() < revealBlockUntil) {
      exitSince = null
      return
    }
    if (m.cursorInside || m.cursorInRailGap) {
      exitSince = null
      return
    }
    if (exitSince === null) exitSince = now()
    if (!exitWaitMet()) return
    await collapseAfterExit(at)
  }

  function followNative(m: WidgetMetrics): void {
    const current = mode.value
    const edge = atEdge(current, m)
    if (current === 'top-rail' && m.nativeDockCollapsed === true) setState('docked-collapsed')
    else if (isHiddenMode(current) && m.nativeDockCollapsed === false && state.value === 'docked-collapsed') setState('docked-expanded')
    else if (isSideRailMode(current) && edge) {
      if (m.width <= threshold()) setState('docked-collapsed')
      else if (state.value === 'docked-collapsed' && m.width >= minimumExpandedWidth(s(), current) - 0.5) setState('docked-expanded')
    }
    if (state.value !== 'docked-collapsed') setState(edge ? 'docked-expanded' : 'free')
  }

  async function collapseAfterExit(at: number): Promise<void> {
    if (isHiddenMode(mode.value)) {
      await dock({ expanded: false, reason: 'pointer-exit' })
      return
    }
    const collapsed = await native.autoCollapse()
    live(at)
    const m = await readMetrics()
    live(at)
    if (collapsed && nativelyCollapsed(m)) {
      storePosition(m)
      setState('docked-collapsed')
      exitSince = null
      save()
      return
    }
    if (!m.cursorInside && !m.cursorInRailGap) await dock({ expanded: false, reason: 'pointer-exit' })
  }

  // Expansion: one at a time; pending mode and width changes first.
  let expanding: Promise<boolean> | null = null
  let modeChange: Promise<unknown> = Promise.resolve()
  let widthChange: Promise<unknown> = Promise.resolve()

  function expand(expandOptions: ExpandOptions = {}): Promise<boolean> {
    if (expanding) return expanding
    const at = generation
    const run = (async () => {
      await Promise.all([modeChange.catch(() => {}), widthChange.catch(() => {})])
      live(at)
      try {
        return await withTimeout(expandNow(expandOptions, at), EXPAND_LIMIT_MS, EXPAND_TIMEOUT_TEXT)
      } catch (error) {
        if (error === EXPAND_TIMEOUT_TEXT && at === generation) {
          transitioning = false
          sendPolicyQuietly()
        }
        throw error
      }
    })()
    expanding = run
    const clear = () => {
      if (expanding === run) expanding = null
    }
    run.then(clear, clear)
    return run
  }

  async function expandNow(expandOptions: ExpandOptions & { force?: boolean }, at: number): Promise<boolean> {
    transitioning = true
    try {
      await sendPolicy()
      live(at)
      const m = await readMetrics()
      live(at)
      if (expandOptions.waitForPointerEntry && !m.cursorInside) holdForActivation(true)
      const narrow = m.width < minimumExpandedWidth(s(), mode.value) - 0.5
      const needed = expandOptions.force === true || state.value === 'docked-collapsed' || m.nativeDockCollapsed === true || narrow
      if (!needed) return false
      const docked = await dock({ expanded: true, reason: 'request', revealWindow: expandOptions.revealWindow ?? true })
      live(at)
      if (docked) revealBlockUntil = now() + REVEAL_BLOCK_MS
      return docked
    } finally {
      if (at === generation) {
        transitioning = false
        sendPolicyQuietly()
      }
    }
  }

  function holdForActivation(selfRelease = true): void {
    clearTimeout(holdTimer)
    activationHold.value = true
    exitSince = null
    if (selfRelease) holdTimer = setTimeout(releaseActivationHold, ACTIVATION_HOLD_MS)
    sendPolicyQuietly()
  }

  function releaseActivationHold(): void {
    clearTimeout(holdTimer)
    holdTimer = undefined
    if (!activationHold.value) return
    activationHold.value = false
    sendPolicyQuietly()
  }

  function setBlock(name: keyof typeof blocks, value: boolean): void {
    if (blocks[name] === value) return
    blocks[name] = value
    if (value) exitSince = null
    sendPolicyQuietly()
  }

  async function setAutoCollapse(enabled: boolean): Promise<void> {
    autoCollapse.value = enabled
    s().isAutoSideCollapseEnabled = enabled
    await sendPolicy()
    save()
    if (!enabled) await expand({ revealWindow: true })
  }

  async function setPinnedExpanded(value: boolean): Promise<void> {
    pinned.value = value
    s().isPinnedExpanded = value
    await sendPolicy()
    save()
    if (value) await expand({ revealWindow: true })
  }

  function setDockMode(next: DockMode): Promise<void> {
    const target = normaliseDockMode(next)
    const at = generation
    const waitFor = Promise.all([widthChange.catch(() => {}), expanding?.catch(() => {})])
    const run = modeChange.catch(() => {}).then(async () => {
      await waitFor
      live(at)
      if (target === mode.value) return
      await changeMode(target, at)
    })
    modeChange = run
    return run
  }

  async function changeMode(target: DockMode, at: number): Promise<void> {
    blocks.change = true
    try {
      if (state.value === 'docked-collapsed') await expandNow({ revealWindow: true }, at)
      live(at)
      const before = mode.value
      const oldMinimum = minimumExpandedWidth(s(), before)
      if (s().sideRailWidthMode === 'content' && isSideRailMode(target) && !isSideRailMode(before)) {
        const m = await readMetrics()
        live(at)
        const room = railWidth(s(), before) + Math.max(0, m.workWidth - m.width)
        s().sideRailContentWidth = Math.round(Math.max(SIDE_RAIL_MIN, Math.min(SIDE_RAIL_MAX, room, sideRailWidth(s()))))
      }
      mode.value = target
      s().dockMode = target
      const newMinimum = minimumExpandedWidth(s(), target)
      s().expandedWidth = normaliseExpandedWidth(expandedWidth() + (newMinimum - oldMinimum), newMinimum)
      if (target === 'top-rail') {
        delete s().topRailOffset
        delete s().topRailAnchor
        events.dispatchEvent(new CustomEvent(TOP_RAIL_MEASURE_EVENT))
      }
      transitioning = true
      await sendPolicy()
      live(at)
      await dock({ expanded: true, reason: 'request' })
      live(at)
      const m = await readMetrics()
      live(at)
      storePosition(m)
      setState(atEdge(target, m) ? 'docked-expanded' : 'free')
      save()
    } finally {
      if (at === generation) {
        blocks.change = false
        transitioning = false
        sendPolicyQuietly()
      }
    }
  }

  function changeWidth(apply: () => void, at: number): Promise<void> {
    if (transitioning || expanding) return Promise.reject(WIDTH_BUSY_TEXT)
    const run = widthChange.catch(() => {}).then(() => resizeSideRail(apply, at))
    widthChange = run
    return run
  }

  async function resizeSideRail(apply: () => void, at: number): Promise<void> {
    live(at)
    const keys = ['sideRailWidth', 'sideRailWidthMode', 'sideRailContentWidth', 'expandedWidth', 'width'] as const
    const saved = Object.fromEntries(keys.map((key) => [key, s()[key]]))
    const restore = () => {
      for (const key of keys) {
        if (saved[key] === undefined) delete s()[key]
        else s()[key] = saved[key]
      }
    }
    const oldWidth = sideRailWidth(s())
    apply()
    if (!isSideRailMode(mode.value) || state.value === 'docked-collapsed') {
      save()
      await sendPolicy()
      return
    }
    const m = await readMetrics()
    live(at)
    const limit = oldWidth + Math.max(0, m.workWidth - m.width)
    const wanted = sideRailWidth(s())
    const newWidth = Math.min(wanted, Math.floor(limit))
    if (newWidth !== wanted) {
      const key = s().sideRailWidthMode === 'content' ? 'sideRailContentWidth' : 'sideRailWidth'
      s()[key] = newWidth
    }
    const outer = expandedWidth() + (newWidth - oldWidth)
    s().expandedWidth = outer
    transitioning = true
    try {
      await sendPolicy()
      live(at)
      const result = await dockResized(outer, at)
      await waitForViewport(result.width, at)
      s().width = result.width
      save()
    } catch (error) {
      if (error instanceof Stale) throw error
      restore()
      transitioning = false
      await sendPolicy().catch(() => {})
      await dockResized(expandedWidth(), at).catch(() => {})
      throw error
    } finally {
      if (at === generation) {
        transitioning = false
        sendPolicyQuietly()
      }
    }
  }

  async function dockResized(width: number, at: number): Promise<WidgetMetrics> {
    const m = await readMetrics()
    live(at)
    settleUntil = now() + SETTLE_MS
    const result = track(await native.dock({ expanded: true, width, height: Math.min(expandedHeight(), m.workHeight || expandedHeight()), resizeSideRail: true }))
    live(at)
    storePosition(result)
    return result
  }

  async function waitForViewport(clientWidth: number, at: number): Promise<void> {
    const until = now() + WIDTH_SYNC_LIMIT_MS
    for (;;) {
      live(at)
      const viewport = native.viewportWidth()
      if (Math.abs(viewport - clientWidth) <= 1) return
      if (now() >= until) throw fill(WIDTH_SYNC_TEXT, Math.round(clientWidth), Math.round(viewport))
      await sleep(50)
    }
  }

  function setSideRailWidth(width: number | null): Promise<void> {
    return changeWidth(() => {
      const settings = s()
      const key = settings.sideRailWidthMode === 'content' ? 'sideRailContentWidth' : 'sideRailWidth'
      if (width === null || !finite(width)) delete settings[key]
      else settings[key] = Math.round(Math.min(SIDE_RAIL_MAX, Math.max(SIDE_RAIL_MIN, width)))
    }, generation)
  }

  function setSideRailWidthMode(widthMode: 'fixed' | 'content'): Promise<void> {
    return changeWidth(() => {
      s().sideRailWidthMode = widthMode === 'content' ? 'content' : 'fixed'
    }, generation)
  }

  async function resetLayout(): Promise<void> {
    const at = generation
    const settings = s()
    settings.railTabSizePercent = 100
    delete settings.sideRailWidth
    settings.sideRailWidthMode = 'fixed'
    delete settings.sideRailContentWidth
    settings.sideRailTabWidths = {}
    settings.topRailUserSized = false
    delete settings.railPhysicalTop
    settings.railOffset = DEFAULT_RAIL_OFFSET
    settings.width = DEFAULT_EXPANDED_WIDTH
    settings.height = DEFAULT_EXPANDED_HEIGHT
    settings.expandedWidth = DEFAULT_EXPANDED_WIDTH
    settings.expandedHeight = DEFAULT_EXPANDED_HEIGHT
    await sendPolicy()
    live(at)
    await native.setMinSize(minimumWindowSize(settings, mode.value, false))
    live(at)
    await Promise.all([modeChange.catch(() => {}), widthChange.catch(() => {})])
    await withTimeout(expandNow({ force: true, revealWindow: true }, at), EXPAND_LIMIT_MS, EXPAND_TIMEOUT_TEXT)
    save()
  }

  // Native notifications.
  async function onNativeCollapsed(): Promise<void> {
    const at = generation
    if (isSideRailMode(mode.value)) {
      const m = await readMetrics()
      live(at)
      if (m.width > threshold()) return
    }
    setState('docked-collapsed')
    exitSince = null
    save()
  }

  function onNativeExpanded(): void {
    if (!isHiddenMode(mode.value)) return
    setState('docked-expanded')
    revealBlockUntil = now() + REVEAL_BLOCK_MS
    save()
  }

  async function resync(at: number, moveFinished: boolean): Promise<void> {
    const m = await readMetrics()
    live(at)
    if (m.anyButtonDown && !moveFinished) return
    storePosition(m)
    if (state.value !== 'docked-collapsed') setState(atEdge(mode.value, m) ? 'docked-expanded' : 'free')
    if (moveFinished) storeRailTop(m)
    save()
  }

  function onMoved(): void {
    if (now() < settleUntil) return
    clearTimeout(moveTimer)
    const at = generation
    moveTimer = setTimeout(() => void resync(at, false).catch(quiet), MOVE_DEBOUNCE_MS)
  }

  function onResized(payload: unknown): void {
    if (now() < settleUntil || state.value === 'docked-collapsed') return
    const size = payload as { width?: unknown; height?: unknown } | null
    if (size && finite(size.width) && finite(size.height) && size.width > 0 && size.height > 0) {
      const width = size.width / lastScale
      const height = size.height / lastScale
      s().width = width
      s().height = height
      if (width >= minimumExpandedWidth(s(), mode.value) - 0.5) s().expandedWidth = width
      if (height >= 300) s().expandedHeight = height
    }
    clearTimeout(resizeTimer)
    resizeTimer = setTimeout(() => {
      save()
      sendPolicyQuietly()
    }, RESIZE_DEBOUNCE_MS)
  }

  function onResizeFinished(): void {
    blocks.interaction = false
    if (mode.value === 'top-rail') s().topRailUserSized = true
    save()
    sendPolicyQuietly()
  }

  const quiet = (error: unknown) => {
    if (!(error instanceof Stale)) log('docking', error)
  }

  // Page events.
  const onTopRailFit = (event: Event) => {
    const detail = (event as CustomEvent<{ width?: unknown; preservePanelWidth?: unknown }>).detail
    if (mode.value !== 'top-rail' || s().topRailUserSized === true || detail?.preservePanelWidth === true || !finite(detail?.width)) return
    const width = normaliseExpandedWidth(detail.width, minimumExpandedWidth(s(), 'top-rail'))
    if (Math.abs(width - expandedWidth()) < 0.5) return
    s().expandedWidth = width
    sendPolicyQuietly()
    if (state.value === 'docked-expanded' && !transitioning) void dock({ expanded: true, reason: 'request' }).catch(quiet)
  }
  const onReadingLayout = () => sendPolicyQuietly()
  const onWindowOperation = (event: Event) => {
    const detail = (event as CustomEvent<{ active?: unknown }>).detail
    setBlock('interaction', detail?.active === true)
  }

  async function register(): Promise<void> {
    const on = async (event: string, handler: (payload: unknown) => void) => {
      unlisteners.push(await native.listen(event, handler))
    }
    await on(NATIVE_COLLAPSED_EVENT, () => void onNativeCollapsed().catch(quiet))
    await on(NATIVE_EXPANDED_EVENT, onNativeExpanded)
    await on(MOVE_FINISHED_EVENT, () => void resync(generation, true).catch(quiet))
    await on(RESIZE_FINISHED_EVENT, onResizeFinished)
    await on(WINDOW_MOVED_EVENT, onMoved)
    await on(WINDOW_RESIZED_EVENT, onResized)
    const dom: [string, (event: Event) => void][] = [
      [TOP_RAIL_FIT_EVENT, onTopRailFit],
      [READING_LAYOUT_EVENT, onReadingLayout],
      [WINDOW_OPERATION_EVENT, onWindowOperation],
    ]
    for (const [name, handler] of dom) {
      events.addEventListener(name, handler)
      unlisteners.push(() => events.removeEventListener(name, handler))
    }
    scheduleTick()
    unlisteners.push(() => clearTimeout(tickTimer))
    events.dispatchEvent(new CustomEvent(TOP_RAIL_MEASURE_EVENT))
  }

  function unregister(): void {
    for (const stop of unlisteners.splice(0)) stop()
  }

  function dispose(): void {
    if (disposed) return
    disposed = true
    generation++
    unregister()
    for (const timer of [holdTimer, tickTimer, moveTimer, resizeTimer]) clearTimeout(timer)
  }

  // Creation: apply the stored geometry, then follow the window.
  async function start(): Promise<void> {
    const at = generation
    transitioning = true
    await sendPolicy(true)
    if (options.revealAtStart !== false) {
      const collapsedSide = state.value === 'docked-collapsed' && isSideRailMode(mode.value)
      if (collapsedSide) {
        await native.setMinSize(minimumWindowSize(s(), mode.value, true))
        await native.setSize({ width: 42, height: expandedHeight() })
      } else {
        const size = expandedSize(s(), mode.value)
        await native.setMinSize(minimumWindowSize(s(), mode.value, false))
        await native.setSize({
          width: Math.max(finite(s().width) ? (s().width as number) : 0, size.width),
          height: Math.max(finite(s().height) ? (s().height as number) : 0, size.height),
        })
        const m = await readMetrics()
        const scale = m.scaleFactor > 0 ? m.scaleFactor : 1
        const x = finite(s().physicalLeft) ? (s().physicalLeft as number) / scale : s().left
        const y = finite(s().physicalTop) ? (s().physicalTop as number) / scale : s().top
        if (finite(x) && finite(y)) await native.setPosition({ x, y })
      }
    }
    live(at)
    await sendPolicy(true)
    if (state.value === 'docked-collapsed' && !options.forceRevealPending) {
      await dock({ expanded: false, reason: 'restore', revealWindow: false })
    } else {
      const m = await readMetrics()
      live(at)
      storePosition(m)
      setState(atEdge(mode.value, m) ? 'docked-expanded' : 'free')
    }
    live(at)
    await register()
    transitioning = false
    await sendPolicy()
  }

  try {
    await start()
  } catch (error) {
    unregister()
    clearTimeout(tickTimer)
    transitioning = false
    await sendPolicy(true).catch(() => {})
    disposed = true
    generation++
    throw error
  }

  const blocked = (name: keyof typeof blocks) => (value: boolean) => setBlock(name, value)
  return {
    state,
    dockMode: mode,
    collapsed: computed(() => state.value === 'docked-collapsed'),
    autoCollapse,
    pinned,
    suspended: suspendedRef,
    edgeOverscan,
    expand,
    pointerEntered: () => {
      exitSince = null
    },
    pointerLeft: () => {
      if (exitSince === null) exitSince = now()
    },
    setInteractionBlocked: blocked('interaction'),
    setResizeEdgeHovered: blocked('resizeEdge'),
    setEditingBlocked: blocked('editing'),
    setUiBlocked: blocked('ui'),
    setAutoCollapse,
    setPinnedExpanded,
    setDockMode,
    setSideRailWidth,
    setSideRailWidthMode,
    setPauseFullscreen: (paused) => {
      s().pauseEdgeFullscreen = paused
      sendPolicyQuietly()
      save()
    },
    holdForActivation,
    releaseActivationHold,
    resetLayout,
    geometryChanging: () => {
      settleUntil = now() + SETTLE_MS
    },
    stripMoved: (position) => {
      settleUntil = now() + SETTLE_MS
      storePosition(position)
      storeRailTop(position)
      save()
    },
    dispose,
  }
}

