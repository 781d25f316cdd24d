// After a card is dropped, the new order slides into place: in the grid, or in the drawer while it
// stays open; only within the time the old places are kept, and never with reduced motion.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import type { TodoRecord } from '../../model/records'
import CalendarView from '../CalendarView.vue'
import { SLIDE_MEMORY_MS } from './drop-slide'

const todo = (id: string, sortOrder: number, extra: Record<string, unknown> = {}) =>
  ({ id, title: id, isDone: false, isPinned: false, notes: '', priority: 0, createdAt: '2026-03-01T08:00:00', dueDate: '2026-03-04T00:00:00', dueEndDate: null, categoryId: 'c1', tagIds: [], steps: [], deletedAt: null, remindAt: null, repeatRule: null, sortOrder, ...extra }) as unknown as TodoRecord
const snapshot = (todos: TodoRecord[]) => ({ todos, categories: [{ id: 'c1', kind: 1, title: '待办' }], tags: [], settings: { weekStartsOn: 1 } })

let wrapper: VueWrapper | null = null
let slid: { key: string; place: string; from: string }[]
let reduced = false
const proto = HTMLElement.prototype as unknown as Record<string, unknown>
beforeEach(() => {
  vi.useFakeTimers({ now: new Date(2026, 2, 4, 10, 0, 0) })
  localStorage.clear()
  slid = []
  reduced = false
  // Days are columns 100 px wide (2026-03-04, a Wednesday, the third); cards stand 30 px apart in the order their list shows them. The
  // pointer hits the card at its place, else the day under it.
  const column = (el: Element) => Math.max(0, [...document.querySelectorAll('.calendar-day')].indexOf(el.closest('.calendar-day')!))
  proto.getBoundingClientRect = function (this: HTMLElement) {
    const list = this.parentElement
    const index = list ? [...list.children].indexOf(this) : 0
    const card = !!this.dataset.itemKey
    const top = card ? 100 + index * 30 : 0
    const left = card || this.classList.contains('calendar-day') ? column(this) * 100 : 0
    return { left, top, width: 100, height: card ? 30 : 400, right: left + 100, bottom: top + (card ? 30 : 400), x: left, y: top, toJSON: () => ({}) }
  }
  proto.animate = function (this: HTMLElement, frames: { transform: string }[]) {
    slid.push({ key: this.dataset.itemKey ?? '', place: this.closest('.calendar-drawer') ? 'drawer' : 'grid', from: frames[0]!.transform })
    return {}
  }
  Object.defineProperty(window, 'matchMedia', { configurable: true, value: (query: string) => ({ matches: reduced && query.includes('reduce') }) })
  Object.defineProperty(document, 'elementFromPoint', {
    configurable: true,
    value: (x: number, y: number) => {
      const inside = (el: Element) => {
        const box = el.getBoundingClientRect()
        return (inDrawer || (x >= box.left && x < box.right)) && y >= box.top && y < box.bottom
      }
      const cards = [...document.querySelectorAll<HTMLElement>(inDrawer ? '.calendar-drawer [data-item-key]' : '.calendar-day [data-item-key]')]
      return cards.find(inside) ?? (inDrawer ? null : ([...document.querySelectorAll('.calendar-day')].find(inside) ?? null))
    },
  })
})
let inDrawer = false
afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  vi.useRealTimers()
  delete proto.getBoundingClientRect
  delete proto.animate
  Reflect.deleteProperty(window, 'matchMedia')
  Reflect.deleteProperty(document, 'elementFromPoint')
  inDrawer = false
})

const sent = () => (wrapper!.emitted('command') ?? []).map(([c]) => c as Record<string, unknown>)
const pointer = (type: string, y: number) => window.dispatchEvent(new PointerEvent(type, { pointerId: 1, clientX: 210, clientY: y, bubbles: true }))

// Drags card a below card b on its day; answers with the order the drop asked for.
async function dropABelowB(scope: string) {
  const a = document.querySelector<HTMLElement>(`${scope} [data-item-key="a"]`)!
  a.dispatchEvent(new PointerEvent('pointerdown', { pointerId: 1, button: 0, clientX: 210, clientY: 110, bubbles: true }))
  vi.advanceTimersByTime(260)
  pointer('pointermove', 145)
  pointer('pointerup', 145)
  await flushPromises()
  expect(sent().filter((c) => c.kind === 'move')).toMatchObject([{ todoId: 'a', day: '2026-03-04', targetId: 'b', placement: 'after' }])
}

describe('the slide after a drop', () => {
  it.each([
    ['in the grid', false, 100, false, [{ key: 'a', place: 'grid', from: 'translate(0px, -30px)' }, { key: 'b', place: 'grid', from: 'translate(0px, 30px)' }]],
    ['in the open drawer', true, 100, false, [{ key: 'a', place: 'drawer', from: 'translate(0px, -30px)' }, { key: 'b', place: 'drawer', from: 'translate(0px, 30px)' }]],
    ['when the new order comes too late', false, SLIDE_MEMORY_MS + 50, false, []],
    ['with reduced motion', false, 100, true, []],
  ])('slides the cards that moved %s', async (_name, drawer, delay, reducedMotion, expected) => {
    reduced = reducedMotion
    inDrawer = drawer
    wrapper = mount(CalendarView, { props: { snapshot: snapshot([todo('a', 2), todo('b', 1)]), readOnly: false, profileKey: 'p1' }, attachTo: document.body })
    const scope = drawer ? '.calendar-drawer' : '.calendar-day'
    if (drawer) await wrapper.find('[data-day="2026-03-04"]').trigger('dblclick')
    expect([...document.querySelectorAll<HTMLElement>(`${scope} [data-item-key]`)].map((c) => c.dataset.itemKey)).toEqual(['a', 'b'])
    await dropABelowB(scope)
    vi.advanceTimersByTime(delay)
    await wrapper.setProps({ snapshot: snapshot([todo('a', 1), todo('b', 2)]) })
    await flushPromises()
    expect([...document.querySelectorAll<HTMLElement>(`${scope} [data-item-key]`)].map((c) => c.dataset.itemKey)).toEqual(['b', 'a'])
    expect(slid.sort((x, y) => x.key.localeCompare(y.key))).toEqual(expected)
  })

  it('slides a card dropped on the next day from its old cell, and the one that moved up under it', async () => {
    wrapper = mount(CalendarView, { props: { snapshot: snapshot([todo('a', 2), todo('b', 1)]), readOnly: false, profileKey: 'p1' }, attachTo: document.body })
    const a = document.querySelector<HTMLElement>('.calendar-day [data-item-key="a"]')!
    a.dispatchEvent(new PointerEvent('pointerdown', { pointerId: 1, button: 0, clientX: 210, clientY: 110, bubbles: true }))
    vi.advanceTimersByTime(260)
    window.dispatchEvent(new PointerEvent('pointermove', { pointerId: 1, clientX: 310, clientY: 200, bubbles: true }))
    window.dispatchEvent(new PointerEvent('pointerup', { pointerId: 1, clientX: 310, clientY: 200, bubbles: true }))
    await flushPromises()
    expect(sent().filter((c) => c.kind === 'move')).toMatchObject([{ todoId: 'a', day: '2026-03-05', fromDay: '2026-03-04' }])
    await wrapper.setProps({ snapshot: snapshot([todo('a', 2, { dueDate: '2026-03-05T00:00:00' }), todo('b', 1)]) })
    await flushPromises()
    expect(slid.sort((x, y) => x.key.localeCompare(y.key))).toEqual([
      { key: 'a', place: 'grid', from: 'translate(-100px, 0px)' },
      { key: 'b', place: 'grid', from: 'translate(0px, 30px)' },
    ])
  })

  it('slides only once: a later change of order with no drop stays still', async () => {
    wrapper = mount(CalendarView, { props: { snapshot: snapshot([todo('a', 2), todo('b', 1)]), readOnly: false, profileKey: 'p1' }, attachTo: document.body })
    await dropABelowB('.calendar-day')
    await wrapper.setProps({ snapshot: snapshot([todo('a', 1), todo('b', 2)]) })
    await flushPromises()
    slid = []
    await wrapper.setProps({ snapshot: snapshot([todo('a', 2), todo('b', 1)]) })
    await flushPromises()
    expect(slid).toEqual([])
  })
})
