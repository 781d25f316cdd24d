import { describe, expect, it } from 'vitest'
import type { DockMode } from './handle'
import { atEdge, collapsedThreshold, expandedSize, minimumExpandedWidth, minimumWindowSize, normaliseDockMode, normaliseRailOffset, railWidth, type DockSettings } from './sizes'
import { fakeMetrics } from './testing'

describe('the docked panel sizes', () => {
  type Case = [name: string, settings: DockSettings, mode: DockMode, expected: { rail: number; threshold: number; minimum: number; width: number; height: number }]
  const cases: Case[] = [
    ['defaults in a right side rail', {}, 'rail', { rail: 56, threshold: 160, minimum: 360, width: 480, height: 680 }],
    ['a 42 px fixed side rail narrows the minimum', { sideRailWidth: 42, expandedWidth: 346 }, 'rail', { rail: 42, threshold: 160, minimum: 346, width: 346, height: 680 }],
    ['a 100 px side rail raises a too narrow width to the minimum', { sideRailWidth: 100, expandedWidth: 380 }, 'left-rail', { rail: 100, threshold: 160, minimum: 404, width: 404, height: 680 }],
    ['a stored width far below the minimum falls back to 480', { expandedWidth: 200, expandedHeight: 299 }, 'rail', { rail: 56, threshold: 160, minimum: 360, width: 480, height: 680 }],
    ['half a pixel short of 360 is still taken', { expandedWidth: 359.5, expandedHeight: 300 }, 'rail', { rail: 56, threshold: 160, minimum: 360, width: 360, height: 300 }],
    ['a non-number width', { expandedWidth: '500', expandedHeight: null }, 'rail', { rail: 56, threshold: 160, minimum: 360, width: 480, height: 680 }],
    ['content mode takes the content width', { sideRailWidthMode: 'content', sideRailContentWidth: 200, sideRailWidth: 60 }, 'rail', { rail: 144, threshold: 160, minimum: 448, width: 480, height: 680 }],
    ['tab size 150 in the top rail', { railTabSizePercent: 150 }, 'top-rail', { rail: 84, threshold: 100, minimum: 360, width: 480, height: 680 }],
    ['without a tab size the interface scale counts', { uiScalePercent: 123 }, 'right-hidden', { rail: 70, threshold: 86, minimum: 374, width: 480, height: 680 }],
    ['tab size 180 is capped at 154', { railTabSizePercent: 180 }, 'top-hidden', { rail: 86.24, threshold: 102.24, minimum: 390.24, width: 480, height: 680 }],
    ['a side rail at tab size 154 without a stored width', { railTabSizePercent: 154 }, 'rail', { rail: 86, threshold: 160, minimum: 390, width: 480, height: 680 }],
  ]
  it.each(cases)('%s', (_name, settings, mode, expected) => {
    const size = expandedSize(settings, mode)
    expect({
      rail: railWidth(settings, mode),
      threshold: collapsedThreshold(settings, mode),
      minimum: minimumExpandedWidth(settings, mode),
      width: size.width,
      height: size.height,
    }).toEqual(expected)
  })

  it('the minimum window size: the expanded minimum, a collapsed side rail 42 × 200', () => {
    expect(minimumWindowSize({}, 'rail', false)).toEqual({ width: 360, height: 300 })
    expect(minimumWindowSize({}, 'rail', true)).toEqual({ width: 42, height: 200 })
    expect(minimumWindowSize({}, 'top-rail', true)).toEqual({ width: 360, height: 300 })
    expect(minimumWindowSize({ sideRailWidth: 100 }, 'left-rail', false)).toEqual({ width: 404, height: 300 })
  })

  it('normalises the mode and the rail offset', () => {
    expect([normaliseDockMode('top-rail'), normaliseDockMode('floating'), normaliseDockMode(undefined)]).toEqual(['top-rail', 'rail', 'rail'])
    expect([normaliseRailOffset(52), normaliseRailOffset(undefined), normaliseRailOffset(80)]).toEqual([61, 61, 80])
  })

  it('tells whether the window is at the edge of its mode', () => {
    const cases: [DockMode, object, boolean][] = [
      ['rail', { left: 886, nearRightEdge: false }, true],
      ['rail', { left: 880, nearRightEdge: false }, false],
      ['rail', { left: 500, nearRightEdge: true }, true],
      ['left-rail', { left: 3, nearRightEdge: false }, true],
      ['left-hidden', { left: 5, nearRightEdge: true, nearLeftEdge: false }, false],
      ['top-rail', { top: 2 }, true],
      ['top-hidden', { top: 3 }, false],
    ]
    expect(cases.map(([mode, m]) => atEdge(mode, fakeMetrics(m)))).toEqual(cases.map(([, , edge]) => edge))
  })
})
