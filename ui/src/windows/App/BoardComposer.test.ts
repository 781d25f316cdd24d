import { afterEach, describe, expect, it, vi } from 'vitest'
import { mount, type VueWrapper } from '@vue/test-utils'
import BoardComposer from './BoardComposer.vue'
import { pageConfirmation } from '../../components/ActionConfirmation/confirmation'
import { flush } from '../../testing/fake-native'
import { startTestStore, useStoreTestClock } from '../../stores/app/testing'

useStoreTestClock(new Date(2026, 2, 10, 10, 0, 0))

let wrapper: VueWrapper | null = null
afterEach(() => {
  if (pageConfirmation.waiting()) pageConfirmation.answer(false)
  wrapper?.unmount()
  wrapper = null
  document.body.innerHTML = ''
})

async function mountComposer(settings: Record<string, unknown> = {}) {
  const { store } = await startTestStore({ settings: { todoDateMode: 'plan', ...settings } })
  wrapper = mount(BoardComposer, { attachTo: document.body })
  await flush()
  // The field's editor comes after the first frame.
  await vi.advanceTimersByTimeAsync(20)
  await flush()
  return store
}

const field = () => wrapper!.get('[data-testid="todo-composer"]').element as HTMLElement & { value: string }

async function type(text: string) {
  field().value = text
  field().dispatchEvent(new Event('input', { bubbles: true }))
  await flush()
}

async function paste(text: string) {
  const event = new Event('paste', { bubbles: true, cancelable: true })
  Object.defineProperty(event, 'clipboardData', { value: { getData: (kind: string) => (kind === 'text/plain' ? text : '') } })
  wrapper!.get('[data-testid="todo-composer"] [contenteditable]').element.dispatchEvent(event)
  await vi.advanceTimersByTimeAsync(0)
  await flush()
  return event
}

const list = (count: number) => Array.from({ length: count }, (_, i) => `${i + 1}. 第${i + 1}件事`).join('\n')

describe('the board composer', () => {
  it.each([
    ['明天下午3点开会', true, { title: '开会', dueDate: '2026-03-11T15:00:00', scheduleHasTime: true }],
    ['整理三点建议', true, { title: '整理三点建议', dueDate: '2026-03-10T00:00:00' }],
    ['周五 #工作 交周报', true, { title: '交周报', dueDate: '2026-03-13T00:00:00' }],
    ['明天下午3点开会', false, { title: '明天下午3点开会', dueDate: '2026-03-10T00:00:00' }],
  ])('adds %s (recognition %s) with what it recognised', async (text, enabled, expected) => {
    const store = await mountComposer({ enableNaturalLanguageInput: enabled })
    await type(text)
    if (enabled && text.startsWith('明天')) expect(wrapper!.get('[data-testid="todo-composer-suggestions"]').text()).toContain('安排 3月11日 15:00')
    await wrapper!.get('form').trigger('submit')
    expect(store.snapshot.todos).toHaveLength(1)
    expect(store.snapshot.todos[0]).toMatchObject(expected)
    expect(field().value).toBe('')
  })

  it('keeps the typed text and says why when recognition leaves no title', async () => {
    const store = await mountComposer()
    await type('明天下午3点')
    await wrapper!.get('form').trigger('submit')
    expect(store.snapshot.todos).toHaveLength(0)
    expect(field().value).toBe('明天下午3点')
    expect(wrapper!.get('[data-testid="todo-composer-suggestions"]').text()).toContain('请补充待办内容，或开启保留标题原文')
  })

  it('turns three pasted lines into a reviewed batch added in their pasted order', async () => {
    const store = await mountComposer()
    await paste('- 买牛奶\n- 明天交报告\n- 给妈妈打电话')
    expect(pageConfirmation.state.value).toMatchObject({
      title: '粘贴待办预览',
      message: '识别到 3 条待办，请核对后创建。',
      accept: '创建 3 条待办',
      details: [{ title: '买牛奶', lines: [] }, { title: '交报告', lines: ['安排 3月11日'] }, { title: '给妈妈打电话', lines: [] }],
    })
    pageConfirmation.answer(true)
    await vi.advanceTimersByTimeAsync(0)
    await flush()
    const ordered = [...store.snapshot.todos].sort((a, b) => a.sortOrder - b.sortOrder)
    expect(ordered.map((todo) => todo.title)).toEqual(['买牛奶', '交报告', '给妈妈打电话'])
    expect(ordered.map((todo) => todo.dueDate)).toEqual(['2026-03-10T00:00:00', '2026-03-11T00:00:00', '2026-03-10T00:00:00'])
  })

  it.each([
    ['more than twenty items', () => paste(list(21)), '一次最多识别 20 条待办，请分批粘贴。'],
    ['a text changed while the question was open', async () => {
      await paste(list(3))
      await type('别的')
      pageConfirmation.answer(true)
      await vi.advanceTimersByTimeAsync(0)
      await flush()
    }, '输入或当前列表已改变，请重新粘贴。'],
  ])('adds nothing for %s and says why', async (_name, act, text) => {
    const store = await mountComposer()
    await act()
    expect(pageConfirmation.state.value).toMatchObject({ kind: 'notice', message: text })
    expect(store.snapshot.todos).toHaveLength(0)
  })

  // Drawn in the board's first frame, the field makes its editor after that paint, or at once when
  // it is pressed, tabbed into or asked to focus.
  it.each([
    ['the frame passes', false, async () => void (await vi.advanceTimersByTimeAsync(20))],
    ['the field is pressed', true, async () => void (await wrapper!.get('[data-testid="todo-composer"] [role="textbox"]').trigger('pointerdown'))],
    ['the field is tabbed into', true, async () => void (await wrapper!.get('[data-testid="todo-composer"] [role="textbox"]').trigger('focus'))],
    ['a focus is asked', true, async () => field().focus()],
  ])('draws its box at once and has its editor when %s', async (_when, focused, act) => {
    await startTestStore({ settings: { todoDateMode: 'plan' } })
    wrapper = mount(BoardComposer, { attachTo: document.body })
    await flush()
    const editable = () => wrapper!.find('[data-testid="todo-composer"] [contenteditable]')
    expect([editable().exists(), wrapper.find('[data-testid="todo-composer"] [role="textbox"]').exists(), wrapper.text()]).toEqual([false, true, expect.stringContaining('添加今日待办')])
    await act()
    await flush()
    expect(editable().exists()).toBe(true)
    // The editor focuses itself in the frame after it is in the page.
    await vi.advanceTimersByTimeAsync(40)
    if (focused) expect(document.activeElement).toBe(editable().element)
    await type('一件事')
    expect(field().value).toBe('一件事')
  })

  it('leaves a short paste to the field', async () => {
    await mountComposer()
    await paste('一件事')
    expect(pageConfirmation.waiting()).toBe(false)
    expect(field().value).toBe('一件事')
  })
})
