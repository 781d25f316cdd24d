import { afterEach, describe, expect, it } from 'vitest'
import { mount, type VueWrapper } from '@vue/test-utils'
import { pageConfirmation } from '../../components/ActionConfirmation/confirmation'
import { flush } from '../../testing/fake-native'
import type { ReferenceAccess } from './access'
import { fittingChips, type AssociationItem } from './associations'
import EntityAssociations from './EntityAssociations.vue'
import { candidate } from './testing'

const item = (id: string, extra: Partial<AssociationItem> = {}): AssociationItem => ({ kind: 'note', id, title: `便签${id}`, ...extra })
const five = ['1', '2', '3', '4', '5'].map((id) => item(id))

const target = (id: string) => candidate('todo', id, `待办${id}`)
const access: ReferenceAccess = { source: { kind: 'todo', id: 'self' }, list: () => [target('self'), target('a'), target('b')] }

let wrapper: VueWrapper | null = null
afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  if (pageConfirmation.waiting()) pageConfirmation.answer(true)
  document.body.innerHTML = ''
})

function chips(props: Record<string, unknown> & { items: readonly AssociationItem[] }) {
  wrapper = mount(EntityAssociations, { props, attachTo: document.body })
  return wrapper
}

const titles = () => [...wrapper!.element.querySelectorAll('.ea-chips .ea-title')].map((e) => e.textContent)

async function chooseInPicker(title: string): Promise<void> {
  await wrapper!.get('.ea-add').trigger('click')
  await flush()
  const row = [...document.querySelectorAll<HTMLElement>('.nrp-row')].find((r) => r.textContent?.includes(title))
  row!.click()
  await flush()
}

describe('association chips', () => {
  it('refuses a sixth association with the notice and allows it again once one is removed', async () => {
    chips({ items: five, access })
    await chooseInPicker('待办a')
    expect(wrapper!.emitted('add')).toBeUndefined()
    expect(pageConfirmation.state.value).toMatchObject({ title: '关联数量已达上限', message: '最多关联 5 项，请先移除一项', kind: 'notice' })
    pageConfirmation.answer(true)
    await wrapper!.setProps({ items: five.slice(1) })
    await chooseInPicker('待办a')
    expect(wrapper!.emitted('add')).toEqual([[{ kind: 'todo', id: 'a' }]])
  })

  it('offers neither the object itself nor what is already associated', async () => {
    chips({ items: [item('a', { kind: 'todo', title: '待办a' })], access })
    await wrapper!.get('.ea-add').trigger('click')
    await flush()
    const rows = [...document.querySelectorAll('.nrp-row')].map((r) => [r.querySelector('.nrp-title')!.textContent, r.textContent!.includes('已关联')])
    expect(rows).toEqual([
      ['待办a', true],
      ['待办b', false],
    ])
  })

  it('gives the focus back to the add button when the picker is left with Escape', async () => {
    chips({ items: [], access })
    await wrapper!.get('.ea-add').trigger('click')
    await flush()
    document.querySelector('.note-reference-popup')!.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))
    await flush()
    expect(document.querySelector('.note-reference-popup')).toBeNull()
    expect(document.activeElement).toBe(wrapper!.get('.ea-add').element)
  })

  it('reads each chip by its kind, and an unavailable one does not open', async () => {
    chips({
      items: [
        item('n1', { entryId: 'r1', noteTitle: '日志', title: '' }),
        item('t1', { kind: 'todo', title: ' ' }),
        item('n2', { title: '已删除的记录', entryId: 'r9', noteTitle: '日志', unavailable: true }),
        item('n3', { title: '回收站中的便签', available: false }),
        item('n4', { title: '', locked: true }),
      ],
    })
    expect(titles()).toEqual(['日志 › 未命名记录', '未命名待办', '日志 › 已删除的记录', '回收站中的便签', '未命名便签'])
    const open = wrapper!.findAll('.ea-chips .ea-open')
    for (const button of open) await button.trigger('click')
    expect(wrapper!.emitted('open')!.map(([i]) => (i as AssociationItem).id)).toEqual(['n1', 't1', 'n4'])
    expect(wrapper!.findAll('.ea-chips .ea-chip')[4]!.find('.ui-lock').exists()).toBe(true)
  })

  it('shows five chips and "查看全部 6 项" with remove buttons except for locked keys; read only shows none', async () => {
    chips({ items: [...five, item('6')], editable: true, lockedKeys: ['note:2'] })
    expect(titles()).toHaveLength(5)
    expect(wrapper!.get('.ea-overflow').text()).toBe('查看全部 6 项')
    const removes = wrapper!.findAll('.ea-chips .ea-remove')
    expect(removes.map((r) => r.attributes('aria-label'))).toEqual(['解除与便签1的关联', '解除与便签3的关联', '解除与便签4的关联', '解除与便签5的关联'])
    await removes[0]!.trigger('click')
    expect(wrapper!.emitted('remove')).toEqual([[five[0]]])
    await wrapper!.get('.ea-overflow').trigger('click')
    expect(wrapper!.get('.ea-list').attributes('aria-label')).toBe('关联内容，共 6 项')
    await wrapper!.get('.ea-list').trigger('keydown', { key: 'Escape' })
    expect(wrapper!.find('.ea-list').exists()).toBe(false)
    await wrapper!.setProps({ editable: false })
    expect(wrapper!.findAll('.ea-remove')).toHaveLength(0)
    expect(wrapper!.find('.ea-add').exists()).toBe(false)
  })

  it('hides an empty row when asked to, and the heading when it is false', async () => {
    chips({ items: [], hideEmpty: true })
    expect(wrapper!.find('.entity-associations').exists()).toBe(false)
    await wrapper!.setProps({ hideEmpty: false, heading: false })
    expect(wrapper!.find('.ea-heading').exists()).toBe(false)
  })
})

describe('compact row fitting', () => {
  it.each([
    ['all fit without the overflow button', [40, 40, 40], 120, 3],
    ['room kept for "+N"', [40, 40, 40], 110, 2],
    ['nothing fits but five characters do: one', [300], 100, 1],
    ['nothing fits and five characters do not', [300], 70, 0],
    ['empty', [], 100, 0],
  ])('%s', (_, widths, room, count) => {
    expect(fittingChips(widths, room, 24, 60)).toBe(count)
  })
})
