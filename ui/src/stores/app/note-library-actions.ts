// What the note library does to notes (archiving, the trash, copies) and the ways into the library
// and the to-do board from the side rail's tabs.
import { isNote } from '../../model/categories'
import { computed } from 'vue'
import { localTimeText } from '../../model/dates'
import type { CategoryRecord } from '../../model/records'
import type { StoreCore } from './core'
import type { NoteLibraryModule } from './note-library'
import type { NotesModule } from './notes'
import type { PanelPagesModule } from './panel-pages'
import type { SaveLoop } from './save-loop'
import type { BoardScope } from './rules/board'
import { activeNotes, renumber } from './rules/notes'

export interface LibraryActionsParts {
  library: NoteLibraryModule
  notes: NotesModule
  panel: PanelPagesModule
  selectTodoList(id: string): boolean
  hasTodoListRailTab(id: string): boolean
  boardScope: { value: BoardScope }
  setBoardScope(scope: BoardScope): void
}

export function createNoteLibraryActionsModule(core: StoreCore, saves: SaveLoop, parts: LibraryActionsParts) {
  const { snapshot, mutationsAllowed, profile } = core
  const { library, notes, panel } = parts
  const settings = () => snapshot.value.settings
  const categories = () => snapshot.value.categories

  function showTodoCategory(): void {
    const todo = notes.todoCategory.value
    if (!todo || settings().activeCategoryId === todo.id) return
    settings().activeCategoryId = todo.id
    saves.schedulePreferenceSave()
  }

  // Takes the active notes among `ids` out of the active order; each remembers where it stood.
  function takeOut(ids: ReadonlySet<string>, leave: (note: CategoryRecord) => void): number {
    const active = activeNotes(categories())
    const leaving = active.filter((n) => ids.has(n.id))
    if (!leaving.length) return 0
    for (const note of leaving) {
      note.archivedFromIndex = active.indexOf(note)
      note.isFloating = false
      leave(note)
    }
    renumber(activeNotes(categories()))
    if (leaving.some((n) => n.id === settings().activeCategoryId)) showTodoCategory()
    return leaving.length
  }

  function archiveLibraryNotes(ids: readonly string[]): number {
    if (!mutationsAllowed.value) return 0
    const at = localTimeText(new Date())
    const count = takeOut(new Set(ids), (note) => {
      note.isArchived = true
      note.archivedAt = at
    })
    if (count) saves.scheduleSave()
    return count
  }

  function archiveNoteGroup(groupId: string): number {
    const ids = library.noteLibrary.value.notes.filter((p) => p.groupId === groupId).map((p) => p.id)
    return archiveLibraryNotes(ids)
  }

  function trashIds(ids: ReadonlySet<string>): number {
    const at = localTimeText(new Date())
    return takeOut(ids, (note) => (note.deletedAt = at))
  }

  function trashLibrarySelection(noteIds: readonly string[], groupIds: readonly string[] = []): number {
    if (!mutationsAllowed.value) return 0
    const groups = new Set(groupIds.filter((id) => library.noteLibrary.value.groups.some((g) => g.id === id)))
    const selected = new Set(noteIds)
    for (const placement of library.noteLibrary.value.notes) if (placement.groupId !== null && groups.has(placement.groupId)) selected.add(placement.id)
    const count = trashIds(selected)
    if (groups.size) library.dropGroups(groups)
    if (count || groups.size) void saves.saveNow(true)
    return count
  }

  function deleteNoteGroup(groupId: string, trashNotes = false): boolean {
    if (!mutationsAllowed.value || !library.noteLibrary.value.groups.some((g) => g.id === groupId)) return false
    const members = new Set(library.noteLibrary.value.notes.filter((p) => p.groupId === groupId).map((p) => p.id))
    if (trashNotes) trashIds(members)
    library.dropGroups(new Set([groupId]))
    void saves.saveNow(true)
    return true
  }

  // Takes in a copy made by the native duplicate command and files it under the group.
  function acceptLibraryCopy(note: CategoryRecord, groupId: string | null): boolean {
    if (!mutationsAllowed.value || !note || !isNote(note) || typeof note.id !== 'string') return false
    if (!categories().some((c) => c.id === note.id)) categories().push({ ...note })
    library.placeNewNote(note.id, groupId)
    void saves.saveNow(true)
    return true
  }

  async function openNoteLibrary(resetLevel = true): Promise<boolean> {
    const fromNote = notes.noteListReturnId.value !== null && notes.isNotesMode.value
    if (fromNote) return notes.returnToNoteList(resetLevel)
    const todo = notes.todoCategory.value
    if (todo && !(await notes.switchCategory(todo.id))) return false
    panel.closePanelPages()
    panel.clearPanelHistory()
    if (resetLevel) library.enterNoteGroup(null)
    panel.noteNavigatorOpen.value = true
    return true
  }

  async function openNoteGroupRailTab(groupId: string): Promise<boolean> {
    const token = profile.token
    const exists = () => library.noteLibrary.value.groups.some((g) => g.id === groupId) && library.hasNoteGroupRailTab(groupId)
    if (!exists() || !(await openNoteLibrary(false))) return false
    if (profile.token !== token || !exists()) return false
    library.enterNoteGroup(groupId)
    return true
  }

  async function openTodoListRailTab(listId: string): Promise<boolean> {
    const todo = notes.todoCategory.value
    if (todo && !(await notes.switchCategory(todo.id))) return false
    if (!parts.selectTodoList(listId)) return false
    library.focusedRailListId.value = listId
    return true
  }

  async function openMainTodoRail(): Promise<boolean> {
    const todo = notes.todoCategory.value
    if (todo && !(await notes.switchCategory(todo.id))) return false
    const focused = library.focusedRailListId.value
    library.focusedRailListId.value = null
    if (focused !== null && parts.boardScope.value === 'custom') parts.setBoardScope('today')
    return true
  }

  const activeTodoListRailTabId = computed(() => {
    const id = library.focusedRailListId.value
    if (id === null || parts.boardScope.value !== 'custom' || settings().activeTodoListId !== id) return null
    return parts.hasTodoListRailTab(id) ? id : null
  })

  return {
    archiveLibraryNotes,
    archiveNoteGroup,
    trashLibrarySelection,
    deleteNoteGroup,
    acceptLibraryCopy,
    openNoteLibrary,
    openNoteGroupRailTab,
    openTodoListRailTab,
    openMainTodoRail,
    activeTodoListRailTabId,
  }
}
