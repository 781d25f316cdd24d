// The working copy: loading it once per profile, normalising what arrives, dropping it on unload, and
// the display settings applied from it.
import { isNote } from '../../model/categories'
import { computed, ref } from 'vue'
import { errorText } from '../../native/invoke'
import { broadcast } from '../../shell/native-commands'
import { parseTime } from '../../model/dates'
import type { AppSnapshot, Settings } from '../../model/records'
import type { StoreCore } from './core'
import type { SaveLoop } from './save-loop'
import { defaultSnapshot } from './rules/defaults'
import { normaliseThemeId } from '../../shell/themes'
import { normaliseSnapshot } from './rules/normalise'
import { normaliseUiFontFamily, normaliseUiFontSize } from '../../shell/fonts'
import { normalisePanelOpacity } from '../../shell/opacity'
import { isObject } from './rules/coerce'
import { BOARD_SCOPES, type BoardScope } from './rules/board'

const DATE_SCOPES: readonly BoardScope[] = ['today', 'week', 'month', 'unplanned']

// The scope a stored `boardScope` number opens with.
export function boardScopeFrom(settings: Settings): BoardScope {
  switch (settings.boardScope) {
    case 1:
      return 'week'
    case 2:
      return 'month'
    case 3:
      return 'unplanned'
    case 4: {
      const hidden = Array.isArray(settings.hiddenTodoNavigation) ? settings.hiddenTodoNavigation : []
      const onlyCustom = DATE_SCOPES.every((scope) => hidden.includes(scope)) && !hidden.includes('custom')
      const lists = Array.isArray(settings.todoLists) ? (settings.todoLists as { id?: unknown }[]) : []
      const listExists = typeof settings.activeTodoListId === 'string' && lists.some((list) => list.id === settings.activeTodoListId)
      return onlyCustom || listExists ? 'custom' : 'today'
    }
    default:
      return 'today'
  }
}

function noteContents(snapshot: unknown): Map<string, unknown> {
  const contents = new Map<string, unknown>()
  if (!isObject(snapshot) || !Array.isArray(snapshot.categories)) return contents
  for (const category of snapshot.categories) if (isObject(category) && isNote(category)) contents.set(category.id as string, category.content)
  return contents
}

function associationCount(snapshot: unknown): number {
  if (!isObject(snapshot) || !isObject(snapshot.settings)) return 0
  const links = snapshot.settings.objectAssociations
  return Array.isArray(links) ? links.length : 0
}

export function createSnapshotModule(core: StoreCore, saves: SaveLoop) {
  const { snapshot, ready, lastError, profile, env } = core
  const boardScope = ref<BoardScope>('today')
  const selectedDate = ref(core.today.value)
  const openSectionExpanded = ref(true)
  const completedExpanded = ref(true)
  let loading: Promise<void> | null = null

  const normalise = (input: unknown, owned = false): AppSnapshot =>
    normaliseSnapshot(input, { windowKind: env.windowKind, hooks: env.normaliseHooks, owned })

  function fillNoteSavedTimes(working: AppSnapshot): void {
    const times: Record<string, number> = {}
    for (const category of working.categories) {
      if (!isNote(category)) continue
      const at = parseTime(category.updatedAt)
      if (at) times[category.id] = at.getTime()
    }
    core.noteSavedAtById.value = times
  }

  async function load(token: number, asked: Promise<unknown> | null): Promise<void> {
    try {
      const loaded = await (asked ?? env.persistence.load())
      if (profile.token !== token) return
      let contentChanged = false
      let linksChanged = false
      if (loaded !== null && loaded !== undefined) {
        const before = noteContents(loaded)
        const links = associationCount(loaded)
        snapshot.value = normalise(loaded, env.persistence.freshLoads === true)
        for (const category of snapshot.value.categories)
          if (isNote(category) && before.has(category.id) && before.get(category.id) !== category.content) contentChanged = true
        linksChanged = associationCount(snapshot.value) !== links
      }
      const settings = snapshot.value.settings
      fillNoteSavedTimes(snapshot.value)
      env.applyDisplay(settings)
      boardScope.value = boardScopeFrom(settings)
      selectedDate.value = core.rereadToday()
      openSectionExpanded.value = settings.openSectionExpanded !== false
      completedExpanded.value = settings.completedSectionExpanded !== false
      ready.value = true
      env.persistence.prime?.(snapshot.value)
      const hadSnapshot = loaded !== null && loaded !== undefined
      queueMicrotask(() => {
        if (profile.token === token) core.effects.afterLoad?.(hadSnapshot)
      })
      if (contentChanged || (linksChanged && core.mutationsAllowed.value)) saves.scheduleSave(0)
      if (env.windowKind === 'main')
        env.initializeAutostart(settings.autoStart !== false).catch((error: unknown) => console.error('autostart registration failed', error))
    } catch (error) {
      if (profile.token !== token) return
      ready.value = false
      lastError.value = errorText(error)
    }
  }

  // Loads the snapshot once per profile; a second call during the load shares it. `asked`: the
  // persistence's load for this profile, already asked for by the start.
  function initialize(asked: Promise<unknown> | null = null): Promise<void> {
    if (ready.value) return Promise.resolve()
    if (loading) return loading
    const token = profile.token
    saves.reset({ keepQueues: true })
    core.savePending.value = false
    lastError.value = ''
    const current: Promise<void> = load(token, asked).finally(() => {
      if (loading === current) loading = null
    })
    loading = current
    return current
  }

  // Drops the working copy and every per-profile state without saving; callers flush first.
  function unloadProfile(): void {
    core.effects.unloading?.()
    env.persistence.prime?.(null)
    profile.token++
    loading = null
    saves.reset()
    core.saving.value = false
    core.savePending.value = false
    core.noteSavePending.value = false
    core.noteSavedAtById.value = {}
    snapshot.value = defaultSnapshot()
    boardScope.value = 'today'
    ready.value = false
    lastError.value = ''
  }

  const effectiveThemeId = computed(() => normaliseThemeId(snapshot.value.settings.themeId))
  const panelOpacityPercent = computed(() => normalisePanelOpacity(snapshot.value.settings.panelOpacityPercent))

  function applyExternalTheme(themeId: unknown): boolean {
    snapshot.value.settings.themeId = normaliseThemeId(themeId)
    env.applyDisplay(snapshot.value.settings)
    return true
  }

  function setTheme(themeId: unknown): boolean {
    const id = normaliseThemeId(themeId)
    const changed = snapshot.value.settings.themeId !== id
    snapshot.value.settings.themeId = id
    env.applyDisplay(snapshot.value.settings)
    if (changed) {
      saves.scheduleSave(0)
      void broadcast('tivelark-theme-changed', { themeId: id }).catch(() => {})
    }
    return true
  }

  function setPanelOpacity(percent: unknown): void {
    const value = normalisePanelOpacity(percent)
    void broadcast('tivelark-opacity-changed', { percent: value }).catch(() => {})
    if (snapshot.value.settings.panelOpacityPercent === value) return
    snapshot.value.settings.panelOpacityPercent = value
    env.applyDisplay(snapshot.value.settings)
    saves.scheduleSave(0)
  }

  function setUiFont(family: unknown): void {
    const value = normaliseUiFontFamily(family)
    const settings = snapshot.value.settings
    void broadcast('tivelark-display-changed', { fontFamily: value, fontSize: settings.uiFontSize }).catch(() => {})
    if (settings.uiFontFamily === value) return
    settings.uiFontFamily = value
    env.applyDisplay(settings)
    saves.scheduleSave(0)
  }

  function setUiFontSize(size: unknown): void {
    const value = normaliseUiFontSize(size)
    const settings = snapshot.value.settings
    void broadcast('tivelark-display-changed', { fontFamily: settings.uiFontFamily, fontSize: value }).catch(() => {})
    if (settings.uiFontSize === value) return
    settings.uiFontSize = value
    env.applyDisplay(settings)
    saves.scheduleSave(0)
  }

  return {
    boardScope,
    selectedDate,
    openSectionExpanded,
    completedExpanded,
    initialize,
    unloadProfile,
    normalise,
    effectiveThemeId,
    panelOpacityPercent,
    applyExternalTheme,
    setTheme,
    setPanelOpacity,
    setUiFont,
    setUiFontSize,
  }
}
