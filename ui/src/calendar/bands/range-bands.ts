// Multi-day items drawn as bands across the grid instead of once in every day's list: which items
// leave the day lists, the segments row by row, and the lanes that keep bands of one row apart.
import { addDays, dayKey } from '../../model/dates'

export interface BandItem {
  key: string
  isDone: boolean
  dueDate: string | null
  dueEndDate: string | null
}

export interface BandDay<T extends BandItem> {
  day: string
  // The day's place in the grid (its cell index).
  index: number
  items: readonly T[]
}

export interface RangeSegment<T extends BandItem> {
  id: string
  item: T
  row: number
  column: number
  span: number
  lane: number
  day: string
  continuesBefore: boolean
  continuesAfter: boolean
}

export interface BandLayout<T extends BandItem> {
  segments: RangeSegment<T>[]
  // "{day key}|{item key}" of the entries left out of a day's list.
  hidden: Set<string>
  lanesPerRow: Map<number, number>
}

export type LaneSlot<T extends BandItem> = { segment: RangeSegment<T>; offset: number } | null

const MIDNIGHT = /T00:00(:00(\.000)?)?$/

// The last day a band covers: a timed range ending at midnight ends the day before.
export function bandEnd(item: BandItem, timed: boolean): string {
  const end = dayKey(item.dueEndDate)
  if (!end) return ''
  return timed && MIDNIGHT.test(item.dueEndDate ?? '') ? addDays(end, -1) : end
}

interface Track<T extends BandItem> {
  item: T
  start: string
  end: string
  cells: { index: number; day: string }[]
  order: number
}

export function layoutBands<T extends BandItem>(
  days: readonly BandDay<T>[],
  columns: number,
  timed: (item: T) => boolean,
  compare?: ((a: T, b: T) => number) | null,
): BandLayout<T> {
  const hidden = new Set<string>()
  const tracks = new Map<string, Track<T>>()
  let seen = 0
  for (const { day, index, items } of days) {
    for (const item of items) {
      if (item.isDone) continue
      const start = dayKey(item.dueDate)
      const last = dayKey(item.dueEndDate)
      if (!start || !last || last <= start || day < start || day > last) continue
      const end = bandEnd(item, timed(item))
      if (day > end) {
        hidden.add(`${day}|${item.key}`)
        continue
      }
      if (end <= start) continue
      hidden.add(`${day}|${item.key}`)
      let track = tracks.get(item.key)
      if (!track) tracks.set(item.key, (track = { item, start, end, cells: [], order: seen++ }))
      track.cells.push({ index, day })
    }
  }
  const ordered = [...tracks.values()].sort((a, b) => (compare ? compare(a.item, b.item) : 0) || a.order - b.order)
  const rank = new Map(ordered.map((track, at) => [track.item.key, at]))
  const byRow = new Map<number, RangeSegment<T>[]>()
  for (const track of ordered) {
    const cells = track.cells.sort((a, b) => a.index - b.index)
    let run: typeof cells = []
    const close = () => {
      const first = run[0]!
      const final = run[run.length - 1]!
      const row = Math.floor(first.index / columns)
      const segment: RangeSegment<T> = {
        id: `${track.item.key}@${first.day}`,
        item: track.item,
        row,
        column: first.index % columns,
        span: run.length,
        lane: 0,
        day: first.day,
        continuesBefore: track.start < first.day,
        continuesAfter: track.end > final.day,
      }
      const list = byRow.get(row)
      if (list) list.push(segment)
      else byRow.set(row, [segment])
      run = []
    }
    for (const cell of cells) {
      const prev = run[run.length - 1]
      if (prev && (Math.floor(prev.index / columns) !== Math.floor(cell.index / columns) || cell.index !== prev.index + 1 || addDays(prev.day, 1) !== cell.day)) close()
      run.push(cell)
    }
    if (run.length) close()
  }
  const segments: RangeSegment<T>[] = []
  const lanesPerRow = new Map<number, number>()
  let previousLanes = new Map<string, number>()
  for (const row of [...byRow.keys()].sort((a, b) => a - b)) {
    const list = byRow.get(row)!
    const lanePrev = previousLanes
    list.sort((a, b) => {
      if (a.item.key === b.item.key) return a.column - b.column
      if (a.continuesBefore !== b.continuesBefore) return a.continuesBefore ? -1 : 1
      const la = lanePrev.get(a.item.key)
      const lb = lanePrev.get(b.item.key)
      if (a.continuesBefore && la !== undefined && lb !== undefined && la !== lb) return la - lb
      return rank.get(a.item.key)! - rank.get(b.item.key)!
    })
    const masks: number[] = []
    const lanes = new Map<string, number>()
    for (const segment of list) {
      const mask = ((1 << segment.span) - 1) << segment.column
      let lane = masks.findIndex((used) => (used & mask) === 0)
      if (lane < 0) lane = masks.push(0) - 1
      masks[lane]! |= mask
      segment.lane = lane
      lanes.set(segment.item.key, lane)
      segments.push(segment)
    }
    lanesPerRow.set(row, masks.length)
    previousLanes = lanes
  }
  return { segments, hidden, lanesPerRow }
}

// For every grid index, its lanes in order: the segment over it and the cell's offset in it, or nothing.
export function laneSlots<T extends BandItem>(layout: BandLayout<T>, dayCount: number, columns: number): LaneSlot<T>[][] {
  const slots: LaneSlot<T>[][] = Array.from({ length: dayCount }, (_, index) => Array.from({ length: layout.lanesPerRow.get(Math.floor(index / columns)) ?? 0 }, () => null))
  for (const segment of layout.segments) {
    for (let offset = 0; offset < segment.span; offset++) {
      const index = segment.row * columns + segment.column + offset
      const cell = slots[index]
      if (cell) cell[segment.lane] = { segment, offset }
    }
  }
  return slots
}
