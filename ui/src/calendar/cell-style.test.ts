import { describe, expect, it } from 'vitest'
import { externalTint, hidesPriorityDots, itemTint, TINTS, toolbarScale } from './cell-style'

const LISTS = new Map([
  ['work', '#3366cc'],
  ['bad', 'blue'],
  ['short', '#36c'],
])

describe('the tint of a calendar item', () => {
  it.each([
    // mode, priority, list → colour, tinted
    ['list', 0, 'work', '#3366cc', true],
    ['list', 3, 'work', '#3366cc', true],
    ['list', 2, null, TINTS.muted, false],
    ['list', 2, '__default__', TINTS.muted, false],
    ['list', 1, 'bad', TINTS.muted, false],
    ['list', 1, 'short', TINTS.muted, false],
    ['list', 1, 'gone', TINTS.muted, false],
    ['priority', 0, 'work', TINTS.muted, false],
    ['priority', 1, 'work', TINTS.sage, true],
    ['priority', 2, null, TINTS.gold, true],
    ['priority', 3, null, TINTS.danger, true],
    ['priority', 7, null, TINTS.muted, false],
    ['neutral', 3, 'work', TINTS.muted, false],
  ] as const)('%s mode, priority %i, list %s', (mode, priority, listId, color, tinted) => {
    expect(itemTint({ priority, listId }, mode, LISTS)).toEqual({ color, tinted })
  })

  it('keeps an external calendar\'s own colour, muted when it has none', () => {
    expect(externalTint({ color: '#AA3300' })).toEqual({ color: '#AA3300', tinted: true })
    expect(externalTint({ color: 'red' })).toEqual({ color: TINTS.muted, tinted: true })
    expect(externalTint({})).toEqual({ color: TINTS.muted, tinted: true })
  })

  it('hides the priority dots only where the tint already tells the priority', () => {
    expect([hidesPriorityDots('priority'), hidesPriorityDots('list'), hidesPriorityDots('neutral')]).toEqual([true, false, false])
  })
})

describe('the toolbar scale', () => {
  it.each([
    [1100, 1],
    [1600, 1],
    [825, 0.75],
    [495, 0.45],
    [200, 0.45],
    [0, 1],
    [Number.NaN, 1],
  ])('at %d px is %d', (width, scale) => {
    expect(toolbarScale(width)).toBeCloseTo(scale, 5)
  })
})
