import { describe, expect, it } from 'vitest'
import {
  canvasPixels,
  clampPan,
  fitScale,
  panLimit,
  pictureTooLarge,
  pixelRatio,
  visiblePart,
  wheelScale,
  zoomText,
} from './viewer-math'

describe('pixel ratio and canvas size', () => {
  it.each([
    // device ratio, stage, ratio, canvas
    [undefined, { width: 800, height: 600 }, 1, { width: 800, height: 600 }],
    [1.5, { width: 800, height: 600 }, 1.5, { width: 1200, height: 900 }],
    [3, { width: 800, height: 600 }, 2, { width: 1600, height: 1200 }],
    // Four million canvas pixels at most: 2000 x 2000 CSS pixels get ratio 1 even on a ratio-2 screen.
    [2, { width: 2000, height: 2000 }, 1, { width: 2000, height: 2000 }],
    [2, { width: 4000, height: 1000 }, Math.sqrt(4_000_000 / 4_000_000), { width: 4000, height: 1000 }],
    [2, { width: 3000, height: 2000 }, Math.sqrt(4_000_000 / 6_000_000), { width: 2449, height: 1633 }],
    [1, { width: 0, height: 0 }, 1, { width: 1, height: 1 }],
  ])('device %s, stage %o', (device, stage, ratio, canvas) => {
    const r = pixelRatio(device, stage)
    expect(r).toBeCloseTo(ratio, 10)
    expect(canvasPixels(stage, r)).toEqual(canvas)
  })
})

describe('fit scale', () => {
  it.each([
    [{ width: 800, height: 600 }, { width: 100, height: 100 }, 1], // never enlarged
    [{ width: 832, height: 632 }, { width: 1600, height: 600 }, 0.5], // width decides, 32 px margin
    [{ width: 832, height: 632 }, { width: 800, height: 1200 }, 0.5], // height decides
    [{ width: 10, height: 10 }, { width: 100, height: 50 }, 0.01], // the margin never goes below 1 px
  ])('stage %o, picture %o', (stage, natural, scale) => {
    expect(fitScale(stage, natural)).toBeCloseTo(scale, 10)
  })
})

describe('wheel zoom', () => {
  it.each([
    [1, 100, Math.exp(-0.2)],
    [1, 5000, Math.exp(-0.2)], // the delta is cut to ±100
    [1, -100, Math.exp(0.2)],
    [0.1, 100, 0.1], // never below 10 %
    [8, -100, 8], // never above 800 %
  ])('scale %s, delta %s', (scale, delta, expected) => {
    expect(wheelScale(scale, delta)).toBeCloseTo(expected, 10)
  })
})

describe('pan limits', () => {
  it.each([
    // picture, scale, stage, limit
    [{ width: 1000, height: 500 }, 1, { width: 800, height: 600 }, { x: 132, y: 0 }],
    [{ width: 1000, height: 500 }, 2, { width: 800, height: 600 }, { x: 632, y: 232 }],
    [{ width: 100, height: 100 }, 1, { width: 800, height: 600 }, { x: 0, y: 0 }],
  ])('picture %o at %s on %o', (natural, scale, stage, limit) => {
    expect(panLimit(natural, scale, stage)).toEqual(limit)
    expect(clampPan({ x: 10_000, y: -10_000 }, limit)).toEqual({ x: limit.x, y: -limit.y })
  })
})

describe('picture limits and zoom text', () => {
  it.each([
    [{ width: 0, height: 10 }, true],
    [{ width: 12000, height: 2000 }, false],
    [{ width: 12001, height: 10 }, true],
    [{ width: 10, height: 12001 }, true],
    [{ width: 6000, height: 4000 }, false],
    [{ width: 6000, height: 4001 }, true],
  ])('%o refused: %s', (size, refused) => {
    expect(pictureTooLarge(size)).toBe(refused)
  })

  it('shows whole percentages', () => {
    expect([1, 1.2, 0.8333, 8, 0.1].map(zoomText)).toEqual(['100%', '120%', '83%', '800%', '10%'])
  })
})

describe('visible part', () => {
  it('draws a centred small picture whole and cuts a large panned one to the stage', () => {
    expect(visiblePart({ width: 800, height: 600 }, { width: 200, height: 100 }, 1, { x: 0, y: 0 })).toEqual({
      source: { x: 0, y: 0, width: 200, height: 100 },
      target: { x: 300, y: 250, width: 200, height: 100 },
    })
    // 2000 x 1000 at scale 1 on 800 x 600, moved 100 px right: the picture's left is at -500.
    expect(visiblePart({ width: 800, height: 600 }, { width: 2000, height: 1000 }, 1, { x: 100, y: 0 })).toEqual({
      source: { x: 500, y: 200, width: 800, height: 600 },
      target: { x: 0, y: 0, width: 800, height: 600 },
    })
    expect(visiblePart({ width: 800, height: 600 }, { width: 100, height: 100 }, 1, { x: 500, y: 0 })).toBeNull()
  })
})
