// What the reference picker offers: the candidates of notes, timeline records and to-dos, their order,
// the rows that match a query, and the rule that opens the picker on a typed at sign.
import { referenceKey, type ReferenceAddress, type ReferenceKind } from '../../model/rich-note/references'

export interface Candidate {
  kind: ReferenceKind
  id: string
  entryId: string | null
  title: string
  // The text under the title: the list and state of a to-do, the group of a note.
  group: string
  collectionId: string | null
  collectionName: string
  timeline: boolean
  locked: boolean
  archived: boolean
  updatedAt: string
  // When the user last opened it through a reference, in ms; null when never.
  openedAt: number | null
  isDone: boolean
  // Records only: what the record query is matched against.
  searchText?: string
  createdAt?: string
}

export type PickerMode = 'mention' | 'search' | 'actions'

export const PAGE_SIZE = 10
export const ANY = '__any__'
export const NONE = '__none__'

export const candidateKey = (candidate: Pick<Candidate, 'kind' | 'id' | 'entryId'>) =>
  referenceKey({ kind: candidate.kind, id: candidate.id, entryId: candidate.entryId } as ReferenceAddress)

export const matchText = (text: string) => text.trim().normalize('NFC').toLowerCase()

const time = (text: string) => {
  const ms = Date.parse(text)
  return Number.isFinite(ms) ? ms : 0
}

// Not archived first, then the most recently opened (never opened last), then the latest change.
export function compareCandidates(a: Candidate, b: Candidate): number {
  if (a.archived !== b.archived) return a.archived ? 1 : -1
  if (a.openedAt !== b.openedAt) {
    if (a.openedAt === null) return 1
    if (b.openedAt === null) return -1
    return b.openedAt - a.openedAt
  }
  return time(b.updatedAt) - time(a.updatedAt)
}

export const rankCandidates = (list: readonly Candidate[]) => [...list].sort(compareCandidates)

// Characters after which an at sign is part of a word, an address or a path, not a mention.
const WORDY = /[A-Za-z0-9_.+%/-]/
const STOPS = /[\s，。！？、；：,.!?;:/]/u
export const MENTION_QUERY_LIMIT = 32

export interface MentionTrigger {
  // UTF-16 offset of the sign within the text given.
  from: number
  query: string
}

// The mention the caret ends, from the text before the caret in its block.
export function mentionTrigger(before: string): MentionTrigger | null {
  const chars = Array.from(before)
  for (let i = chars.length - 1; i >= 0 && chars.length - 1 - i <= MENTION_QUERY_LIMIT; i--) {
    const char = chars[i]!
    if (char === '@' || char === '＠') {
      const previous = chars[i - 1]
      if (previous !== undefined && WORDY.test(previous)) return null
      const from = chars.slice(0, i).join('').length
      return { from, query: chars.slice(i + 1).join('') }
    }
    if (STOPS.test(char)) return null
  }
  return null
}

export interface Filters {
  list: string
  status: string
  group: string
  type: string
  date: string
}

export const NO_FILTERS: Filters = { list: ANY, status: ANY, group: ANY, type: ANY, date: ANY }

function passesFilters(candidate: Candidate, filters: Filters): boolean {
  const wanted = (value: string, own: string | null) => value === ANY || (value === NONE ? own === null : own === value)
  if (candidate.kind === 'todo') {
    if (!wanted(filters.list, candidate.collectionId)) return false
    if (filters.status !== ANY && (filters.status === 'done') !== candidate.isDone) return false
    return true
  }
  if (!wanted(filters.group, candidate.collectionId)) return false
  if (filters.type !== ANY && (filters.type === 'timeline') !== candidate.timeline) return false
  return true
}

export interface ResultOptions {
  query: string
  // The object being edited: never offered.
  source?: ReferenceAddress | null
  pageSize?: number
  filters?: Filters | null
}

export type KindResults = Record<ReferenceKind, Candidate[]>

// The rows of each kind: titles starting with the query first, then titles or groups containing it,
// each tier in candidate order.
export function pickerResults(candidates: readonly Candidate[], options: ResultOptions): KindResults {
  const query = matchText(options.query)
  const size = options.pageSize ?? PAGE_SIZE
  const sourceKey = options.source ? referenceKey(options.source) : null
  const results: KindResults = { todo: [], note: [] }
  for (const kind of ['todo', 'note'] as const) {
    const first: Candidate[] = []
    const second: Candidate[] = []
    for (const candidate of rankCandidates(candidates.filter((c) => c.kind === kind))) {
      if (sourceKey && candidateKey(candidate) === sourceKey) continue
      if (candidate.archived && !query) continue
      if (options.filters && !passesFilters(candidate, options.filters)) continue
      const title = matchText(candidate.title)
      if (title.startsWith(query)) {
        if (first.length < size) first.push(candidate)
      } else if (title.includes(query) || matchText(candidate.group).includes(query)) {
        if (second.length < size) second.push(candidate)
      }
    }
    results[kind] = [...first, ...second].slice(0, size)
  }
  return results
}

// The tab shown: the one asked for, else the preferred one unless it is empty and the other is not.
export function activeKind(mode: PickerMode, results: KindResults, source: ReferenceAddress | null | undefined, asked?: ReferenceKind | null): ReferenceKind {
  if (asked) return asked
  const preferred: ReferenceKind = mode === 'search' && source?.kind === 'todo' ? 'note' : 'todo'
  const other: ReferenceKind = preferred === 'todo' ? 'note' : 'todo'
  return results[preferred].length === 0 && results[other].length > 0 ? other : preferred
}

export const EMPTY_TEXTS: Record<ReferenceKind, string> = { todo: '没有匹配的待办', note: '没有匹配的便签' }
export const UNTITLED: Record<ReferenceKind, string> = { todo: '未命名待办', note: '未命名便签' }
export const NO_GROUP: Record<ReferenceKind, string> = { todo: '无清单', note: '未分组' }

export const rowTitle = (candidate: Candidate) => candidate.title.trim() || (candidate.entryId ? '未命名记录' : UNTITLED[candidate.kind])
export const rowGroup = (candidate: Candidate) => (candidate.group || NO_GROUP[candidate.kind]) + (candidate.archived ? ' · 已归档' : '')

export const canBrowseRecords = (candidate: Candidate) => candidate.kind === 'note' && candidate.timeline && !candidate.locked && !candidate.entryId
