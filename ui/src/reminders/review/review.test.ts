import { afterEach, describe, expect, it, vi } from 'vitest'
import { mount, type VueWrapper } from '@vue/test-utils'
import { defineComponent, h, nextTick, ref } from 'vue'
import { createTestStore, todoRow, useStoreTestClock } from '../../stores/app/testing'
import OverdueReviewGate from './OverdueReviewGate.vue'
import { resolvedMessage } from './review-rules'

// Tuesday 10 March 2026, 10:00.
useStoreTestClock(new Date(2026, 2, 10, 10, 0, 0))

let wrapper: VueWrapper | null = null
afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  document.body.innerHTML = ''
})

const overdue = (n: number, day = '2026-03-0') => Array.from({ length: n }, (_, i) => todoRow(`t${i + 1}`, { dueDate: `${day}${(i % 9) + 1}T00:00:00` }))

async function gate(todos: Record<string, unknown>[], settings: Record<string, unknown> = {}, blocked = ref(false)) {
  const test = createTestStore({ snapshot: { categories: [{ id: 'todo', kind: 1, title: '待办' }], todos, settings: { activeCategoryId: 'todo', overdueTodoMode: 'ask', ...settings } } })
  await test.store.initialize()
  const events: { visibility: boolean[]; resolved: string[] } = { visibility: [], resolved: [] }
  const Host = defineComponent(() => () =>
    h(OverdueReviewGate, { blocked: blocked.value, onVisibility: (v: boolean) => events.visibility.push(v), onResolved: (m: string) => events.resolved.push(m) }),
  )
  wrapper = mount(Host, { attachTo: document.body })
  await nextTick()
  return { ...test, events, blocked }
}
const dialog = () => document.querySelector('[data-testid="historical-review"]')
const q = (id: string) => document.querySelector<HTMLElement>(`[data-testid="${id}"]`)
const items = () => [...document.querySelectorAll('[data-testid="historical-review-item"]')].map((el) => el.querySelector('.historical-review__title')!.textContent)
async function click(id: string) {
  q(id)!.click()
  await nextTick()
}
async function wait(ms: number) {
  await vi.advanceTimersByTimeAsync(ms)
  await nextTick()
}
async function nextDay(store: Awaited<ReturnType<typeof gate>>['store']) {
  vi.setSystemTime(new Date(2026, 2, 11, 10, 0, 0))
  store.checkDayChange()
  await nextTick()
}

describe('when the overdue review appears', () => {
  it('asks once a day, 600 ms after the panel is free, over three pages all ticked', async () => {
    const blocked = ref(true)
    const { store, events } = await gate(overdue(120), {}, blocked)
    await wait(5000)
    expect(dialog()).toBeNull()

    blocked.value = false
    await wait(599)
    expect(dialog()).toBeNull()
    await wait(1)
    expect(dialog()).not.toBeNull()
    expect(events.visibility).toEqual([true])
    expect(q('historical-review-all-label')!.textContent).toBe('全选所有页（120/120）')
    expect((q('historical-review-all') as HTMLInputElement).checked).toBe(true)
    expect(q('historical-review-page')!.textContent).toBe('1 / 3 页 · 共 120 项')
    expect(items()).toHaveLength(50)
    await click('historical-review-next')
    await click('historical-review-next')
    expect(q('historical-review-page')!.textContent).toBe('3 / 3 页 · 共 120 项')
    expect(items()).toHaveLength(20)

    await click('historical-review-keep')
    expect(dialog()).toBeNull()
    expect(events.resolved).toEqual(['已延续 0 项，120 项保留原日期'])
    expect(store.settings.overdueReviewDay).toBe('2026-03-10')
    await wait(5000)
    expect(dialog()).toBeNull()
  })

  it('waits for the pages in front and for other modal overlays', async () => {
    const { store } = await gate(overdue(2))
    store.openGlobalOverlay('reminders')
    await wait(1000)
    expect(dialog()).toBeNull()
    store.closePanelPage()
    const overlay = document.body.appendChild(Object.assign(document.createElement('div'), { className: 'week-report-overlay' }))
    await wait(1000)
    expect(dialog()).toBeNull()
    overlay.remove()
    await wait(600)
    expect(dialog()).not.toBeNull()
  })

  it('after Escape on the automatic review waits until tomorrow, while the menu still opens it at once', async () => {
    const { store, events } = await gate(overdue(3))
    await wait(600)
    dialog()!.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))
    await nextTick()
    expect(dialog()).toBeNull()
    expect(events.visibility).toEqual([true, false])
    expect(store.settings.overdueReviewDay).toBe('2026-03-10')
    expect(store.snapshot.todos.every((t) => t.dueDate!.startsWith('2026-03-0'))).toBe(true)
    await wait(60_000)
    expect(dialog()).toBeNull()

    store.historicalReviewRequested = true
    await nextTick()
    expect(dialog()).not.toBeNull()
    await click('historical-review-close')

    await nextDay(store)
    await wait(600)
    expect(dialog()).not.toBeNull()
  })

  it('in the showing mode opens only on request, and closing it changes nothing', async () => {
    const { store } = await gate(overdue(2), { overdueTodoMode: 'show' })
    await wait(5000)
    expect(dialog()).toBeNull()
    store.historicalReviewRequested = true
    await nextTick()
    expect(items()).toHaveLength(2)
    await click('historical-review-close')
    expect(dialog()).toBeNull()
    expect(store.settings.overdueReviewDay).toBeUndefined()
  })

  it('gone with the panel, reports itself hidden and forgets a waiting request', async () => {
    const blocked = ref(true)
    const { store, events } = await gate(overdue(2), { overdueTodoMode: 'show' }, blocked)
    store.historicalReviewRequested = true
    await nextTick()
    expect(dialog()).toBeNull()
    blocked.value = false
    await nextTick()
    expect(events.visibility).toEqual([true])
    store.historicalReviewRequested = true
    wrapper!.unmount()
    wrapper = null
    expect(events.visibility).toEqual([true, false])
    expect(store.historicalReviewRequested).toBe(false)
    expect(dialog()).toBeNull()
  })

  it('leaves a kept to-do out of the next automatic review until its schedule changes; the menu lists it', async () => {
    const { store } = await gate(overdue(2))
    await wait(600)
    await click('historical-review-keep')
    expect(store.snapshot.todos.map((t) => t.dueDate)).toEqual(['2026-03-01T00:00:00', '2026-03-02T00:00:00'])

    await nextDay(store)
    await wait(5000)
    expect(dialog()).toBeNull()

    store.historicalReviewRequested = true
    await nextTick()
    expect(items()).toEqual(['待办t1', '待办t2'])
    await click('historical-review-close')

    store.updateTodo('t2', { dueDate: '2026-03-05T00:00:00' })
    await wait(600)
    expect(items()).toEqual(['待办t2'])
  })
})

describe('deciding the overdue review', () => {
  it('stores nothing for a stale item, unticks it and asks again', async () => {
    const { store, events } = await gate(overdue(3))
    store.historicalReviewRequested = true
    await nextTick()
    const before = JSON.stringify(store.snapshot.todos)
    const t2 = store.snapshot.todos.find((t) => t.id === 't2')!
    t2.dueDate = '2026-03-08T00:00:00'
    const changed = JSON.stringify(store.snapshot.todos)
    expect(changed).not.toBe(before)

    await click('historical-review-move')
    expect(JSON.stringify(store.snapshot.todos)).toBe(changed)
    expect(store.settings.overdueReviewDay).toBeUndefined()
    expect(events.resolved).toEqual([])
    expect(q('historical-review-hint')!.textContent).toBe('部分待办已完成、改期或修改重复规则，已更新列表并取消变更项的勾选，请重新确认。')
    expect(q('historical-review-all-label')!.textContent).toBe('全选（2/3）')
    expect(document.querySelector<HTMLInputElement>('[aria-label="选择 待办t2"]')!.checked).toBe(false)

    await click('historical-review-move')
    expect(events.resolved).toEqual(['已延续 2 项，1 项保留原日期'])
  })

  it('says so when every item left the list, and a refusing store counts all as changed', async () => {
    const { store } = await gate(overdue(2))
    store.historicalReviewRequested = true
    await nextTick()
    for (const todo of store.snapshot.todos) todo.isDone = true
    await click('historical-review-keep')
    expect(q('historical-review-hint')!.textContent).toBe('这批待办已完成或已改期，无需继续处理。')
    expect(items()).toEqual([])
    expect((q('historical-review-keep') as HTMLButtonElement).disabled).toBe(true)
    expect(resolvedMessage({ moved: 0, retained: 0, skipped: 2 })).toBe('已延续 0 项，0 项保留原日期；2 项已变化，未处理')
  })

  it('remembers the chosen mode: "show" ends the daily asking', async () => {
    const { store } = await gate(overdue(2))
    await wait(600)
    await click('historical-review-remember')
    const select = q('historical-review-mode') as HTMLSelectElement
    select.value = 'show'
    select.dispatchEvent(new Event('change'))
    await click('historical-review-keep')
    expect(store.overdueTodoMode).toBe('show')
    await nextDay(store)
    await wait(5000)
    expect(dialog()).toBeNull()
  })
})
