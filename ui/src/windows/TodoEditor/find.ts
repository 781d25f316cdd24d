// Find in the edited item: the keyword is counted without case, left to right and without overlaps, in
// the title, the visible steps' titles, the notes and the tag names, in that order (the marks of the
// form are numbered the same way).
import type { TagRecord, TodoStep } from '../../model/records'

export function countMatches(text: string, keyword: string): number {
  const needle = keyword.trim().toLowerCase()
  if (!needle) return 0
  const haystack = text.toLowerCase()
  let count = 0
  for (let at = haystack.indexOf(needle); at !== -1; at = haystack.indexOf(needle, at + needle.length)) count++
  return count
}

export interface FindSources {
  title: string
  steps: readonly Pick<TodoStep, 'title'>[]
  notes: string
  tagIds: readonly string[]
  tags: readonly Pick<TagRecord, 'id' | 'name'>[]
}

export function tagNamesText(tagIds: readonly string[], tags: readonly Pick<TagRecord, 'id' | 'name'>[]): string {
  return tagIds
    .map((id) => tags.find((tag) => tag.id === id)?.name)
    .filter((name): name is string => !!name)
    .join(' · ')
}

export interface FindCounts {
  title: number
  total: number
}

export function findCounts(sources: FindSources, keyword: string): FindCounts {
  const title = countMatches(sources.title, keyword)
  const rest = [...sources.steps.map((step) => step.title ?? ''), sources.notes, tagNamesText(sources.tagIds, sources.tags)]
  return { title, total: rest.reduce((sum, text) => sum + countMatches(text, keyword), title) }
}

// The next active index, wrapping around; -1 when there is nothing to step through.
export function stepMatch(active: number, total: number, direction: 1 | -1): number {
  if (total <= 0) return -1
  if (active < 0 || active >= total) return direction === 1 ? 0 : total - 1
  return (active + direction + total) % total
}

export const FIND_HOLD_MS = 200
export const FIND_SLOP_PX = 6

export interface Offset {
  x: number
  y: number
}

// The find panel moves only after the pointer was held still for 200 ms; moving more than 6 pixels
// before that gives the press back to whatever it was (selecting text).
export function createHoldDrag(place: (offset: Offset) => void, bounds: () => { minX: number; maxX: number; minY: number; maxY: number }) {
  let start: { x: number; y: number; offset: Offset } | null = null
  let armed = false
  let timer: ReturnType<typeof setTimeout> | null = null
  let offset: Offset = { x: 0, y: 0 }
  const stop = () => {
    if (timer !== null) clearTimeout(timer)
    timer = null
    start = null
    armed = false
  }
  return {
    get dragging() {
      return armed
    },
    get offset() {
      return offset
    },
    reset() {
      stop()
      offset = { x: 0, y: 0 }
      place(offset)
    },
    down(x: number, y: number) {
      stop()
      start = { x, y, offset }
      timer = setTimeout(() => {
        timer = null
        armed = true
      }, FIND_HOLD_MS)
    },
    move(x: number, y: number) {
      if (!start) return
      const dx = x - start.x
      const dy = y - start.y
      if (!armed) {
        if (Math.hypot(dx, dy) > FIND_SLOP_PX) stop()
        return
      }
      const box = bounds()
      offset = { x: Math.min(box.maxX, Math.max(box.minX, start.offset.x + dx)), y: Math.min(box.maxY, Math.max(box.minY, start.offset.y + dy)) }
      place(offset)
    },
    up: stop,
  }
}
