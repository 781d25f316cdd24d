// Notes: creating, naming, pinning, archiving, the trash, content updates and the navigation between
// notes with its reference history.
import { NOTE_KIND, isNote, isTodoList } from '../../model/categories'
import { computed, ref, toRaw } from 'vue'
import { localTimeText } from '../../model/dates'
import type { CategoryRecord, TitleReference } from '../../model/records'
import { anchorTitleReferences, remapTitleReferences } from '../../model/title-references'
import { codePoints } from '../../model/text'
import type { StoreCore } from './core'
import type { PanelPagesModule } from './panel-pages'
import type { SaveLoop } from './save-loop'
import { newCategory } from './rules/defaults'
import {
  NOTE_TEXTS,
  NOTE_TITLE_LIMIT,
  activeNotes,
  archivedNotes,
  comparableTitle,
  isActiveNote,
  putBackInOrder,
  renumber,
  suggestTitle,
  takeOutOfOrder,
  trashedNotes as trashedList,
} from './rules/notes'
import { canonicalTimeline, emptyTimeline, isTimelineDocument, parseTimeline } from './rules/timeline'

const REFERENCE_HISTORY_LIMIT = 30
const RECENT_REFERENCE_LIMIT = 40

export interface ReferenceStep {
  from: string
  to: string
  archive: boolean
}

// Where a new note goes in the note library.
export interface NotePlacer {
  placeNewNote(noteId: string, groupId: string | null): void
  // Shows a library level; null is the top level.
  enterNoteGroup?(groupId: string | null): void
  // The note the list shows focused when it is next shown.
  noteListFocusId?: { value: string | null }
}

const SCROLL_SAVE_DELAY_MS = 800

export function createNotesModule(core: StoreCore, saves: SaveLoop, panel: PanelPagesModule, library?: NotePlacer) {
  const { snapshot, mutationsAllowed, profile, lastError } = core
  const now = () => localTimeText(new Date())
  const categories = () => snapshot.value.categories
  const settings = () => snapshot.value.settings
  const find = (id: string) => categories().find((c) => c.id === id)

  const todoCategory = computed(() => categories().find(isTodoList) ?? null)
  const activeCategory = computed(() => find(settings().activeCategoryId as string) ?? todoCategory.value)
  const activeNoteCategories = core.activeNotes
  // The same by id, made once per change of the list; a record's id never changes in place, so it is
  // read without tracking each record.
  const activeNotesById = computed(() => {
    const byId = new Map<string, CategoryRecord>()
    for (const note of activeNoteCategories.value) byId.set(toRaw(note).id, note)
    return byId
  })
  const archivedCategories = computed(() => archivedNotes(categories()))
  const trashedNotes = computed(() => trashedList(categories()))
  const isTodoMode = computed(() => isTodoList(activeCategory.value))
  const isNotesMode = computed(() => isNote(activeCategory.value))

  const noteReferenceHistory = ref<ReferenceStep[]>([])
  const referencedArchiveId = ref<string | null>(null)
  const timelineReferenceFocus = ref<{ noteId: string; entryId: string; revision: number } | null>(null)
  const recentNoteReferences = ref<{ id: string; at: number }[]>([])
  const noteListReturnId = ref<string | null>(null)
  let focusRevision = 0

  function setActive(id: string): void {
    if (settings().activeCategoryId === id) return
    settings().activeCategoryId = id
    saves.schedulePreferenceSave()
  }

  function showTodoCategory(): void {
    if (todoCategory.value) setActive(todoCategory.value.id)
  }

  function rememberNoteReferenceTarget(id: string): void {
    const rest = recentNoteReferences.value.filter((r) => r.id !== id)
    recentNoteReferences.value = [{ id, at: Date.now() }, ...rest].slice(0, RECENT_REFERENCE_LIMIT)
  }

  function focusTimelineRecord(noteId: string, entryId: string): void {
    timelineReferenceFocus.value = { noteId, entryId, revision: ++focusRevision }
  }

  function activateCategory(id: string): boolean {
    const category = find(id)
    if (!category || category.isArchived || category.deletedAt) return false
    timelineReferenceFocus.value = null
    noteReferenceHistory.value = []
    referencedArchiveId.value = null
    noteListReturnId.value = null
    panel.clearPanelHistory()
    panel.usageGuideOpen.value = false
    panel.archiveOpen.value = false
    panel.trashOpen.value = false
    if (isNote(category)) rememberNoteReferenceTarget(id)
    setActive(id)
    return true
  }

  function suggestNoteTitle(): string {
    return suggestTitle(categories())
  }

  function addNoteCategory(title: string, kind: 'plain' | 'timeline' = 'plain', groupId: string | null = null): CategoryRecord | null {
    if (!mutationsAllowed.value || typeof title !== 'string') return null
    const trimmed = title.trim()
    const length = codePoints(trimmed).length
    if (length < 1 || length > NOTE_TITLE_LIMIT) return null
    for (const note of activeNotes(categories())) if (!(note.railPinOrder > 0)) note.sortOrder += 1
    const note = newCategory({ title: trimmed, kind: NOTE_KIND, sortOrder: 1 })
    const privacy = snapshot.value.privacy as { allNotes?: unknown } | undefined
    if (privacy && privacy.allNotes === true) {
      note.privacyProtected = true
      note.privacyLocked = true
    }
    if (kind === 'timeline') note.content = emptyTimeline()
    categories().push(note)
    library?.placeNewNote(note.id, groupId)
    activateCategory(note.id)
    void saves.saveNow(true)
    return find(note.id)!
  }

  function categoryRenameError(note: CategoryRecord | null | undefined, title: string): string {
    const current = note ? find(note.id) : undefined
    if (!current) return NOTE_TEXTS.gone
    const trimmed = typeof title === 'string' ? title.trim() : ''
    if (!trimmed) return NOTE_TEXTS.blank
    if (codePoints(trimmed).length > NOTE_TITLE_LIMIT) return NOTE_TEXTS.long
    if (trimmed === current.title) return ''
    if (!mutationsAllowed.value) return NOTE_TEXTS.readOnly
    if (current.privacyLocked) return NOTE_TEXTS.locked
    const wanted = comparableTitle(trimmed)
    if (categories().some((c) => c !== current && !c.isArchived && !c.deletedAt && comparableTitle(c.title) === wanted)) return NOTE_TEXTS.duplicate
    return ''
  }

  // Without `references` the title keeps those still reading their label on the new text.
  function renameCategory(note: CategoryRecord, title: string, references?: readonly TitleReference[]): boolean {
    if (categoryRenameError(note, title)) return false
    const current = find(note.id)!
    const trimmed = title.trim()
    const anchored =
      references === undefined ? remapTitleReferences(current.title, trimmed, current.titleReferences ?? []) : anchorTitleReferences(title, trimmed, references)
    const referencesChanged = JSON.stringify(anchored) !== JSON.stringify(current.titleReferences ?? [])
    if (trimmed === current.title && !referencesChanged) return true
    if (!mutationsAllowed.value || current.privacyLocked) return false
    current.title = trimmed
    if (anchored.length) current.titleReferences = anchored
    else delete current.titleReferences
    current.updatedAt = now()
    if (referencesChanged) core.effects.noteReferencesChanged?.(current)
    saves.scheduleSave()
    return true
  }

  function toggleNotePin(note: CategoryRecord): void {
    const current = find(note.id)
    if (!mutationsAllowed.value || !current || !isActiveNote(current)) return
    if (current.railPinOrder > 0) {
      current.railPinOrder = 0
      for (const other of activeNotes(categories())) if (other !== current && !(other.railPinOrder > 0)) other.sortOrder += 1
      current.sortOrder = 1
    } else {
      current.railPinOrder = Math.max(1, ...activeNotes(categories()).map((n) => n.railPinOrder + 1))
    }
    current.updatedAt = now()
    void saves.saveNow(true)
  }

  function leaveActiveOrder(note: CategoryRecord): void {
    const { index, next } = takeOutOfOrder(categories(), note)
    note.archivedFromIndex = index
    note.isFloating = false
    if (activeCategory.value === note || settings().activeCategoryId === note.id) {
      if (next) setActive(next.id)
      else showTodoCategory()
    }
  }

  function archiveCategory(note: CategoryRecord): void {
    const current = find(note.id)
    if (!mutationsAllowed.value || !current || !isActiveNote(current)) return
    leaveActiveOrder(current)
    current.isArchived = true
    current.archivedAt = now()
    saves.scheduleSave()
  }

  function trashCategory(note: CategoryRecord): void {
    const current = find(note.id)
    if (!mutationsAllowed.value || !current || !isNote(current) || current.deletedAt) return
    if (!current.isArchived) leaveActiveOrder(current)
    current.deletedAt = now()
    void saves.saveNow(true)
  }

  function restoreCategory(note: CategoryRecord): void {
    const current = find(note.id)
    if (!mutationsAllowed.value || !current || !current.isArchived || current.deletedAt) return
    current.isArchived = false
    putBackInOrder(categories(), current, current.archivedFromIndex)
    current.archivedAt = null
    current.archivedFromIndex = null
    saves.scheduleSave()
  }

  function restoreTrashedCategory(note: CategoryRecord): void {
    const current = find(note.id)
    if (!mutationsAllowed.value || !current || !current.deletedAt) return
    current.deletedAt = null
    if (!current.isArchived) {
      putBackInOrder(categories(), current, current.archivedFromIndex)
      current.archivedFromIndex = null
    }
    saves.scheduleSave()
  }

  function removeNotes(ids: ReadonlySet<string>): void {
    snapshot.value.categories = categories().filter((c) => !ids.has(c.id))
    for (const key of ['timelineViewById', 'noteScrollTopById'] as const) {
      const map = settings()[key]
      if (map && typeof map === 'object') for (const id of ids) delete (map as Record<string, unknown>)[id]
    }
    renumber(activeNotes(categories()))
    if (ids.has(settings().activeCategoryId as string)) {
      const first = activeNotes(categories())[0]
      if (first) setActive(first.id)
      else showTodoCategory()
    }
    saves.scheduleSave()
  }

  function deleteCategory(note: CategoryRecord): void {
    const current = find(note.id)
    if (!mutationsAllowed.value || !current || !isNote(current) || current.privacyLocked) return
    removeNotes(new Set([current.id]))
  }

  function emptyNoteTrash(): void {
    if (!mutationsAllowed.value) return
    const ids = new Set(trashedNotes.value.filter((n) => !n.privacyLocked).map((n) => n.id))
    if (ids.size) removeNotes(ids)
  }

  function updateNote(content: string, noteId?: string): boolean {
    const note = find(noteId ?? (settings().activeCategoryId as string))
    if (!mutationsAllowed.value || !note || !isNote(note) || note.deletedAt || note.privacyLocked) return false
    let next = content
    if (isTimelineDocument(note.content)) {
      const timeline = canonicalTimeline(content)
      if (timeline === null) return false
      next = timeline
    }
    if (note.content === next) return true
    note.content = next
    note.updatedAt = now()
    saves.markNoteChanged(note.id)
    if (note.privacyProtected) void saves.saveNow(true)
    else saves.scheduleSave()
    // References in the content (and in a timeline's entries) imply links as the title's do; new
    // links are saved at once, so this comes after the content's own save is scheduled.
    core.effects.noteReferencesChanged?.(note)
    return true
  }

  function holdsEntry(note: CategoryRecord, entryId: string): boolean {
    return parseTimeline(note.content).entries.some((e) => e.id === entryId)
  }

  async function openNoteReference(noteId: string, originId: string, entryId?: string | null): Promise<void> {
    const note = find(noteId)
    if (!note || !isNote(note)) throw new Error(NOTE_TEXTS.referenceMissing)
    if (note.deletedAt) throw new Error(NOTE_TEXTS.referenceTrashed)
    if (entryId && !note.privacyLocked && !holdsEntry(note, entryId)) throw new Error(NOTE_TEXTS.entryMissing)
    const shown = referencedArchiveId.value ?? (settings().activeCategoryId as string)
    if (shown === noteId) {
      if (entryId) focusTimelineRecord(noteId, entryId)
      return
    }
    const token = profile.token
    if (!(await saves.flushBeforeExit())) throw new Error(lastError.value || NOTE_TEXTS.notSaved)
    if (profile.token !== token) throw new Error(NOTE_TEXTS.accountSwitched)
    const current = find(noteId)
    if (!current || current.deletedAt) throw new Error(NOTE_TEXTS.unavailable)
    noteReferenceHistory.value = [...noteReferenceHistory.value, { from: originId, to: noteId, archive: panel.archiveOpen.value }].slice(-REFERENCE_HISTORY_LIMIT)
    panel.closePanelPages()
    if (current.isArchived) {
      referencedArchiveId.value = noteId
      panel.archiveOpen.value = true
    } else {
      referencedArchiveId.value = null
      setActive(noteId)
    }
    if (entryId) focusTimelineRecord(noteId, entryId)
    else timelineReferenceFocus.value = null
    rememberNoteReferenceTarget(noteId)
  }

  function markActiveNoteSavePending(): void {
    const note = activeCategory.value
    if (note && isNote(note)) saves.markNoteChanged(note.id)
  }

  function scrollMap(): Record<string, number> {
    const stored = settings().noteScrollTopById
    return stored && typeof stored === 'object' && !Array.isArray(stored) ? (stored as Record<string, number>) : {}
  }

  function rememberNoteScroll(noteId: string, pixels: number): void {
    const value = Math.max(0, Math.round(Number.isFinite(pixels) ? pixels : 0))
    const map = scrollMap()
    if ((map[noteId] ?? 0) === value) return
    const next = { ...map }
    if (value === 0) delete next[noteId]
    else next[noteId] = value
    settings().noteScrollTopById = next
    saves.schedulePreferenceSave(SCROLL_SAVE_DELAY_MS)
  }

  const noteScrollTop = (noteId: string) => scrollMap()[noteId] ?? 0

  // Finishes uploads and the content save; false while something is still unsaved.
  async function settle(): Promise<boolean> {
    if (!(await saves.flushPendingNoteUploads())) return false
    await saves.saveContentNow()
    return !saves.hasUnsavedContentChanges()
  }

  async function switchCategory(id: string): Promise<boolean> {
    if (settings().activeCategoryId === id) {
      noteListReturnId.value = null
      panel.clearPanelHistory()
      panel.usageGuideOpen.value = false
      panel.archiveOpen.value = false
      panel.trashOpen.value = false
      return true
    }
    const token = profile.token
    if (!(await settle()) || profile.token !== token) return false
    return activateCategory(id)
  }

  async function openNoteFromList(noteId: string): Promise<boolean> {
    const note = find(noteId)
    if (!note || !isActiveNote(note)) return false
    const history = [...panel.panelHistory.value]
    if (!(await switchCategory(noteId))) return false
    panel.panelHistory.value = history
    panel.closeGlobalOverlays()
    noteListReturnId.value = noteId
    if (library?.noteListFocusId) library.noteListFocusId.value = noteId
    return true
  }

  async function returnToNoteList(resetLevel = false): Promise<boolean> {
    const token = profile.token
    if (!(await settle()) || profile.token !== token) return false
    panel.closePanelPages()
    if (todoCategory.value) activateCategory(todoCategory.value.id)
    if (resetLevel) library?.enterNoteGroup?.(null)
    panel.noteNavigatorOpen.value = true
    noteListReturnId.value = null
    return true
  }

  async function returnFromNoteReference(): Promise<boolean> {
    const last = noteReferenceHistory.value[noteReferenceHistory.value.length - 1]
    const shown = referencedArchiveId.value ?? (settings().activeCategoryId as string)
    if (!last || last.to !== shown) return false
    if (!(await saves.flushBeforeExit())) throw new Error(lastError.value || NOTE_TEXTS.notSaved)
    noteReferenceHistory.value = noteReferenceHistory.value.slice(0, -1)
    const origin = find(last.from)
    if (!origin) return false
    const inArchive = (isNote(origin) && origin.isArchived) || (last.archive && isTodoList(origin))
    if (inArchive) {
      referencedArchiveId.value = isNote(origin) ? origin.id : null
      panel.archiveOpen.value = true
      if (isTodoList(origin)) setActive(origin.id)
    } else {
      referencedArchiveId.value = null
      panel.archiveOpen.value = false
      setActive(origin.id)
    }
    timelineReferenceFocus.value = null
    return true
  }

  return {
    switchCategory,
    openNoteFromList,
    returnToNoteList,
    returnFromNoteReference,
    markActiveNoteSavePending,
    rememberNoteScroll,
    noteScrollTop,
    todoCategory,
    activeCategory,
    activeNoteCategories,
    activeNotesById,
    archivedCategories,
    trashedNotes,
    isTodoMode,
    isNotesMode,
    suggestNoteTitle,
    addNoteCategory,
    categoryRenameError,
    renameCategory,
    toggleNotePin,
    archiveCategory,
    trashCategory,
    restoreCategory,
    restoreTrashedCategory,
    deleteCategory,
    emptyNoteTrash,
    updateNote,
    activateCategory,
    openNoteReference,
    focusTimelineRecord,
    timelineReferenceFocus,
    rememberNoteReferenceTarget,
    recentNoteReferences,
    noteReferenceHistory,
    referencedArchiveId,
    noteListReturnId,
    endNoteListSession: () => (noteListReturnId.value = null),
  }
}

export type NotesModule = ReturnType<typeof createNotesModule>
