import { afterEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { getActivePinia } from 'pinia'
import { serializeRichNote } from '../../model/rich-note/document'
import { stepRecord, todoRecord } from '../../stores/app/test-records'
import { createTestStore, releaseTestStores } from '../../stores/app/testing'
import { flush } from '../../testing/fake-native'
import SearchTodoItem from './SearchTodoItem.vue'

let wrapper: VueWrapper | null = null
afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  document.body.innerHTML = ''
  releaseTestStores()
  vi.useRealTimers()
})

async function row(todo: ReturnType<typeof todoRecord>, keyword: string, settings: Record<string, unknown> = {}) {
  const { store } = createTestStore({ snapshot: { settings, categories: [{ id: 'todo', kind: 1, title: '待办' }], todos: [todo], tags: [{ id: 'g', name: '家务', color: '#000000' }, { id: 'w', name: '工作', color: '#000000' }] } })
  await store.initialize()
  wrapper = mount(SearchTodoItem, { props: { todo: store.snapshot.todos[0]!, keyword, selected: false, today: '2026-03-10' }, attachTo: document.body, global: { plugins: [getActivePinia()!] } })
  await flush()
  return store
}

describe('a to-do among the results', () => {
  it('opens its steps when a step matches, and a click toggles them after 220 ms unless a double click follows', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
    const store = await row(todoRecord('a', { title: '搬家', steps: [stepRecord('s1', { title: '打包书' }), stepRecord('s2', { title: '退租' })] }), '打包')
    expect(wrapper!.find('.search-row__expander').text()).toBe('收起子任务')
    expect(wrapper!.find('.search-row__step.is-hit mark').text()).toBe('打包')
    await wrapper!.find('[data-testid="search-todo"]').trigger('click', { detail: 1 })
    await vi.advanceTimersByTimeAsync(219)
    expect(store.searchExpansionOverrides).toEqual({})
    await vi.advanceTimersByTimeAsync(1)
    expect(store.searchExpansionOverrides).toEqual({ a: false })

    await wrapper!.find('[data-testid="search-todo"]').trigger('click', { detail: 1 })
    await wrapper!.find('[data-testid="search-todo"]').trigger('click', { detail: 2 })
    await wrapper!.find('[data-testid="search-todo"]').trigger('dblclick')
    await vi.advanceTimersByTimeAsync(500)
    expect(store.searchExpansionOverrides).toEqual({ a: false })
    expect(wrapper!.emitted('edit')).toEqual([[store.snapshot.todos[0], null, '打包']])
  })

  const inNotes = () => todoRecord('a', { title: '报销', notes: serializeRichNote({ type: 'doc', content: [{ type: 'paragraph', content: [{ type: 'text', text: '发票在抽屉' }] }] }) })
  it.each([
    ['only in the notes', inNotes(), '发票', {}, true, '待安排'],
    ['only in the notes, with notes previews on', inNotes(), '发票', { showTodoNotesInList: true }, false, '待安排'],
    ['in the title', todoRecord('a', { title: '发票报销', dueDate: '2026-03-01' }), '发票', {}, false, '2026-03-01'],
  ])('says "命中详情" when the keyword is %s', async (_name, todo, keyword, settings, detail, due) => {
    await row(todo, keyword, settings)
    expect(wrapper!.text().includes('命中详情')).toBe(detail)
    expect(wrapper!.find('.search-row__due').text()).toBe(due)
  })

  it('shows matching tags first and marks an overdue date', async () => {
    await row(todoRecord('a', { title: 'x', tagIds: ['w', 'g'], dueDate: '2026-03-01' }), '工')
    expect(wrapper!.findAll('.search-row__tag').map((t) => t.text())).toEqual(['工作', '家务'])
    expect(wrapper!.find('.search-row__due').classes()).toContain('is-overdue')
  })

  const PROGRESS = { showTodoProgress: true, todoProgressScope: 'all' }
  it.each([
    ['ring', '.search-todo > .task-progress-summary', ''],
    ['water', '.search-todo > .task-progress-summary', ''],
    ['capsule', '.search-row__title .task-progress-capsule', '50%'],
    ['line', '.search-row__text > .task-progress-under', ''],
  ])('shows the %s progress where the row does', async (style, where, text) => {
    await row(todoRecord('a', { title: '搬家', steps: [stepRecord('s1', { isDone: true }), stepRecord('s2')] }), '搬家', { ...PROGRESS, todoProgressStyle: style })
    expect(wrapper!.findAll('.task-progress-display')).toHaveLength(1)
    expect(wrapper!.find(where).text()).toBe(text)
  })

  it('shows no progress when progress is off, or the to-do is done', async () => {
    await row(todoRecord('a', { title: '搬家', progressVisible: true }), '', { showTodoProgress: false, todoProgressStyle: 'capsule' })
    expect(wrapper!.find('.task-progress-display').exists()).toBe(false)
    wrapper!.unmount()
    releaseTestStores()
    await row(todoRecord('a', { title: '搬家', isDone: true }), '', { ...PROGRESS, todoProgressStyle: 'capsule' })
    expect(wrapper!.find('.task-progress-display').exists()).toBe(false)
  })

  it('sets the progress through its dialog without toggling or editing the row', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
    const store = await row(todoRecord('a', { title: '搬家', steps: [stepRecord('s1', { title: '打包' })] }), '', { ...PROGRESS, todoProgressStyle: 'capsule' })
    const display = wrapper!.get('.task-progress-display')
    expect(display.text()).toBe('0%')
    await display.trigger('click', { detail: 1 })
    await display.trigger('dblclick')
    await vi.advanceTimersByTimeAsync(500)
    vi.useRealTimers()
    const button = (text: string) => [...document.querySelectorAll('button')].find((b) => b.textContent?.trim() === text)
    // The dialog's chunk loads on first use; a loaded machine can take a while.
    await vi.waitFor(() => expect(button('手动设置')).toBeTruthy(), { timeout: 10000, interval: 10 })
    button('手动设置')!.click()
    await flushPromises()
    const input = document.querySelector<HTMLInputElement>('.todo-progress__input')!
    input.value = '60'
    input.dispatchEvent(new Event('input'))
    button('确定')!.click()
    await flushPromises()
    const todo = store.snapshot.todos[0]!
    expect([todo.progressMode, todo.progressPercent]).toEqual(['manual', 60])
    expect(wrapper!.get('.task-progress-display').text()).toBe('60%')
    expect(document.querySelector('.todo-progress')).toBeNull()
    expect(store.searchExpansionOverrides).toEqual({})
    expect(wrapper!.emitted('edit')).toBeUndefined()
  })
})
