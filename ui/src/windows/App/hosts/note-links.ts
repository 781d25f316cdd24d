// The ways from notes to the editor: opening a to-do a link names, a to-do drafted from a note's
// selection or from a timeline entry, and the associations panel of the open to-do. Each refusal is
// thrown as a text to the caller that asked.
import { isNote } from '../../../model/categories'
import { parseTime } from '../../../model/dates'
import type { CategoryRecord } from '../../../model/records'
import type { ReferenceAddress } from '../../../model/rich-note/references'
import { cutText, cutTitle } from '../../../model/text'
import { anchorTitleReferences } from '../../../model/title-references'
import { isTimelineDocument, parseTimeline } from '../../../stores/app/rules/timeline'
import type { EditorHost, NoteDraft } from './editor-host'
import { isRecord, type HostContext } from './host-context'

export const LINK_TEXTS = {
  referenceOutside: '请在桌面Quorvelle中打开待办详情',
  closeDraftFirst: '请先保存或关闭当前的待办草稿',
  referenceUnavailable: '当前无法打开待办，请稍后重试',
  referenceScopeChanged: '账号已切换，请重新打开链接',
  referenceMissing: '找不到这条待办，可能已被永久删除',
  referenceTrashed: '待办已移入回收站，恢复后可以继续打开',
  draftUnavailable: '当前无法从便签生成待办',
  sourceInvalid: '待办来源无效',
  draftScopeChanged: '账号已切换，请重新打开便签',
  noteNotEditable: '当前便签不可编辑',
  noDraftCategory: '未能准备待办草稿',
  plainNoteOnly: '请在普通便签中选中文字',
  entryMissing: '找不到这条时间轴记录',
  entryTimeInvalid: '请选择有效的记录时间',
  signInAgain: '请重新登录后操作',
  todoSwitched: '当前待办已切换，请重新打开关联',
  viewOnly: '当前待办仅可查看',
} as const

export const NOTE_TITLE_FALLBACK = '便签'
export const ENTRY_TITLE_FALLBACK = '时间轴记录'
export const REMARK_DOCUMENT_LIMIT = 250000

export type NoteDraftRequest =
  | { kind: 'selection'; text: string; selection?: unknown }
  | { kind: 'record'; entryId: string; title: string; dueDate: string; titleReferences?: unknown[]; remarkDocument: string }

const fail = (message: string): never => {
  throw new Error(message)
}

function validDocument(value: unknown): value is string {
  if (typeof value !== 'string' || value.length > REMARK_DOCUMENT_LIMIT) return false
  try {
    return isRecord(JSON.parse(value))
  } catch {
    return false
  }
}

// The older associations a to-do's content text lists.
function legacyObjects(content: unknown): unknown[] {
  if (Array.isArray(content)) return content
  if (typeof content !== 'string') return []
  try {
    const parsed = JSON.parse(content) as unknown
    return Array.isArray(parsed) ? parsed : []
  } catch {
    return []
  }
}

export type NoteLinkOpener = (target: ReferenceAddress, originId: string) => Promise<void>

export function createNoteLinks(context: HostContext, editor: EditorHost, openNote?: NoteLinkOpener) {
  const { store } = context
  let preparing = false

  // Answers whether the account changed while the open editor handed over its edits.
  async function flushKeepsScope(skipFlush: boolean): Promise<boolean> {
    const before = await context.scope()
    if (editor.state.open && !skipFlush) await editor.flush()
    return (await context.scope()) === before
  }

  async function openReferencedTodo(todoId: string, options: { fromRecord?: boolean } = {}): Promise<boolean> {
    if (!context.inProgram()) fail(LINK_TEXTS.referenceOutside)
    if (editor.state.noteDraft) fail(LINK_TEXTS.closeDraftFirst)
    if (!store.ready || context.requiresLogin() || store.dataTransferBusy) fail(LINK_TEXTS.referenceUnavailable)
    if (!(await flushKeepsScope(options.fromRecord === true))) fail(LINK_TEXTS.referenceScopeChanged)
    const todo = store.snapshot.todos.find((t) => t.id === todoId)
    if (!todo) fail(LINK_TEXTS.referenceMissing)
    if (todo!.deletedAt) fail(LINK_TEXTS.referenceTrashed)
    return editor.openTodo({ todoId, mode: editor.state.open ? 'reference' : 'reset', throwOnError: true })
  }

  function editableNote(noteId: string): CategoryRecord {
    const note = store.snapshot.categories.find((c) => c.id === noteId && isNote(c))
    if (!note || note.deletedAt || note.isArchived || note.privacyLocked) fail(LINK_TEXTS.noteNotEditable)
    return note!
  }

  function selectionDraft(note: CategoryRecord, source: Extract<NoteDraftRequest, { kind: 'selection' }>): NoteDraft & { fields: Record<string, unknown> } {
    if (typeof source.text !== 'string' || source.text.trim() === '' || isTimelineDocument(note.content)) fail(LINK_TEXTS.plainNoteOnly)
    const joined = `${note.title.trim() || NOTE_TITLE_FALLBACK} - ${source.text.replace(/\s+/g, ' ').trim()}`
    const title = cutTitle(joined)
    const long = /[\r\n]/.test(source.text) || Array.from(joined.trim()).length > 100
    return {
      id: '',
      origin: { kind: 'note', id: note.id, selection: source.selection ?? null },
      remarkDocument: null,
      saving: false,
      source: { kind: 'note', id: note.id, title: note.title },
      fields: { title, notes: long ? cutText(source.text, 5000) : '' },
    }
  }

  async function recordDraft(note: CategoryRecord, source: Record<string, unknown>): Promise<(NoteDraft & { fields: Record<string, unknown> }) | null> {
    const entryId = source.entryId
    const valid =
      typeof entryId === 'string' &&
      entryId !== '' &&
      typeof source.title === 'string' &&
      typeof source.dueDate === 'string' &&
      (source.titleReferences === undefined || Array.isArray(source.titleReferences)) &&
      validDocument(source.remarkDocument)
    if (!valid) fail(LINK_TEXTS.sourceInvalid)
    const entry = parseTimeline(note.content).entries.find((e) => e.id === entryId)
    if (!entry) fail(LINK_TEXTS.entryMissing)
    const existing = store.timelineRecordTodo(note.id, entryId as string)
    if (existing) {
      await openReferencedTodo(existing.id, { fromRecord: true })
      return null
    }
    if (!parseTime(source.dueDate)) fail(LINK_TEXTS.entryTimeInvalid)
    const raw = source.title as string
    const title = cutTitle(raw)
    return {
      id: '',
      origin: { kind: 'note', id: note.id, entryId },
      remarkDocument: source.remarkDocument,
      saving: false,
      source: { kind: 'note', id: note.id, entryId: entryId as string, title: entry!.title?.trim() || ENTRY_TITLE_FALLBACK, noteTitle: note.title, timeline: true },
      fields: { title, titleReferences: anchorTitleReferences(raw, title, source.titleReferences), dueDate: source.dueDate, scheduleHasTime: true },
    }
  }

  // A to-do drafted from a note; it is stored only when the editor commits it.
  async function draftFromNote(noteId: string, source: unknown): Promise<boolean> {
    if (!context.inProgram() || !store.ready || store.dataTransferBusy) fail(LINK_TEXTS.draftUnavailable)
    if (editor.state.draft || editor.state.noteDraft || preparing) fail(LINK_TEXTS.closeDraftFirst)
    if (!isRecord(source) || (source.kind !== 'selection' && source.kind !== 'record')) fail(LINK_TEXTS.sourceInvalid)
    preparing = true
    try {
      if (!(await flushKeepsScope(false))) fail(LINK_TEXTS.draftScopeChanged)
      const note = editableNote(noteId)
      const prepared = (source as { kind: string }).kind === 'selection' ? selectionDraft(note, source as never) : await recordDraft(note, source as Record<string, unknown>)
      if (!prepared) return true
      const draft = editor.newDraft({ dueDate: null, priority: 0, tagIds: [] })
      if (!draft) fail(LINK_TEXTS.noDraftCategory)
      Object.assign(draft!, prepared.fields)
      const { fields: _fields, ...noteDraft } = prepared
      return await editor.openDraft(draft!, { ...noteDraft, id: draft!.id })
    } finally {
      preparing = false
    }
  }

  // The associations panel of the open to-do.
  const associations = {
    async open(target: unknown): Promise<void> {
      if (!store.ready || context.requiresLogin()) fail(LINK_TEXTS.signInAgain)
      if (!isRecord(target) || typeof target.id !== 'string') fail(LINK_TEXTS.sourceInvalid)
      const object = target as { kind?: unknown; id: string; entryId?: unknown }
      if (object.kind === 'todo') await openReferencedTodo(object.id, { fromRecord: true })
      else if (object.kind === 'note') {
        const originId = editor.history.current?.todoId ?? ''
        const entryId = typeof object.entryId === 'string' ? object.entryId : null
        if (openNote) await openNote({ kind: 'note', id: object.id, entryId }, originId)
        else await store.openNoteReference(object.id, originId, entryId)
      }
    },
    list(object: { kind: string; id: string }): unknown[] {
      if (!store.ready || context.requiresLogin()) return []
      return store.associationsFor(object as never)
    },
    async change(todoId: string, change: { kind: string; content?: unknown; target?: unknown }): Promise<unknown[]> {
      const current = editor.history.current
      if (!editor.state.open || !current || current.todoId !== todoId || current.stepId) fail(LINK_TEXTS.todoSwitched)
      if (change.kind === 'association-legacy') store.registerLegacyTodoAssociations(todoId, legacyObjects(change.content))
      else {
        if (current!.forceReadOnly) fail(LINK_TEXTS.viewOnly)
        const self = { kind: 'todo', id: todoId }
        if (change.kind === 'association-add') await store.addAssociation(self as never, change.target as never)
        else await store.removeAssociation(self as never, change.target as never)
      }
      return store.associationsFor({ kind: 'todo', id: todoId } as never)
    },
  }

  return { openReferencedTodo, draftFromNote, associations }
}

export type NoteLinks = ReturnType<typeof createNoteLinks>
