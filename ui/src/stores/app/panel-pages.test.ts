import { describe, expect, it } from 'vitest'
import type { AppStore } from './index'
import { createPanelPagesModule } from './panel-pages'
import { createTestStore, noteRow, useStoreTestClock } from './testing'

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

describe('panel pages in the store', () => {
  useStoreTestClock(new Date(2026, 2, 5, 10, 0, 0))

  async function store() {
    const test = createTestStore({
      snapshot: { categories: [{ id: 'todo', kind: 1, title: '待办' }, noteRow('a', 1), noteRow('b', 2)], settings: { activeCategoryId: 'todo' } },
    })
    await test.store.initialize()
    return test.store
  }

  it.each([
    ['the archive', (s: AppStore) => s.openArchivePanel(), (s: AppStore) => s.archiveOpen],
    ['the trash', (s: AppStore) => s.openTrashPanel(), (s: AppStore) => s.trashOpen],
    ['the usage guide', (s: AppStore) => s.openUsageGuidePanel(), (s: AppStore) => s.usageGuideOpen],
  ])('closing a page opened over %s reopens it', async (_, open, isOpen) => {
    const s = await store()
    open(s)
    s.openGlobalOverlay('tags')
    s.closePanelPage()
    expect([isOpen(s), s.tagManagerOpen]).toEqual([true, false])
  })

  it('walks back through nested pages one at a time', async () => {
    const s = await store()
    s.activateCategory('b')
    s.openArchivePanel()
    s.openGlobalOverlay('reminders')
    s.openGlobalOverlay('tags')
    s.openGlobalOverlay('templates')
    const steps: unknown[] = []
    for (let i = 0; i < 4; i++) {
      s.closePanelPage()
      steps.push([s.archiveOpen, s.reminderCenterOpen, s.tagManagerOpen, s.templateManagerOpen, s.activeCategory?.id])
    }
    expect(steps).toEqual([
      [false, false, true, false, 'b'],
      [false, true, false, false, 'b'],
      [true, false, false, false, 'b'],
      [false, false, false, false, 'b'],
    ])
  })

  it('ending a search begun in the trash with restore reopens the trash', async () => {
    const s = await store()
    s.openTrashPanel()
    s.beginSearchSession()
    s.endSearchSession({ restore: true })
    expect([s.trashOpen, s.searchOpen]).toEqual([true, false])
  })
})
