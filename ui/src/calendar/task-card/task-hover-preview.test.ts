import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { effectScope, ref } from 'vue'
import { todoRecord } from '../../stores/app/test-records'
import { PREVIEW_HIDE_MS, PREVIEW_SHOW_MS, taskHoverPreview } from './task-hover-preview'

beforeEach(() => vi.useFakeTimers())
afterEach(() => {
  vi.useRealTimers()
  document.body.innerHTML = ''
  delete document.documentElement.dataset.taskInput
})

const todo = todoRecord('a', { title: '一个很长很长的标题' })
function title(truncated = true): HTMLElement {
  const panel = document.body.appendChild(Object.assign(document.createElement('div'), { className: 'panel' }))
  const el = panel.appendChild(document.createElement('span'))
  el.tabIndex = 0
  if (truncated) el.dataset.tooltipTruncated = 'true'
  return el
}
const pointer = (el: Element, init: Partial<PointerEventInit> = {}) => {
  const event = new PointerEvent('pointerenter', { pointerType: 'mouse', buttons: 0, ...init })
  Object.defineProperty(event, 'currentTarget', { value: el })
  return event
}
function controller(options: { disabled?: () => boolean; force?: () => boolean } = {}) {
  const scope = effectScope()
  const preview = scope.run(() => taskHoverPreview(options.disabled ?? (() => false), options.force))!
  return { preview, stop: () => scope.stop() }
}

describe('the hover preview of a task title', () => {
  it.each([
    ['a truncated title with the mouse', true, {}, true],
    ['a title that fits', false, {}, false],
    ['a touch', true, { pointerType: 'touch' }, false],
    ['a held button', true, { buttons: 1 }, false],
  ] as const)('%s: shown after 500 ms = %s', async (_name, truncated, init, shown) => {
    const { preview } = controller()
    const el = title(truncated)
    preview.enter(pointer(el, init), todo, 's1')
    await vi.advanceTimersByTimeAsync(PREVIEW_SHOW_MS - 1)
    expect(preview.preview.value).toBeNull()
    await vi.advanceTimersByTimeAsync(1)
    expect(preview.preview.value?.stepId ?? null).toBe(shown ? 's1' : null)
    if (shown) expect(preview.preview.value!.boundary).not.toBeNull()
  })

  it('hides 160 ms after leaving unless the card retains it, and at once when nothing was shown yet', async () => {
    const { preview } = controller()
    const el = title()
    preview.enter(pointer(el), todo)
    await vi.advanceTimersByTimeAsync(PREVIEW_SHOW_MS)
    preview.leave()
    await vi.advanceTimersByTimeAsync(PREVIEW_HIDE_MS - 10)
    preview.retain()
    await vi.advanceTimersByTimeAsync(1000)
    expect(preview.preview.value).not.toBeNull()
    preview.leave()
    await vi.advanceTimersByTimeAsync(PREVIEW_HIDE_MS)
    expect(preview.preview.value).toBeNull()

    preview.enter(pointer(el), todo)
    preview.leave()
    await vi.advanceTimersByTimeAsync(PREVIEW_SHOW_MS)
    expect(preview.preview.value).toBeNull()
  })

  it('is consumed by Escape and hidden by a press outside the card, blur, turning disabled and another preview', async () => {
    const disabled = ref(false)
    const first = controller({ disabled: () => disabled.value })
    const second = controller()
    const el = title()
    const show = async (c = first) => {
      c.preview.enter(pointer(el), todo)
      await vi.advanceTimersByTimeAsync(PREVIEW_SHOW_MS)
      expect(c.preview.preview.value).not.toBeNull()
    }
    await show()
    const escape = new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true })
    el.dispatchEvent(escape)
    expect([first.preview.preview.value, escape.defaultPrevented]).toEqual([null, true])

    await show()
    const card = document.body.appendChild(Object.assign(document.createElement('div'), { className: 'calendar-task-tooltip' }))
    card.dispatchEvent(new Event('pointerdown', { bubbles: true }))
    expect(first.preview.preview.value).not.toBeNull()
    document.body.dispatchEvent(new Event('pointerdown', { bubbles: true }))
    expect(first.preview.preview.value).toBeNull()

    await show()
    window.dispatchEvent(new Event('blur'))
    expect(first.preview.preview.value).toBeNull()

    await show()
    disabled.value = true
    await vi.advanceTimersByTimeAsync(0)
    expect(first.preview.preview.value).toBeNull()
    disabled.value = false

    await show()
    await show(second)
    expect(first.preview.preview.value).toBeNull()
    second.stop()
    expect(second.preview.preview.value).toBeNull()
  })

  it('follows keyboard focus only while the last input was not a pointer press', async () => {
    const { preview } = controller({ force: () => true })
    const el = title(false)
    const focus = () => {
      el.focus()
      const event = new FocusEvent('focus')
      Object.defineProperty(event, 'target', { value: el })
      vi.spyOn(el, 'matches').mockImplementation((selector) => selector === ':focus-visible')
      return event
    }
    document.documentElement.dataset.taskInput = 'pointer'
    preview.focus(focus(), todo)
    await vi.advanceTimersByTimeAsync(PREVIEW_SHOW_MS)
    expect(preview.preview.value).toBeNull()
    delete document.documentElement.dataset.taskInput
    preview.focus(focus(), todo)
    await vi.advanceTimersByTimeAsync(PREVIEW_SHOW_MS)
    expect(preview.preview.value?.todo.id).toBe('a')
  })
})
