// The page shown over the board or a note, the way back through earlier pages, and the search session.
// None of it is saved.
import { ref } from 'vue'

export const OVERLAYS = ['reminders', 'tags', 'calendarSync', 'settings', 'notes', 'templates'] as const
export type OverlayName = (typeof OVERLAYS)[number]
export const PANEL_HISTORY_LIMIT = 30

export interface PanelState {
  archive: boolean
  trash: boolean
  search: boolean
  guide: boolean
  reminders: boolean
  tags: boolean
  calendarSync: boolean
  settings: boolean
  notes: boolean
  templates: boolean
  categoryId: string | null
}

export type SearchReturnPage = 'trash' | 'archive' | OverlayName | 'main'

// What the pages need from the notes: the active category, making one active again, and forgetting
// the note list's return target.
export interface PanelCategories {
  activeCategoryId(): string | null
  reactivate(id: string): void
  clearNoteListReturn(): void
}

export function createPanelPagesModule(categories: PanelCategories) {
  const overlayRefs = {
    reminders: ref(false),
    tags: ref(false),
    calendarSync: ref(false),
    settings: ref(false),
    notes: ref(false),
    templates: ref(false),
  } satisfies Record<OverlayName, ReturnType<typeof ref<boolean>>>
  const archiveOpen = ref(false)
  const trashOpen = ref(false)
  const searchOpen = ref(false)
  const usageGuideOpen = ref(false)
  const appMenuOpen = ref(false)
  const addMenuOpen = ref(false)
  const openTodoMenuId = ref<string | null>(null)
  const weekReportOpen = ref(false)
  const panelHistory = ref<PanelState[]>([])

  const searchSessionActive = ref(false)
  const searchResumeAfterCollapse = ref(false)
  const searchReturnTodoId = ref<string | null>(null)
  const searchQuery = ref('')
  const searchTab = ref('todo')
  const searchFiltersOpen = ref(false)
  const searchScrollTop = ref(0)
  const searchLoadedCount = ref(0)
  const searchExpansionOverrides = ref<Record<string, boolean>>({})
  const searchRangeStart = ref('')
  const searchRangeEnd = ref('')
  const searchSelectedPriorities = ref<number[]>([])
  const searchSelectedTagIds = ref<string[]>([])
  const searchSelectedNoteTagIds = ref<string[]>([])
  const searchSelectedIds = ref<string[]>([])
  const searchStatusFilter = ref('all')
  const searchReturnPage = ref<SearchReturnPage>('main')

  function currentState(): PanelState {
    return {
      archive: archiveOpen.value,
      trash: trashOpen.value,
      search: searchOpen.value,
      guide: usageGuideOpen.value,
      reminders: overlayRefs.reminders.value,
      tags: overlayRefs.tags.value,
      calendarSync: overlayRefs.calendarSync.value,
      settings: overlayRefs.settings.value,
      notes: overlayRefs.notes.value,
      templates: overlayRefs.templates.value,
      categoryId: categories.activeCategoryId(),
    }
  }

  function pushState(): void {
    const history = [...panelHistory.value, currentState()]
    panelHistory.value = history.length > PANEL_HISTORY_LIMIT ? history.slice(history.length - PANEL_HISTORY_LIMIT) : history
  }

  function closeGlobalOverlays(keep?: OverlayName): void {
    for (const name of OVERLAYS) overlayRefs[name].value = name === keep
    appMenuOpen.value = false
    addMenuOpen.value = false
    openTodoMenuId.value = null
  }

  function closePages(): void {
    closeGlobalOverlays()
    archiveOpen.value = false
    trashOpen.value = false
    searchOpen.value = false
    usageGuideOpen.value = false
  }

  function openGlobalOverlay(name: OverlayName): void {
    if (name === 'notes') categories.clearNoteListReturn()
    if (!overlayRefs[name].value) pushState()
    closePages()
    overlayRefs[name].value = true
  }

  function openPage(page: typeof archiveOpen): void {
    if (page.value) return
    pushState()
    closePages()
    page.value = true
  }
  const openUsageGuidePanel = () => openPage(usageGuideOpen)
  const openTrashPanel = () => openPage(trashOpen)
  const openArchivePanel = () => openPage(archiveOpen)

  function reopen(state: PanelState): void {
    // Activating a category closes the archive, trash and guide and forgets the history: it goes
    // first, and the pages and the rest of the history are put back after it.
    const history = panelHistory.value
    if (state.categoryId && state.categoryId !== categories.activeCategoryId()) categories.reactivate(state.categoryId)
    panelHistory.value = history
    archiveOpen.value = state.archive
    trashOpen.value = state.trash
    searchOpen.value = state.search
    usageGuideOpen.value = state.guide
    for (const name of OVERLAYS) overlayRefs[name].value = state[name]
  }

  function closePanelPage(): void {
    closePages()
    const history = [...panelHistory.value]
    const last = history.pop()
    panelHistory.value = history
    if (last) reopen(last)
  }

  const clearPanelHistory = () => (panelHistory.value = [])

  function resetSearchFilters(): void {
    searchRangeStart.value = ''
    searchRangeEnd.value = ''
    searchSelectedPriorities.value = []
    searchSelectedTagIds.value = []
    searchSelectedNoteTagIds.value = []
    searchStatusFilter.value = 'all'
    searchSelectedIds.value = []
  }

  function openPageNow(): SearchReturnPage {
    if (trashOpen.value) return 'trash'
    if (archiveOpen.value) return 'archive'
    for (const name of ['reminders', 'notes', 'tags', 'templates', 'settings'] as const) if (overlayRefs[name].value) return name
    return 'main'
  }

  function showSearchPage(): void {
    searchResumeAfterCollapse.value = false
    searchReturnTodoId.value = null
    trashOpen.value = false
    archiveOpen.value = false
    closeGlobalOverlays()
    searchOpen.value = true
  }

  function beginSearchSession(): void {
    if (searchOpen.value) return
    pushState()
    usageGuideOpen.value = false
    resetSearchFilters()
    searchReturnPage.value = openPageNow()
    searchExpansionOverrides.value = {}
    searchFiltersOpen.value = false
    searchSessionActive.value = true
    showSearchPage()
  }

  function suspendSearchSession(): void {
    const wasOpen = searchOpen.value
    if (wasOpen) {
      searchResumeAfterCollapse.value = true
      searchOpen.value = false
    }
    const keep = !wasOpen ? (overlayRefs.notes.value ? 'notes' : overlayRefs.reminders.value ? 'reminders' : undefined) : undefined
    closeGlobalOverlays(keep)
  }

  function resumeSearchSession(): boolean {
    if (!searchSessionActive.value || !searchResumeAfterCollapse.value) return false
    showSearchPage()
    return true
  }

  function leaveSearchForLocation(todoId: string): void {
    categories.clearNoteListReturn()
    searchResumeAfterCollapse.value = false
    searchReturnTodoId.value = todoId
    searchOpen.value = false
    closeGlobalOverlays()
  }

  function returnToSearch(): boolean {
    if (!searchSessionActive.value) return false
    showSearchPage()
    return true
  }

  function endSearchSession(options: { restore?: boolean } = {}): void {
    const back = searchReturnPage.value
    resetSearchFilters()
    searchQuery.value = ''
    searchTab.value = 'todo'
    searchFiltersOpen.value = false
    searchScrollTop.value = 0
    searchLoadedCount.value = 0
    searchExpansionOverrides.value = {}
    searchResumeAfterCollapse.value = false
    searchReturnTodoId.value = null
    searchOpen.value = false
    searchSessionActive.value = false
    searchReturnPage.value = 'main'
    if (!options.restore) return
    if (panelHistory.value.length) closePanelPage()
    else if (back === 'trash') trashOpen.value = true
    else if (back === 'archive') archiveOpen.value = true
    else if (back !== 'main') overlayRefs[back].value = true
  }

  function setSearchTodoExpanded(todoId: string, expanded: boolean): void {
    searchExpansionOverrides.value = { ...searchExpansionOverrides.value, [todoId]: expanded }
  }
  const clearSearchExpansionOverrides = () => (searchExpansionOverrides.value = {})

  // A deleted tag leaves the search selections.
  function dropSearchTag(tagId: string): void {
    searchSelectedTagIds.value = searchSelectedTagIds.value.filter((id) => id !== tagId)
    searchSelectedNoteTagIds.value = searchSelectedNoteTagIds.value.filter((id) => id !== tagId)
  }

  return {
    reminderCenterOpen: overlayRefs.reminders,
    tagManagerOpen: overlayRefs.tags,
    calendarSyncOpen: overlayRefs.calendarSync,
    settingsOpen: overlayRefs.settings,
    noteNavigatorOpen: overlayRefs.notes,
    templateManagerOpen: overlayRefs.templates,
    archiveOpen,
    trashOpen,
    searchOpen,
    usageGuideOpen,
    appMenuOpen,
    addMenuOpen,
    openTodoMenuId,
    weekReportOpen,
    panelHistory,
    closeGlobalOverlays,
    openGlobalOverlay,
    closePanelPage,
    closePanelPages: closePages,
    clearPanelHistory,
    openUsageGuidePanel,
    openTrashPanel,
    openArchivePanel,
    searchSessionActive,
    searchResumeAfterCollapse,
    searchReturnTodoId,
    searchQuery,
    searchTab,
    searchFiltersOpen,
    searchScrollTop,
    searchLoadedCount,
    searchExpansionOverrides,
    searchRangeStart,
    searchRangeEnd,
    searchSelectedPriorities,
    searchSelectedTagIds,
    searchSelectedNoteTagIds,
    searchSelectedIds,
    searchStatusFilter,
    searchReturnPage,
    beginSearchSession,
    suspendSearchSession,
    resumeSearchSession,
    leaveSearchForLocation,
    returnToSearch,
    endSearchSession,
    setSearchTodoExpanded,
    clearSearchExpansionOverrides,
    dropSearchTag,
  }
}

export type PanelPagesModule = ReturnType<typeof createPanelPagesModule>
