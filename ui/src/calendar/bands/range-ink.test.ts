import { describe, expect, it } from 'vitest'
import { inkLayoutText, layoutInk, type InkPiece } from './range-ink'

// A week row of 100 px cells with a 1 px border on the right; each cell's clip is its padding box, and the
// piece of a later cell is the same band shifted, one pixel further per cell (as the bands draw it).
const CELL = 100
const title = { text: '外地出差', rect: { left: 9, top: 3, width: 48, height: 14 } }
const clock = { text: '3月2日 - 3月4日', rect: { left: 61, top: 4, width: 70, height: 12 } }
function piece(offset: number, extra: { segmentId?: string; cell?: number; top?: number; clipTop?: number; clipBottom?: number; clipRight?: number; span?: number } = {}): InkPiece {
  const cell = extra.cell ?? offset
  const span = extra.span ?? 3
  const top = extra.top ?? 30
  return {
    segmentId: extra.segmentId ?? 'a@2026-03-02',
    offset,
    band: { left: cell * CELL + 2 - (CELL - 1) * offset, top, width: span * (CELL - 1) - 4, height: 20 },
    clipX: { left: cell * CELL, right: extra.clipRight ?? cell * CELL + CELL - 1 },
    clipY: { top: extra.clipTop ?? 0, bottom: extra.clipBottom ?? 200 },
    title,
    clock,
  }
}
const geometry = (pieces: InkPiece[]) => layoutInk(pieces).map((b) => [b.segmentId, b.left, b.top, b.width, b.height, b.bandLeft, b.bandTop])

describe('range ink layout', () => {
  it.each([
    ['three cells edge to edge join into one box anchored at the first piece', [piece(2), piece(0), piece(1)], [['a@2026-03-02', 2, 30, 295, 20, 0, 0]]],
    ['a day scrolled by 3 px breaks the run', [piece(0), piece(1, { top: 27 }), piece(2, { top: 27 })], [['a@2026-03-02', 2, 30, 97, 20, 0, 0], ['a@2026-03-02', 100, 27, 197, 20, -97, 0]]],
    ['a scrollbar between the cells is a gap wider than 1 px', [piece(0, { clipRight: 91 }), piece(1)], [['a@2026-03-02', 2, 30, 89, 20, 0, 0], ['a@2026-03-02', 100, 30, 99, 20, -97, 0]]],
    ['a piece cut by its scroller has another height and stays apart', [piece(0), piece(1, { clipTop: 35 })], [['a@2026-03-02', 2, 30, 97, 20, 0, 0], ['a@2026-03-02', 100, 35, 99, 15, -97, -5]]],
    ['a piece scrolled out of its day is not drawn', [piece(0), piece(1, { clipBottom: 30 }), piece(2, { clipTop: 60 })], [['a@2026-03-02', 2, 30, 97, 20, 0, 0]]],
    ['two bands in one row are boxes of their own', [piece(0, { span: 2 }), piece(1, { span: 2 }), piece(0, { segmentId: 'b@2026-03-04', cell: 2, top: 52, span: 1 })], [['a@2026-03-02', 2, 30, 195, 20, 0, 0], ['b@2026-03-04', 202, 52, 95, 20, 0, 0]]],
  ])('%s', (_name, pieces, expected) => {
    expect(geometry(pieces)).toEqual(expected)
  })

  it('carries the title and clock of the anchoring piece and joins within half a pixel', () => {
    const nudged = { ...piece(1), band: { ...piece(1).band, top: 30.4 }, clipY: { top: 0.3, bottom: 200 } }
    const [box] = layoutInk([piece(0), nudged, piece(2)])
    expect(box).toMatchObject({ width: 295, offset: 0, title, clock })
  })

  it('gives the same layout text for sub-pixel jitter and another text for a new title', () => {
    const base = inkLayoutText(layoutInk([piece(0), piece(1)]))
    const jittered = [piece(0), piece(1)].map((p) => ({ ...p, band: { ...p.band, left: p.band.left + 0.001 } }))
    expect(inkLayoutText(layoutInk(jittered))).toBe(base)
    const renamed = [piece(0), piece(1)].map((p) => ({ ...p, title: { ...title, text: '改名了' } }))
    expect(inkLayoutText(layoutInk(renamed))).not.toBe(base)
  })
})
