import { afterEach, describe, expect, it } from 'vitest'
import { createTaskExpansionStore, parseTaskExpansion, TASK_EXPANSION_PREFIX } from './task-expansion'

afterEach(() => localStorage.clear())

describe('stored task expansion', () => {
  const long = 'x'.repeat(257)
  const cases: [string, string | null, unknown][] = [
    ['missing', null, { collapsed: [], expanded: {} }],
    ['malformed', '{nope', { collapsed: [], expanded: {} }],
    ['not an object', '[1,2]', { collapsed: [], expanded: {} }],
    ['keeps distinct short ids and boolean views', JSON.stringify({ collapsed: ['a', 'a', '', long, 3, 'b'], expanded: { main: true, calendar: 'yes', quadrant: false, other: true } }), { collapsed: ['a', 'b'], expanded: { main: true, quadrant: false } }],
  ]
  it.each(cases)('%s', (_, text, expected) => {
    expect(parseTaskExpansion(text)).toEqual(expected)
  })
})

describe('task expansion store', () => {
  it('writes through, tells other instances, and forgets on a storage event', () => {
    const main = createTaskExpansionStore('main')
    const calendar = createTaskExpansionStore('calendar')
    expect(calendar.collapsedBranches('t1')).toEqual([])
    main.toggleBranch('t1', 's1')
    main.setStepsShown('t1', true)
    expect(JSON.parse(localStorage.getItem(`${TASK_EXPANSION_PREFIX}t1`)!)).toEqual({ collapsed: ['s1'], expanded: { main: true } })
    expect(calendar.collapsedBranches('t1')).toEqual(['s1'])
    expect([main.stepsShown('t1'), calendar.stepsShown('t1'), calendar.stepsShown('t1', true)]).toEqual([true, false, true])

    calendar.revealStep('t1', ['s1'])
    expect(main.collapsedBranches('t1')).toEqual([])
    expect(main.stepsShown('t2', true)).toBe(true)

    localStorage.setItem(`${TASK_EXPANSION_PREFIX}t1`, JSON.stringify({ collapsed: ['s9'], expanded: {} }))
    window.dispatchEvent(new StorageEvent('storage', { key: `${TASK_EXPANSION_PREFIX}t1` }))
    expect(main.collapsedBranches('t1')).toEqual(['s9'])
    main.dispose()
    calendar.dispose()
  })

  it('keeps working when the storage refuses', () => {
    const store = createTaskExpansionStore('quadrant', {
      storage: { getItem: () => { throw new Error('blocked') }, setItem: () => { throw new Error('full') } },
      events: null,
    })
    store.toggleBranch('t1', 's1')
    expect(store.collapsedBranches('t1')).toEqual(['s1'])
  })
})
