// The rectangle rules of the overlay fitting; the fitting itself needs real layout and is tested in the
// program's main window (tests/e2e/overlay-fit.test.mjs).
import { describe, expect, it } from 'vitest'
import { inset, intersect, type Box } from './overlay-fit'

const box = (left: number, top: number, right: number, bottom: number): Box => ({ left, top, right, bottom })

describe('rectangles', () => {
  it.each([
    ['overlapping', box(0, 0, 100, 100), box(50, 20, 200, 80), box(50, 20, 100, 80)],
    ['apart: never inverted', box(0, 0, 10, 10), box(50, 60, 70, 80), box(50, 60, 50, 60)],
    ['one inside the other', box(0, 0, 100, 100), box(10, 10, 20, 20), box(10, 10, 20, 20)],
  ])('intersects %s', (_, a, b, expected) => expect(intersect(a, b)).toEqual(expected))

  it.each([
    ['by 6 px', box(0, 0, 100, 50), 6, box(6, 6, 94, 44)],
    ['by at most half the size', box(0, 0, 8, 4), 6, box(4, 2, 4, 2)],
  ])('insets %s', (_, r, by, expected) => expect(inset(r, by)).toEqual(expected))
})
