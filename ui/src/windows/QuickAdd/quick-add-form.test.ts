import { describe, expect, it } from 'vitest'
import type { TagRecord } from '../../model/records'
import { emptyForm, fieldValues, fittedHeight, readRecent, recentSummary, setManualSchedule, summaryLine, type FieldValues, type HeightInputs } from './quick-add-form'

const TODAY = '2026-12-27'
const tags: TagRecord[] = ['甲', '乙', '丙', '丁'].map((name, i) => ({ id: `t${i}`, name, color: '#E8734A', sortOrder: i }))
const values = (over: Partial<FieldValues>): FieldValues => ({ dueDate: null, dueEndDate: null, scheduleHasTime: false, remindAt: null, priority: 0, repeatRule: null, tagIds: [], ...over })

describe('the window height', () => {
  const collapsed: HeightInputs = { expanded: false, pickerOpen: false, titleLine: false, recentShown: false, suggestionHeight: 0, workHeight: 1040 }
  it.each<[string, Partial<HeightInputs>, number]>([
    ['collapsed', {}, 218],
    ['collapsed with the title line and recent settings', { titleLine: true, recentShown: true }, 300],
    ['expanded', { expanded: true }, 500],
    ['expanded with a picker', { expanded: true, pickerOpen: true }, 670],
    ['with open suggestions of a fractional height', { suggestionHeight: 80.2 }, 299],
    ['capped by a 700 px work area', { expanded: true, pickerOpen: true, titleLine: true, workHeight: 700 }, 676],
    ['never capped below 300', { expanded: true, workHeight: 200 }, 300],
    ['capped by its base without a known work area', { expanded: true, titleLine: true, suggestionHeight: 200, workHeight: null }, 524],
  ])('%s', (_name, over, height) => {
    expect(fittedHeight({ ...collapsed, ...over })).toBe(height)
  })
})

describe('the summary line', () => {
  it.each<[string, Partial<FieldValues>, string]>([
    ['no schedule', {}, '待安排'],
    ['today', { dueDate: `${TODAY}T00:00:00` }, '今天'],
    ['a timed range into the next day', { dueDate: `${TODAY}T22:00:00`, dueEndDate: '2026-12-28T01:30:00', scheduleHasTime: true }, '今天 22:00–明天 01:30'],
    ['a timed range on one day', { dueDate: '2027-01-05T14:00:00', dueEndDate: '2027-01-05T16:00:00', scheduleHasTime: true }, '1月5日 14:00–16:00'],
    ['a date range', { dueDate: '2026-12-28T00:00:00', dueEndDate: '2026-12-31T00:00:00' }, '明天–12月31日'],
    [
      'reminder, priority and four tags',
      { dueDate: `${TODAY}T00:00:00`, remindAt: `${TODAY}T18:00:00.000`, priority: 3, tagIds: ['t0', 't1', 't2', 't3'] },
      '今天 · 18:00 提醒 · 高优先级 · #甲 · #乙 · +2 标签',
    ],
  ])('%s', (_name, over, text) => {
    expect(summaryLine(values(over), tags, TODAY)).toBe(text)
  })
})

describe('recent settings', () => {
  const store = (entries: Record<string, unknown>) => ({ getItem: (key: string) => (key in entries ? JSON.stringify(entries[key]) : null) })
  const entry = { scheduleHasTime: false, startClock: '09:00', dueMode: 'custom', dueKey: '2027-01-05', dueEndDate: null, reminderMode: 'time', time: '08:15', tagIds: ['t0', 'gone', 't1', 't2'] }

  it('reads the entry of the scope, "unmounted" before one is known', () => {
    const storage = store({ 'tivelark-quick-add-recent:acct-1': entry, 'tivelark-quick-add-recent:unmounted': { ...entry, dueMode: 'none' } })
    expect(readRecent(storage, 'acct-1')?.dueMode).toBe('custom')
    expect(readRecent(storage, '')?.dueMode).toBe('none')
    expect(readRecent(storage, 'acct-2')).toBeNull()
  })

  it.each([
    ['an unknown schedule mode', { ...entry, dueMode: 'someday' }],
    ['a custom mode without its day', { ...entry, dueKey: 'soon' }],
    ['no object', ['custom']],
  ])('ignores %s', (_name, stored) => {
    expect(readRecent(store({ 'tivelark-quick-add-recent:acct-1': stored }), 'acct-1')).toBeNull()
  })

  it('sums up the day, the reminder time and two of the tags that still exist', () => {
    const recent = readRecent(store({ 'tivelark-quick-add-recent:acct-1': entry }), 'acct-1')!
    expect(recentSummary(recent, tags)).toBe('1月5日 · 08:15提醒 · #甲 · #乙')
    expect(recentSummary({ ...recent, dueMode: 'none', reminderMode: 'none', tagIds: [] }, tags)).toBe('待安排')
  })
})

describe('field values', () => {
  it('takes a hand-set timed schedule and puts a timed reminder on its day', () => {
    const form = emptyForm(TODAY)
    setManualSchedule(form, '2027-01-05T15:30:00', '2027-01-05T17:00:00', true, TODAY)
    Object.assign(form, { reminderMode: 'time', reminderTime: '15:00' })
    form.manual.reminder = true
    const details = { title: 'x', dueDate: '2026-12-28T09:00:00', dueEndDate: null, scheduleHasTime: true, remindAt: '2026-12-28T08:00:00.000', priority: 2, repeatRule: 'daily', tagNames: ['甲', '无此标签'] }
    expect(fieldValues(form, details, tags, TODAY)).toEqual({
      dueDate: '2027-01-05T15:30:00',
      dueEndDate: '2027-01-05T17:00:00',
      scheduleHasTime: true,
      remindAt: '2027-01-05T15:00:00',
      priority: 2,
      repeatRule: 'daily',
      tagIds: ['t0'],
    })
  })

  it('has no schedule and no end once the schedule is cleared by hand', () => {
    const form = emptyForm(TODAY)
    setManualSchedule(form, '2027-01-05T15:30:00', '2027-01-05T17:00:00', true, TODAY)
    setManualSchedule(form, null, null, false, TODAY)
    expect(fieldValues(form, null, tags, TODAY)).toMatchObject({ dueDate: null, dueEndDate: null, scheduleHasTime: false })
  })
})
