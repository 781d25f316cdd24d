import { describe, expect, it } from 'vitest'
import { mainComparator, manualOrder, type Orderable } from './order'

const todo = (title: string, fields: Orderable) => ({ title, createdAt: '2026-03-01T00:00:00', ...fields })

describe('main comparator', () => {
  it('orders by schedule on today: overdue, ongoing span, today at 09:00, all-day', () => {
    const list = [
      todo('all-day', { dueDate: '2026-03-05T00:00:00' }),
      todo('09:00', { dueDate: '2026-03-05T09:00:00', scheduleHasTime: true }),
      todo('ongoing', { dueDate: '2026-03-04T08:00:00', dueEndDate: '2026-03-06T18:00:00', scheduleHasTime: true }),
      todo('overdue', { dueDate: '2026-03-04T18:00:00', scheduleHasTime: true }),
      todo('undated', {}),
    ]
    const sorted = [...list].sort(mainComparator({ mode: 'schedule', day: '2026-03-05' }))
    expect(sorted.map((t) => t.title)).toEqual(['overdue', 'ongoing', '09:00', 'all-day', 'undated'])
  })

  it('orders by deadline: overdue by end, timed by end time on the day, all-day and spans after', () => {
    const list = [
      todo('span', { dueDate: '2026-03-04T00:00:00', dueEndDate: '2026-03-06T00:00:00' }),
      todo('17:00', { dueDate: '2026-03-05T09:00:00', dueEndDate: '2026-03-05T17:00:00', scheduleHasTime: true }),
      todo('12:00', { dueDate: '2026-03-05T12:00:00', scheduleHasTime: true }),
      todo('late', { dueDate: '2026-03-02T00:00:00' }),
      todo('later', { dueDate: '2026-03-03T00:00:00' }),
    ]
    const sorted = [...list].sort(mainComparator({ mode: 'deadline', day: '2026-03-05' }))
    expect(sorted.map((t) => t.title)).toEqual(['late', 'later', '12:00', '17:00', 'span'])
  })

  it('keeps pinned first, larger pinOrder first, then sortOrder and creation', () => {
    const list = [
      todo('b', { sortOrder: 1 }),
      todo('p1', { isPinned: true, pinOrder: 1 }),
      todo('a', { sortOrder: 1, createdAt: '2026-02-01T00:00:00' }),
      todo('p2', { isPinned: true, pinOrder: 2 }),
      todo('first', { sortOrder: -5 }),
    ]
    expect([...list].sort(manualOrder).map((t) => t.title)).toEqual(['p2', 'p1', 'first', 'a', 'b'])
  })

  it('orders by priority after the pinned ones, higher first', () => {
    const list = [todo('low', { priority: 1 }), todo('pin', { isPinned: true, priority: 0 }), todo('high', { priority: 3 })]
    expect([...list].sort(mainComparator({ mode: 'priority', day: '2026-03-05' })).map((t) => t.title)).toEqual(['pin', 'high', 'low'])
  })
})
