import { afterEach, describe, expect, it, vi } from 'vitest'
import { beginRailDrag, RAIL_DRAG_READ_MS, RAIL_DRAG_READ_TRIES, TOP_RAIL_OFFSET_EVENT, type RailDragStart } from './native-commands'
import { setPageBridge } from '../native/bridge'
import { createFakeWindow, type FakeWindowState } from '../testing/fake-window'

afterEach(() => {
  vi.useRealTimers()
  setPageBridge(undefined)
})

// A 1280 × 800 work area under a 40 px high bar; the collapsed side rail is 56 × 680 at the right edge.
const SIDE: FakeWindowState = { x: 1224, y: 100, width: 56, height: 680, scale: 1, work: { left: 0, top: 40, width: 1280, height: 760 } }
// The strip's tabs: 61 px below the window's top, 300 px high.
const SIDE_STRIP = { left: 0, top: 61, width: 56, height: 300 }

function desk(state: FakeWindowState) {
  const fake = createFakeWindow(state)
  setPageBridge(fake.bridge)
  return fake
}

const side = (pointerY = 500): RailDragStart => ({ horizontal: false, strip: SIDE_STRIP, pointerX: 1250, pointerY })

describe('a rail drag of the side rail', () => {
  it.each([
    ['moves the window down with the pointer', 1, 100, 120, 220],
    ['moves it in physical pixels by the scale factor', 2, 200, 120, 220],
    ['stops with the tabs at the work area top', 1, 100, -400, 40 - 61],
    ['stops with the tabs at the work area bottom', 1, 100, 900, 800 - 61 - 300],
    ['stops at the bottom also when scaled', 1.5, 150, 900, 800 - 61 - 300],
  ])('%s', async (_name, scale, physicalTop, dy, logicalTop) => {
    const fake = desk({ ...SIDE, x: SIDE.x * scale, y: physicalTop, width: 56 * scale, height: 680 * scale, scale })
    const drag = await beginRailDrag(side())
    await drag.move(1250, 500 + dy)
    const placed = fake.placed.at(-1)!
    expect(placed.x).toBeCloseTo(1224)
    expect(placed.y).toBeCloseTo(logicalTop)
    expect(await drag.finish()).toEqual({ left: 1224, top: Math.round(logicalTop * scale) / scale, physicalLeft: 1224 * scale, physicalTop: Math.round(logicalTop * scale), scaleFactor: scale })
  })

  it('takes every move from the start, not from the last move', async () => {
    const fake = desk(SIDE)
    const drag = await beginRailDrag(side())
    await drag.move(1250, 540)
    await drag.move(1250, 520)
    expect(fake.placed).toEqual([
      { x: 1224, y: 140 },
      { x: 1224, y: 120 },
    ])
  })
})

describe('a rail drag of the top rail', () => {
  // A 600 px wide collapsed top rail whose strip of 200 px sits 100 px inside it.
  const TOP: FakeWindowState = { x: 400, y: 40, width: 600, height: 680, scale: 1, work: { left: 0, top: 40, width: 1280, height: 760 } }
  const start: RailDragStart = { horizontal: true, strip: { left: 100, top: 0, width: 200, height: 40 }, pointerX: 600, pointerY: 60 }

  function offsets() {
    const seen: unknown[] = []
    const listener = (event: Event) => seen.push((event as CustomEvent).detail)
    window.addEventListener(TOP_RAIL_OFFSET_EVENT, listener)
    return { seen, stop: () => window.removeEventListener(TOP_RAIL_OFFSET_EVENT, listener) }
  }

  it.each([
    ['moves the window horizontally only, the strip keeping its place in it', 150, { x: 550, y: 40 }, []],
    ['at the work area edge moves the strip inside the window and reports its offset', 500, { x: 680, y: 40 }, [{ offset: 320 }]],
    ['at the left edge the strip goes to the window start', -600, { x: 0, y: 40 }, [{ offset: 0 }]],
  ])('%s', async (_name, dx, place, events) => {
    const fake = desk(TOP)
    const seen = offsets()
    const drag = await beginRailDrag({ ...start, pointerY: 60 }, window)
    await drag.move(600 + dx, 300)
    seen.stop()
    expect(fake.placed).toEqual([place])
    expect(seen.seen).toEqual(events)
  })
})

describe('the end of a rail drag', () => {
  it('waits for the window system to report the last place before reading it back', async () => {
    desk({ ...SIDE, staleReads: 2 })
    const drag = await beginRailDrag(side())
    await drag.move(1250, 540)
    expect(await drag.finish()).toMatchObject({ top: 140, physicalTop: 140 })
  })

  it('takes the last report when the window never gets there', async () => {
    const fake = desk({ ...SIDE, staleReads: 1000 })
    const drag = await beginRailDrag(side())
    await drag.move(1250, 540)
    vi.useFakeTimers()
    const end = drag.finish()
    await vi.advanceTimersByTimeAsync(RAIL_DRAG_READ_TRIES * RAIL_DRAG_READ_MS)
    expect(await end).toMatchObject({ top: 100, physicalTop: 100 })
    expect(fake.bridge.commands().filter((command) => command === 'widget_metrics')).toHaveLength(1 + RAIL_DRAG_READ_TRIES)
  })
})
