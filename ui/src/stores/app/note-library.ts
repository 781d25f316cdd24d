// The note library's groups and placements, and the side rail: its items, tabs for lists and groups,
// the notes hidden from it, and moving items along it.
import { computed, ref, toRaw } from 'vue'
import { localTimeText, newId } from '../../model/dates'
import type { StoreCore } from './core'
import { provideHooks } from './hooks'
import type { SaveLoop } from './save-loop'
import { activeNotes, renumber } from './rules/notes'
import {
  anchorsFromOrder,
  groupLocked,
  groupNameError,
  groupRailTabs,
  levelCards,
  moveNoteToLevel,
  removeGroups,
  reorderLevel,
  listRailTabs,
  normaliseNoteLibrary,
  railKeys,
  type NoteLibraryData,
} from './rules/note-library'

const GROUP_GONE = '分组已不存在'
const READ_ONLY = '当前为只读状态'

interface LevelView {
  query: string
  scrollTop: number
  focusId: string | null
}

export function createNoteLibraryModule(core: StoreCore, saves: SaveLoop) {
  const { snapshot, mutationsAllowed } = core
  const settings = () => snapshot.value.settings
  const noteLibraryGroupId = ref<string | null>(null)
  const noteListQuery = ref('')
  const noteListScrollTop = ref(0)
  const noteListFocusId = ref<string | null>(null)
  // What each library level showed when it was left, so that coming back restores it.
  const levelViews = new Map<string | null, LevelView>()
  // The list whose rail tab was opened last; cleared when that tab goes.
  const focusedRailListId = ref<string | null>(null)

  const noteLibrary = computed<NoteLibraryData>(() => normaliseNoteLibrary(settings().noteLibraryData, snapshot.value.categories))
  const hiddenRailNoteIds = computed(() => (Array.isArray(settings().hiddenRailNoteIds) ? (settings().hiddenRailNoteIds as string[]) : []))
  const allRailKeys = computed(() =>
    railKeys(
      core.activeNotes.value.map((n) => toRaw(n).id),
      listRailTabs(settings()),
      groupRailTabs(settings()),
    ),
  )
  // The keys shown on the rail: hidden notes are left out.
  const railItems = computed(() => {
    const hidden = new Set(hiddenRailNoteIds.value)
    return allRailKeys.value.filter((key) => !(key.startsWith('note:') && hidden.has(key.slice(5))))
  })

  function storeLibrary(data: NoteLibraryData): void {
    settings().noteLibraryData = data
  }

  // A new note's placement: in the group when it exists, else at the top level, after the last entry.
  function placeNewNote(noteId: string, groupId: string | null = null): void {
    const data = normaliseNoteLibrary(settings().noteLibraryData, snapshot.value.categories)
    const target = groupId && data.groups.some((g) => g.id === groupId) ? groupId : null
    const level = [...data.notes.filter((p) => p.groupId === target && p.id !== noteId), ...(target === null ? data.groups : [])]
    const sortOrder = Math.max(0, ...level.map((e) => e.sortOrder)) + 1
    data.notes = [...data.notes.filter((p) => p.id !== noteId), { id: noteId, groupId: target, sortOrder }]
    storeLibrary(data)
  }

  function createNoteGroup(name: string): string | null {
    const data = noteLibrary.value
    if (!mutationsAllowed.value || groupNameError(name, data.groups)) return null
    const at = localTimeText(new Date())
    const top = [...data.groups, ...data.notes.filter((p) => p.groupId === null)]
    const id = newId()
    storeLibrary({ ...data, groups: [...data.groups, { id, name: name.trim(), sortOrder: Math.max(0, ...top.map((e) => e.sortOrder)) + 1, createdAt: at, updatedAt: at }] })
    void saves.saveNow(true)
    return id
  }

  const hasTodoListRailTab = (listId: string) => listRailTabs(settings()).some((t) => t.listId === listId)
  const hasNoteGroupRailTab = (groupId: string) => groupRailTabs(settings()).some((t) => t.groupId === groupId)

  function setTodoListRailTab(listId: string, on: boolean): boolean {
    const lists = Array.isArray(settings().todoLists) ? (settings().todoLists as { id: string }[]) : []
    if (!mutationsAllowed.value || (on && !lists.some((l) => l.id === listId)) || hasTodoListRailTab(listId) === on) return false
    const rest = listRailTabs(settings()).filter((t) => t.listId !== listId)
    settings().todoListRailTabs = on ? [{ listId, afterNoteId: null }, ...rest] : rest
    if (!on && focusedRailListId.value === listId) focusedRailListId.value = null
    void saves.saveNow(true)
    return true
  }

  function setNoteGroupRailTab(groupId: string, on: boolean): boolean {
    if (!mutationsAllowed.value || (on && !noteLibrary.value.groups.some((g) => g.id === groupId)) || hasNoteGroupRailTab(groupId) === on) return false
    const rest = groupRailTabs(settings()).filter((t) => t.groupId !== groupId)
    settings().noteGroupRailTabs = on ? [{ groupId, afterKey: null }, ...rest] : rest
    void saves.saveNow(true)
    return true
  }

  function reorderRailItem(key: string, targetKey: string, placement: 'before' | 'after' = 'before'): boolean {
    if (!mutationsAllowed.value || key === targetKey) return false
    const keys = [...allRailKeys.value]
    if (!keys.includes(key) || !keys.includes(targetKey)) return false
    const notes = activeNotes(snapshot.value.categories)
    const noteOf = (k: string) => (k.startsWith('note:') ? notes.find((n) => n.id === k.slice(5)) : undefined)
    const moving = noteOf(key)
    const order = keys.filter((k) => k !== key)
    order.splice(order.indexOf(targetKey) + (placement === 'after' ? 1 : 0), 0, key)
    if (moving) {
      const noteOrder = order.map(noteOf).filter((n) => !!n)
      const pinned = (n: { railPinOrder: number }) => n.railPinOrder > 0
      const at = noteOrder.indexOf(moving)
      // A note stays within its pinned or unpinned group.
      const before = noteOrder[at - 1]
      const after = noteOrder[at + 1]
      if ((before && pinned(before) !== pinned(moving) && pinned(moving)) || (after && pinned(after) !== pinned(moving) && !pinned(moving))) return false
      if (noteOrder.some((n, i) => n !== notes[i])) {
        const pinnedOrders = notes.filter(pinned).map((n) => n.railPinOrder).sort((a, b) => b - a)
        noteOrder.filter(pinned).forEach((n, i) => (n.railPinOrder = pinnedOrders[i]!))
        renumber(noteOrder.filter((n) => !pinned(n)))
      }
    }
    const anchors = anchorsFromOrder(order)
    settings().todoListRailTabs = anchors.lists
    settings().noteGroupRailTabs = anchors.groups
    void saves.saveNow(true)
    return true
  }

  function setHidden(ids: readonly string[], hidden: boolean): void {
    if (!mutationsAllowed.value) return
    const active = new Set(activeNotes(snapshot.value.categories).map((n) => n.id))
    const next = new Set(hiddenRailNoteIds.value)
    for (const id of ids) if (hidden && active.has(id)) next.add(id)
    else if (!hidden) next.delete(id)
    settings().hiddenRailNoteIds = [...next]
    void saves.saveNow(true)
  }
  const setNoteHiddenInRail = (noteId: string, hidden: boolean) => setHidden([noteId], hidden)
  const setLibraryNotesVisible = (ids: readonly string[], visible: boolean) => setHidden(ids, !visible)

  function setNoteLibraryRailHidden(hidden: boolean): void {
    if (!mutationsAllowed.value) return
    settings().noteLibraryRailHidden = hidden === true
    void saves.saveNow(true)
  }

  const activeIds = () => new Set(activeNotes(snapshot.value.categories).map((n) => n.id))

  function enterNoteGroup(groupId: string | null): void {
    const target = groupId !== null && noteLibrary.value.groups.some((g) => g.id === groupId) ? groupId : null
    levelViews.set(noteLibraryGroupId.value, { query: noteListQuery.value, scrollTop: noteListScrollTop.value, focusId: noteListFocusId.value })
    const view = levelViews.get(target)
    noteLibraryGroupId.value = target
    noteListQuery.value = view?.query ?? ''
    noteListScrollTop.value = view?.scrollTop ?? 0
    noteListFocusId.value = view?.focusId ?? null
  }

  // An empty text on success, else the reason.
  function renameNoteGroup(id: string, name: string): string {
    if (!mutationsAllowed.value) return READ_ONLY
    const data = noteLibrary.value
    const error = groupNameError(name, data.groups, id)
    if (error) return error
    if (!data.groups.some((g) => g.id === id)) return GROUP_GONE
    const at = localTimeText(new Date())
    storeLibrary({ ...data, groups: data.groups.map((g) => (g.id === id ? { ...g, name: name.trim(), updatedAt: at } : g)) })
    void saves.saveNow(true)
    return ''
  }

  function moveLibraryNote(noteId: string, groupId: string | null): boolean {
    if (!mutationsAllowed.value) return false
    const next = moveNoteToLevel(noteLibrary.value, noteId, groupId)
    if (!next) return false
    storeLibrary(next)
    void saves.saveNow(true)
    return true
  }

  function reorderLibraryCard(id: string, targetId: string, placement: 'before' | 'after' = 'before'): boolean {
    if (!mutationsAllowed.value) return false
    const next = reorderLevel(noteLibrary.value, noteLibraryGroupId.value, id, targetId, placement, activeIds())
    if (!next) return false
    storeLibrary(next)
    void saves.saveNow(true)
    return true
  }

  // Removes the groups from the library with their rail tabs and tab widths; their notes go to the top level.
  function dropGroups(groupIds: ReadonlySet<string>): void {
    storeLibrary(removeGroups(noteLibrary.value, groupIds))
    settings().noteGroupRailTabs = groupRailTabs(settings()).filter((t) => !groupIds.has(t.groupId))
    const widths = settings().sideRailTabWidths
    if (widths && typeof widths === 'object') for (const id of groupIds) delete (widths as Record<string, unknown>)[`group:${id}`]
    if (noteLibraryGroupId.value !== null && groupIds.has(noteLibraryGroupId.value)) enterNoteGroup(null)
  }

  provideHooks(core.effects, 'noteLibrary', {
    unloading: () => {
      levelViews.clear()
      noteLibraryGroupId.value = null
      noteListQuery.value = ''
      noteListScrollTop.value = 0
      noteListFocusId.value = null
      focusedRailListId.value = null
    },
  })

  const noteGroupLocked = (groupId: string) => groupLocked(snapshot.value.privacy, groupId)
  const libraryLevel = computed(() => levelCards(noteLibrary.value, noteLibraryGroupId.value, activeIds()))

  return {
    noteLibrary,
    libraryLevel,
    noteListQuery,
    noteListScrollTop,
    noteListFocusId,
    focusedRailListId,
    enterNoteGroup,
    renameNoteGroup,
    moveLibraryNote,
    reorderLibraryCard,
    noteGroupLocked,
    dropGroups,
    storeLibrary,
    noteLibraryGroupId,
    hiddenRailNoteIds,
    railItems,
    createNoteGroup,
    hasTodoListRailTab,
    setTodoListRailTab,
    hasNoteGroupRailTab,
    setNoteGroupRailTab,
    reorderRailItem,
    setNoteHiddenInRail,
    setLibraryNotesVisible,
    setNoteLibraryRailHidden,
    placeNewNote,
  }
}

export type NoteLibraryModule = ReturnType<typeof createNoteLibraryModule>
