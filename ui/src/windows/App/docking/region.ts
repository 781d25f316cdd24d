// The clickable part of the docked panel's window: the rail's tabs (and the panel beside them while it
// shows). The page measures the tabs and the native side cuts the window to them. Refusals are normal
// while the window is still changing size, so a refused region is asked again a little later.
import { NativeCommand } from '../../../native/commands.generated'
import type { InteractiveRegion, RailGeometry } from '../../../shell/native-commands'
import type { DockMode, DockWindowState } from './handle'
import { isRailMode, isSideRailMode } from './sizes'

export const RAIL_SELECTOR = '[data-rail]'
export const RAIL_TABS_SELECTOR = '[data-rail-tabs]'
export const RAIL_TAB_SELECTOR = '[data-rail-tab]'
export const RAIL_REGION_CHANGE_EVENT = 'tivelark-rail-region-change'
export const REGION_RETRY_MS = 50
export const REGION_RETRY_LIMIT = 20
export const SNAP_RETRY_MS = 80
export const SNAP_LIMIT = 3
export const GEOMETRY_REPORT_MS = 30000
const MAX_SHAPES = 256
const DEFAULT_RAIL_GAP = 6

export interface Box {
  left: number
  top: number
  right: number
  bottom: number
}

// x, y, width, height, then the radii top-left, top-right, bottom-right, bottom-left.
export type TabShape = [number, number, number, number, number, number, number, number]

export interface RailMeasurement {
  rail: Box
  shapes: TabShape[]
  // The rail reaches past the viewport's left or right edge.
  clipped: boolean
  gap: number
}

export interface RegionContext {
  mode: DockMode
  state: DockWindowState
}

export interface RegionNative {
  setRegion(region: InteractiveRegion): Promise<boolean>
  clearRegion(): Promise<void>
  snapCollapsed(): Promise<void>
  recordGeometry(geometry: RailGeometry): Promise<void>
}

const intersect = (a: Box, b: Box): Box => ({
  left: Math.max(a.left, b.left),
  top: Math.max(a.top, b.top),
  right: Math.min(a.right, b.right),
  bottom: Math.min(a.bottom, b.bottom),
})
const boxOf = (rect: DOMRect | Box): Box => ({ left: rect.left, top: rect.top, right: rect.right, bottom: rect.bottom })
const empty = (box: Box) => box.right - box.left <= 0 || box.bottom - box.top <= 0

function radius(value: string): number {
  const first = Number.parseFloat(value)
  return Number.isFinite(first) && first > 0 ? first : 0
}

// The tab rectangles with their corner radii, clipped to the tab container (for tabs inside it) and
// to the viewport. Null when the page shows no rail.
export function measureRail(doc: Document = document, win: Window = window): RailMeasurement | null {
  const rail = doc.querySelector<HTMLElement>(RAIL_SELECTOR)
  if (!rail) return null
  const viewport: Box = { left: 0, top: 0, right: win.innerWidth, bottom: win.innerHeight }
  const railRect = boxOf(rail.getBoundingClientRect())
  const railBox = intersect(railRect, viewport)
  if (empty(railBox)) return null
  const container = rail.querySelector<HTMLElement>(RAIL_TABS_SELECTOR)
  const containerBox = container ? boxOf(container.getBoundingClientRect()) : null
  const shapes: TabShape[] = []
  for (const tab of rail.querySelectorAll<HTMLElement>(RAIL_TAB_SELECTOR)) {
    if (shapes.length >= MAX_SHAPES) break
    const own = boxOf(tab.getBoundingClientRect())
    let box = intersect(own, viewport)
    if (containerBox && container?.contains(tab)) box = intersect(box, containerBox)
    if (empty(box)) continue
    const style = win.getComputedStyle(tab)
    const width = box.right - box.left
    const height = box.bottom - box.top
    const limit = Math.min(width, height) / 2
    const corner = (value: string) => Math.min(limit, radius(value))
    shapes.push([
      box.left,
      box.top,
      width,
      height,
      corner(style.borderTopLeftRadius),
      corner(style.borderTopRightRadius),
      corner(style.borderBottomRightRadius),
      corner(style.borderBottomLeftRadius),
    ])
  }
  const gap = Number.parseFloat(win.getComputedStyle(doc.documentElement).getPropertyValue('--reading-rail-gap'))
  return {
    rail: railBox,
    shapes,
    clipped: railRect.left < -0.5 || railRect.right > viewport.right + 0.5,
    gap: Number.isFinite(gap) && gap > 0 ? gap : DEFAULT_RAIL_GAP,
  }
}

// The gaps between vertically neighbouring tabs closer than twice the rail gap: the pointer crossing
// them is still over the rail.
export function hoverGaps(shapes: readonly TabShape[], gap: number): [number, number, number, number][] {
  const sorted = [...shapes].sort((a, b) => a[1] - b[1])
  const gaps: [number, number, number, number][] = []
  for (let i = 1; i < sorted.length; i++) {
    const above = sorted[i - 1]!
    const below = sorted[i]!
    const top = above[1] + above[3]
    const bottom = below[1]
    if (bottom - top > 0 && bottom - top < 2 * gap)
      gaps.push([Math.min(above[0], below[0]), top, Math.max(above[0] + above[2], below[0] + below[2]), bottom])
  }
  return gaps
}

export function regionRequest(measurement: RailMeasurement, context: RegionContext): InteractiveRegion {
  const panelVisible = context.state !== 'docked-collapsed'
  const { rail, shapes } = measurement
  const region: InteractiveRegion = {
    railTop: Math.max(0, rail.top),
    railHeight: rail.bottom - rail.top,
    railWidth: rail.right - rail.left,
    panelVisible,
    railOnRight: context.mode === 'rail',
    railLeft: rail.left,
    railHorizontal: context.mode === 'top-rail',
    floatingBounds: undefined,
    railShapes: shapes.length > 0 ? shapes : undefined,
    retainSideRailViewport: undefined,
    railHoverGaps: undefined,
  }
  if (panelVisible && isSideRailMode(context.mode) && shapes.length > 1) region.railHoverGaps = hoverGaps(shapes, measurement.gap)
  return region
}

// Whether the panel needs a region at all: only rail modes, and in the top rail only while collapsed.
export function needsRegion(context: RegionContext): boolean {
  return isRailMode(context.mode) && (context.state === 'docked-collapsed' || isSideRailMode(context.mode))
}

export interface RegionUpkeepOptions {
  native: RegionNative
  // Null while there is no docking controller.
  context: () => RegionContext | null
  measure: () => RailMeasurement | null
  frame?: (run: () => void) => void
  now?: () => number
  log?: (text: string, error: unknown) => void
}

export interface RegionUpkeep {
  // On the next animation frame.
  schedule(): void
  // At once, even when the request is the same as the last one; `reportGeometry` also reports an
  // unchanged left-rail geometry (the strip moved on the screen, not in the page).
  settle(options?: { reportGeometry?: boolean }): void
  dispose(): void
}

export function createRegionUpkeep(options: RegionUpkeepOptions): RegionUpkeep {
  const { native } = options
  const frame = options.frame ?? ((run: () => void) => void requestAnimationFrame(() => run()))
  const now = options.now ?? (() => Date.now())
  const log = options.log ?? ((text, error) => console.error(text, error))
  let disposed = false
  let framePending = false
  let running = false
  let again = false
  let lastKey: string | null = null
  let refusedKey: string | null = null
  let refusals = 0
  let snaps = 0
  let retryTimer: ReturnType<typeof setTimeout> | undefined
  let geometryKey = ''
  let geometryAt = -Infinity

  function schedule(): void {
    if (disposed || framePending) return
    framePending = true
    frame(() => {
      framePending = false
      void update()
    })
  }

  function retry(ms: number): void {
    clearTimeout(retryTimer)
    retryTimer = setTimeout(() => void update(), ms)
  }

  async function update(): Promise<void> {
    if (disposed) return
    if (running) {
      again = true
      return
    }
    running = true
    try {
      await updateNow()
    } catch (error) {
      log(NativeCommand.set_window_interactive_region, error)
    } finally {
      running = false
      if (again && !disposed) {
        again = false
        void update()
      }
    }
  }

  async function updateNow(): Promise<void> {
    const context = options.context()
    if (!context) return
    if (!needsRegion(context)) {
      snaps = 0
      if (lastKey === 'clear') return
      await native.clearRegion()
      lastKey = 'clear'
      return
    }
    const measurement = options.measure()
    if (!measurement) return
    const request = regionRequest(measurement, context)
    const key = JSON.stringify(request)
    const collapsedSide = context.state === 'docked-collapsed' && isSideRailMode(context.mode)
    if (key !== lastKey) {
      if (key !== refusedKey) refusals = 0
      const applied = await native.setRegion(request)
      if (disposed) return
      if (applied) {
        lastKey = key
        refusedKey = null
        refusals = 0
      } else {
        lastKey = null
        refusedKey = key
        if (refusals < REGION_RETRY_LIMIT) {
          refusals++
          retry(REGION_RETRY_MS)
        }
        return
      }
    }
    if (collapsedSide && measurement.clipped) {
      if (snaps < SNAP_LIMIT) {
        snaps++
        await native.snapCollapsed()
        lastKey = null
        retry(SNAP_RETRY_MS)
      }
    } else {
      snaps = 0
    }
    if (context.state === 'docked-collapsed' && context.mode === 'left-rail') {
      const geometry = { railLeft: measurement.rail.left, railWidth: measurement.rail.right - measurement.rail.left }
      const next = JSON.stringify(geometry)
      if (next !== geometryKey || now() - geometryAt >= GEOMETRY_REPORT_MS) {
        geometryKey = next
        geometryAt = now()
        await native.recordGeometry(geometry)
      }
    }
  }

  const report = setInterval(() => {
    const context = options.context()
    if (context?.state === 'docked-collapsed' && context.mode === 'left-rail') void update()
  }, GEOMETRY_REPORT_MS)

  return {
    schedule,
    settle(options) {
      lastKey = null
      if (options?.reportGeometry) geometryKey = ''
      void update()
    },
    dispose() {
      disposed = true
      clearTimeout(retryTimer)
      clearInterval(report)
    },
  }
}

// Rail changes the region follows: the rail's own mutations and sizes, window resizes and the rail's
// "tivelark-rail-region-change". The rail may mount later, so the observed element is looked up again.
export function watchRail(onChange: () => void, doc: Document = document, win: Window = window): { refresh(): void; stop(): void } {
  let observed: Element | null = null
  const resize = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(() => onChange())
  const mutation = typeof MutationObserver === 'undefined' ? null : new MutationObserver(() => onChange())
  function refresh(): void {
    const rail = doc.querySelector(RAIL_SELECTOR)
    if (rail === observed) return
    resize?.disconnect()
    mutation?.disconnect()
    observed = rail
    if (!rail) return
    resize?.observe(rail)
    for (const tab of rail.querySelectorAll(`${RAIL_TABS_SELECTOR}, ${RAIL_TAB_SELECTOR}`)) resize?.observe(tab)
    mutation?.observe(rail, { childList: true, subtree: true, attributes: true, attributeFilter: ['class', 'style', 'data-rail-tab'] })
  }
  const handler = () => {
    refresh()
    onChange()
  }
  win.addEventListener('resize', handler)
  win.addEventListener(RAIL_REGION_CHANGE_EVENT, handler)
  refresh()
  return {
    refresh,
    stop() {
      win.removeEventListener('resize', handler)
      win.removeEventListener(RAIL_REGION_CHANGE_EVENT, handler)
      resize?.disconnect()
      mutation?.disconnect()
      observed = null
    },
  }
}
