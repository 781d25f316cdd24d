import { afterEach, describe, expect, it } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { h } from 'vue'
import VirtualTaskList from './VirtualTaskList.vue'
import { rowOffsets, visibleRange } from './virtual-rows'

let wrapper: VueWrapper | null = null
afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  document.body.innerHTML = ''
})

const items = Array.from({ length: 1000 }, (_, i) => ({ id: `t${i}` }))
const shownIds = () => [...document.querySelectorAll<HTMLElement>('[data-row-id]')].map((el) => el.dataset.rowId)

describe('the row layout', () => {
  it('keeps three rows either side of the visible ones, the bottom edge row included', () => {
    const offsets = rowOffsets(['a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j'], new Map([['b', 100]]), 50, 0)
    expect(offsets.slice(0, 4)).toEqual([0, 50, 150, 200])
    expect(visibleRange(offsets, 160, 100)).toEqual([0, 7])
    expect(visibleRange(offsets, 400, 100)).toEqual([4, 9])
  })
})

describe('VirtualTaskList', () => {
  function list() {
    wrapper = mount(VirtualTaskList, {
      props: { items, estimate: 40 },
      slots: { default: ({ item }: { item: { id: string } }) => h('span', item.id) },
      attachTo: document.body,
    })
    const el = document.querySelector<HTMLElement>('.virtual-task-list')!
    Object.defineProperty(el, 'clientHeight', { value: 400, configurable: true })
    return el
  }

  it('renders 1000 rows only around the viewport', async () => {
    const el = list()
    el.scrollTop = 4000
    el.dispatchEvent(new Event('scroll'))
    await flushPromises()
    const shown = shownIds()
    expect(shown.length).toBeLessThan(25)
    expect(shown[0]).toBe('t97')
    expect(shown.at(-1)).toBe('t113')
    expect(wrapper!.emitted('viewportChange')!.at(-1)![0]).toMatchObject({ scrollTop: 4000, viewport: 400, totalHeight: 40_000, fullyVisible: 10 })
  })

  it('keeps the visible rows in place when a row above grows', async () => {
    const el = list()
    el.scrollTop = 4000
    el.dispatchEvent(new Event('scroll'))
    await flushPromises()
    ;(wrapper!.vm as unknown as { measured(id: string, h: number): void }).measured('t10', 140)
    await flushPromises()
    expect(el.scrollTop).toBe(4100)
    expect(shownIds()[0]).toBe('t97')
  })

  it('moves the focus with the arrow keys, Home and End, but not from inside an input', async () => {
    wrapper = mount(VirtualTaskList, {
      props: { items: items.slice(0, 30), estimate: 40 },
      slots: { default: ({ item }: { item: { id: string } }) => h('input', { 'data-input': item.id }) },
      attachTo: document.body,
    })
    const el = document.querySelector<HTMLElement>('.virtual-task-list')!
    Object.defineProperty(el, 'clientHeight', { value: 400, configurable: true })
    const key = async (target: Element, name: string) => {
      target.dispatchEvent(new KeyboardEvent('keydown', { key: name, bubbles: true, cancelable: true }))
      await flushPromises()
      return (document.activeElement as HTMLElement | null)?.dataset.rowId
    }
    document.querySelector<HTMLElement>('[data-row-id="t0"]')!.focus()
    expect(await key(document.activeElement!, 'ArrowDown')).toBe('t1')
    expect(await key(document.activeElement!, 'End')).toBe('t29')
    expect(await key(document.activeElement!, 'Home')).toBe('t0')
    const input = document.querySelector<HTMLInputElement>('[data-input="t0"]')!
    input.focus()
    await key(input, 'ArrowDown')
    expect(document.activeElement).toBe(input)
  })
})
