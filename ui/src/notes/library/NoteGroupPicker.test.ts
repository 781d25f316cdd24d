import { afterEach, describe, expect, it } from 'vitest'
import { mount, type VueWrapper } from '@vue/test-utils'
import { getActivePinia } from 'pinia'
import { defineComponent, h, ref } from 'vue'
import { createTestStore, releaseTestStores } from '../../stores/app/testing'
import { flush } from '../../testing/fake-native'
import NoteGroupPicker from './NoteGroupPicker.vue'

let wrapper: VueWrapper | null = null
afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  releaseTestStores()
})

async function show() {
  const snapshot = {
    categories: [{ id: 'todo', kind: 1, title: '待办' }],
    settings: {
      noteLibraryData: {
        version: 1,
        groups: [
          { id: 'g2', name: '生活', sortOrder: 3 },
          { id: 'g1', name: 'Work', sortOrder: 1 },
        ],
        notes: [],
      },
    },
  }
  const test = createTestStore({ answer: (command) => (command === 'load_snapshot' ? snapshot : null) })
  await test.store.initialize()
  const chosen = ref<string | null>('g2')
  const Host = defineComponent(() => () => h(NoteGroupPicker, { modelValue: chosen.value, 'onUpdate:modelValue': (v: string | null) => (chosen.value = v) }))
  wrapper = mount(Host, { global: { plugins: [getActivePinia()!] } })
  await flush()
  return { ...test, chosen }
}
const options = () => wrapper!.findAll('[role="option"]').map((o) => [o.text(), o.attributes('aria-selected')])

describe('the group picker', () => {
  it('lists the first page and then the groups by their order, the chosen one marked', async () => {
    await show()
    expect(options()).toEqual([
      ['不分组（便签库首页）', 'false'],
      ['Work', 'false'],
      ['生活', 'true'],
    ])
  })

  it('offers no new group for a name a group has in other letter case, and makes one of a new name', async () => {
    const { store, chosen } = await show()
    await wrapper!.get('[data-testid="note-group-search"]').setValue('work')
    expect(wrapper!.find('[data-testid="note-group-create"]').exists()).toBe(false)
    expect(options()).toEqual([['Work', 'false']])
    await wrapper!.get('[data-testid="note-group-search"]').setValue('  读书 ')
    await wrapper!.get('[data-testid="note-group-create"]').trigger('click')
    await flush()
    const made = store.noteLibrary.groups.find((g) => g.name === '读书')!
    expect(chosen.value).toBe(made.id)
  })

  it('says so when the store cannot make the group', async () => {
    const { store, chosen } = await show()
    store.setMutationsAllowed(false)
    await wrapper!.get('[data-testid="note-group-search"]').setValue('读书')
    await wrapper!.get('[data-testid="note-group-create"]').trigger('click')
    await flush()
    expect(wrapper!.get('[role="alert"]').text()).toBe('暂时无法新建分组')
    expect(chosen.value).toBe('g2')
  })
})
