import { afterEach, describe, expect, it } from 'vitest'
import { mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import AccountMenu from './AccountMenu.vue'
import { avatarKey } from '../../account/profile-avatar'
import { announcePopup, closeOnOtherPopups } from '../../components/popups/popups'
import { nextTick } from 'vue'
import { useAppStore } from '../../stores/app'

afterEach(() => {
  window.localStorage.clear()
  document.body.innerHTML = ''
})

function mountMenu() {
  const pinia = createPinia()
  setActivePinia(pinia)
  return mount(AccountMenu, { props: { identifier: '13800138078' }, global: { plugins: [pinia] }, attachTo: document.body })
}

describe('AccountMenu', () => {
  it('offers settings, sign-out and closing, each as its own event', async () => {
    const cases: [testid: string, event: string, payload: unknown[]][] = [
      ['app-settings', 'settings', ['general']],
      ['app-quit', 'closeApp', []],
    ]
    for (const [testid, event, payload] of cases) {
      const wrapper = mountMenu()
      await wrapper.get('[data-testid="account-menu"]').trigger('click')
      expect(wrapper.findAll('[role="menuitem"]').map((item) => item.text())).toEqual(['设置', '关闭应用'])
      await wrapper.get(`[data-testid="${testid}"]`).trigger('click')
      expect(wrapper.emitted(event)).toEqual([payload])
      wrapper.unmount()
    }
  })

  it('shows the picture of the account scope and a refused file with its reason', async () => {
    window.localStorage.setItem(avatarKey('signed-out'), 'data:image/webp;base64,AAAA')
    const wrapper = mountMenu()
    expect(wrapper.get('[data-testid="account-menu"] img').attributes('src')).toBe('data:image/webp;base64,AAAA')
    await wrapper.get('[data-testid="account-menu"]').trigger('click')
    const input = wrapper.get('[data-testid="account-avatar-file"]')
    Object.defineProperty(input.element, 'files', { value: [new File(['GIF89a'], 'a.png', { type: 'image/gif' })], configurable: true })
    await input.trigger('change')
    await new Promise((resolve) => setTimeout(resolve, 0))
    expect(wrapper.get('[data-testid="account-avatar-note"]').text()).toBe('请选择 PNG、JPG 或 WebP 图片')
    expect(window.localStorage.getItem(avatarKey('signed-out'))).toBe('data:image/webp;base64,AAAA')
    wrapper.unmount()
  })

  it('closes other popups when it opens, and closes itself on blur, a press outside, Escape or another popup', async () => {
    const closes: [string, (wrapper: ReturnType<typeof mountMenu>) => void | Promise<void>][] = [
      ['blur', () => void window.dispatchEvent(new Event('blur'))],
      ['press outside', () => void document.body.dispatchEvent(new Event('pointerdown', { bubbles: true }))],
      ['Escape', (wrapper) => wrapper.get('[role="menu"]').trigger('keydown', { key: 'Escape' })],
      ['another popup', () => announcePopup('other-popup')],
    ]
    for (const [name, close] of closes) {
      let otherClosed = false
      const stop = closeOnOtherPopups('other-popup', () => (otherClosed = true))
      const wrapper = mountMenu()
      // The to-do menus and the add menu are the store's, not popovers of their own.
      const store = useAppStore()
      store.openTodoMenuId = 'todo-1'
      store.addMenuOpen = true
      await wrapper.get('[data-testid="account-menu"]').trigger('click')
      expect([otherClosed, store.openTodoMenuId, store.addMenuOpen], name).toEqual([true, null, false])
      expect(wrapper.get('[data-testid="account-menu"]').attributes('aria-expanded'), name).toBe('true')
      await close(wrapper)
      await nextTick()
      expect(wrapper.get('[data-testid="account-menu"]').attributes('aria-expanded'), name).toBe('false')
      stop()
      wrapper.unmount()
    }
  })
})
