// Candidates for the tests of the picker and the chips.
import type { Candidate } from './picker'

export const candidate = (kind: Candidate['kind'], id: string, title: string, extra: Partial<Candidate> = {}): Candidate => ({
  kind,
  id,
  entryId: null,
  title,
  group: '',
  collectionId: null,
  collectionName: '',
  timeline: false,
  locked: false,
  archived: false,
  updatedAt: '2026-01-01T00:00:00',
  openedAt: null,
  isDone: false,
  ...extra,
})
