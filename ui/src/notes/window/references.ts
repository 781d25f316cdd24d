// A note window's references come from the main panel: the candidates, a note's timeline records and
// opening a target are requests of the note-window channel.
import type { ReferenceAddress } from '../../model/rich-note/references'
import type { ReferenceAccess } from '../references/access'
import type { Candidate } from '../references/picker'
import type { NoteWindowChannel } from './channel'

const candidates = (list: unknown): Candidate[] =>
  Array.isArray(list) ? list.filter((c): c is Candidate => !!c && typeof c === 'object' && typeof (c as Candidate).id === 'string') : []

export function windowReferenceAccess(channel: NoteWindowChannel, noteId: string): ReferenceAccess {
  return {
    source: { kind: 'note', id: noteId } as ReferenceAddress,
    list: async () => candidates(await channel.send('reference-list')),
    loadRecords: async (id) => candidates(await channel.send('reference-records', { id })),
    open: (target) => channel.send('reference-open', target),
  }
}
