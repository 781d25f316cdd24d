import { describe, expect, it, vi } from 'vitest'
import { announcePopup, closeOnOtherPopups, dismissPopups } from './popups'

describe('popups close one another', () => {
  it('closes on another popup, never on itself or its child, and stops when removed', () => {
    const close = vi.fn()
    const cleared = vi.fn()
    window.addEventListener('tivelark-clear-tooltip', cleared)
    const stop = closeOnOtherPopups('menu', close)
    announcePopup('menu')
    announcePopup('submenu', 'menu')
    expect(close).not.toHaveBeenCalled()
    announcePopup('select')
    window.dispatchEvent(new Event('blur'))
    dismissPopups()
    expect(close).toHaveBeenCalledTimes(3)
    expect(cleared).toHaveBeenCalledTimes(3)
    stop()
    announcePopup('select')
    expect(close).toHaveBeenCalledTimes(3)
    window.removeEventListener('tivelark-clear-tooltip', cleared)
  })

  it('can stay open when the window loses focus', () => {
    const close = vi.fn()
    const stop = closeOnOtherPopups('calendar-popup', close, { dismissOnBlur: false })
    window.dispatchEvent(new Event('blur'))
    expect(close).not.toHaveBeenCalled()
    stop()
  })
})
