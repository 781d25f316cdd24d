import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createStripPress } from './strip-press'

beforeEach(() => vi.useFakeTimers())
afterEach(() => vi.useRealTimers())

function press() {
  const log: string[] = []
  const strip = createStripPress({
    ready: () => log.push('ready'),
    begin: (x, y) => log.push(`begin ${x},${y}`),
    move: (x, y) => log.push(`move ${x},${y}`),
    end: (moved) => log.push(`end ${moved}`),
  })
  return { strip, log }
}

describe('a press on the collapsed strip', () => {
  const cases: [string, [number, number][], number, boolean, string[]][] = [
    ['released after 399 ms is a click', [], 399, false, ['end false']],
    ['a small move within 399 ms is still a click', [[4, 3]], 399, false, ['end false']],
    ['held 400 ms without moving arms the move but stays a click', [], 400, false, ['ready', 'end false']],
    ['moved 7 px before 400 ms is no strip move', [[7, 0]], 400, false, ['end false']],
  ]
  it.each(cases)('%s', (_name, early, held, moved, expected) => {
    const { strip, log } = press()
    strip.press(100, 100)
    for (const [dx, dy] of early) strip.pointerMove(100 + dx, 100 + dy)
    vi.advanceTimersByTime(held)
    expect(strip.release()).toBe(moved)
    expect(log).toEqual(expected)
  })

  it('held 400 ms and then moved more than 6 px moves the strip with every later position', () => {
    const { strip, log } = press()
    strip.press(100, 100)
    vi.advanceTimersByTime(400)
    strip.pointerMove(100, 104)
    strip.pointerMove(100, 108)
    strip.pointerMove(100, 140)
    expect(strip.release()).toBe(true)
    expect(log).toEqual(['ready', 'begin 100,100', 'move 100,108', 'move 100,140', 'end true'])
  })
})
