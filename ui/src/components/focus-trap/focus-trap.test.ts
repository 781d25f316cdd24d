import { afterEach, describe, expect, it, vi } from 'vitest'
import { defineComponent, h, ref, withDirectives } from 'vue'
import { mount } from '@vue/test-utils'
import { vFocusTrap, type FocusTrapOptions } from './focus-trap'
import { flush } from '../../testing/fake-native'

afterEach(() => {
  document.body.innerHTML = ''
})

// A dialog with three buttons, opened and closed from outside.
function dialogHost(options: Partial<FocusTrapOptions> = {}) {
  const open = ref(false)
  const onEscape = vi.fn()
  const Host = defineComponent({
    setup: () => () =>
      open.value
        ? withDirectives(h('div', { role: 'dialog', 'aria-modal': 'true' }, [h('button', { id: 'one' }, '一'), h('button', { id: 'two', hidden: true }, '二'), h('button', { id: 'three' }, '三')]), [
            [vFocusTrap, { onEscape, ...options }],
          ])
        : null,
  })
  const wrapper = mount(Host, { attachTo: document.body })
  return { open, onEscape, wrapper }
}

function opener(id: string): HTMLButtonElement {
  const button = document.createElement('button')
  button.id = id
  document.body.prepend(button)
  button.focus()
  return button
}

const activeId = () => (document.activeElement as HTMLElement | null)?.id

describe('focus trap', () => {
  it('gives focus back to the element marked for it when the opener is gone', async () => {
    const fallback = opener('fallback')
    fallback.dataset.overlayReturn = ''
    const button = opener('opener')
    const { open, wrapper } = dialogHost()
    open.value = true
    await flush()
    expect(activeId()).toBe('one')
    button.remove()
    open.value = false
    await flush()
    expect(activeId()).toBe('fallback')
    wrapper.unmount()
  })

  it('gives focus back to the opener while it is still there, or nowhere when told not to', async () => {
    opener('fallback').dataset.overlayReturn = ''
    opener('opener')
    const { open, wrapper } = dialogHost()
    open.value = true
    await flush()
    open.value = false
    await flush()
    expect(activeId()).toBe('opener')
    wrapper.unmount()

    opener('opener-2')
    const kept = dialogHost({ restoreFocus: false })
    kept.open.value = true
    await flush()
    kept.open.value = false
    await flush()
    expect(activeId()).not.toBe('opener-2')
    kept.wrapper.unmount()
  })

  it('cycles Tab over the visible buttons and hands Escape to its owner', async () => {
    const { open, onEscape, wrapper } = dialogHost()
    open.value = true
    await flush()
    const dialog = document.querySelector<HTMLElement>('[role="dialog"]')!
    const press = (key: string, shiftKey = false) => dialog.dispatchEvent(new KeyboardEvent('keydown', { key, shiftKey, bubbles: true, cancelable: true }))
    const seen: (string | undefined)[] = []
    for (const shift of [false, false, true, true]) {
      press('Tab', shift)
      seen.push(activeId())
    }
    expect(seen).toEqual(['three', 'one', 'three', 'one'])
    dialog.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', keyCode: 229, bubbles: true }))
    expect(onEscape).not.toHaveBeenCalled()
    press('Escape')
    expect(onEscape).toHaveBeenCalledOnce()
    wrapper.unmount()
  })

  it('focuses the dialog itself or the named element first', async () => {
    const itself = dialogHost({ initialFocus: false })
    itself.open.value = true
    await flush()
    expect((document.activeElement as HTMLElement).getAttribute('role')).toBe('dialog')
    itself.wrapper.unmount()
    const named = dialogHost({ initialFocus: '#three' })
    named.open.value = true
    await flush()
    expect(activeId()).toBe('three')
    named.wrapper.unmount()
  })
})
