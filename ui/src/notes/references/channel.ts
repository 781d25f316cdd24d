// The to-do editor and quick-add windows ask the main panel for what links need (targets, timeline
// records, opening a target, a to-do's associations) over "note-reference-request" /
// "note-reference-reply". Each request carries an id; only the first reply with that id counts.
import { isValidAddress, isValidNoteId, isValidTodoId, type ReferenceAddress } from '../../model/rich-note/references'
import { newId } from '../../model/dates'
import type { Bridge } from '../../native/bridge'
import { pageBridge } from '../../native/bridge'
import { emitTo, listen } from '../../native/event'
import { errorText } from '../../native/invoke'
import { accountDataScope } from '../../shell/native-commands'

export const NOTE_REFERENCE_REQUEST_EVENT = 'note-reference-request'
export const NOTE_REFERENCE_REPLY_EVENT = 'note-reference-reply'
export const NOTE_REFERENCE_ANSWER_MS = 6000
export const SIGNED_OUT_SCOPE = 'signed-out'

export const REFERENCE_CHANNEL_TEXTS = {
  outside: '请在Quorvelle中操作',
  silent: '主面板暂未响应，请重试',
  scopeChanged: '账号已切换，请重新打开待办',
  signInAgain: '请重新登录后操作',
  invalid: '链接无效',
} as const

export type ReferenceRequestSource = 'todo-editor' | 'quick-add'
export const REFERENCE_REQUEST_SOURCES: readonly string[] = ['todo-editor', 'quick-add']

export type NoteReferenceRequest =
  | { kind: 'list' }
  | { kind: 'open'; address: ReferenceAddress }
  | { kind: 'records'; noteId: string }
  | { kind: 'association-add' | 'association-remove'; todoId: string; address: ReferenceAddress }
  | { kind: 'association-legacy'; todoId: string; content: string }

export interface NoteReferenceReply {
  id: string
  targets?: unknown[]
  records?: unknown[]
  associations?: unknown[]
  error?: string
}

export interface ChannelOptions {
  // The account data scope as this page knows it now.
  scope?: () => string | Promise<string>
  bridge?: Bridge
}

const readScope = (options: ChannelOptions) => Promise.resolve((options.scope ?? accountDataScope)())
const isRecord = (value: unknown): value is Record<string, unknown> => typeof value === 'object' && value !== null && !Array.isArray(value)

export async function requestNoteReference(request: NoteReferenceRequest, options: ChannelOptions = {}): Promise<NoteReferenceReply> {
  const bridge = options.bridge ?? pageBridge()
  const source = bridge.label
  if (!REFERENCE_REQUEST_SOURCES.includes(source)) throw new Error(REFERENCE_CHANNEL_TEXTS.outside)
  const scope = await readScope(options)
  const id = newId()
  let settle!: (reply: NoteReferenceReply) => void
  const answered = new Promise<NoteReferenceReply>((resolve) => (settle = resolve))
  const stop = await listen<unknown>(
    NOTE_REFERENCE_REPLY_EVENT,
    ({ payload }) => {
      if (isRecord(payload) && payload.id === id) settle(payload as unknown as NoteReferenceReply)
    },
    bridge,
  )
  const timer = setTimeout(() => settle({ id, error: REFERENCE_CHANNEL_TEXTS.silent }), NOTE_REFERENCE_ANSWER_MS)
  let reply: NoteReferenceReply
  try {
    await emitTo('main', NOTE_REFERENCE_REQUEST_EVENT, { ...request, source, scope, id }, bridge)
    reply = await answered
  } finally {
    clearTimeout(timer)
    stop()
  }
  if (typeof reply.error === 'string' && reply.error) throw new Error(reply.error)
  if ((await readScope(options)) !== scope) throw new Error(REFERENCE_CHANNEL_TEXTS.scopeChanged)
  return reply
}

const listOf = (value: unknown): unknown[] => (Array.isArray(value) ? value : [])

export const listReferenceTargets = async (options?: ChannelOptions) => listOf((await requestNoteReference({ kind: 'list' }, options)).targets)

export const loadTimelineRecordTargets = async (noteId: string, options?: ChannelOptions) =>
  listOf((await requestNoteReference({ kind: 'records', noteId }, options)).records)

export const requestTodoAssociations = async (request: NoteReferenceRequest, options?: ChannelOptions) =>
  listOf((await requestNoteReference(request, options)).associations)

export interface NoteReferenceFunctions {
  list(): unknown[] | Promise<unknown[]>
  open(address: ReferenceAddress): unknown
  records?(noteId: string): unknown[] | Promise<unknown[]>
  associations?(request: Record<string, unknown> & { kind: string; todoId: string }): unknown[] | Promise<unknown[]>
}

const ASSOCIATION_KINDS = ['association-add', 'association-remove', 'association-legacy']

async function answer(functions: NoteReferenceFunctions, request: Record<string, unknown>): Promise<Omit<NoteReferenceReply, 'id'>> {
  const { kind } = request
  if (kind === 'list') return { targets: listOf(await functions.list()) }
  if (kind === 'open' && isValidAddress(request.address)) {
    await functions.open(request.address)
    return {}
  }
  if (kind === 'records' && isValidNoteId(request.noteId) && functions.records) return { records: listOf(await functions.records(request.noteId)) }
  if (typeof kind === 'string' && ASSOCIATION_KINDS.includes(kind) && request.source === 'todo-editor' && isValidTodoId(request.todoId) && functions.associations) {
    const complete = kind === 'association-legacy' ? typeof request.content === 'string' : isValidAddress(request.address)
    if (complete) return { associations: listOf(await functions.associations(request as never)) }
  }
  throw new Error(REFERENCE_CHANNEL_TEXTS.invalid)
}

// The main panel's responder; answers the function that stops it.
export function serveNoteReferenceRequests(functions: NoteReferenceFunctions, options: ChannelOptions = {}): () => void {
  const bridge = options.bridge ?? pageBridge()
  let stopped = false
  let stop: (() => void) | null = null

  async function serve(payload: unknown): Promise<void> {
    if (!isRecord(payload) || !REFERENCE_REQUEST_SOURCES.includes(payload.source as string) || typeof payload.id !== 'string') return
    let reply: NoteReferenceReply = { id: payload.id }
    try {
      const usable = async () => {
        const scope = await readScope(options).catch(() => '')
        return !!scope && scope !== SIGNED_OUT_SCOPE && scope === payload.scope
      }
      if (!(await usable())) throw new Error(REFERENCE_CHANNEL_TEXTS.signInAgain)
      const answered = await answer(functions, payload)
      // What was read for one account never reaches a window of another.
      if (!(await usable())) throw new Error(REFERENCE_CHANNEL_TEXTS.signInAgain)
      reply = { ...answered, id: payload.id }
    } catch (error) {
      reply = { id: payload.id, error: errorText(error) || REFERENCE_CHANNEL_TEXTS.invalid }
    }
    await emitTo(payload.source as string, NOTE_REFERENCE_REPLY_EVENT, reply, bridge).catch(() => {})
  }

  void listen<unknown>(NOTE_REFERENCE_REQUEST_EVENT, ({ payload }) => void serve(payload), bridge).then(
    (unlisten) => {
      if (stopped) unlisten()
      else stop = unlisten
    },
    (error: unknown) => console.error(`listen ${NOTE_REFERENCE_REQUEST_EVENT}`, error),
  )
  return () => {
    stopped = true
    stop?.()
    stop = null
  }
}
