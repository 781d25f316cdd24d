import { describe, expect, it } from 'vitest'
import { createPanelPagesModule } from './panel-pages'

function pages() {
  let active: string | null = 'todo'
  const panel = createPanelPagesModule({ activeCategoryId: () => active, reactivate: (id) => (active = id), clearNoteListReturn: () => {} })
  return { panel, setActive: (id: string) => (active = id), active: () => active }
}

describe('panel pages', () => {
  it('closing the tag manager opened from the reminder centre returns to the reminder centre', () => {
    const { panel } = pages()
    panel.openGlobalOverlay('reminders')
    panel.openGlobalOverlay('tags')
    expect([panel.reminderCenterOpen.value, panel.tagManagerOpen.value]).toEqual([false, true])
    panel.closePanelPage()
    expect([panel.reminderCenterOpen.value, panel.tagManagerOpen.value]).toEqual([true, false])
  })

  it('the 31st nested page drops the oldest remembered state', () => {
    const { panel, setActive } = pages()
    for (let i = 0; i < 31; i++) {
      setActive(`n${i}`)
      if (i % 2) panel.openTrashPanel()
      else panel.openArchivePanel()
    }
    expect(panel.panelHistory.value).toHaveLength(30)
    expect(panel.panelHistory.value[0]!.categoryId).toBe('n1')
  })

  it('a search that began in the trash ends back in the trash', () => {
    const { panel } = pages()
    panel.openTrashPanel()
    panel.panelHistory.value = []
    panel.beginSearchSession()
    expect([panel.searchOpen.value, panel.trashOpen.value, panel.searchReturnPage.value]).toEqual([true, false, 'trash'])
    panel.endSearchSession({ restore: true })
    expect([panel.searchOpen.value, panel.trashOpen.value, panel.searchSessionActive.value]).toEqual([false, true, false])
  })

  it('a search through the history also ends in the trash, and collapsing keeps its query', () => {
    const { panel } = pages()
    panel.openTrashPanel()
    panel.beginSearchSession()
    panel.searchQuery.value = '报告'
    panel.suspendSearchSession()
    expect(panel.searchOpen.value).toBe(false)
    expect(panel.resumeSearchSession()).toBe(true)
    expect([panel.searchOpen.value, panel.searchQuery.value]).toEqual([true, '报告'])
    panel.endSearchSession({ restore: true })
    expect([panel.trashOpen.value, panel.searchQuery.value]).toEqual([true, ''])
  })
})
