// The records of one timeline note as the picker shows them: the record query, the date filter and
// the record being edited left out.
import type { ReferenceAddress } from '../../model/rich-note/references'
import type { Candidate } from './picker'
import { ANY, matchText } from './picker'

export type RecordDate = typeof ANY | '7' | '30'

export const RECORD_TITLE_LIMIT = 140

const pad = (n: number) => String(n).padStart(2, '0')

function createdAt(record: Candidate): Date | null {
  const at = record.createdAt ? new Date(record.createdAt) : null
  return at && Number.isFinite(at.getTime()) ? at : null
}

// "2026-02-01 08:00" in local time, or '' for a record without a readable time.
export function recordDateText(record: Candidate): string {
  const at = createdAt(record)
  return at ? `${at.getFullYear()}-${pad(at.getMonth() + 1)}-${pad(at.getDate())} ${pad(at.getHours())}:${pad(at.getMinutes())}` : ''
}

// At most 140 characters: longer titles keep 139 and an ellipsis, never half a surrogate pair.
export function cutRecordTitle(title: string): string {
  const chars = Array.from(title)
  return chars.length > RECORD_TITLE_LIMIT ? `${chars.slice(0, RECORD_TITLE_LIMIT - 1).join('')}…` : title
}

export interface RecordOptions {
  query: string
  date: RecordDate
  source: ReferenceAddress | null
  now: Date
}

export function recordsShown(records: readonly Candidate[], options: RecordOptions): Candidate[] {
  const query = matchText(options.query)
  const days = options.date === ANY ? null : Number(options.date) - 1
  const since = days === null ? null : new Date(options.now.getFullYear(), options.now.getMonth(), options.now.getDate() - days).getTime()
  const editing = options.source?.kind === 'note' && options.source.entryId ? `${options.source.id}:${options.source.entryId}` : null
  return records
    .filter((record) => {
      if (editing && `${record.id}:${record.entryId}` === editing) return false
      if (since !== null && (createdAt(record)?.getTime() ?? -Infinity) < since) return false
      return !query || matchText(`${record.searchText ?? record.title} ${recordDateText(record)}`).includes(query)
    })
    .map((record) => ({ ...record, title: cutRecordTitle(record.title) }))
}
