import { afterEach, describe, expect, it } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { inlineSwatches } from '../../model/palette'
import { releaseTestStores, startTestStore, todoRow } from '../../stores/app/testing'
import PriorityBadge from './PriorityBadge.vue'
import TagColorPicker from './TagColorPicker.vue'
import TagManager from './TagManager.vue'

let wrapper: VueWrapper | null = null
afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  document.body.innerHTML = ''
  releaseTestStores()
})

const TAGS = [
  { id: 'work', name: 'Work', color: '#4D7FA8', sortOrder: 0 },
  { id: 'home', name: '生活', color: '#5B8C5A', sortOrder: 1 },
  { id: 'later', name: '稍后', color: '#E8734A', sortOrder: 2 },
]

async function manager(extra: Record<string, unknown> = {}) {
  const test = await startTestStore({ tags: TAGS, ...extra })
  wrapper = mount(TagManager, { attachTo: document.body })
  return test.store
}
const buttonIn = (root: Element, text: string) => [...root.querySelectorAll('button')].find((b) => b.textContent?.trim() === text)!
const card = (id: string) => document.querySelector<HTMLElement>(`[data-tag-id="${id}"]`)!
const names = () => [...document.querySelectorAll('.tag-card__name')].map((n) => n.textContent)

describe('TagManager', () => {
  const renames: [string, string | null][] = [
    ['work', '名称不能为空，也不能与现有标签重复'],
    ['   ', '名称不能为空，也不能与现有标签重复'],
    ['学习', null],
  ]
  it.each(renames)('renaming 生活 to %j shows %j', async (name, error) => {
    const store = await manager()
    buttonIn(card('home'), '重命名').click()
    await flushPromises()
    const input = card('home').querySelector<HTMLInputElement>('input')!
    expect(document.activeElement).toBe(input)
    input.value = name
    input.dispatchEvent(new Event('input'))
    input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }))
    await flushPromises()
    expect(document.querySelector('.tag-card [role="alert"]')?.textContent ?? null).toBe(error)
    expect(store.snapshot.tags.find((t) => t.id === 'home')!.name).toBe(error ? '生活' : '学习')
  })

  const creates: [string, string][] = [
    ['  ', '请输入标签名称'],
    ['WORK', '已有同名标签'],
  ]
  it.each(creates)('creating %j shows %j', async (name, error) => {
    await manager()
    await wrapper!.get('#new-tag-name').setValue(name)
    await wrapper!.get('form').trigger('submit')
    expect(wrapper!.get('.tag-manager__create [role="alert"]').text()).toBe(error)
  })

  it('creates a new tag first, in the chosen colour, and empties the input', async () => {
    const store = await manager()
    document.querySelector<HTMLButtonElement>('.tag-manager__create [aria-label="选择颜色 #5B8C5A"]')!.click()
    await wrapper!.get('#new-tag-name').setValue(' 学习 ')
    await wrapper!.get('form').trigger('submit')
    expect(names()[0]).toBe('学习')
    expect(store.snapshot.tags.find((t) => t.name === '学习')!.color).toBe('#5B8C5A')
    expect((wrapper!.get('#new-tag-name').element as HTMLInputElement).value).toBe('')
  })

  it('counts a tag used by two steps of one to-do as 2 contents, and names lists in the deletion', async () => {
    const todo = todoRow('t1', { tagIds: ['work'], steps: [{ id: 's1', title: 'a', tagIds: ['work'] }, { id: 's2', title: 'b', tagIds: ['work'] }] })
    const store = await manager({ todos: [todo, todoRow('t2', { tagIds: ['work'], deletedAt: '2026-03-01T00:00:00' })] })
    expect(card('work').querySelector('.tag-card__usage')!.textContent).toBe('3 项内容')
    buttonIn(card('work'), '删除').click()
    await flushPromises()
    expect(card('work').textContent).toContain('将从 3 项内容中解除，不删除待办或便签')
    buttonIn(card('work'), '确认删除').click()
    await flushPromises()
    expect(store.snapshot.tags.map((t) => t.id)).toEqual(['home', 'later'])
    expect(store.snapshot.todos[0]!.tagIds).toEqual([])
  })

  it('moves a focused card with Alt and the arrows and says where it went', async () => {
    await manager()
    card('work').focus()
    card('work').dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowDown', altKey: true, bubbles: true }))
    await flushPromises()
    expect(names()).toEqual(['生活', 'Work', '稍后'])
    expect(document.querySelector('[role="status"]')!.textContent).toBe('Work已移到第 2 位')
    card('work').dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowDown', altKey: true, ctrlKey: true, bubbles: true }))
    await flushPromises()
    expect(names()).toEqual(['生活', 'Work', '稍后'])
  })

  it('recolours through the card colour picker and shows one picker at a time', async () => {
    const store = await manager()
    buttonIn(card('work'), '改色').click()
    buttonIn(card('home'), '改色').click()
    await flushPromises()
    expect(document.querySelectorAll('.tag-card__colour')).toHaveLength(1)
    card('home').querySelector<HTMLButtonElement>('[aria-label="选择颜色 #C98A32"]')!.click()
    await flushPromises()
    expect(store.snapshot.tags.find((t) => t.id === 'home')!.color).toBe('#C98A32')
    expect(document.querySelector('.tag-card__colour')).toBeNull()
  })

  it('says so when there is no tag', async () => {
    await startTestStore({ tags: [] })
    wrapper = mount(TagManager)
    expect(wrapper.text()).toContain('还没有标签。创建后可在待办右键菜单中使用。')
  })
})

describe('TagColorPicker', () => {
  const cases: [string, string][] = [
    ['#4D7FA8', '#B65F76'],
    ['#4d7fa8', '#B65F76'],
    ['#123456', '#123456'],
  ]
  it.each(cases)('with %s the sixth swatch is %s', (current, sixth) => {
    expect(inlineSwatches(current)[5]).toBe(sixth)
  })

  it('opens all 21 colours, emits a choice and closes', async () => {
    wrapper = mount(TagColorPicker, { props: { modelValue: '#123456', label: '清单颜色' }, attachTo: document.body })
    expect(wrapper.find('[aria-pressed="true"]').attributes('aria-label')).toBe('选择颜色 #123456')
    await wrapper.get('[aria-label="清单颜色，更多颜色"]').trigger('click')
    const popover = document.querySelector('[aria-label="清单颜色，全部颜色"]')!
    expect(popover.querySelectorAll('.tag-color-picker__swatch')).toHaveLength(21)
    popover.querySelector<HTMLButtonElement>('[aria-label="选择颜色 #515B6B"]')!.click()
    await flushPromises()
    expect(wrapper.emitted('update:modelValue')).toEqual([['#515B6B']])
    expect(document.querySelector('[aria-label="清单颜色，全部颜色"]')).toBeNull()
  })
})

describe('PriorityBadge', () => {
  const cases: [number, boolean, string | null, string | null][] = [
    [3, false, 'priority-badge-p3', '高优先级'],
    [1, false, 'priority-badge-p1', '低优先级'],
    [0, false, null, null],
    [0, true, 'priority-badge-p0', '无优先级'],
    [7, true, 'priority-badge-p0', '无优先级'],
  ]
  it.each(cases)('%s with showNone %s', (value, showNone, className, name) => {
    wrapper = mount(PriorityBadge, { props: { value, showNone } })
    const badge = wrapper.find('.priority-badge')
    expect(badge.exists() ? [badge.classes()[1], badge.attributes('aria-label')] : [null, null]).toEqual([className, name])
  })
})
