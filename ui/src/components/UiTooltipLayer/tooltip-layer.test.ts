import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { installTooltipLayer, TOOLTIP_DELAY_MS } from './tooltip-layer'
import { createFakeBridge } from '../../testing/fake-bridge'
import { beginWindowOperation } from '../../native/window-operation'

let uninstall: () => void
let bridge: ReturnType<typeof createFakeBridge>

beforeEach(() => {
  vi.useFakeTimers()
  bridge = createFakeBridge('main')
  uninstall = installTooltipLayer({ bridge })
})

afterEach(() => {
  uninstall()
  vi.useRealTimers()
  document.body.innerHTML = ''
})

const layer = () => document.querySelector<HTMLElement>('.ui-tooltip-layer')!
const visibleText = () => (layer().hidden ? null : layer().textContent)

function element(html: string): HTMLElement {
  const holder = document.createElement('div')
  holder.innerHTML = html
  document.body.append(holder)
  return holder.firstElementChild as HTMLElement
}

// A task title whose text is `textWidth` wide in a box `boxWidth` wide.
function taskTitle(textWidth: number, boxWidth: number): HTMLElement {
  const title = element('<span data-tooltip-task-title data-tooltip="整理本周的会议纪要并发给项目组">整理本周的会议纪要并发给项目组</span>')
  Object.defineProperty(title, 'scrollWidth', { value: textWidth })
  Object.defineProperty(title, 'clientWidth', { value: boxWidth })
  return title
}

const hover = (target: Element, init: PointerEventInit = {}) =>
  target.dispatchEvent(new PointerEvent('pointerover', { bubbles: true, pointerType: 'mouse', ...init }))
const key = (name: string, target: EventTarget = document) => target.dispatchEvent(new KeyboardEvent('keydown', { key: name, bubbles: true }))

describe('tooltip layer', () => {
  it('shows a cut-off task title after 280 ms and never one that fits', () => {
    const fits = taskTitle(180, 180)
    hover(fits)
    vi.advanceTimersByTime(2000)
    expect(visibleText()).toBeNull()

    const cut = taskTitle(260, 180)
    hover(cut)
    vi.advanceTimersByTime(TOOLTIP_DELAY_MS - 1)
    expect(visibleText()).toBeNull()
    vi.advanceTimersByTime(1)
    expect(visibleText()).toBe('整理本周的会议纪要并发给项目组')
    expect(layer().classList.contains('todo-full-title-tooltip')).toBe(true)
  })

  it('shows at once for Tab focus; after Escape it stays silent until the pointer has been elsewhere', () => {
    const button = element('<button title="消息中心">消息</button>')
    const other = element('<p>别处</p>')
    key('Tab')
    button.focus()
    expect(visibleText()).toBe('消息中心')
    expect(button.hasAttribute('title')).toBe(false)
    key('Escape', button)
    expect(visibleText()).toBeNull()

    hover(button)
    vi.advanceTimersByTime(1000)
    expect(visibleText()).toBeNull()

    hover(other)
    hover(button)
    vi.advanceTimersByTime(TOOLTIP_DELAY_MS)
    expect(visibleText()).toBe('消息中心')
  })

  it('hides on leaving, a press, scrolling and a clear request', () => {
    const button = element('<button aria-label="打开消息中心"></button>')
    const show = () => {
      hover(button)
      vi.advanceTimersByTime(TOOLTIP_DELAY_MS)
      expect(visibleText()).toBe('打开消息中心')
    }
    const hiders: [string, () => void][] = [
      ['leaving', () => button.dispatchEvent(new PointerEvent('pointerout', { bubbles: true, relatedTarget: document.body }))],
      ['press', () => button.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true }))],
      ['scroll', () => document.dispatchEvent(new Event('scroll'))],
      ['clear', () => window.dispatchEvent(new CustomEvent('tivelark-clear-tooltip'))],
    ]
    for (const [name, hide] of hiders) {
      hover(document.body)
      show()
      hide()
      expect(visibleText(), name).toBeNull()
    }
    // Only the clear request takes the native tooltip away too.
    expect(bridge.calls.filter((c) => c.command === 'hide_app_tooltip')).toHaveLength(1)
  })

  it('waits for real pointer movement on user-intent elements', () => {
    const crumb = element('<span data-tooltip="回收站" data-tooltip-user-intent="true">回收站</span>')
    hover(crumb)
    vi.advanceTimersByTime(1000)
    expect(visibleText()).toBeNull()
    crumb.dispatchEvent(new PointerEvent('pointermove', { bubbles: true, clientX: 10, clientY: 10 }))
    vi.advanceTimersByTime(TOOLTIP_DELAY_MS)
    expect(visibleText()).toBe('回收站')
  })

  it('never shows a dialog\'s own label over the dialog, but still the labels of its controls', () => {
    const dialog = element('<div role="dialog" aria-label="日历设置"><header>日历设置</header><button aria-label="重置">↺</button></div>')
    hover(dialog.querySelector('header')!)
    vi.advanceTimersByTime(2000)
    expect(visibleText()).toBeNull()
    hover(dialog.querySelector('button')!)
    vi.advanceTimersByTime(TOOLTIP_DELAY_MS)
    expect(visibleText()).toBe('重置')
  })

  it('shows nothing for options, disabled buttons, open popup triggers and during a window operation', () => {
    const cases = [
      element('<div role="listbox"><button role="option" title="每天">每天</button></div>').firstElementChild!,
      element('<button disabled data-tooltip="不可用">按钮</button>'),
      element('<button aria-haspopup="menu" aria-expanded="true" data-tooltip="更多功能">···</button>'),
      element('<div data-tooltip-disabled><button data-tooltip="页签">页签</button></div>').firstElementChild!,
    ]
    for (const target of cases) {
      hover(target)
      vi.advanceTimersByTime(TOOLTIP_DELAY_MS)
      expect(visibleText(), target.outerHTML).toBeNull()
    }
    const button = element('<button data-tooltip="更换主题">主题</button>')
    const end = beginWindowOperation()
    hover(button)
    vi.advanceTimersByTime(TOOLTIP_DELAY_MS)
    expect(visibleText()).toBeNull()
    end()
  })
})
