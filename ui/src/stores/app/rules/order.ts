// Orders of to-dos and steps: the manual tie-breaker, the schedule and deadline time comparators
// and the main comparator of the board.
import { scheduleSpan } from '../../../model/schedule'

export interface Orderable {
  isDone?: boolean
  isPinned?: boolean
  pinOrder?: number
  sortOrder?: number
  createdAt?: string
  completedAt?: string | null
  priority?: number
  dueDate?: string | null
  dueEndDate?: string | null
  scheduleHasTime?: boolean
}

export interface TimeContext {
  day: string
  dateFirst?: boolean
}

export type Comparator<T> = (a: T, b: T) => number

const textOrder = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0)
const clock = (value: unknown) => (typeof value === 'string' && /^\d{2}:\d{2}$/.test(value.slice(11, 16)) ? value.slice(11, 16) : '')

// Pinned first, larger pinOrder first; then sortOrder, then creation.
export const manualOrder: Comparator<Orderable> = (a, b) => {
  if (!!a.isPinned !== !!b.isPinned) return a.isPinned ? -1 : 1
  if (a.isPinned) return (b.pinOrder ?? 0) - (a.pinOrder ?? 0)
  return (a.sortOrder ?? 0) - (b.sortOrder ?? 0) || textOrder(a.createdAt ?? '', b.createdAt ?? '')
}

interface TimeKey {
  group: number
  startDay: string
  first: string
  second: string
}

function scheduleKey(todo: Orderable, context: TimeContext): TimeKey {
  const span = scheduleSpan(todo.dueDate, todo.dueEndDate)
  if (!span) return { group: 4, startDay: '', first: '', second: '' }
  const timed = todo.scheduleHasTime === true
  const startClock = clock(todo.dueDate) || '00:00'
  const endClock = clock(todo.dueEndDate) || startClock
  const startKey = timed ? `${span.start}T${startClock}` : `${span.start}T00:00`
  const endKey = timed ? `${span.end}T${endClock}` : `${span.end}T23:59`
  const day = context.day
  let group: number
  if (context.dateFirst) group = timed ? 2 : 3
  else if (span.end < day) group = 0
  else if (timed && span.start < day && span.end >= day) group = 1
  else group = timed ? 2 : 3
  if (group === 0 || group === 1) return { group, startDay: span.start, first: endKey, second: '' }
  if (group === 2) return { group, startDay: span.start, first: startKey, second: endKey }
  return { group, startDay: span.start, first: '', second: '' }
}

export function scheduleComparator(context: TimeContext): Comparator<Orderable> {
  return (a, b) => {
    const x = scheduleKey(a, context)
    const y = scheduleKey(b, context)
    if (context.dateFirst && x.startDay !== y.startDay) return textOrder(x.startDay || '\uffff', y.startDay || '\uffff')
    return x.group - y.group || textOrder(x.first, y.first) || textOrder(x.second, y.second)
  }
}

function deadlineKey(todo: Orderable, context: TimeContext): TimeKey {
  const span = scheduleSpan(todo.dueDate, todo.dueEndDate)
  if (!span) return { group: 4, startDay: '', first: '', second: '' }
  const reference = context.dateFirst ? span.start : context.day
  const timed = todo.scheduleHasTime === true
  const endClock = clock(todo.dueEndDate) || clock(todo.dueDate) || '23:59'
  if (span.start < reference && reference < span.end) return { group: 3, startDay: span.start, first: '', second: '' }
  if (span.end < reference) return { group: 0, startDay: span.start, first: `${span.end}T${timed ? endClock : '23:59'}`, second: '' }
  if (timed) return { group: 2, startDay: span.start, first: span.end > reference ? '23:59' : endClock, second: '' }
  return { group: 3, startDay: span.start, first: '', second: '' }
}

export function deadlineComparator(context: TimeContext): Comparator<Orderable> {
  return (a, b) => {
    const x = deadlineKey(a, context)
    const y = deadlineKey(b, context)
    if (context.dateFirst && x.startDay !== y.startDay) return textOrder(x.startDay || '\uffff', y.startDay || '\uffff')
    return x.group - y.group || textOrder(x.first, y.first)
  }
}

export type SortMode = 'default' | 'priority' | 'schedule' | 'deadline'

export interface MainOrderOptions extends TimeContext {
  mode: unknown
  byCreation?: boolean
  tieBreaker?: Comparator<Orderable>
}

export function mainComparator(options: MainOrderOptions): Comparator<Orderable> {
  const tie = options.tieBreaker ?? manualOrder
  const mode = options.mode
  if (mode === 'schedule' || mode === 'deadline') {
    const time = mode === 'schedule' ? scheduleComparator(options) : deadlineComparator(options)
    return (a, b) => {
      if (!!a.isDone !== !!b.isDone) return a.isDone ? 1 : -1
      if (!!a.isPinned !== !!b.isPinned) return a.isPinned ? -1 : 1
      if (a.isDone) return textOrder(b.completedAt ?? '', a.completedAt ?? '') || tie(a, b)
      if (a.isPinned) return tie(a, b)
      return time(a, b) || tie(a, b)
    }
  }
  if (options.byCreation)
    return (a, b) => (a.isPinned || b.isPinned ? tie(a, b) : textOrder(a.createdAt ?? '', b.createdAt ?? '') || tie(a, b))
  if (mode === 'priority')
    return (a, b) => {
      if (!!a.isPinned !== !!b.isPinned) return a.isPinned ? -1 : 1
      return (b.priority ?? 0) - (a.priority ?? 0) || tie(a, b)
    }
  return tie
}
