import { afterEach, describe, expect, it } from 'vitest'
import { mount, type VueWrapper } from '@vue/test-utils'
import { getActivePinia } from 'pinia'
import { pageConfirmation } from '../../components/ActionConfirmation/confirmation'
import { createTestStore, noteRow, releaseTestStores } from '../../stores/app/testing'
import { flush } from '../../testing/fake-native'
import { createLibraryActions, LIBRARY_ACTIONS, type LibraryDeps } from './actions'
import NoteGroupActionsDialog, { type GroupActionRequest } from './NoteGroupActionsDialog.vue'

let wrapper: VueWrapper | null = null
afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  pageConfirmation.answer(false)
  releaseTestStores()
  document.body.innerHTML = ''
})

async function show(request: GroupActionRequest, deps: Partial<LibraryDeps> = {}) {
  const snapshot = {
    categories: [{ id: 'todo', kind: 1, title: '待办' }, noteRow('a', 1, { title: '甲' }), noteRow('b', 2, { title: '乙' })],
    settings: {
      noteLibraryData: {
        version: 1,
        groups: [
          { id: 'g1', name: '工作', sortOrder: 0 },
          { id: 'g2', name: 'Home', sortOrder: 1 },
        ],
        notes: [
          { id: 'a', groupId: 'g1', sortOrder: 0 },
          { id: 'b', groupId: 'g1', sortOrder: 1 },
        ],
      },
    },
  }
  const test = createTestStore({ answer: (command) => (command === 'load_snapshot' ? snapshot : null) })
  await test.store.initialize()
  const actions = createLibraryActions(test.store, { inDesktop: () => true, flushNoteWindows: async () => {}, ...deps })
  const closed: unknown[] = []
  wrapper = mount(NoteGroupActionsDialog, {
    props: { request, onClose: () => closed.push(true) },
    attachTo: document.body,
    global: { plugins: [getActivePinia()!], provide: { [LIBRARY_ACTIONS as symbol]: actions } },
  })
  await flush()
  return { ...test, closed }
}
const accept = async () => {
  await wrapper!.get('[data-testid="library-dialog-accept"]').trigger('submit')
  await flush()
}

describe('the group actions dialog', () => {
  it('refuses a name another group has in other letter case, inside the dialog', async () => {
    const { store, closed } = await show({ kind: 'rename', id: 'g1' })
    await wrapper!.get('[data-testid="group-name"]').setValue(' home ')
    await accept()
    expect(wrapper!.get('[data-testid="library-dialog-error"]').text()).toBe('已有同名分组，请换一个名称')
    expect(store.noteLibrary.groups[0]!.name).toBe('工作')
    expect(closed).toEqual([])
  })

  it('shows the group with its note count and trashes the notes on that choice', async () => {
    const { store, closed } = await show({ kind: 'delete', id: 'g1' })
    expect(wrapper!.get('[data-testid="group-delete-summary"]').text()).toBe('工作 · 2 张便签')
    await wrapper!.get('[data-testid="group-trash-notes"]').setValue(true)
    await accept()
    expect(store.activeNoteCategories).toEqual([])
    expect(store.noteLibrary.groups.map((g) => g.id)).toEqual(['g2'])
    expect(closed).toEqual([true])
  })

  it('reports a failed archive in a notice titled for the group and archives nothing', async () => {
    const { store } = await show({ kind: 'archive', id: 'g1' }, { flushNoteWindows: () => Promise.reject(new Error('timeout')) })
    await accept()
    expect(pageConfirmation.state.value).toMatchObject({ kind: 'notice', title: '无法归档分组', message: '最新内容尚未保存，请稍后重试' })
    expect(store.activeNoteCategories.map((n) => n.id)).toEqual(['a', 'b'])
  })

  it('archives the group notes from the rail without opening the library', async () => {
    const { store, closed } = await show({ kind: 'archive', id: 'g1' })
    await accept()
    expect(store.archivedCategories.map((n) => n.id).sort()).toEqual(['a', 'b'])
    expect(store.noteNavigatorOpen).toBe(false)
    expect(closed).toEqual([true])
  })
})
