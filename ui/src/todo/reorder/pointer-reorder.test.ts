import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { mount, type VueWrapper } from '@vue/test-utils'
import { defineComponent, h, nextTick, ref } from 'vue'
import { DRAGGING_CLASS, dropTarget, insertionIndex, usePointerReorder } from './pointer-reorder'

let wrapper: VueWrapper | null = null
const drops: unknown[][] = []
let clicks = 0

const Host = defineComponent({
  setup() {
    const list = ref<HTMLElement | null>(null)
    const reorder = usePointerReorder({ list, idAttribute: 'data-id', canStart: () => true, onDrop: (...args) => drops.push(args) })
    return () =>
      h('ul', { ref: list, onPointerdown: reorder.onPointerDown }, ['a', 'b', 'c', 'd'].map((id) => h('li', { 'data-id': id, 'data-state': reorder.itemState(id), onClick: () => clicks++ }, id)))
  },
})

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'requestAnimationFrame', 'cancelAnimationFrame', 'Date'] })
  drops.length = 0
  clicks = 0
  vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function (this: HTMLElement) {
    const index = this.dataset.id ? 'abcd'.indexOf(this.dataset.id) : -1
    const top = index < 0 ? 0 : index * 40
    const height = index < 0 ? 400 : 40
    return { top, bottom: top + height, height, left: 0, right: 200, width: 200, x: 0, y: top, toJSON: () => ({}) } as DOMRect
  })
  wrapper = mount(Host, { attachTo: document.body })
})
afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  vi.useRealTimers()
})

const item = (id: string) => document.querySelector<HTMLElement>(`[data-id="${id}"]`)!
const press = (id: string, y: number) => item(id).dispatchEvent(new PointerEvent('pointerdown', { button: 0, clientX: 10, clientY: y, pointerId: 1, bubbles: true }))
const move = (x: number, y: number) => document.dispatchEvent(new PointerEvent('pointermove', { clientX: x, clientY: y, pointerId: 1, bubbles: true }))
const release = (y: number) => document.dispatchEvent(new PointerEvent('pointerup', { clientX: 10, clientY: y, pointerId: 1, bubbles: true }))

describe('pointer reordering', () => {
  const drags: [string, string, number, unknown[] | null][] = [
    ['b below d', 'b', 150, ['b', 'd', 'after']],
    ['c above a', 'c', 5, ['c', 'a', 'before']],
    ['b between c and d', 'b', 110, ['b', 'd', 'before']],
  ]
  it.each(drags)('drags %s', async (_name, id, to, drop) => {
    press(id, 'abcd'.indexOf(id) * 40 + 20)
    await nextTick()
    expect(item(id).dataset.state).toBe('arming')
    vi.advanceTimersByTime(260)
    await nextTick()
    expect(item(id).dataset.state).toBe('dragging')
    expect(document.documentElement.classList.contains(DRAGGING_CLASS)).toBe(true)
    move(10, to)
    release(to)
    expect(drops).toEqual([drop])
    expect(document.documentElement.classList.contains(DRAGGING_CLASS)).toBe(false)
  })

  it('moving more than 6 px before the delay cancels, and so does Escape while dragging', () => {
    press('a', 20)
    move(10, 27)
    vi.advanceTimersByTime(300)
    release(150)
    press('a', 20)
    vi.advanceTimersByTime(260)
    move(10, 150)
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))
    release(150)
    expect(drops).toEqual([])
  })

  it('swallows the click that ends a drag', () => {
    press('a', 20)
    vi.advanceTimersByTime(260)
    move(10, 150)
    release(150)
    item('a').click()
    vi.advanceTimersByTime(400)
    item('a').click()
    expect(clicks).toBe(1)
  })

  it('counts the middles at or above the pointer', () => {
    const others = [
      { id: 'a', middle: 20 },
      { id: 'c', middle: 100 },
    ]
    expect([0, 20, 99, 100, 300].map((y) => insertionIndex(others, y))).toEqual([0, 1, 1, 2, 2])
    expect(dropTarget(others, 1)).toEqual({ targetId: 'c', place: 'before' })
    expect(dropTarget(others, 2)).toEqual({ targetId: 'c', place: 'after' })
    expect(dropTarget([], 0)).toBeNull()
  })
})
