// The open and completed sections' states (saved with the preferences) and the week days collapsed in
// this run of the program (not saved).
import { ref, type Ref } from 'vue'
import type { StoreCore } from './core'
import type { SaveLoop } from './save-loop'

export interface SectionRefs {
  openSectionExpanded: Ref<boolean>
  completedExpanded: Ref<boolean>
}

export function createBoardSectionsModule(core: StoreCore, saves: SaveLoop, sections: SectionRefs) {
  const collapsedWeekDayKeys = ref<string[]>([])

  function setSection(state: Ref<boolean>, key: 'openSectionExpanded' | 'completedSectionExpanded', value: boolean): void {
    state.value = value
    const settings = core.snapshot.value.settings as Record<string, unknown>
    if ((settings[key] !== false) === value) return
    settings[key] = value
    saves.schedulePreferenceSave()
  }

  return {
    collapsedWeekDayKeys,
    setOpenSectionExpanded: (value: boolean) => setSection(sections.openSectionExpanded, 'openSectionExpanded', value),
    setCompletedExpanded: (value: boolean) => setSection(sections.completedExpanded, 'completedSectionExpanded', value),
    isWeekDayExpanded: (key: string) => !collapsedWeekDayKeys.value.includes(key),
    toggleWeekDayExpanded(key: string): void {
      const keys = collapsedWeekDayKeys.value
      collapsedWeekDayKeys.value = keys.includes(key) ? keys.filter((k) => k !== key) : [...keys, key]
    },
  }
}
