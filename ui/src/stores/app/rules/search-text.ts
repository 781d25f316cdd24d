// The searchable and shown texts of notes, extracted once per content: a note's entry is kept while
// its content string stays the same, so typing a query never parses a document again.
import type { CategoryRecord } from '../../../model/records'
import { documentPlainText, noteImageIdsOf, parseRichNote } from '../../../model/rich-note/document'
import { isTimelineNote, parseTimeline, timelineEntrySearchText, timelineEntryTitle, type TimelineRecord } from '../../../model/rich-note/timeline'

export const SUMMARY_TEXTS = {
  locked: '已锁定',
  noRecords: '还没有记录',
  images: '[图片]',
  blank: '空白便签',
} as const

export interface NoteTexts {
  content: string
  // The note's title as last seen and lower-cased; kept apart from the content's texts.
  title: string
  titleLower: string
  timeline: boolean
  // Lower-cased searchable text: a timeline's records, a document's readable text.
  lower: string
  // Lower-cased text of only the archived records of a timeline ('' for other notes).
  archivedLower: string
  archivedCount: number
  archivedIds: string[]
  // Newest `archivedAt` of the archived records ('' when none).
  newestRecordArchive: string
  // Shown summaries, white space collapsed (before the locked and empty cases).
  summary: string
  archivedSummary: string
  // A timeline's records not archived, newest first, each with its shown title ([] for other notes).
  liveRecords: RecordHead[]
}

export interface RecordHead {
  createdAt: string
  title: string
}

const collapse = (text: string) => text.replace(/\s+/g, ' ').trim()

const recordSummary = (heads: readonly RecordHead[]) =>
  heads
    .map((h) => h.title)
    .filter((t) => t !== '')
    .join(' · ')
const isArchived = (e: TimelineRecord) => typeof e.archivedAt === 'string' && e.archivedAt !== ''

export function extractNoteTexts(content: string): NoteTexts {
  if (isTimelineNote(content)) {
    const entries = parseTimeline(content).entries
    const archived = entries.filter(isArchived)
    // Each record's title is worked out once, for the summaries and the live records alike.
    const heads = entries.map((e) => ({ createdAt: e.createdAt, title: timelineEntryTitle(e), archived: isArchived(e) }))
    return {
      content,
      title: '',
      titleLower: '',
      timeline: true,
      lower: entries.map(timelineEntrySearchText).join('\n').toLowerCase(),
      archivedLower: archived.map(timelineEntrySearchText).join('\n').toLowerCase(),
      archivedCount: archived.length,
      archivedIds: archived.map((e) => e.id),
      newestRecordArchive: archived.reduce((newest, e) => (e.archivedAt! > newest ? e.archivedAt! : newest), ''),
      summary: entries.length ? recordSummary(heads) || SUMMARY_TEXTS.noRecords : SUMMARY_TEXTS.noRecords,
      archivedSummary: recordSummary(heads.filter((h) => h.archived)),
      liveRecords: heads.filter((h) => !h.archived),
    }
  }
  const doc = parseRichNote(content)
  const plain = documentPlainText(doc)
  const summary = collapse(plain) || (noteImageIdsOf(doc).length ? SUMMARY_TEXTS.images : SUMMARY_TEXTS.blank)
  return { content, title: '', titleLower: '', timeline: false, lower: plain.toLowerCase(), archivedLower: '', archivedCount: 0, archivedIds: [], newestRecordArchive: '', summary, archivedSummary: '', liveRecords: [] }
}

export interface NoteTextCache {
  texts(note: CategoryRecord): NoteTexts
  // Forgets notes no longer present once the cache holds many more entries than notes exist.
  prune(liveIds: ReadonlySet<string>): void
  readonly size: number
}

export function createNoteTextCache(extract: (content: string) => NoteTexts = extractNoteTexts): NoteTextCache {
  const byId = new Map<string, NoteTexts>()
  return {
    texts(note) {
      const content = typeof note.content === 'string' ? note.content : ''
      const title = typeof note.title === 'string' ? note.title : ''
      let entry = byId.get(note.id)
      if (!entry || entry.content !== content) {
        entry = extract(content)
        byId.set(note.id, entry)
      }
      if (entry.title !== title) {
        entry.title = title
        entry.titleLower = title.toLowerCase()
      }
      return entry
    },
    prune(liveIds) {
      if (byId.size <= liveIds.size * 2 + 64) return
      for (const id of byId.keys()) if (!liveIds.has(id)) byId.delete(id)
    },
    get size() {
      return byId.size
    },
  }
}

// The window's one cache: every drawer and every open of them reads the same extracted texts.
export const sharedNoteTexts = createNoteTextCache()

// The preview of a note as the archive, the trash and the results show it.
export function noteSummary(note: CategoryRecord, texts: NoteTexts, recordArchive = false): string {
  if (note.privacyLocked) return SUMMARY_TEXTS.locked
  return recordArchive ? texts.archivedSummary : texts.summary
}
