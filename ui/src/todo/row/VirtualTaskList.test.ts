import { afterEach, describe, expect, it } from 'vitest'
import { h } from 'vue'
import { mount, type VueWrapper } from '@vue/test-utils'
import VirtualTaskList from './VirtualTaskList.vue'

let wrapper: VueWrapper | null = null
afterEach(() => {
  wrapper?.unmount()
  wrapper = null
})

const items = Array.from({ length: 200 }, (_, i) => ({ id: `row-${i}` }))

describe('the rows a long list renders before it has measured its view', () => {
  // 40 px rows and two rows of overscan.
  it.each([
    ['the view\'s last height when given', 200, Math.ceil(200 / 40) + 2],
    ['the window\'s height otherwise', 0, Math.min(40, Math.ceil(window.innerHeight / 40) + 2)],
  ])('as many as %s holds', (_name, firstHeight, rows) => {
    wrapper = mount(VirtualTaskList, {
      props: { items, estimate: 40, overscan: 2, firstHeight },
      slots: { default: ({ item }: { item: { id: string } }) => h('div', { class: 'row' }, item.id) },
    })
    expect(wrapper.findAll('.row')).toHaveLength(rows)
    expect(wrapper.find('.row').text()).toBe('row-0')
  })
})
