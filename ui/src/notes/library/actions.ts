// What the library's menus, dialogs and bulk actions do. Each action answers '' when done or the
// text to show; an operation that changes notes first has every note window and the panel save.
import { inject, type InjectionKey } from 'vue'
import { pagePicture, rememberPagePicture } from '../../attachments/images'
import { hasDesktopBridge } from '../../native/bridge'
import type { CategoryRecord } from '../../model/records'
import { newId } from '../../model/dates'
import { TIMELINE_PREFIX } from '../../model/rich-note/timeline'
import { duplicateLibraryNote, setExportActive } from '../../shell/native-commands'
import type { AppStore } from '../../stores/app'
import { groupNameError } from '../../stores/app/rules/note-library'
import { requirePrivacyExport } from '../document/privacy'
import { flushAllNoteWindows } from '../window-host/registry'
import { noteExportWriter, type NoteExportFormat, type NoteExportWriter } from './export'
import { copyTitle, exportFileName, noteLocked, noteProtected } from './rules'
import { LIBRARY_TEXTS as T } from './texts'

export interface LibraryDeps {
  flushNoteWindows(): Promise<void>
  duplicate(sourceId: string): Promise<unknown>
  inDesktop(): boolean
  writer(): NoteExportWriter | null
  setExportActive(active: boolean): Promise<void>
  requireExport(): Promise<boolean>
}

const defaults: LibraryDeps = {
  flushNoteWindows: flushAllNoteWindows,
  duplicate: duplicateLibraryNote,
  inDesktop: () => hasDesktopBridge(),
  writer: noteExportWriter,
  setExportActive,
  requireExport: requirePrivacyExport,
}

const errorText = (error: unknown) => (error instanceof Error ? error.message : typeof error === 'string' ? error : String(error))

// A timeline's records and their reminders under new ids, each reminder pointing at its record's new id;
// anything that does not parse stays as it is.
function renewTimelineIds(content: string): string {
  if (typeof content !== 'string' || !content.startsWith(TIMELINE_PREFIX)) return content
  try {
    const timeline = JSON.parse(content.slice(TIMELINE_PREFIX.length)) as { entries?: unknown }
    if (!Array.isArray(timeline.entries)) return content
    timeline.entries = timeline.entries.map((entry: Record<string, unknown>) => {
      const id = newId()
      const reminders = Array.isArray(entry.advancedReminders) ? { advancedReminders: entry.advancedReminders.map((r: Record<string, unknown>) => ({ ...r, id: newId(), todoId: id })) } : {}
      return { ...entry, id, ...reminders }
    })
    return TIMELINE_PREFIX + JSON.stringify(timeline)
  } catch {
    return content
  }
}

// A plain browser keeps pictures in the page: the copy gets its own under new ids. A picture the page
// no longer holds keeps its reference, as it shows nowhere either way.
function renewPagePictures(content: string): string {
  if (typeof content !== 'string' || !content) return content
  const ids = new Set<string>()
  for (const match of content.matchAll(/"attachmentId":"([0-9a-f]{32})"/g)) ids.add(match[1]!)
  let next = content
  for (const id of ids) {
    const picture = pagePicture(id)
    if (!picture) continue
    const renewed = crypto.randomUUID().replace(/-/g, '')
    rememberPagePicture({ ...picture, id: renewed })
    next = next.split(id).join(renewed)
  }
  return next
}

export interface CopySession {
  // The copy this dialog made, once made.
  readonly copyId: string | null
  run(groupId: string | null): Promise<string>
}

export function createLibraryActions(store: AppStore, options: Partial<LibraryDeps> = {}) {
  const deps: LibraryDeps = { ...defaults, ...options }
  const find = (id: string) => store.snapshot.categories.find((c) => c.id === id)
  const activeNote = (id: string) => store.activeNoteCategories.find((c) => c.id === id)

  // Every note window and then the panel itself save; '' when all is written.
  async function prepare(): Promise<string> {
    try {
      await deps.flushNoteWindows()
    } catch {
      return store.lastError || T.notSaved
    }
    if (!(await store.flushBeforeExit())) return store.lastError || T.notSaved
    return ''
  }

  async function reopen(): Promise<string> {
    return (await store.openNoteLibrary(false).catch(() => false)) ? '' : T.libraryFailed
  }

  // One note leaves the library (to the archive or the trash); the library is opened again after it.
  async function takeOutNote(id: string, leave: (note: CategoryRecord) => void): Promise<string> {
    const failed = await prepare()
    if (failed) return failed
    const note = activeNote(id)
    if (!note) return T.noteGone
    leave(note)
    return reopen()
  }
  const archiveNote = (id: string) => takeOutNote(id, (note) => store.archiveCategory(note))
  const trashNote = (id: string) => takeOutNote(id, (note) => store.trashCategory(note))

  // From the library page the library is opened again; the side rail stays where it is.
  async function archiveGroup(groupId: string, reopenLibrary = true): Promise<string> {
    const failed = await prepare()
    if (failed) return failed
    if (!store.noteLibrary.groups.some((g) => g.id === groupId)) return T.groupGone
    store.archiveNoteGroup(groupId)
    return reopenLibrary ? reopen() : ''
  }

  async function archiveSelection(noteIds: readonly string[]): Promise<string> {
    return (await prepare()) || (store.archiveLibraryNotes(noteIds), '')
  }

  async function trashSelection(noteIds: readonly string[], groupIds: readonly string[]): Promise<string> {
    return (await prepare()) || (store.trashLibrarySelection(noteIds, groupIds), '')
  }

  function createGroup(name: string): string {
    const rule = groupNameError(name, store.noteLibrary.groups)
    if (rule) return rule
    return store.createNoteGroup(name) ? '' : T.groupCannotCreate
  }

  const renameGroup = (id: string, name: string) => store.renameNoteGroup(id, name)

  // Trashing the notes writes them first, so that they reach the trash as last edited.
  async function deleteGroup(id: string, trashNotes: boolean): Promise<string> {
    if (trashNotes) {
      const failed = await prepare()
      if (failed) return failed
    }
    return store.deleteNoteGroup(id, trashNotes) ? '' : T.groupGone
  }

  async function renameNote(id: string, title: string): Promise<string> {
    const failed = await prepare()
    if (failed) return failed
    const note = activeNote(id)
    if (!note) return T.noteGone
    return store.renameCategory(note, title) ? '' : store.categoryRenameError(note, title) || T.noteGone
  }

  const moveNote = (id: string, groupId: string | null) => (store.moveLibraryNote(id, groupId) ? '' : T.moveFailed)

  // Outside the desktop the copy is made here by the same rules: a fresh title and fresh record ids.
  function copyHere(source: CategoryRecord): { note: CategoryRecord; privacy: unknown } {
    const taken = store.snapshot.categories.filter((c) => !c.deletedAt).map((c) => c.title)
    const content = renewPagePictures(renewTimelineIds(source.content))
    const at = new Date().toISOString()
    const smallest = Math.min(0, ...store.snapshot.categories.map((c) => c.sortOrder))
    const note: CategoryRecord = {
      ...source,
      id: newId(),
      title: copyTitle(source.title, taken),
      content,
      sortOrder: smallest - 1,
      createdAt: at,
      updatedAt: at,
      isFloating: false,
      floatLeft: null,
      floatTop: null,
      isFloatPinned: false,
      isArchived: false,
      archivedAt: null,
      archivedFromIndex: null,
      railPinOrder: 0,
      deletedAt: null,
    }
    return { note, privacy: store.snapshot.privacy }
  }

  // One copy per dialog: a second run only moves the copy already made to the newly chosen group.
  function copySession(sourceId: string): CopySession {
    let copyId: string | null = null
    let running = false
    async function saveAfterCopy(): Promise<string> {
      await store.saveNow(true)
      return store.lastError ? T.copySaveFailed(store.lastError) : ''
    }
    return {
      get copyId() {
        return copyId
      },
      async run(groupId) {
        if (running) return ''
        running = true
        try {
          const failed = await prepare()
          if (failed) return failed
          if (copyId !== null && find(copyId)) {
            if (!store.moveLibraryNote(copyId, groupId)) return T.moveFailed
            return saveAfterCopy()
          }
          const source = find(sourceId)
          if (!source || source.deletedAt) return T.noteGone
          if (noteLocked(source)) return T.unlockToCopy
          let reply: { note?: unknown; privacy?: unknown }
          try {
            reply = (deps.inDesktop() ? await deps.duplicate(sourceId) : copyHere(source)) as typeof reply
          } catch (error) {
            return errorText(error)
          }
          const note = reply?.note as CategoryRecord | undefined
          if (!note || typeof note.id !== 'string' || !store.acceptLibraryCopy(note, groupId)) return T.noteGone
          copyId = note.id
          if (reply.privacy !== undefined) store.snapshot.privacy = reply.privacy
          return saveAfterCopy()
        } finally {
          running = false
        }
      },
    }
  }

  // The bulk export is named after the library, a single note after its title.
  async function exportNotes(ids: readonly string[], format: NoteExportFormat, bulk: boolean): Promise<string> {
    const writer = deps.writer()
    if (!writer) return ''
    const failed = await prepare()
    if (failed) return failed
    const notes = ids.map((id) => activeNote(id))
    if (!notes.length || notes.some((n) => !n)) return T.exportGone
    const chosen = notes as CategoryRecord[]
    await deps.setExportActive(true).catch(() => undefined)
    try {
      if (chosen.some(noteProtected) && !(await deps.requireExport())) return ''
      if (chosen.some(noteLocked)) return T.unlockToExport
      await writer.write(chosen, format, exportFileName(bulk ? null : chosen[0]!.title, format.extension))
      return ''
    } catch (error) {
      return errorText(error)
    } finally {
      await deps.setExportActive(false).catch(() => undefined)
    }
  }

  return {
    prepare,
    archiveNote,
    trashNote,
    archiveGroup,
    archiveSelection,
    trashSelection,
    createGroup,
    renameGroup,
    deleteGroup,
    renameNote,
    moveNote,
    copySession,
    exportNotes,
  }
}

export type LibraryActions = ReturnType<typeof createLibraryActions>

// The library's pieces reach their actions through this key; tests provide actions over fakes.
export const LIBRARY_ACTIONS: InjectionKey<LibraryActions> = Symbol('library actions')

export function useLibraryActions(store: AppStore): LibraryActions {
  return inject(LIBRARY_ACTIONS, null) ?? createLibraryActions(store)
}

// A new note from the library: placed on the page shown and opened at once.
export async function createLibraryNote(store: AppStore): Promise<boolean> {
  const note = store.addNoteCategory(store.suggestNoteTitle(), 'plain', store.noteLibraryGroupId)
  return note ? store.openNoteFromList(note.id) : false
}
