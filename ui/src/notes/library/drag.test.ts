import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createCardDrag, type CardDragHost, type DragCard } from './drag'
import type { DropPlace } from './rules'

beforeEach(() => vi.useFakeTimers({ now: new Date(2026, 2, 10, 9) }))
afterEach(() => vi.useRealTimers())

// Two cards side by side in a 400 px high list: a group at x 0–200 and a note at x 0–200 below it.
const CARDS = [
  { kind: 'group' as const, id: 'g', box: { left: 0, top: 0, width: 200, height: 100 } },
  { kind: 'note' as const, id: 'n', box: { left: 0, top: 100, width: 200, height: 100 } },
  { kind: 'note' as const, id: 'm', box: { left: 0, top: 200, width: 200, height: 100 } },
]

function setup(enabled = () => true) {
  const drops: [DragCard, DragCard, DropPlace][] = []
  const list = { scrollTop: 100, getBoundingClientRect: () => ({ top: 0, bottom: 400 }) } as unknown as HTMLElement
  const host: CardDragHost = {
    enabled,
    cardAt: (x, y) => CARDS.find((c) => x >= c.box.left && x < c.box.left + c.box.width && y >= c.box.top && y < c.box.top + c.box.height) ?? null,
    list: () => list,
    drop: (moving, target, place) => void drops.push([moving, target, place]),
  }
  return { drag: createCardDrag(host), drops, list }
}
const pointer = (x: number, y: number, extra: Record<string, unknown> = {}) => ({ button: 0, clientX: x, clientY: y, pointerId: 1, target: null, currentTarget: null, preventDefault() {}, ...extra }) as unknown as PointerEvent
const noteN = { kind: 'note' as const, id: 'n' }

describe('dragging a card', () => {
  it('starts only after 250 ms of holding; 7 px moved before that leaves no drag', () => {
    const { drag } = setup()
    drag.press(pointer(100, 150), noteN)
    vi.advanceTimersByTime(100)
    drag.move(pointer(107, 150))
    vi.advanceTimersByTime(300)
    expect(drag.dragging.value).toBeNull()

    drag.press(pointer(100, 150), noteN)
    drag.move(pointer(104, 152))
    vi.advanceTimersByTime(249)
    expect(drag.dragging.value).toBeNull()
    vi.advanceTimersByTime(1)
    expect(drag.dragging.value).toEqual(noteN)
  })

  it.each([
    ['the middle of a group card', 100, 50, [[noteN, { kind: 'group', id: 'g' }, 'inside']]],
    ['the edge band of a group card', 20, 50, []],
    ['the lower part of the next note', 100, 290, [[noteN, { kind: 'note', id: 'm' }, 'after']]],
    ['its own place', 100, 150, []],
  ])('dropped on %s', (_name, x, y, drops) => {
    const test = setup()
    test.drag.press(pointer(100, 150), noteN)
    vi.advanceTimersByTime(250)
    test.drag.move(pointer(x, y))
    if (drops.length) expect(test.drag.target.value?.place).toBe((drops[0] as unknown[])[2])
    test.drag.release()
    expect(test.drops).toEqual(drops)
  })

  it('does not start while the host forbids it, such as with a search text', () => {
    const { drag } = setup(() => false)
    drag.press(pointer(100, 150), noteN)
    vi.advanceTimersByTime(400)
    expect(drag.dragging.value).toBeNull()
  })

  it('ignores a press on the checkbox or with another button', () => {
    const { drag } = setup()
    const box = document.createElement('input')
    drag.press(pointer(100, 150, { target: box }), noteN)
    drag.press(pointer(100, 150, { button: 2 }), noteN)
    vi.advanceTimersByTime(400)
    expect(drag.dragging.value).toBeNull()
  })

  it('ignores clicks for 350 ms after a drag, and a cancelled drag drops nothing', () => {
    const { drag, drops } = setup()
    drag.press(pointer(100, 150), noteN)
    vi.advanceTimersByTime(250)
    drag.move(pointer(100, 50))
    drag.cancel()
    drag.release()
    expect(drops).toEqual([])
    expect(drag.clickSuppressed()).toBe(true)
    vi.advanceTimersByTime(350)
    expect(drag.clickSuppressed()).toBe(false)
  })

  it('scrolls the list by 12 px near its top and bottom edges', () => {
    const { drag, list } = setup()
    drag.press(pointer(100, 150), noteN)
    vi.advanceTimersByTime(250)
    drag.move(pointer(100, 20))
    expect(list.scrollTop).toBe(88)
    drag.move(pointer(100, 380))
    drag.move(pointer(100, 390))
    expect(list.scrollTop).toBe(112)
    drag.move(pointer(100, 200))
    expect(list.scrollTop).toBe(112)
  })
})
