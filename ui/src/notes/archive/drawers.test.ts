import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { mount, type VueWrapper } from '@vue/test-utils'
import { getActivePinia } from 'pinia'
import { answerConfirmation, pageConfirmation } from '../../components/ActionConfirmation/confirmation'
import { serializeRichNote } from '../../model/rich-note/document'
import { serializeTimeline, type TimelineRecord } from '../../model/rich-note/timeline'
import { createTestStore, noteRow, releaseTestStores, todoRow } from '../../stores/app/testing'
import { flush } from '../../testing/fake-native'
import { setPrivacyDialogOpener, type PrivacyDialog } from '../document/privacy'
import ArchiveDrawer from './ArchiveDrawer.vue'
import SearchDrawer from './SearchDrawer.vue'
import TrashDrawer from './TrashDrawer.vue'
import { installSearchExportWriter, type ExportRequest, type SearchExportWriter } from './search-export'

let wrapper: VueWrapper | null = null
afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  if (pageConfirmation.waiting()) answerConfirmation(false)
  setPrivacyDialogOpener(null)
  installSearchExportWriter(null)
  releaseTestStores()
  vi.useRealTimers()
  document.body.innerHTML = ''
})

const rich = (text: string) => serializeRichNote({ type: 'doc', content: [{ type: 'paragraph', content: [{ type: 'text', text }] }] })
const record = (id: string, text: string, archivedAt?: string): TimelineRecord => ({ id, text, createdAt: '2026-03-01T08:00:00', ...(archivedAt ? { archivedAt } : {}) })
const timeline = (...entries: TimelineRecord[]) => serializeTimeline({ version: 1, entries })

async function show(component: unknown, snapshot: Record<string, unknown>, answer?: (command: string) => unknown) {
  const { store, bridge } = createTestStore({
    snapshot: { tags: [{ id: 't1', name: 'Work', color: '#000000' }], settings: {}, ...snapshot, categories: [{ id: 'todo', kind: 1, title: '待办' }, ...((snapshot.categories as unknown[]) ?? [])] },
    answer: answer ? (command) => (command === 'load_snapshot' ? { tags: [], settings: {}, ...snapshot, categories: [{ id: 'todo', kind: 1, title: '待办' }, ...((snapshot.categories as unknown[]) ?? [])] } : answer(command)) : undefined,
  })
  await store.initialize()
  wrapper = mount(component as never, { attachTo: document.body, global: { plugins: [getActivePinia()!] } })
  await flush()
  return { store, bridge }
}
const note = (id: string, fields: Record<string, unknown> = {}) => noteRow(id, 1, { title: id, createdAt: '2026-03-01T08:00:00', updatedAt: '2026-03-01T08:00:00', ...fields })
const rowIds = (selector: string, attribute = 'data-note-id') => wrapper!.findAll(selector).map((r) => r.attributes(attribute))

describe('the trash', () => {
  it('asks to unlock a locked note instead of deleting it for good, and removes an unlocked one after asking', async () => {
    const dialogs: PrivacyDialog[] = []
    setPrivacyDialogOpener((dialog) => dialogs.push(dialog))
    const { store } = await show(TrashDrawer, {
      categories: [note('locked', { deletedAt: '2026-03-02T00:00:00', privacyProtected: true, privacyLocked: true }), note('open', { deletedAt: '2026-03-03T00:00:00' })],
    })
    await wrapper!.find('[data-testid="trash-tab-note"]').trigger('click')
    const row = (id: string) => wrapper!.find(`[data-testid="vault-item"][data-note-id="${id}"]`)
    await row('locked').find('[data-testid="vault-delete"]').trigger('click')
    await flush()
    expect(dialogs).toEqual([{ kind: 'unlock', noteId: 'locked' }])
    expect(pageConfirmation.state.value).toBeNull()
    expect(store.trashedNotes.map((n) => n.id)).toEqual(['open', 'locked'])

    await row('open').find('[data-testid="vault-delete"]').trigger('click')
    expect(pageConfirmation.state.value?.message).toBe('彻底删除「open」？此操作无法撤销。')
    answerConfirmation(true)
    await flush()
    expect(store.trashedNotes.map((n) => n.id)).toEqual(['locked'])
  })

  it('empties the note tab but keeps locked notes, and restores an archived note to the archive', async () => {
    const { store } = await show(TrashDrawer, {
      categories: [
        note('locked', { deletedAt: '2026-03-02T00:00:00', privacyProtected: true, privacyLocked: true }),
        note('plain', { deletedAt: '2026-03-03T00:00:00' }),
        note('was-archived', { deletedAt: '2026-03-04T00:00:00', isArchived: true, archivedAt: '2026-03-01T09:00:00' }),
      ],
    })
    await wrapper!.find('[data-testid="trash-tab-note"]').trigger('click')
    expect(wrapper!.text()).toContain('未归档 2')
    expect(wrapper!.text()).toContain('已归档 1')
    await wrapper!.find('[data-note-id="was-archived"] [data-testid="vault-restore"]').trigger('click')
    expect(store.archivedCategories.map((n) => n.id)).toEqual(['was-archived'])
    await wrapper!.find('[data-testid="trash-empty-button"]').trigger('click')
    expect(pageConfirmation.state.value?.message).toBe('彻底删除回收站里的全部便签？此操作无法撤销。')
    answerConfirmation(true)
    await flush()
    expect(store.trashedNotes.map((n) => n.id)).toEqual(['locked'])
  })

  it('Escape leaves an opened note first, then closes the page', async () => {
    const { store } = await show(TrashDrawer, { categories: [note('plain', { deletedAt: '2026-03-03T00:00:00', content: rich('正文') })] })
    store.openTrashPanel()
    await wrapper!.find('[data-testid="trash-tab-note"]').trigger('click')
    await wrapper!.find('[data-note-id="plain"]').trigger('dblclick')
    await flush()
    expect(wrapper!.find('nav[aria-label="回收站导航"]').exists()).toBe(true)
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', cancelable: true }))
    await flush()
    expect(wrapper!.find('[data-testid="trash-list"]').exists()).toBe(true)
    expect(store.trashOpen).toBe(true)
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', cancelable: true }))
    await flush()
    expect(store.trashOpen).toBe(false)
  })

  it('a refused restore changes nothing and says so', async () => {
    const { store } = await show(TrashDrawer, { categories: [note('plain', { deletedAt: '2026-03-03T00:00:00' })] })
    store.setMutationsAllowed(false)
    await wrapper!.find('[data-testid="trash-tab-note"]').trigger('click')
    await wrapper!.find('[data-testid="vault-restore"]').trigger('click')
    expect(store.trashedNotes.map((n) => n.id)).toEqual(['plain'])
    expect(wrapper!.find('[role="alert"]').text()).not.toBe('')
  })
})

describe('the archive', () => {
  const categories = [
    note('log', { title: '日志', content: timeline(record('a', '旧会议', '2026-03-05T10:00:00'), record('b', '新会议')) }),
    note('weekly', { title: '周报', content: rich('季度总结'), isArchived: true, archivedAt: '2026-03-04T00:00:00', tagIds: ['t1'] }),
    note('secret', { title: '秘密会议', content: rich('x'), isArchived: true, archivedAt: '2026-03-03T00:00:00', privacyProtected: true, privacyLocked: true }),
    note('old-log', { title: '旧日志', isArchived: true, archivedAt: '2026-03-02T00:00:00', content: timeline(record('c', '活跃'), record('d', '存档', '2026-03-01T00:00:00')) }),
  ]
  it.each([
    ['', ['log', 'weekly', 'secret', 'old-log']],
    ['会议', ['log']],
    ['季度', ['weekly']],
    ['work', ['weekly']],
    ['存档', ['old-log']],
    ['活跃', []],
  ])('query %j shows %j, record rows first and locked notes hidden', async (query, expected) => {
    await show(ArchiveDrawer, { categories })
    await wrapper!.find('[data-testid="vault-filter"]').setValue(query)
    expect(rowIds('[data-testid="vault-item"]')).toEqual(expected)
    expect(wrapper!.find('[data-testid="archive-drawer"]').text()).toContain('共 4 张便签')
    if (!expected.length) expect(wrapper!.find('[data-testid="archive-empty"]').text()).toBe('没有找到相关便签')
  })

  it('shows the record-archive row with its count and restores its records; an archived note goes to the trash after asking', async () => {
    const { store } = await show(ArchiveDrawer, { categories })
    const recordRow = wrapper!.find('[data-note-id="log"]')
    expect(recordRow.text()).toContain('1 条归档记录')
    expect(recordRow.find('[data-testid="vault-preview"]').text()).toBe('旧会议')
    expect(wrapper!.find('[data-note-id="secret"] [data-testid="vault-preview"]').text()).toBe('已锁定')
    await recordRow.find('[data-testid="vault-restore"]').trigger('click')
    await flush()
    expect(rowIds('[data-testid="vault-item"]')).toEqual(['weekly', 'secret', 'old-log'])

    await wrapper!.find('[data-note-id="weekly"] [data-testid="vault-delete"]').trigger('click')
    expect(pageConfirmation.state.value).toMatchObject({ message: '「周报」将移到回收站，可在回收站恢复。', title: '删除便签？', accept: '删除' })
    answerConfirmation(true)
    await flush()
    expect(store.trashedNotes.map((n) => n.id)).toEqual(['weekly'])
  })

  it('restores an archived note whose place lies past the end of the list at the end', async () => {
    const { store } = await show(ArchiveDrawer, {
      categories: [noteRow('first', 1), noteRow('second', 2), note('back', { isArchived: true, archivedAt: '2026-03-04T00:00:00', archivedFromIndex: 9 })],
    })
    await wrapper!.find('[data-note-id="back"] [data-testid="vault-restore"]').trigger('click')
    expect(store.activeNoteCategories.map((n) => n.id)).toEqual(['first', 'second', 'back'])
    expect(wrapper!.find('[data-testid="archive-empty"]').text()).toBe('暂无归档便签')
  })

  it('shows a note reached through a reference and leaves it for the list when there is no way back', async () => {
    const { store } = await show(ArchiveDrawer, { categories })
    store.referencedArchiveId = 'weekly'
    await flush()
    expect(wrapper!.find('nav[aria-label="归档库导航"]').text()).toContain('周报')
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))
    await flush()
    expect(store.referencedArchiveId).toBeNull()
    expect(wrapper!.find('[data-testid="archive-list"]').exists()).toBe(true)
  })

  it('opens a note read-only under its breadcrumb and goes back on Escape', async () => {
    await show(ArchiveDrawer, { categories })
    await wrapper!.find('[data-note-id="weekly"]').trigger('click')
    await flush()
    expect(wrapper!.find('[data-testid="note-reader"]').exists()).toBe(true)
    expect(wrapper!.find('nav[aria-label="归档库导航"]').text()).toContain('周报')
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))
    await flush()
    expect(wrapper!.find('[data-testid="archive-list"]').exists()).toBe(true)
  })
})

describe('search', () => {
  const many = (n: number) => Array.from({ length: n }, (_, i) => todoRow(`t${String(i).padStart(3, '0')}`, { title: `任务 ${i}`, createdAt: `2026-03-01T09:${String(i % 60).padStart(2, '0')}:00` }))

  it('drops selected rows a new query excludes and shows the count', async () => {
    const { store } = await show(SearchDrawer, { todos: [todoRow('a', { title: '买菜' }), todoRow('b', { title: '买书' }), todoRow('c', { title: '写信' })] })
    await wrapper!.find('[data-testid="search-select-all"]').setValue(true)
    expect(store.searchSelectedIds).toHaveLength(3)
    await wrapper!.find('[data-testid="search-input"]').setValue('买')
    await flush()
    expect([...store.searchSelectedIds].sort()).toEqual(['a', 'b'])
    expect(wrapper!.find('[data-testid="search-selected-count"]').text()).toBe('已选 2 / 共 2 条')
  })

  it("opens the to-do's own menu on a right click, and none while read-only", async () => {
    const { store } = await show(SearchDrawer, { todos: [todoRow('a', { title: '买菜' })] })
    store.setMutationsAllowed(false)
    await wrapper!.find('[data-testid="search-todo"]').trigger('contextmenu')
    await flush()
    expect(document.querySelector('[role="menu"]')).toBeNull()
    store.setMutationsAllowed(true)
    await wrapper!.find('[data-testid="search-todo"]').trigger('contextmenu')
    await flush()
    expect(document.querySelector('[role="menu"]')?.textContent).toContain('删除')
  })

  it('takes a pattern literally', async () => {
    await show(SearchDrawer, { todos: [todoRow('a', { title: 'a.*(b' }), todoRow('b', { title: 'anything' })] })
    await wrapper!.find('[data-testid="search-input"]').setValue('.*(')
    expect(rowIds('[data-testid="search-todo"]', 'data-todo-id')).toEqual(['a'])
    expect(wrapper!.find('[data-testid="search-todo"] mark').text()).toBe('.*(')
  })

  it('loads 40 more rows near the end in an idle moment, "加载中..." only after 200 ms', async () => {
    vi.useFakeTimers({ now: new Date('2026-03-10T09:00:00'), toFake: ['setTimeout', 'clearTimeout', 'Date'] })
    const idle = vi.fn((run: () => void) => setTimeout(run, 450))
    ;(window as unknown as { requestIdleCallback: unknown }).requestIdleCallback = idle
    try {
      await show(SearchDrawer, { todos: many(100) })
      expect(wrapper!.findAll('[data-testid="search-todo"]')).toHaveLength(40)
      const list = wrapper!.find('[data-testid="search-list"]').element as HTMLElement
      const scroll = (top: number) => {
        Object.defineProperty(list, 'scrollHeight', { value: 1000, configurable: true })
        Object.defineProperty(list, 'clientHeight', { value: 100, configurable: true })
        list.scrollTop = top
        list.dispatchEvent(new Event('scroll'))
      }
      scroll(897)
      expect(idle).not.toHaveBeenCalled()
      scroll(898.5)
      expect(idle).toHaveBeenCalledTimes(1)
      await vi.advanceTimersByTimeAsync(199)
      expect(wrapper!.find('[data-testid="search-loading"]').exists()).toBe(false)
      await vi.advanceTimersByTimeAsync(1)
      expect(wrapper!.find('[data-testid="search-loading"]').text()).toBe('加载中...')
      await vi.advanceTimersByTimeAsync(250)
      expect(wrapper!.findAll('[data-testid="search-todo"]')).toHaveLength(80)
      expect(wrapper!.find('[data-testid="search-loading"]').exists()).toBe(false)
    } finally {
      delete (window as unknown as { requestIdleCallback?: unknown }).requestIdleCallback
    }
  })

  it('lists notes active before archived, newest first, never locked or deleted, with a preview around the match', async () => {
    const { store } = await show(SearchDrawer, {
      categories: [
        note('old', { content: rich('会议'), updatedAt: '2026-03-02T08:00:00' }),
        note('new', { content: rich(`${'甲'.repeat(30)}会议记录`), updatedAt: '2026-03-05T08:00:00' }),
        note('archived', { content: rich('会议'), isArchived: true, archivedAt: '2026-03-09T00:00:00', updatedAt: '2026-03-09T08:00:00' }),
        note('locked', { content: rich('会议'), privacyProtected: true, privacyLocked: true, updatedAt: '2026-03-09T08:00:00' }),
        note('deleted', { content: rich('会议'), deletedAt: '2026-03-09T00:00:00' }),
      ],
    })
    store.searchTab = 'note'
    store.searchQuery = '会议'
    await flush()
    expect(rowIds('[data-testid="search-note"]')).toEqual(['new', 'old', 'archived'])
    expect(wrapper!.find('[data-note-id="new"] [data-testid="search-preview"]').text()).toBe(`…${'甲'.repeat(12)}会议记录`)
    expect(wrapper!.find('[data-testid="search-tab-note"]').text()).toBe('便签 3')
  })

  it('finds to-dos of exactly the one given date', async () => {
    const { store } = await show(SearchDrawer, { todos: [todoRow('day', { dueDate: '2026-03-05' }), todoRow('next', { dueDate: '2026-03-06' }), todoRow('undated')] })
    store.searchRangeEnd = '2026-03-05'
    await flush()
    expect(rowIds('[data-testid="search-todo"]', 'data-todo-id')).toEqual(['day'])
  })
})

describe('search export', () => {
  function fakeWriter(grant = true) {
    const written: ExportRequest[] = []
    const active: boolean[] = []
    const writer: SearchExportWriter = {
      setActive: (value) => void active.push(value),
      grantProtectedExport: async () => grant,
      write: async (request) => (written.push(request), { path: request.fileName }),
      describe: (error) => String(error),
    }
    installSearchExportWriter(writer)
    return { written, active }
  }
  const notes = [note('a', { content: rich('会议') }), note('p', { content: rich('会议'), privacyProtected: true })]

  it('hides the export while no writer is installed', async () => {
    await show(SearchDrawer, { categories: notes })
    expect(wrapper!.find('[data-testid="search-export"]').exists()).toBe(false)
  })

  async function exportAll(format = 'html', answer?: (command: string) => unknown) {
    const shown = await show(SearchDrawer, { categories: notes }, answer)
    shown.store.searchTab = 'note'
    await flush()
    await wrapper!.find('[data-testid="search-select-all"]').setValue(true)
    await wrapper!.find('[data-testid="search-export"]').trigger('click')
    await wrapper!.find(`[data-format="${format}"]`).trigger('click')
    await flush()
    return shown
  }

  it('writes the selection to a file named by tab and time, marking the export active', async () => {
    const { written, active } = fakeWriter()
    await exportAll('docx')
    expect(written).toHaveLength(1)
    expect(written[0]!.fileName).toMatch(/^quorvelle-note-\d{8}-\d{6}-\d{3}\.docx$/)
    expect(written[0]!.notes.map((n) => n.id).sort()).toEqual(['a', 'p'])
    expect(active).toEqual([true])
    expect(wrapper!.find('[data-testid="search-export-result"]').exists()).toBe(true)
  })

  it('writes nothing and shows nothing when the protected notes are not granted', async () => {
    const { written } = fakeWriter(false)
    await exportAll()
    expect(written).toEqual([])
    expect(wrapper!.find('[data-testid="search-export-error"]').exists()).toBe(false)
  })

  it.each([
    ['pending picture uploads', '图片尚未保存完成，请稍后重试', (store: Awaited<ReturnType<typeof show>>['store']) => store.registerNoteUploadsFlush(async () => { throw new Error('upload pending') })],
    ['changes the save cannot write', '最新内容尚未保存，请稍后重试', (store: Awaited<ReturnType<typeof show>>['store']) => store.updateNote(rich('改过'), 'a')],
  ])('refuses with %s', async (_name, text, prepare) => {
    const { written } = fakeWriter()
    const shown = await show(SearchDrawer, { categories: notes }, (command) => {
      if (command === 'save_snapshot') throw new Error('disk full')
      return null
    })
    prepare(shown.store)
    shown.store.searchTab = 'note'
    await flush()
    await wrapper!.find('[data-testid="search-select-all"]').setValue(true)
    await wrapper!.find('[data-testid="search-export"]').trigger('click')
    await wrapper!.find('[data-format="html"]').trigger('click')
    await flush(30)
    expect(written).toEqual([])
    expect(wrapper!.find('[data-testid="search-export-error"]').text()).toContain(text)
  })
})
