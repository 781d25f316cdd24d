import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import {
  ACTIVATION_HOLD_MS,
  createDockingController,
  EXPAND_TIMEOUT_TEXT,
  METRICS_FAILED_TEXT,
  NATIVE_COLLAPSED_EVENT,
  PAUSE_MS,
  TICK_MS,
  WIDTH_BUSY_TEXT,
  WIDTH_SYNC_LIMIT_MS,
  TOP_RAIL_MEASURE_EVENT,
  type DockingController,
} from './controller'
import type { DockMode } from './handle'
import { createFakeDockingNative, type FakeDockingNative } from './testing'
import type { DockSettings } from './sizes'

let native: FakeDockingNative
let settings: DockSettings
let saves: number
let events: EventTarget
let controller: DockingController | null

let logged: string[]

async function create(stored: DockSettings = {}, metrics = {}): Promise<DockingController> {
  native = createFakeDockingNative(metrics)
  settings = { dockMode: 'rail', isSideDocked: true, isSideDockExpanded: true, isAutoSideCollapseEnabled: true, ...stored }
  saves = 0
  logged = []
  events = new EventTarget()
  controller = await createDockingController({ native, settings: () => settings, save: () => saves++, events, log: (text) => logged.push(text) })
  return controller
}

const advance = (ms: number) => vi.advanceTimersByTimeAsync(ms)

beforeEach(() => {
  vi.useFakeTimers()
  controller = null
})

afterEach(() => {
  controller?.dispose()
  vi.useRealTimers()
})

describe('automatic collapse after the pointer left', () => {
  type Case = [name: string, mode: DockMode, prepare: (c: DockingController) => void, metrics: object, collapses: boolean]
  const cases: Case[] = [
    ['a right side rail', 'rail', () => {}, {}, true],
    ['a left side rail', 'left-rail', () => {}, { left: 0, nearLeftEdge: true, nearRightEdge: false }, true],
    ['a right side rail with a button held', 'rail', () => {}, { anyButtonDown: true }, false],
    ['a side rail while settings are open (the interface blocked)', 'rail', (c) => c.setUiBlocked(true), {}, false],
    ['a side rail during a window resize', 'rail', (c) => c.setInteractionBlocked(true), {}, false],
    ['a side rail with automatic collapse off', 'rail', () => void settings, {}, false],
  ]

  it.each(cases)('%s', async (name, mode, prepare, metrics, collapses) => {
    const autoOff = name.includes('automatic collapse off')
    const c = await create({ dockMode: mode, isAutoSideCollapseEnabled: !autoOff }, metrics)
    prepare(c)
    native.window.cursorInside = false
    // The first tick sees the pointer outside; the wait starts there.
    await advance(TICK_MS)
    expect(c.state.value).toBe('docked-expanded')
    await advance(TICK_MS)
    expect(c.state.value).toBe(collapses ? 'docked-collapsed' : 'docked-expanded')
    await advance(10 * TICK_MS)
    expect(c.state.value).toBe(collapses ? 'docked-collapsed' : 'docked-expanded')
    expect(settings.isCollapsed).toBe(collapses)
    expect(native.autoCollapses).toBe(collapses ? 1 : 0)
  })

  it('a text field with the focus holds the panel only while the pointer is inside', async () => {
    const c = await create()
    c.setEditingBlocked(true)
    native.window.cursorInside = true
    await advance(5 * TICK_MS)
    expect(c.state.value).toBe('docked-expanded')
    native.window.cursorInside = false
    // One tick ends the editing block, the next starts the wait, the third collapses.
    await advance(3 * TICK_MS)
    expect(c.state.value).toBe('docked-collapsed')
  })

  it('a pointer that came back before 120 ms keeps the panel open', async () => {
    const c = await create()
    native.window.cursorInside = false
    await advance(TICK_MS)
    native.window.cursorInside = true
    await advance(TICK_MS)
    native.window.cursorInside = false
    await advance(TICK_MS)
    expect(c.state.value).toBe('docked-expanded')
    await advance(TICK_MS)
    expect(c.state.value).toBe('docked-collapsed')
  })

  it('a hidden mode collapses through dock_window', async () => {
    const c = await create({ dockMode: 'right-hidden' })
    native.window.cursorInside = false
    await advance(3 * TICK_MS)
    expect(c.state.value).toBe('docked-collapsed')
    expect(native.autoCollapses).toBe(0)
    expect(native.docks).toEqual([{ expanded: false, width: 480, height: 680 }])
  })

  it('a blocked interface is sent as a suspended policy and its end lets the panel collapse', async () => {
    const c = await create()
    c.setUiBlocked(true)
    await advance(0)
    expect(native.lastPolicy().suspended).toBe(true)
    native.window.cursorInside = false
    await advance(5 * TICK_MS)
    expect(c.state.value).toBe('docked-expanded')
    c.setUiBlocked(false)
    await advance(3 * TICK_MS)
    expect(native.lastPolicy().suspended).toBe(false)
    expect(c.state.value).toBe('docked-collapsed')
  })
})

describe('dock mode changes', () => {
  it('rail to top-rail stays expanded, keeps the width and asks for a strip measurement', async () => {
    const c = await create()
    const measured = vi.fn()
    events.addEventListener(TOP_RAIL_MEASURE_EVENT, measured)
    native.window.nearRightEdge = false
    native.window.top = 0
    await c.setDockMode('top-rail')
    expect(c.dockMode.value).toBe('top-rail')
    expect(c.state.value).toBe('docked-expanded')
    expect(measured).toHaveBeenCalledTimes(1)
    expect(native.docks.at(-1)).toMatchObject({ expanded: true, width: 480, topRailLeft: native.window.physicalLeft })
    expect(native.lastPolicy()).toMatchObject({ dockMode: 'top-rail', transitioning: false, suspended: false, sideRailWidth: 0 })
    expect(settings.dockMode).toBe('top-rail')
  })

  it('a collapsed panel is expanded before the mode changes; the same mode changes nothing', async () => {
    const c = await create({ isCollapsed: true }, { width: 72, left: 1294 })
    expect(c.state.value).toBe('docked-collapsed')
    const before = native.docks.length
    await c.setDockMode('rail')
    expect(native.docks.length).toBe(before)
    await c.setDockMode('left-rail')
    expect(native.docks.slice(before).map((d) => d.expanded)).toEqual([true, true])
    expect(c.state.value).toBe('docked-expanded')
  })
})

describe('reveals', () => {
  it('a tray reveal holds the panel open until the pointer entered once', async () => {
    const c = await create({ isCollapsed: true }, { width: 72, left: 1294, cursorInside: false })
    await expect(c.expand({ waitForPointerEntry: true })).resolves.toBe(true)
    expect(c.state.value).toBe('docked-expanded')
    await advance(2000)
    expect(c.state.value).toBe('docked-expanded')
    expect(native.lastPolicy().suspended).toBe(true)
    native.window.cursorInside = true
    await advance(TICK_MS)
    expect(native.lastPolicy().suspended).toBe(false)
    native.window.cursorInside = false
    await advance(3 * TICK_MS)
    expect(c.state.value).toBe('docked-collapsed')
  })

  it('without the pointer the hold ends by itself after 5000 ms', async () => {
    const c = await create({}, { cursorInside: false })
    c.holdForActivation(true)
    await advance(ACTIVATION_HOLD_MS - TICK_MS)
    expect(c.state.value).toBe('docked-expanded')
    await advance(3 * TICK_MS)
    expect(c.state.value).toBe('docked-collapsed')
  })

  it('an expansion that gets no answer fails after 3000 ms and ends the transition', async () => {
    const c = await create({ isCollapsed: true }, { width: 72, left: 1294 })
    native.dockReply = () => new Promise(() => {})
    const expanding = c.expand()
    const outcome = expanding.catch((error: unknown) => error)
    await advance(2999)
    expect(native.lastPolicy().transitioning).toBe(true)
    await advance(1)
    await expect(outcome).resolves.toBe(EXPAND_TIMEOUT_TEXT)
    expect(native.lastPolicy().transitioning).toBe(false)
  })

  it('two expansions at once share one dock', async () => {
    const c = await create({ isCollapsed: true }, { width: 72, left: 1294 })
    const before = native.docks.length
    const [a, b] = await Promise.all([c.expand(), c.expand()])
    expect([a, b]).toEqual([true, true])
    expect(native.docks.length - before).toBe(1)
  })
})

describe('resetLayout', () => {
  it('gives 480 × 680 and the rail offset 61', async () => {
    const c = await create({ width: 620, height: 560, expandedWidth: 620, expandedHeight: 560, railOffset: 90, railTabSizePercent: 130, sideRailWidth: 100, railPhysicalTop: 400 }, { width: 620, height: 560, left: 746 })
    await c.resetLayout()
    expect(native.docks.at(-1)).toMatchObject({ expanded: true, width: 480, height: 680 })
    expect(native.minSizes.at(-1)).toEqual({ width: 360, height: 300 })
    expect(settings).toMatchObject({ width: 480, height: 680, expandedWidth: 480, expandedHeight: 680, railOffset: 61, railTabSizePercent: 100, sideRailWidthMode: 'fixed', topRailUserSized: false })
    expect(settings.sideRailWidth).toBeUndefined()
    expect(settings.railPhysicalTop).toBeUndefined()
    expect(native.lastPolicy()).toMatchObject({ expandedWidth: 480, uiScalePercent: 100, sideRailWidth: 56 })
  })
})

describe('a moved strip', () => {
  it.each([
    ['a side rail stores the position and the tabs\' screen top', 'rail', 440 + 61 * 2],
    ['a top rail stores the position only', 'top-rail', undefined],
  ])('%s', async (_name, dockMode, railPhysicalTop) => {
    const c = await create({ dockMode, isCollapsed: true, railPhysicalTop: 200 }, { width: 56, left: 1310, physicalLeft: 2620, scaleFactor: 2 })
    const before = saves
    c.stripMoved({ left: 1310, top: 220, physicalLeft: 2620, physicalTop: 440, scaleFactor: 2 })
    expect(settings).toMatchObject({ left: 1310, top: 220, physicalLeft: 2620, physicalTop: 440 })
    expect(settings.railPhysicalTop).toBe(railPhysicalTop ?? 200)
    expect(saves).toBe(before + 1)
  })
})

describe('disposal', () => {
  it('a dock answered after dispose changes nothing', async () => {
    const c = await create({ isCollapsed: true }, { width: 72, left: 1294 })
    let answer: (value: unknown) => void = () => {}
    native.dockReply = () => new Promise((resolve) => (answer = resolve as (value: unknown) => void))
    const docksBefore = native.docks.length
    void c.expand().catch(() => {})
    await advance(0)
    expect(native.docks.length).toBe(docksBefore + 1)
    c.dispose()
    const savesBefore = saves
    const settingsBefore = JSON.stringify(settings)
    answer({ ...native.window, width: 480, left: 886 })
    await advance(10 * TICK_MS)
    expect(JSON.stringify(settings)).toBe(settingsBefore)
    expect(saves).toBe(savesBefore)
    expect(c.state.value).toBe('docked-collapsed')
  })

  it('stops ticking and hearing native notices', async () => {
    const c = await create()
    c.dispose()
    const calls = native.metricsCalls
    native.window.cursorInside = false
    native.emit(NATIVE_COLLAPSED_EVENT)
    await advance(20 * TICK_MS)
    expect(native.metricsCalls).toBe(calls)
    expect(c.state.value).toBe('docked-expanded')
  })
})

describe('native notices', () => {
  it('a native collapse of a narrow side rail takes the collapsed state, a wide one does not', async () => {
    const c = await create()
    native.emit(NATIVE_COLLAPSED_EVENT)
    await advance(0)
    expect(c.state.value).toBe('docked-expanded')
    native.window.width = 72
    native.emit(NATIVE_COLLAPSED_EVENT)
    await advance(0)
    expect(c.state.value).toBe('docked-collapsed')
    expect(settings).toMatchObject({ isCollapsed: true, isSideDocked: true, isSideDockExpanded: false })
  })
})

describe('side-rail width', () => {
  it('widens the window by the difference so the content keeps its width', async () => {
    const c = await create()
    await c.setSideRailWidth(80)
    expect(native.docks.at(-1)).toEqual({ expanded: true, width: 504, height: 680, resizeSideRail: true })
    expect(settings).toMatchObject({ sideRailWidth: 80, expandedWidth: 504, width: 504 })
    expect(native.lastPolicy()).toMatchObject({ sideRailWidth: 80, expandedWidth: 504, transitioning: false })
  })

  it('is limited by the free width of the work area', async () => {
    const c = await create({}, { workWidth: 500, left: 20 })
    await c.setSideRailWidth(144)
    expect(settings.sideRailWidth).toBe(76)
    expect(native.docks.at(-1)).toMatchObject({ width: 500 })
  })

  it('a viewport that does not follow fails after 1500 ms and docks at the old width again', async () => {
    const c = await create()
    native.viewport = 480
    const outcome = c.setSideRailWidth(100).catch((error: unknown) => error)
    await advance(WIDTH_SYNC_LIMIT_MS + 100)
    expect(await outcome).toBe('页签尺寸同步超时：窗口客户区 524px，WebView 视口 480px')
    expect(native.docks.at(-1)).toMatchObject({ expanded: true, width: 480, resizeSideRail: true })
    expect(settings.sideRailWidth).toBeUndefined()
    expect(settings.expandedWidth).toBe(480)
  })

  it('is refused while the panel is switching, and a collapsed panel only stores it', async () => {
    const c = await create({ isCollapsed: true }, { width: 72, left: 1294 })
    native.dockReply = () => new Promise(() => {})
    void c.expand().catch(() => {})
    await expect(c.setSideRailWidth(90)).rejects.toBe(WIDTH_BUSY_TEXT)
    const idle = await create({ isCollapsed: true }, { width: 72, left: 1294 })
    const docks = native.docks.length
    await idle.setSideRailWidth(90)
    expect(native.docks.length).toBe(docks)
    expect(settings.sideRailWidth).toBe(90)
    c.dispose()
  })
})

describe('pauses', () => {
  it('an invisible window pauses the tick for 960 ms', async () => {
    await create({}, { cursorInside: false })
    let asked = 0
    native.isVisible = async () => {
      asked++
      return false
    }
    const reads = native.metricsCalls
    await advance(TICK_MS)
    expect(asked).toBe(1)
    await advance(PAUSE_MS - TICK_MS)
    expect(asked).toBe(1)
    await advance(2 * TICK_MS)
    expect(asked).toBe(2)
    expect(native.metricsCalls).toBe(reads)
  })

  it('a failing metrics read is logged once and pauses the tick', async () => {
    await create()
    native.metrics = async () => {
      native.metricsCalls++
      throw new Error('no window')
    }
    const reads = native.metricsCalls
    await advance(TICK_MS)
    expect(native.metricsCalls).toBe(reads + 1)
    await advance(PAUSE_MS - TICK_MS)
    expect(native.metricsCalls).toBe(reads + 1)
    await advance(2 * TICK_MS)
    expect(native.metricsCalls).toBe(reads + 2)
    expect(logged.filter((text) => text === METRICS_FAILED_TEXT)).toHaveLength(1)
  })
})

describe('the collapsed strip at its screen edge', () => {
  // The page pixels the collapsed window reaches past its edge, which the page keeps the tabs out of.
  type Case = [mode: DockMode, scale: number, overscan: number]
  const cases: Case[] = [
    ['rail', 1, 2],
    ['rail', 1.25, 2.4],
    ['rail', 1.5, 2],
    ['rail', 2, 2],
    ['left-rail', 1, 0],
    ['left-rail', 1.5, 0],
  ]
  const atLeft = { left: 0, nearLeftEdge: true, nearRightEdge: false }

  it.each(cases)('%s at scale %s: collapsed by the pointer, started again collapsed, expanded', async (mode, scale, overscan) => {
    const c = await create({ dockMode: mode }, { scaleFactor: scale, ...(mode === 'left-rail' ? atLeft : {}) })
    expect(c.edgeOverscan.value).toBe(0)
    native.window.cursorInside = false
    await advance(2 * TICK_MS)
    expect(c.state.value).toBe('docked-collapsed')
    expect(c.edgeOverscan.value).toBeCloseTo(overscan)

    c.dispose()
    const again = await create({ dockMode: mode, isCollapsed: true }, { ...native.window, cursorInside: true })
    expect(again.state.value).toBe('docked-collapsed')
    expect(native.docks.at(-1)?.expanded).toBe(false)
    expect(again.edgeOverscan.value).toBeCloseTo(overscan)
    expect(await again.expand()).toBe(true)
    expect(again.edgeOverscan.value).toBe(0)
  })

  // The window manager places the new, narrow window where it likes; the stored collapse holds.
  it.each<DockMode>(['rail', 'left-rail'])('%s stored collapsed and started away from its edge docks there collapsed', async (mode) => {
    const away = { left: 410, physicalLeft: 410, width: 42, nearLeftEdge: false, nearRightEdge: false, cursorInside: false }
    const c = await create({ dockMode: mode, isCollapsed: true }, away)
    expect(c.state.value).toBe('docked-collapsed')
    expect(native.docks.at(-1)).toMatchObject({ expanded: false, revealWindow: false })
    expect(mode === 'rail' ? native.window.nearRightEdge : native.window.nearLeftEdge).toBe(true)
    expect(settings).toMatchObject({ isCollapsed: true, isSideDocked: true })
  })

  it('a strip the native side collapsed by itself keeps its overscan too', async () => {
    const c = await create()
    Object.assign(native.window, { width: 158, left: 1210, physicalLeft: 1210, clientRightGap: -2 })
    native.emit(NATIVE_COLLAPSED_EVENT)
    await advance(0)
    expect(c.state.value).toBe('docked-collapsed')
    expect(c.edgeOverscan.value).toBe(2)
  })
})
