import { afterEach, describe, expect, it } from 'vitest'
import { measurePreviewRows } from './width-preview'

// A strip of one tab with a badge, laid out by hand: jsdom draws nothing.
function strip() {
  document.body.innerHTML = `
    <nav data-rail><div data-rail-tabs>
      <button data-rail-tab="note:a" class="rail-tab" style="border-radius: 6px 4px 2px 1px; font-family: 'Noto Sans CJK SC', sans-serif; font-size: 12px; font-weight: 600; padding-left: 8px; background-color: rgb(1, 2, 3); color: rgb(255, 0, 0)">
        <span class="rail-tab__label">周报</span><span class="rail-tab__lock"></span><span class="message-count-badge" style="font-size: 9px; background-color: rgb(0, 0, 255); color: rgb(255, 255, 255)">3</span>
      </button>
    </div></nav>`
  const box = (left: number, top: number, width: number, height: number) => () =>
    ({ left, top, width, height, right: left + width, bottom: top + height, x: left, y: top, toJSON: () => ({}) }) as DOMRect
  const rail = document.querySelector<HTMLElement>('[data-rail]')!
  const list = document.querySelector<HTMLElement>('[data-rail-tabs]')!
  list.getBoundingClientRect = box(0, 50, 56, 400)
  document.querySelector<HTMLElement>('[data-rail-tab]')!.getBoundingClientRect = box(10, 40, 46, 36)
  document.querySelector<HTMLElement>('.message-count-badge')!.getBoundingClientRect = box(44, 38, 14, 14)
  return { rail, list }
}

afterEach(() => {
  document.body.innerHTML = ''
})

describe('the rows of the native width preview', () => {
  it.each([
    // A right rail (panel at the right edge) grows to the left: its right edge stays.
    [false, 56, 44 - 10],
    [true, 10, 44 - 56],
  ])('grows right %s: anchor %d, badge offset %d from the moving edge', (growsRight, anchor, edgeOffset) => {
    const { rail, list } = strip()
    const [row] = measurePreviewRows(rail, list, null, growsRight)
    expect(row).toEqual({
      key: 'note:a',
      label: '周报',
      anchor,
      top: 40,
      height: 36,
      // The list's top clips the tab.
      clipTop: 50,
      clipBottom: 76,
      corners: [6, 4, 2, 1],
      fontFamily: 'Noto Sans CJK SC',
      fontSize: 12,
      fontWeight: 600,
      padding: 8,
      background: 1 + 2 * 256 + 3 * 65536,
      foreground: 255,
      locked: true,
      group: false,
      add: false,
      badge: { count: 3, edgeOffset, top: 38, size: 14, fontSize: 9, background: 255 * 65536, foreground: 0xffffff },
    })
  })
})
