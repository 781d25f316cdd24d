// Where a popup opens beside its anchor: inside the bounds with a 6 px margin, below with a 5 px gap,
// or above when its estimated height does not fit below and more room is above.
export const MARGIN = 6
export const GAP = 5
export const ROW_HEIGHT = 44
export const ROWS_HEIGHT_LIMIT = 212
// Search field, tabs and padding over the rows.
const CHROME = 84

// A type, not an interface, so that it passes as a style binding.
export type Placement = {
  left: string
  top: string
  width: string
  maxHeight: string
}

export function popupPlacement(anchor: DOMRect, bounds: DOMRect, size: { width: number; rows: number; height?: number }): Placement {
  const width = Math.max(0, Math.min(size.width, bounds.width - 2 * MARGIN))
  const left = Math.min(Math.max(anchor.left, bounds.left + MARGIN), bounds.right - MARGIN - width)
  const estimated = size.height ?? CHROME + Math.min(ROWS_HEIGHT_LIMIT, Math.max(1, size.rows) * ROW_HEIGHT)
  const below = bounds.bottom - MARGIN - (anchor.bottom + GAP)
  const above = anchor.top - GAP - (bounds.top + MARGIN)
  const up = estimated > below && above > below
  const room = Math.max(0, up ? above : below)
  const top = up ? anchor.top - GAP - Math.min(estimated, room) : anchor.bottom + GAP
  return { left: `${left}px`, top: `${top}px`, width: `${width}px`, maxHeight: `${room}px` }
}
