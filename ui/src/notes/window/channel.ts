// The note window's end of the request channel: each request goes to the main panel through the native
// relay and is settled by the "note-window-reply" with its id. One reply listener per page, installed
// before the first request; a reset fails everything in flight and invalidates sends under way.
import { newId } from '../../model/dates'
import { listen, NATIVE_SENDER, type Unlisten } from '../../native/event'
import { noteWindowRequest } from '../../shell/native-commands'
import { createPendingRequests, type ChannelReply } from '../../shell/request-channel'
import {
  NOTE_WINDOW_CLOSED_TEXT,
  NOTE_WINDOW_REPLY_EVENT,
  NOTE_WINDOW_TIMEOUT_MS,
  noteRequestTimeoutText,
  noteRequestTimesOut,
  type NoteWindowRequest,
  type NoteWindowRequestKind,
} from './protocol'

export interface NoteWindowChannel {
  send<T = unknown>(kind: NoteWindowRequestKind | string, value?: unknown): Promise<T>
  // The account-data scope of the last load; every request carries it.
  scope: string
  // Moves on with every reset; a send compares it after its wait to drop abandoned replies.
  readonly version: number
  reset(): void
}

const isReply = (payload: unknown): payload is ChannelReply =>
  typeof payload === 'object' && payload !== null && typeof (payload as ChannelReply).id === 'string'

export function createNoteWindowChannel(): NoteWindowChannel {
  const pending = createPendingRequests()
  let listener: Promise<Unlisten> | null = null
  let version = 0

  function ensureListener(): Promise<Unlisten> {
    // Replies come through the native relay only.
    listener ??= listen<unknown>(NOTE_WINDOW_REPLY_EVENT, ({ payload, source }) => {
      if (source === NATIVE_SENDER && isReply(payload)) pending.settle(payload)
    }).catch((error: unknown) => {
      listener = null
      throw error
    })
    return listener
  }

  const channel: NoteWindowChannel = {
    scope: '',
    get version() {
      return version
    },
    async send<T>(kind: string, value: unknown = null): Promise<T> {
      await ensureListener()
      const request: NoteWindowRequest = { id: newId(), kind, value, scope: channel.scope }
      const waiting = pending.wait(request.id, noteRequestTimesOut(kind) ? NOTE_WINDOW_TIMEOUT_MS : null, noteRequestTimeoutText(kind))
      noteWindowRequest(request).catch((error: unknown) => pending.fail(request.id, error))
      return (await waiting) as T
    },
    reset() {
      version++
      pending.rejectAll(NOTE_WINDOW_CLOSED_TEXT)
      const stop = listener
      listener = null
      stop?.then((unlisten) => unlisten()).catch(() => undefined)
    },
  }
  return channel
}
