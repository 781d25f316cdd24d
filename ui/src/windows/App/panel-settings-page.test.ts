// Outside the program the system menu's "设置" opens the settings dialog over the panel; the backdrop,
// the close button and Escape close it.
import { afterEach, describe, expect, it } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { shallowRef } from 'vue'
import { createTestStore, releaseTestStores } from '../../stores/app/testing'
import { DOCKING, type DockingHandle } from './docking/handle'
import MainPanel from './MainPanel.vue'

let wrapper: VueWrapper | null = null

afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  releaseTestStores()
  document.body.innerHTML = ''
})

async function openSettings() {
  const test = createTestStore({ snapshot: { categories: [{ id: 'todo', kind: 1, title: '待办' }], settings: { activeCategoryId: 'todo', dockMode: 'rail', isCollapsed: false } } })
  await test.store.initialize()
  wrapper = mount(MainPanel, { global: { provide: { [DOCKING as symbol]: shallowRef(null as DockingHandle | null) } }, attachTo: document.body })
  await wrapper.get('[data-testid="system-menu-trigger"]').trigger('click')
  await wrapper.get('[data-testid="system-menu-settings"]').trigger('click')
  await flushPromises()
  expect(wrapper.get('[data-testid="panel-settings"] [role="tab"][aria-selected="true"]').text()).toBe('通用')
  return wrapper
}

describe('settings as a panel page', () => {
  it.each([
    ['the backdrop', (w: VueWrapper) => w.get('[data-testid="panel-settings"]').trigger('pointerdown')],
    ['the close button', (w: VueWrapper) => w.get('[aria-label="关闭设置"]').trigger('click')],
    ['Escape', (w: VueWrapper) => w.get('.settings-dialog').trigger('keydown', { key: 'Escape' })],
  ])('closes by %s', async (_, close) => {
    const w = await openSettings()
    await close(w)
    expect(w.find('[data-testid="panel-settings"]').exists()).toBe(false)
  })

  it('stays open on a press inside the dialog', async () => {
    const w = await openSettings()
    await w.get('.settings-dialog__header').trigger('pointerdown')
    expect(w.find('[data-testid="panel-settings"]').exists()).toBe(true)
  })
})
