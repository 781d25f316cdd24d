// Where the ink overlay redraws the bands' titles and clocks: each band piece clipped to what its day
// cell shows of it, and the pieces of one segment that sit edge to edge joined into one clip box, so that
// the text is drawn once across the cells instead of once per cell with a seam at every border.

export interface InkRect {
  left: number
  top: number
  width: number
  height: number
}

export interface InkText {
  text: string
  // Relative to the band's own box.
  rect: InkRect
}

// One band piece as measured on screen, in the overlay's coordinates.
export interface InkPiece {
  segmentId: string
  offset: number
  // The whole band as this piece draws it (a piece is the whole band, shifted into its cell).
  band: InkRect
  // What the day shows: its cell horizontally, its scroller's visible part vertically.
  clipX: { left: number; right: number }
  clipY: { top: number; bottom: number }
  title: InkText | null
  clock: InkText | null
}

export interface InkBox {
  segmentId: string
  // The piece whose title and clock the box copies.
  offset: number
  left: number
  top: number
  width: number
  height: number
  // The band's origin inside the box, where the copied title and clock are placed.
  bandLeft: number
  bandTop: number
  title: InkText | null
  clock: InkText | null
}

const EDGE_TOLERANCE = 1
const ALIGN_TOLERANCE = 0.5

// Rounded so that sub-pixel jitter between frames does not count as a change of layout.
const round = (value: number) => Math.round(value * 100) / 100

interface Visible {
  piece: InkPiece
  left: number
  right: number
  top: number
  bottom: number
}

function visiblePart(piece: InkPiece): Visible | null {
  const left = Math.max(piece.band.left, piece.clipX.left)
  const right = Math.min(piece.band.left + piece.band.width, piece.clipX.right)
  const top = Math.max(piece.band.top, piece.clipY.top)
  const bottom = Math.min(piece.band.top + piece.band.height, piece.clipY.bottom)
  if (right - left <= 0 || bottom - top <= 0) return null
  return { piece, left, right, top, bottom }
}

function joins(previous: Visible, next: Visible): boolean {
  return (
    Math.abs(next.left - previous.right) <= EDGE_TOLERANCE &&
    Math.abs(next.top - previous.top) <= ALIGN_TOLERANCE &&
    Math.abs(next.bottom - next.top - (previous.bottom - previous.top)) <= ALIGN_TOLERANCE &&
    Math.abs(next.piece.band.top - previous.piece.band.top) <= ALIGN_TOLERANCE
  )
}

export function layoutInk(pieces: readonly InkPiece[]): InkBox[] {
  const bySegment = new Map<string, Visible[]>()
  for (const piece of pieces) {
    const part = visiblePart(piece)
    if (!part) continue
    const list = bySegment.get(piece.segmentId)
    if (list) list.push(part)
    else bySegment.set(piece.segmentId, [part])
  }
  const boxes: InkBox[] = []
  for (const [segmentId, parts] of bySegment) {
    parts.sort((a, b) => a.piece.offset - b.piece.offset)
    let run: Visible[] = []
    const close = () => {
      // The first piece of a run anchors the text, so it does not shift by a pixel at each cell border.
      const anchor = run[0]
      const last = run[run.length - 1]
      if (!anchor || !last) return
      const left = anchor.left
      const right = last.right
      const top = Math.min(...run.map((p) => p.top))
      const bottom = Math.max(...run.map((p) => p.bottom))
      boxes.push({
        segmentId,
        offset: anchor.piece.offset,
        left: round(left),
        top: round(top),
        width: round(right - left),
        height: round(bottom - top),
        bandLeft: round(anchor.piece.band.left - left),
        bandTop: round(anchor.piece.band.top - top),
        title: roundText(anchor.piece.title),
        clock: roundText(anchor.piece.clock),
      })
      run = []
    }
    for (const part of parts) {
      const previous = run[run.length - 1]
      if (previous && !joins(previous, part)) close()
      run.push(part)
    }
    close()
  }
  return boxes
}

function roundText(text: InkText | null): InkText | null {
  if (!text) return null
  const { left, top, width, height } = text.rect
  return { text: text.text, rect: { left: round(left), top: round(top), width: round(width), height: round(height) } }
}

// The text compared between frames: nothing is redrawn while it stays the same.
export const inkLayoutText = (boxes: readonly InkBox[]) => JSON.stringify(boxes)
