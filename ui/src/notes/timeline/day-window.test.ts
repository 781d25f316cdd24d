import { describe, expect, it } from 'vitest'
import { chunksInView, chunksOf, type LaidOutGroup } from './day-window'
import type { TimelineRecord } from '../../model/rich-note/timeline'

const records = (n: number): TimelineRecord[] => Array.from({ length: n }, (_, i) => ({ id: `r${i}`, text: `${i}`, createdAt: '2026-03-01T09:00:00' }))

describe('the stretch of a long timeline that is built', () => {
  // Three days of 30 px headings: a: two chunks of 100, b folded, c: one chunk of 500.
  const days: LaidOutGroup[] = [
    { heading: 30, chunks: [{ key: 'a:0', height: 100 }, { key: 'a:1', height: 100 }] },
    { heading: 30, chunks: [] },
    { heading: 30, chunks: [{ key: 'c:0', height: 500 }] },
  ]
  const cases: [name: string, top: number, bottom: number, built: string[]][] = [
    ['the top of the list', 0, 120, ['a:0']],
    ['a chunk touching the view counts', 130, 131, ['a:0', 'a:1']],
    ['past a folded day', 240, 300, ['c:0']],
    ['the whole list', -1000, 5000, ['a:0', 'a:1', 'c:0']],
    ['below the end', 800, 900, []],
  ]
  it.each(cases)('%s', (_name, top, bottom, built) => {
    expect([...chunksInView(days, top, bottom)].sort()).toEqual(built)
  })

  it('splits a day into chunks keyed by day and place, every record once', () => {
    const chunks = chunksOf('2026-03-01', records(45))
    expect(chunks.map((c) => [c.key, c.records.length])).toEqual([
      ['2026-03-01:0', 20],
      ['2026-03-01:1', 20],
      ['2026-03-01:2', 5],
    ])
    expect(chunks.flatMap((c) => c.records.map((r) => r.id))).toEqual(records(45).map((r) => r.id))
  })
})
