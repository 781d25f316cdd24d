import { describe, expect, it } from 'vitest'
import { rowOffsets, windowRange } from './window-range'

describe('the rows a windowed list renders', () => {
  // Ten rows of 10, 20, 10, 20 … px with a 2 px gap: tops 0, 12, 34, 46, 68, 80, 102, 114, 136, 148; end 170.
  const offsets = rowOffsets(10, (i) => (i % 2 ? 20 : 10), 2)

  it('places each row after the heights and gaps before it', () => {
    expect([...offsets]).toEqual([0, 12, 34, 46, 68, 80, 102, 114, 136, 148, 170])
  })

  it.each([
    ['the top of the list', 0, 30, 0, { start: 0, end: 2 }],
    ['a view inside, rows cut at both edges', 40, 40, 0, { start: 2, end: 6 }],
    ['with overscan', 40, 40, 2, { start: 0, end: 8 }],
    ['the end of the list', 150, 40, 1, { start: 8, end: 10 }],
    ['a view wholly below the list renders only its overscan', 500, 40, 2, { start: 8, end: 10 }],
    ['a view wholly above the list renders only its overscan', -200, 40, 2, { start: 0, end: 3 }],
  ])('%s', (_name, top, height, overscan, expected) => {
    expect(windowRange(offsets, top, height, overscan)).toEqual(expected)
  })

  it('renders nothing of an empty list', () => {
    expect(windowRange(rowOffsets(0, () => 10, 0), 0, 100, 8)).toEqual({ start: 0, end: 0 })
  })
})
