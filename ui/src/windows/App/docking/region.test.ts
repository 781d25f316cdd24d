import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { InteractiveRegion } from '../../../shell/native-commands'
import {
  createRegionUpkeep,
  hoverGaps,
  measureRail,
  REGION_RETRY_LIMIT,
  REGION_RETRY_MS,
  SNAP_RETRY_MS,
  type RailMeasurement,
  type RegionContext,
  type RegionNative,
  type TabShape,
} from './region'

function fakeRegionNative(answer: () => boolean = () => true) {
  const calls = { set: [] as InteractiveRegion[], clear: 0, snap: 0, record: 0 }
  const native: RegionNative = {
    setRegion: async (region) => {
      calls.set.push(region)
      return answer()
    },
    clearRegion: async () => {
      calls.clear++
    },
    snapCollapsed: async () => {
      calls.snap++
    },
    recordGeometry: async () => {
      calls.record++
    },
  }
  return { native, calls }
}

const tab = (y: number): TabShape => [0, y, 56, 36, 8, 0, 0, 8]
const sideRail = (overrides: Partial<RailMeasurement> = {}): RailMeasurement => ({
  rail: { left: 0, top: 61, right: 56, bottom: 400 },
  shapes: [tab(61), tab(103), tab(145)],
  clipped: false,
  gap: 6,
  ...overrides,
})

let context: RegionContext
let measurement: RailMeasurement
const immediate = (run: () => void) => run()

beforeEach(() => {
  vi.useFakeTimers()
  context = { mode: 'rail', state: 'docked-collapsed' }
  measurement = sideRail()
})
afterEach(() => {
  vi.useRealTimers()
  document.body.innerHTML = ''
})

function upkeep(native: RegionNative) {
  return createRegionUpkeep({ native, context: () => context, measure: () => measurement, frame: immediate, log: () => {} })
}

describe('the collapsed panel region', () => {
  it('sends the tab shapes of a collapsed right rail once for the same request', async () => {
    const { native, calls } = fakeRegionNative()
    const region = upkeep(native)
    region.schedule()
    await vi.advanceTimersByTimeAsync(0)
    region.schedule()
    await vi.advanceTimersByTimeAsync(0)
    expect(calls.set).toHaveLength(1)
    expect(calls.set[0]).toMatchObject({ railTop: 61, railHeight: 339, railWidth: 56, railLeft: 0, panelVisible: false, railOnRight: true, railHorizontal: false, railShapes: measurement.shapes })
    expect(calls.set[0]!.railHoverGaps).toBeUndefined()
    measurement = sideRail({ shapes: [tab(61)] })
    region.schedule()
    await vi.advanceTimersByTimeAsync(0)
    expect(calls.set).toHaveLength(2)
    region.dispose()
  })

  it('asks again 50 ms after a refusal, at most 20 times in a row', async () => {
    const { native, calls } = fakeRegionNative(() => false)
    const region = upkeep(native)
    region.schedule()
    await vi.advanceTimersByTimeAsync(0)
    expect(calls.set).toHaveLength(1)
    await vi.advanceTimersByTimeAsync(REGION_RETRY_MS - 1)
    expect(calls.set).toHaveLength(1)
    await vi.advanceTimersByTimeAsync(1)
    expect(calls.set).toHaveLength(2)
    await vi.advanceTimersByTimeAsync(REGION_RETRY_MS * 40)
    expect(calls.set).toHaveLength(1 + REGION_RETRY_LIMIT)
    region.dispose()
  })

  it('a refusal followed by success stops asking', async () => {
    let answers = [false, false, true]
    const { native, calls } = fakeRegionNative(() => answers.shift() ?? true)
    const region = upkeep(native)
    region.schedule()
    await vi.advanceTimersByTimeAsync(REGION_RETRY_MS * 10)
    expect(calls.set).toHaveLength(3)
    answers = []
    region.dispose()
  })

  it('a collapsed strip clipped by the viewport is snapped back at most three times', async () => {
    const { native, calls } = fakeRegionNative()
    measurement = sideRail({ clipped: true })
    const region = upkeep(native)
    region.schedule()
    await vi.advanceTimersByTimeAsync(SNAP_RETRY_MS * 10)
    expect(calls.snap).toBe(3)
    region.dispose()
  })

  type ClearCase = [name: string, context: RegionContext, clears: boolean]
  const clearCases: ClearCase[] = [
    ['an expanded top rail', { mode: 'top-rail', state: 'docked-expanded' }, true],
    ['a hidden mode', { mode: 'right-hidden', state: 'docked-collapsed' }, true],
    ['a collapsed top rail', { mode: 'top-rail', state: 'docked-collapsed' }, false],
    ['an expanded side rail', { mode: 'left-rail', state: 'docked-expanded' }, false],
  ]
  it.each(clearCases)('%s', async (_name, given, clears) => {
    context = given
    const { native, calls } = fakeRegionNative()
    const region = upkeep(native)
    region.schedule()
    await vi.advanceTimersByTimeAsync(0)
    expect([calls.clear, calls.set.length]).toEqual(clears ? [1, 0] : [0, 1])
    if (!clears) expect(calls.set[0]!.railHorizontal).toBe(given.mode === 'top-rail')
    region.dispose()
  })

  it('an expanded side rail sends the gaps between neighbouring tabs', async () => {
    context = { mode: 'rail', state: 'docked-expanded' }
    const { native, calls } = fakeRegionNative()
    const region = upkeep(native)
    region.schedule()
    await vi.advanceTimersByTimeAsync(0)
    expect(calls.set[0]).toMatchObject({ panelVisible: true, railHoverGaps: [[0, 97, 56, 103], [0, 139, 56, 145]] })
    region.dispose()
  })

  it('a collapsed left rail reports its geometry when it changed or after 30 s', async () => {
    context = { mode: 'left-rail', state: 'docked-collapsed' }
    const { native, calls } = fakeRegionNative()
    const region = upkeep(native)
    region.schedule()
    await vi.advanceTimersByTimeAsync(0)
    region.schedule()
    await vi.advanceTimersByTimeAsync(0)
    expect(calls.record).toBe(1)
    await vi.advanceTimersByTimeAsync(30000)
    expect(calls.record).toBe(2)
    region.dispose()
  })

  it('a collapsed left rail whose strip moved reports its unchanged geometry again at once', async () => {
    context = { mode: 'left-rail', state: 'docked-collapsed' }
    const { native, calls } = fakeRegionNative()
    const region = upkeep(native)
    region.settle()
    await vi.advanceTimersByTimeAsync(0)
    region.settle()
    await vi.advanceTimersByTimeAsync(0)
    expect(calls.record).toBe(1)
    region.settle({ reportGeometry: true })
    await vi.advanceTimersByTimeAsync(0)
    expect(calls.record).toBe(2)
    region.dispose()
  })
})

describe('hover gaps', () => {
  it('only between tabs closer than twice the rail gap', () => {
    expect(hoverGaps([tab(0), tab(40), tab(100)], 6)).toEqual([[0, 36, 56, 40]])
  })
})

describe('measuring the rail', () => {
  function place(element: Element, left: number, top: number, width: number, height: number) {
    element.getBoundingClientRect = () => ({ left, top, width, height, right: left + width, bottom: top + height, x: left, y: top, toJSON: () => ({}) }) as DOMRect
  }

  it('takes the tabs with their corner radii, clipped to the tab container and the viewport', () => {
    document.body.innerHTML = `
      <nav data-rail>
        <div data-rail-tabs>
          <button data-rail-tab="todo" style="border-radius: 10px 4px 0 4px"></button>
          <button data-rail-tab="note:a"></button>
          <button data-rail-tab="note:b"></button>
        </div>
        <button data-rail-tab="add" style="border-radius: 30px"></button>
      </nav>`
    const [rail, tabs] = [document.querySelector('[data-rail]')!, document.querySelector('[data-rail-tabs]')!]
    const [todo, a, b, add] = [...document.querySelectorAll('[data-rail-tab]')]
    place(rail, 0, 40, 56, 2000)
    place(tabs, 0, 61, 56, 60)
    place(todo!, 0, 61, 56, 36)
    place(a!, 0, 103, 56, 36) // half outside the tab container
    place(b!, 0, 145, 56, 36) // wholly outside: scrolled away
    place(add!, 0, 150, 56, 30)
    const measured = measureRail(document, window)!
    expect(measured.rail).toEqual({ left: 0, top: 40, right: 56, bottom: window.innerHeight })
    expect(measured.shapes).toEqual([
      [0, 61, 56, 36, 10, 4, 0, 4],
      [0, 103, 56, 18, 0, 0, 0, 0],
      [0, 150, 56, 30, 15, 15, 15, 15],
    ])
    expect(measured.clipped).toBe(false)
  })

  it('is null without a rail', () => {
    expect(measureRail(document, window)).toBeNull()
  })
})
