import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { answerConfirmation, pageConfirmation } from '../../components/ActionConfirmation/confirmation'
import { releaseTestStores, startTestStore, todoRow } from '../../stores/app/testing'
import { nextFocusIndex, shortListName } from './list-texts'
import TodoListPicker from './TodoListPicker.vue'
import TodoListSelector from './TodoListSelector.vue'

let wrapper: VueWrapper | null = null
beforeEach(() => {
  if (pageConfirmation.waiting()) answerConfirmation(false)
})
afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  document.body.innerHTML = ''
  releaseTestStores()
  vi.useRealTimers()
  vi.restoreAllMocks()
})

const list = (id: string, name: string, extra: Record<string, unknown> = {}) => ({ id, name, color: '#4D7FA8', membershipVersion: 2, startDate: '', endDate: '', tagId: null, ...extra })
const LISTS = [list('a', '置顶清单', { isPinned: true, sortOrder: 0 }), list('b', '工作', { sortOrder: 0 }), list('c', '生活', { sortOrder: 1 })]

async function picker(settings: Record<string, unknown> = {}, todos: unknown[] = []) {
  const test = await startTestStore({ settings: { todoLists: LISTS, ...settings }, todos })
  wrapper = mount(TodoListPicker, { attachTo: document.body })
  return test.store
}
const button = (text: string) => [...document.querySelectorAll('button')].find((b) => b.textContent?.trim() === text || b.getAttribute('aria-label') === text)!
const optionNames = () => [...document.querySelectorAll('.todo-list-option__name')].map((n) => n.textContent)
async function openMenu() {
  await wrapper!.get('.todo-list-picker__trigger').trigger('click')
}

describe('the list editor', () => {
  const cases: [string, string][] = [
    ['   ', '请输入清单名称'],
    ['一'.repeat(31), '清单名称最多30个字'],
    ['𠀀'.repeat(31), '清单名称最多30个字'],
    ['工作 ', '已有同名清单，请换一个名称'],
  ]
  it.each(cases)('refuses the name %j with %j', async (name, error) => {
    const store = await picker({ todoLists: [...LISTS, list('d', 'Home')] })
    await openMenu()
    button('＋ 新建清单').click()
    await flushPromises()
    const input = document.querySelector<HTMLInputElement>('#todo-list-name')!
    input.value = name
    input.dispatchEvent(new Event('input'))
    input.form!.requestSubmit()
    await flushPromises()
    expect(document.querySelector('.todo-list-editor [role="alert"]')!.textContent).toBe(error)
    expect(store.todoLists).toHaveLength(4)
  })

  it('refuses a name differing from another only in case, and saves a new list', async () => {
    const store = await picker({ todoLists: [...LISTS, list('d', 'Home')] })
    ;(wrapper!.vm as unknown as { edit(): Promise<void> }).edit()
    await flushPromises()
    const input = document.querySelector<HTMLInputElement>('#todo-list-name')!
    expect(document.activeElement).toBe(input)
    for (const [name, error] of [['HOME', '已有同名清单，请换一个名称'], ['读书', '']] as const) {
      input.value = name
      input.dispatchEvent(new Event('input'))
      input.form?.requestSubmit()
      await flushPromises()
      expect(document.querySelector('.todo-list-editor [role="alert"]')?.textContent ?? '').toBe(error)
    }
    expect(store.todoLists.map((l) => l.name)).toContain('读书')
    expect(wrapper!.emitted('editingChange')).toEqual([[true], [false]])
  })

  it('asks before discarding changes; declining keeps the editor', async () => {
    await picker()
    const vm = wrapper!.vm as unknown as { edit(l?: unknown): Promise<void>; closeEditor(): Promise<boolean> }
    await vm.edit()
    await flushPromises()
    const input = document.querySelector<HTMLInputElement>('#todo-list-name')!
    input.value = '草稿'
    input.dispatchEvent(new Event('input'))
    const closing = vm.closeEditor()
    await flushPromises()
    expect(pageConfirmation.state.value).toMatchObject({ message: '清单的修改尚未保存，确定放弃这些修改？', accept: '放弃修改', title: '离开清单编辑？' })
    answerConfirmation(false)
    expect(await closing).toBe(false)
    expect(document.querySelector('.todo-list-editor')).not.toBeNull()
  })
})

describe('the list menu', () => {
  it('shows the lists pinned first with counts, stars and names cut after 12 characters', async () => {
    await picker({ todoLists: [...LISTS, list('long', '一二三四五六七八九十甲乙丙')] }, [todoRow('t1', { listId: 'b' }), todoRow('t2', { listId: 'b' }), todoRow('t3', { listId: 'b', deletedAt: '2026-03-01T00:00:00' })])
    await openMenu()
    expect(document.querySelector('.todo-list-menu__heading')!.textContent).toBe('我的清单 4')
    expect(optionNames()).toEqual(['置顶清单', '工作', '生活', '一二三四五六七八九十甲乙...'])
    expect(document.querySelector('[data-list-id="b"] .todo-list-option__count')!.textContent).toBe('2 项')
    expect(button('选择清单：置顶清单，已置顶').getAttribute('aria-keyshortcuts')).toBe('Alt+ArrowUp Alt+ArrowDown')
    expect(shortListName('一二三四五六七八九十甲乙')).toBe('一二三四五六七八九十甲乙')
  })

  it('deleting a list keeps its to-dos, and the question names how many', async () => {
    const store = await picker({}, [todoRow('t1', { listId: 'b' }), todoRow('t2', { listId: 'b' })])
    await openMenu()
    button('删除清单：工作').click()
    await flushPromises()
    expect(document.querySelector('.todo-list-menu')).toBeNull()
    expect(pageConfirmation.state.value).toMatchObject({
      message: '确定删除“工作”？其中 2 条待办将保留并解除清单归属，按安排日期在日期列表中显示，不会删除待办、子任务或标签。',
      accept: '删除清单',
      title: '删除清单？',
    })
    answerConfirmation(true)
    await flushPromises()
    expect(store.todoLists.map((l) => l.id)).toEqual(['a', 'c'])
    expect(store.snapshot.todos.map((t) => [t.id, t.listId, !!t.deletedAt])).toEqual([
      ['t1', '__default__', false],
      ['t2', '__default__', false],
    ])
  })

  const tabs: [number | undefined, string][] = [
    [3, '已为工作生成页签。调高页签展示数量后可见。'],
    [10, '已为工作生成页签'],
    [undefined, '已为工作生成页签'],
  ]
  it.each(tabs)('adding a tab with the tab count %s says %s', async (count, text) => {
    const store = await picker(count === undefined ? {} : { railTabCount: count })
    await openMenu()
    button('生成页签：工作').click()
    await flushPromises()
    expect(store.hasTodoListRailTab('b')).toBe(true)
    expect(document.querySelector('.todo-list-picker > [role="status"]')!.textContent).toBe(text)
    button('取消页签：工作').click()
    await flushPromises()
    expect(document.querySelector('.todo-list-picker > [role="status"]')!.textContent).toBe('已取消工作的页签')
  })

  it('chooses a list, closes and focuses the trigger', async () => {
    const store = await picker()
    await openMenu()
    button('选择清单：生活').click()
    await flushPromises()
    expect(store.boardScope).toBe('custom')
    expect(store.settings.activeTodoListId).toBe('c')
    expect(document.querySelector('.todo-list-menu')).toBeNull()
    expect(document.activeElement).toBe(wrapper!.get('.todo-list-picker__trigger').element)
    expect(wrapper!.get('.todo-list-picker__trigger').classes()).toContain('is-active')
  })

  it('moves with Alt and the arrows only within the pinned group, and walks the menu with the arrows', async () => {
    await picker()
    wrapper!.get('.todo-list-picker__trigger').element.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowDown', bubbles: true }))
    await flushPromises()
    expect(document.activeElement).toBe(button('选择清单：置顶清单，已置顶'))
    const alt = (name: string, key: string) => button(name).dispatchEvent(new KeyboardEvent('keydown', { key, altKey: true, bubbles: true }))
    alt('选择清单：工作', 'ArrowUp')
    await flushPromises()
    expect(optionNames()).toEqual(['置顶清单', '工作', '生活'])
    alt('选择清单：工作', 'ArrowDown')
    await flushPromises()
    expect(optionNames()).toEqual(['置顶清单', '生活', '工作'])
    expect(document.querySelector('.todo-list-picker > [role="status"]')!.textContent).toBe('清单顺序已调整')
    expect(document.activeElement).toBe(button('选择清单：工作'))
  })

  const focusCases: [string, number, number, number][] = [
    ['ArrowDown', -1, 5, 0],
    ['ArrowUp', -1, 5, 4],
    ['ArrowDown', 4, 5, 0],
    ['ArrowUp', 0, 5, 4],
    ['Home', 3, 5, 0],
    ['End', 1, 5, 4],
  ]
  it.each(focusCases)('%s from %i of %i goes to %i', (key, current, count, next) => {
    expect(nextFocusIndex(key as 'Home', current, count)).toBe(next)
  })

  it('a drag never moves a list across the pinned boundary', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'requestAnimationFrame', 'cancelAnimationFrame', 'Date'] })
    const store = await picker({ todoLists: [...LISTS, list('d', '读书', { isPinned: true, sortOrder: 1 })] })
    await openMenu()
    vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function (this: HTMLElement) {
      const option = this.closest<HTMLElement>('[data-list-id]')
      const index = option ? [...option.parentElement!.children].indexOf(option) : -1
      const top = index < 0 ? 0 : index * 32
      const height = index < 0 ? 400 : 32
      return { top, bottom: top + height, height, left: 0, right: 300, width: 300, x: 0, y: top, toJSON: () => ({}) } as DOMRect
    })
    expect(optionNames()).toEqual(['置顶清单', '读书', '工作', '生活'])
    const drag = async (id: string, toY: number) => {
      const option = document.querySelector<HTMLElement>(`[data-list-id="${id}"] .todo-list-option__choose`)!
      const y = [...option.closest('ul')!.children].indexOf(option.parentElement!) * 32 + 16
      option.dispatchEvent(new PointerEvent('pointerdown', { button: 0, clientX: 10, clientY: y, pointerId: 1, bubbles: true }))
      vi.advanceTimersByTime(260)
      document.dispatchEvent(new PointerEvent('pointermove', { clientX: 10, clientY: toY, pointerId: 1, bubbles: true }))
      document.dispatchEvent(new PointerEvent('pointerup', { clientX: 10, clientY: toY, pointerId: 1, bubbles: true }))
      vi.advanceTimersByTime(500)
      await flushPromises()
    }
    await drag('c', 2)
    expect(optionNames()).toEqual(['置顶清单', '读书', '生活', '工作'])
    await drag('a', 200)
    expect(optionNames()).toEqual(['读书', '置顶清单', '生活', '工作'])
    expect(store.todoLists.map((l) => l.isPinned === true)).toEqual([true, true, false, false])
  })
})

describe('TodoListSelector', () => {
  const lists = [list('__default__', '默认'), list('b', '工作'), list('c', '生活')]
  const cases: [string, string, string][] = [
    ['the chosen list again', 'b', '__default__'],
    ['another list', 'c', 'c'],
  ]
  it.each(cases)('choosing %s emits %s', async (_name, id, emitted) => {
    wrapper = mount(TodoListSelector, { props: { lists, modelValue: 'b' } })
    expect(wrapper.findAll('.tag-selector__name').map((n) => n.text())).toEqual(['工作', '生活'])
    await wrapper.get(`[data-tag-id="${id}"]`).trigger('click')
    expect(wrapper.emitted('update:modelValue')).toEqual([[emitted]])
  })

  it('says how to make a list when none matches', async () => {
    wrapper = mount(TodoListSelector, { props: { lists: [] } })
    expect(wrapper.text()).toContain('没有匹配的清单，可从主面板的清单入口新建')
    expect(wrapper.find('.tag-selector__manage').exists()).toBe(false)
  })
})
