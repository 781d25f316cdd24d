import { describe, expect, it } from 'vitest'
import { mount } from '@vue/test-utils'
import { nextTick } from 'vue'
import { installNoteWindowHost } from '../../../notes/window-host/registry'
import { noteRow, startTestStore, todoRow, useStoreTestClock } from '../../../stores/app/testing'
import MainPanel from '../MainPanel.vue'
import { MAIN_HOSTS, type MainHosts } from './index'

useStoreTestClock(new Date(2026, 2, 10, 9, 0, 0))

describe('the panel with its hosts', () => {
  it('opens a double-clicked row in the editor window', async () => {
    const { store } = await startTestStore({
      todos: [todoRow('t', { title: '周报', dueDate: '2026-03-10T00:00:00', listId: 'L1' })],
      settings: { activeCategoryId: 'todo', todoLists: [{ id: 'L1', name: '工作', color: '#336699', membershipVersion: 2, startDate: '', endDate: '', tagId: null }] },
    })
    store.selectTodoList('L1')
    const opened: unknown[] = []
    const hosts = { editor: { openTodo: async (request: unknown) => void opened.push(request) } } as unknown as MainHosts
    const wrapper = mount(MainPanel, { attachTo: document.body, global: { provide: { [MAIN_HOSTS as symbol]: hosts } } })
    await nextTick()
    await wrapper.find('.todo-item[data-todo-id="t"] .todo-item__main').trigger('dblclick')
    expect(opened).toEqual([{ todoId: 't', stepId: null, mode: 'reset', scheduleBounds: null }])
    expect(document.querySelector('[data-testid="editor-fallback"]')).toBeNull()
    wrapper.unmount()
  })

  it('keeps the panel\'s own editor without hosts', async () => {
    await startTestStore({ todos: [todoRow('t', { title: '周报', dueDate: '2026-03-10T00:00:00' })], settings: { activeCategoryId: 'todo' } })
    const wrapper = mount(MainPanel, { attachTo: document.body })
    await nextTick()
    await wrapper.find('.todo-item[data-todo-id="t"] .todo-item__main').trigger('dblclick')
    expect(document.querySelector('[data-testid="editor-fallback"]')).not.toBeNull()
    wrapper.unmount()
  })

  it('switches to the quadrant board and back, and hands its rows and drafts to the editor host', async () => {
    const { store } = await startTestStore({ todos: [todoRow('t', { title: '周报', priority: 3 })], settings: { activeCategoryId: 'todo' } })
    const opened: unknown[] = []
    const drafts: unknown[] = []
    const hosts = { editor: { openTodo: async (request: unknown) => void opened.push(request), openQuadrantDraft: async (quadrant: unknown) => void drafts.push(quadrant) } } as unknown as MainHosts
    const wrapper = mount(MainPanel, { attachTo: document.body, global: { provide: { [MAIN_HOSTS as symbol]: hosts } } })
    await nextTick()
    await wrapper.find('.todo-board__quadrant').trigger('click')
    await nextTick()
    expect(wrapper.find('[data-testid="todo-board"]').exists()).toBe(false)
    await wrapper.find('.quadrant-item[data-todo-id="t"]').trigger('dblclick')
    await wrapper.find('.quadrant-card[data-quadrant="important-not-urgent"] [data-testid="quadrant-add"]').trigger('click')
    expect(opened).toEqual([{ todoId: 't', stepId: null, mode: 'reset', scheduleBounds: null }])
    expect(drafts).toEqual(['important-not-urgent'])

    await wrapper.find('[data-testid="quadrant-close"]').trigger('click')
    expect(wrapper.find('[data-testid="todo-board"]').exists()).toBe(true)
    await wrapper.find('.todo-board__quadrant').trigger('click')
    store.setBoardScope('week')
    await nextTick()
    expect(wrapper.find('[data-testid="quadrant-board"]').exists()).toBe(false)
    wrapper.unmount()
  })

  it('offers to open the shown note in its own window only with hosts', async () => {
    const opened: unknown[] = []
    installNoteWindowHost({ flushAll: async () => {}, openNote: async (noteId, size) => void opened.push([noteId, size === null || typeof size === 'object']), isOpen: () => false })
    ;(window as unknown as { qt?: unknown }).qt = { webChannelTransport: {} }
    try {
      await startTestStore({ categories: [{ id: 'todo', kind: 1, title: '待办' }, noteRow('n1', 1, { content: '便签内容' })], settings: { activeCategoryId: 'n1' } })
      const bare = mount(MainPanel, { attachTo: document.body })
      await nextTick()
      expect(bare.find('.note-window-open').exists()).toBe(false)
      bare.unmount()
      const wrapper = mount(MainPanel, { attachTo: document.body, global: { provide: { [MAIN_HOSTS as symbol]: { editor: { state: {} } } as unknown as MainHosts } } })
      await nextTick()
      await wrapper.find('.note-window-open').trigger('click')
      expect(opened).toEqual([['n1', true]])
      wrapper.unmount()
    } finally {
      delete (window as unknown as { qt?: unknown }).qt
      installNoteWindowHost(null)
    }
  })
})
