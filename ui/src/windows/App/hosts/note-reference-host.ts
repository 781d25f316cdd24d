// Answers the editor and quick-add windows' reference requests from the panel's store: the targets,
// a timeline note's records, opening a target and the open to-do's associations.
import { referenceCandidates } from '../../../notes/references/candidates'
import { storeRecordCandidates, storeReferenceSources } from '../../../notes/references/access'
import { REFERENCE_CHANNEL_TEXTS, serveNoteReferenceRequests } from '../../../notes/references/channel'
import type { HostContext } from './host-context'
import type { NoteLinks } from './note-links'

// Starts answering; answers the function that stops it.
export function serveNoteReferences(context: HostContext, links: NoteLinks): () => void {
  const { store } = context
  const signedIn = () => {
    if (!store.ready || context.requiresLogin()) throw new Error(REFERENCE_CHANNEL_TEXTS.signInAgain)
  }
  return serveNoteReferenceRequests(
    {
      list: () => (signedIn(), referenceCandidates(storeReferenceSources(store))),
      open: (address) => links.associations.open(address),
      records: (noteId) => (signedIn(), storeRecordCandidates(store, noteId)),
      associations: (request) => links.associations.change(request.todoId, { kind: request.kind, content: request.content, target: request.address }),
    },
    { scope: () => context.scope() },
  )
}
