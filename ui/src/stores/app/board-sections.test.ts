import { describe, expect, it } from 'vitest'
import { startPlanStore, useStoreTestClock } from './testing'

useStoreTestClock(new Date(2026, 2, 10, 10, 0, 0))

describe('board sections', () => {
  it('keeps the section states in the preferences and the collapsed week days for this run only', async () => {
    const { store } = await startPlanStore({ completedSectionExpanded: false })
    expect([store.openSectionExpanded, store.completedExpanded]).toEqual([true, false])
    store.setOpenSectionExpanded(false)
    store.setCompletedExpanded(true)
    expect([store.openSectionExpanded, store.snapshot.settings.openSectionExpanded, store.snapshot.settings.completedSectionExpanded]).toEqual([false, false, true])
    expect(store.isWeekDayExpanded('2026-03-11')).toBe(true)
    store.toggleWeekDayExpanded('2026-03-11')
    expect([store.isWeekDayExpanded('2026-03-11'), store.isWeekDayExpanded('2026-03-12')]).toEqual([false, true])
    expect(store.snapshot.settings).not.toHaveProperty('collapsedWeekDayKeys')
    store.toggleWeekDayExpanded('2026-03-11')
    expect(store.isWeekDayExpanded('2026-03-11')).toBe(true)
  })
})
