// The layout of a windowed list: prefix sums over measured heights (the estimate until measured) and the
// range of rows around the viewport.
export const OVERSCAN = 3

export function rowOffsets(ids: readonly string[], heights: ReadonlyMap<string, number>, estimate: number, gap: number): number[] {
  const offsets = new Array<number>(ids.length + 1)
  offsets[0] = 0
  for (let i = 0; i < ids.length; i++) offsets[i + 1] = offsets[i]! + (heights.get(ids[i]!) ?? estimate) + (i < ids.length - 1 ? gap : 0)
  return offsets
}

// The first row whose bottom is below `y` (binary search over the offsets).
export function rowAt(offsets: readonly number[], y: number): number {
  let low = 0
  let high = offsets.length - 2
  while (low < high) {
    const mid = (low + high) >> 1
    if (offsets[mid + 1]! <= y) low = mid + 1
    else high = mid
  }
  return Math.max(0, low)
}

// Rows from three before the first visible one to three after the last (the row at the bottom edge counts).
export function visibleRange(offsets: readonly number[], scrollTop: number, viewport: number): [number, number] {
  const count = offsets.length - 1
  if (count <= 0) return [0, -1]
  const first = rowAt(offsets, scrollTop)
  const last = rowAt(offsets, scrollTop + viewport)
  return [Math.max(0, first - OVERSCAN), Math.min(count - 1, last + OVERSCAN)]
}

export function fullyVisibleCount(offsets: readonly number[], scrollTop: number, viewport: number): number {
  let n = 0
  for (let i = 0; i < offsets.length - 1; i++) if (offsets[i]! >= scrollTop && offsets[i + 1]! <= scrollTop + viewport) n++
  return n
}
