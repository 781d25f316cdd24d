import { describe, expect, it } from 'vitest'
import { createDayPreparation } from './day-change'

function preparation() {
  const state = { ready: false, day: '2027-01-02', snapshot: {}, holidays: {} as unknown, fail: false }
  const runs: string[] = []
  const failures: unknown[] = []
  const check = createDayPreparation({
    ready: () => state.ready,
    day: () => state.day,
    snapshot: () => state.snapshot,
    holidays: () => state.holidays,
    prepare: () => {
      if (state.fail) throw new Error('磁盘已满')
      runs.push(state.day)
    },
    failed: (error) => failures.push(error),
  })
  return { state, runs, failures, check }
}

describe('the repeat catch-up of the panel', () => {
  it('runs as soon as the data is ready, and again only when the day, the data or the holidays moved on', () => {
    const { state, runs, check } = preparation()
    const steps: [name: string, change: () => void, ran: boolean][] = [
      ['not ready yet', () => {}, false],
      ['the data loaded', () => (state.ready = true), true],
      ['nothing changed', () => {}, false],
      ['the next day', () => (state.day = '2027-01-03'), true],
      ['the same day again', () => {}, false],
      ['another snapshot loaded', () => (state.snapshot = {}), true],
      ['new holidays', () => (state.holidays = {}), true],
      ['signed out', () => (state.ready = false), false],
      ['signed in on the same day and data', () => (state.ready = true), true],
    ]
    for (const [name, change, ran] of steps) {
      const before = runs.length
      change()
      check()
      expect([name, runs.length > before]).toEqual([name, ran])
    }
  })

  it('reports a failed run and tries again at the next check', () => {
    const { state, runs, failures, check } = preparation()
    state.ready = true
    state.fail = true
    check()
    expect([runs, failures.length]).toEqual([[], 1])
    state.fail = false
    check()
    expect(runs).toEqual(['2027-01-02'])
  })
})
