// A native side for the docking tests: one window at the right edge of a 1366 × 728 work area whose
// metrics the test changes, and a record of every call.
import type { DockWindowArgs, WidgetMetrics, WindowPolicyArgs } from '../../../shell/native-commands'
import type { DockingNative, Unlisten } from './controller'

export interface FakeDockingNative extends DockingNative {
  window: WidgetMetrics
  visible: boolean
  policies: WindowPolicyArgs[]
  docks: DockWindowArgs[]
  autoCollapses: number
  metricsCalls: number
  minSizes: { width: number; height: number }[]
  sizes: { width: number; height: number }[]
  // Replaces the dock answer, e.g. with one that never settles.
  dockReply: ((request: DockWindowArgs) => Promise<WidgetMetrics>) | null
  viewport: number | null
  emit(event: string, payload?: unknown): void
  lastPolicy(): WindowPolicyArgs
}

export function fakeMetrics(overrides: Partial<WidgetMetrics> = {}): WidgetMetrics {
  return {
    left: 886,
    top: 24,
    physicalLeft: 886,
    physicalTop: 24,
    clientLeftGap: 0,
    clientRightGap: 0,
    width: 480,
    height: 680,
    workLeft: 0,
    workTop: 0,
    workWidth: 1366,
    workHeight: 728,
    scaleFactor: 1,
    cursorInside: true,
    minimized: false,
    cursorInRailGap: false,
    leftButtonDown: false,
    anyButtonDown: false,
    nearRightEdge: true,
    nearLeftEdge: false,
    nativeDockCollapsed: null,
    ...overrides,
  }
}

// Collapsed side rails are this wide natively (rail, gap and border).
const COLLAPSED_WIDTH = 72

export function createFakeDockingNative(overrides: Partial<WidgetMetrics> = {}): FakeDockingNative {
  const listeners = new Map<string, Set<(payload: unknown) => void>>()
  // A collapsed right strip reaches ceil(2 × scale) physical pixels past the edge, as the native tab does.
  const place = (width: number, height: number, left?: boolean, collapsed = false) => {
    const m = native.window
    const overscan = collapsed && !left ? Math.ceil(2 * m.scaleFactor) / m.scaleFactor : 0
    m.width = width
    m.height = height
    m.left = left ? m.workLeft : m.workLeft + m.workWidth - width + overscan
    m.physicalLeft = Math.round(m.left * m.scaleFactor)
    m.clientLeftGap = Math.round((m.left - m.workLeft) * m.scaleFactor)
    m.clientRightGap = Math.round((m.workLeft + m.workWidth - m.left - width) * m.scaleFactor)
    m.nearRightEdge = !left
    m.nearLeftEdge = !!left
  }
  const native: FakeDockingNative = {
    window: fakeMetrics(overrides),
    visible: true,
    policies: [],
    docks: [],
    autoCollapses: 0,
    metricsCalls: 0,
    minSizes: [],
    sizes: [],
    dockReply: null,
    viewport: null,
    async configurePolicy(policy) {
      native.policies.push({ ...policy })
    },
    async metrics() {
      native.metricsCalls++
      return { ...native.window }
    },
    async dock(request) {
      native.docks.push({ ...request })
      if (native.dockReply) return native.dockReply(request)
      const left = native.lastPolicy().dockMode.startsWith('left')
      if (request.expanded) place(request.width, request.height, left)
      else if (native.lastPolicy().dockMode.endsWith('hidden')) native.window.nativeDockCollapsed = true
      else place(COLLAPSED_WIDTH, request.height, left, true)
      if (request.expanded && native.window.nativeDockCollapsed) native.window.nativeDockCollapsed = false
      return { ...native.window }
    },
    async autoCollapse() {
      native.autoCollapses++
      const m = native.window
      if (m.cursorInside || m.anyButtonDown) return false
      place(COLLAPSED_WIDTH, m.height, native.lastPolicy().dockMode.startsWith('left'), true)
      return true
    },
    async isVisible() {
      return native.visible
    },
    async setMinSize(size) {
      native.minSizes.push({ ...size })
    },
    async setSize(size) {
      native.sizes.push({ ...size })
    },
    async setPosition() {},
    async listen(event, handler): Promise<Unlisten> {
      const set = listeners.get(event) ?? new Set()
      listeners.set(event, set)
      set.add(handler)
      return () => set.delete(handler)
    },
    viewportWidth: () => native.viewport ?? native.window.width,
    emit(event, payload) {
      for (const handler of listeners.get(event) ?? []) handler(payload)
    },
    lastPolicy() {
      const last = native.policies.at(-1)
      if (!last) throw new Error('no policy sent')
      return last
    },
  }
  return native
}
