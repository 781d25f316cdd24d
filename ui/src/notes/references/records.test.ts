import { describe, expect, it } from 'vitest'
import type { Candidate } from './picker'
import { popupPlacement } from './placement'
import { candidate } from './testing'
import { cutRecordTitle, recordsShown, type RecordDate } from './records'

const record = (entryId: string, createdAt: string, extra: Partial<Candidate> = {}) =>
  candidate('note', 'n1', `记录${entryId}`, { entryId, group: '日志', updatedAt: createdAt, createdAt, ...extra })

// Today is 2026-03-10; the last 7 days start on 03-04, the last 30 on 02-09.
const NOW = new Date(2026, 2, 10, 15, 0, 0)
const RECORDS = [
  record('r1', '2026-03-10T08:00:00'),
  record('r2', '2026-03-04T00:00:00'),
  record('r3', '2026-03-03T23:59:00'),
  record('r4', '2026-02-09T00:00:00'),
  record('r5', '2026-02-08T23:00:00', { searchText: '预算 评审' }),
]
const shown = (options: { query?: string; date?: RecordDate; source?: Candidate['entryId'] }) =>
  recordsShown(RECORDS, { query: options.query ?? '', date: options.date ?? '__any__', source: options.source ? { kind: 'note', id: 'n1', entryId: options.source } : null, now: NOW }).map(
    (r) => r.entryId,
  )

describe('records of a timeline note', () => {
  it.each([
    ['every date', {}, ['r1', 'r2', 'r3', 'r4', 'r5']],
    ['the last 7 days from the start of the sixth day before today', { date: '7' }, ['r1', 'r2']],
    ['the last 30 days', { date: '30' }, ['r1', 'r2', 'r3', 'r4']],
    ['the record query against the search text', { query: '评审' }, ['r5']],
    ['the record query against the creation time', { query: '03-04 00:00' }, ['r2']],
    ['the title when there is no search text', { query: '记录r3' }, ['r3']],
    ['not the record being edited', { source: 'r1' }, ['r2', 'r3', 'r4', 'r5']],
  ] as const)('%s', (_, options, expected) => {
    expect(shown(options as never)).toEqual(expected)
  })

  it('cuts long titles to 139 characters and an ellipsis without splitting a surrogate pair', () => {
    expect(cutRecordTitle('字'.repeat(140))).toBe('字'.repeat(140))
    expect(cutRecordTitle('😀'.repeat(141))).toBe(`${'😀'.repeat(139)}…`)
  })
})

describe('popup placement', () => {
  const bounds = new DOMRect(0, 0, 400, 600)
  it.each([
    ['below the anchor with a 5 px gap', new DOMRect(50, 100, 20, 20), { left: '50px', top: '125px', maxHeight: '469px' }],
    ['above when it does not fit below and more room is above', new DOMRect(50, 560, 20, 20), { top: `${560 - 5 - 296}px`, maxHeight: '549px' }],
    ['kept inside the right margin', new DOMRect(390, 100, 5, 20), { left: `${400 - 6 - 284}px` }],
  ])('%s', (_, anchor, expected) => {
    expect(popupPlacement(anchor, bounds, { width: 284, rows: 6 })).toMatchObject({ width: '284px', ...expected })
  })

  it('is never wider than the room', () => {
    expect(popupPlacement(new DOMRect(10, 10, 5, 5), new DOMRect(0, 0, 200, 600), { width: 284, rows: 1 }).width).toBe('188px')
  })
})
