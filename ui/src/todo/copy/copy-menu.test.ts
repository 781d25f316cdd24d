import { afterEach, describe, expect, it } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { nextTick } from 'vue'
import type { TodoRecord } from '../../model/records'
import { startTestStore, todoRow, useStoreTestClock } from '../../stores/app/testing'
import TodoItem from '../row/TodoItem.vue'

useStoreTestClock(new Date(2026, 2, 10, 10, 0, 0))

let wrappers: VueWrapper[] = []
afterEach(() => {
  wrappers.forEach((w) => w.unmount())
  wrappers = []
  document.body.innerHTML = ''
})

async function openCopyPanel(todos: Record<string, unknown>[], id: string, stepId?: string) {
  const { store } = await startTestStore({ todos, settings: { activeCategoryId: 'todo' } })
  const wrapper = mount(TodoItem, { props: { todo: store.resolveTodo(id) as TodoRecord }, attachTo: document.body })
  wrappers.push(wrapper)
  ;(wrapper.vm as unknown as { openMenu: (event: Event | null, stepId?: string | null) => void }).openMenu(null, stepId ?? null)
  await flushPromises()
  ;(document.querySelector('[data-menu-item="copy"]') as HTMLElement).click()
  await flushPromises()
  return { store, wrapper }
}
const panelItems = () => [...document.querySelectorAll('[data-testid="todo-menu"] [role="group"] .todo-menu__label')].map((e) => e.textContent)

describe('the copy panel of a row menu', () => {
  it('offers a copy of a to-do, not of a step', async () => {
    await openCopyPanel([todoRow('t', { steps: [{ id: 's', title: '步骤' }] })], 't')
    expect(document.querySelector('[data-testid="todo-menu"]')?.getAttribute('aria-label')).toContain('待办t')
    expect(panelItems()).toEqual(['复制内容', '创建副本'])
    document.body.innerHTML = ''
    wrappers.forEach((w) => w.unmount())
    wrappers = []
    await openCopyPanel([todoRow('t', { steps: [{ id: 's', title: '步骤' }] })], 't', 's')
    expect(panelItems()).toEqual(['复制内容'])
  })

  it('duplicates a 100-character title within 100 characters, right after the source', async () => {
    const title = '长'.repeat(100)
    const { store } = await openCopyPanel([todoRow('t', { title, sortOrder: 0 }), todoRow('u', { sortOrder: 1 })], 't')
    ;(document.querySelector('[data-menu-item="duplicate"]') as HTMLElement).click()
    await flushPromises()
    expect(document.querySelector('[data-testid="todo-menu"]')).toBeNull()
    const copy = store.snapshot.todos.find((t) => t.id !== 't' && t.id !== 'u')!
    expect(copy.title).toBe(`${'长'.repeat(97)} 副本`)
    expect([...copy.title]).toHaveLength(100)
  })

  it('closes the menu before copying and reports a failure titled 复制失败', async () => {
    const notices: unknown[] = []
    const onNotice = (event: Event) => notices.push((event as CustomEvent).detail)
    window.addEventListener('tivelark-notice', onNotice)
    try {
      await openCopyPanel([todoRow('t')], 't')
      Object.defineProperty(navigator, 'clipboard', { value: undefined, configurable: true })
      ;(document.querySelector('[data-menu-item="copy"]') as HTMLElement).click()
      await nextTick()
      expect(document.querySelector('[data-testid="todo-menu"]')).toBeNull()
      await flushPromises()
      expect(notices).toEqual([{ title: '复制失败', message: '当前环境无法写入剪贴板' }])
    } finally {
      window.removeEventListener('tivelark-notice', onNotice)
    }
  })
})
