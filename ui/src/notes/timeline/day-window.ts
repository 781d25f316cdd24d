// A long timeline builds cards only for the stretch near the view: the records fall into chunks,
// and a chunk far from the view stands as a placeholder of its measured (or estimated) height that
// still holds its records' plain text for find in note.
import { timelineEntrySearchText, type TimelineRecord } from '../../model/rich-note/timeline'

// Shorter timelines show every card.
export const WINDOW_FROM = 200
export const CHUNK_SIZE = 20
// How far beyond the view, above and below, chunks are built.
export const WINDOW_MARGIN = 1200
export const HEADING_HEIGHT = 30
const RECORD_HEIGHT = 64
const PICTURE_HEIGHT = 90

export interface RecordChunk {
  key: string
  records: TimelineRecord[]
}

export function chunksOf(groupKey: string, records: TimelineRecord[], size = CHUNK_SIZE): RecordChunk[] {
  const chunks: RecordChunk[] = []
  for (let at = 0; at < records.length; at += size) chunks.push({ key: `${groupKey}:${at / size}`, records: records.slice(at, at + size) })
  return chunks
}

const hasPicture = (record: TimelineRecord) => [record.text, record.richContent].some((text) => typeof text === 'string' && text.includes('"noteImage"'))

export const estimatedHeight = (records: readonly TimelineRecord[]) =>
  records.reduce((sum, record) => sum + RECORD_HEIGHT + (hasPicture(record) ? PICTURE_HEIGHT : 0), 0)

export interface LaidOutGroup {
  heading: number
  // Folded groups have none.
  chunks: { key: string; height: number }[]
}

// The chunks that overlap [top, bottom] of the list, groups laid out one after another.
export function chunksInView(groups: readonly LaidOutGroup[], top: number, bottom: number): Set<string> {
  const found = new Set<string>()
  let y = 0
  for (const group of groups) {
    y += group.heading
    if (y > bottom) break
    for (const chunk of group.chunks) {
      if (y + chunk.height >= top && y <= bottom) found.add(chunk.key)
      y += chunk.height
      if (y > bottom) break
    }
  }
  return found
}

// The searchable text a placeholder holds: its records' text, one line each, as one text node. Find
// in note matches within a line only (a query holds no line break), so it counts what the cards would.
const texts = new WeakMap<TimelineRecord, string>()
export function placeholderText(records: readonly TimelineRecord[]): string {
  return records
    .map((record) => {
      let text = texts.get(record)
      if (text === undefined) texts.set(record, (text = timelineEntrySearchText(record)))
      return text
    })
    .join('\n')
}
