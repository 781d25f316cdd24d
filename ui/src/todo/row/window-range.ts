// The arithmetic of a windowed list: where each row starts, and which rows a view needs.

// The start of each row and, last, the end of the list: offsets[i] is row i's top, each row followed
// by the gap (the last one too, so offsets[count] - gap is the list's height).
export function rowOffsets(count: number, heightOf: (index: number) => number, gap: number): Float64Array {
  const offsets = new Float64Array(count + 1)
  for (let i = 0; i < count; i++) offsets[i + 1] = offsets[i]! + heightOf(i) + gap
  return offsets
}

// The first row whose bottom is below `y`.
function rowAt(offsets: Float64Array, y: number): number {
  let low = 0
  let high = offsets.length - 1
  while (low < high) {
    const mid = (low + high) >> 1
    if (offsets[mid + 1]! <= y) low = mid + 1
    else high = mid
  }
  return low
}

// The rows from `start` up to (not including) `end` that cover the view from `top` (relative to the
// list's top) for `height`, with `overscan` rows more on each side; a view wholly above or below the
// list renders only its overscan.
export function windowRange(offsets: Float64Array, top: number, height: number, overscan: number): { start: number; end: number } {
  const count = offsets.length - 1
  const first = rowAt(offsets, Math.max(0, top))
  const last = rowAt(offsets, Math.max(0, top + height))
  const start = Math.min(count, Math.max(0, first - overscan))
  const end = Math.min(count, last + 1 + overscan)
  return { start, end: Math.max(start, end) }
}
