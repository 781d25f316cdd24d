import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import CompletionTimeDialog from './CompletionTimeDialog.vue'
import CustomRepeatDialog from './CustomRepeatDialog.vue'
import RepeatOptions from './RepeatOptions.vue'
import { holidayNote, initialDraft, missingPastDates, parsedDraft, previewProblem, type RuleDraft } from './custom-repeat'
import { repeatDisplayLabel } from './repeat-label'

let wrapper: VueWrapper | null = null
const NOW = new Date(2026, 2, 18, 10, 0)
beforeEach(() => {
  vi.useFakeTimers({ now: NOW, toFake: ['Date'] })
})
afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  document.body.innerHTML = ''
  vi.useRealTimers()
})

const rule = (fields: Record<string, unknown>) => `custom:${JSON.stringify({ start: '2026-03-02', ...fields })}`
const button = (text: string) => [...document.querySelectorAll('button')].find((b) => b.textContent?.trim() === text || b.getAttribute('aria-label') === text)!
const preview = () => document.querySelector('[role="status"]')!.textContent!.trim()

describe('the label of a repeat rule', () => {
  const range = { range: 'dates', end: '2026-03-31' }
  const months = { scope: 'this-year', year: 2026, months: [3, 4], mode: 'dates', dates: [1, 15], lastDay: false }
  const cases: [unknown, string][] = [
    [rule({ ...range, frequency: 'statutory-workdays', skipHolidays: true }), '2026/03/02 - 2026/03/31，每个法定工作日'],
    [rule({ ...range, frequency: 'weekdays' }), '2026/03/02 - 2026/03/31，周一至周五'],
    [rule({ ...range, frequency: 'daily', skipHolidays: true }), '2026/03/02 - 2026/03/31，每天，跳过法定休息日'],
    [rule({ ...range, frequency: 'selected-weekdays', weekdays: [1, 3] }), '2026/03/02 - 2026/03/31，每周一、三'],
    [
      rule({ ...range, frequency: 'selected-weekdays', weekdays: [1, 5], weekInterval: 2, skipHolidays: true, rollForwardToWorkday: true }),
      '2026/03/02 - 2026/03/31，每2周的周一、周五，休息日顺延至下一工作日，以2026/03/02所在周起算',
    ],
    [rule(months), '仅2026年，3、4月，每月1号、15号'],
    [rule({ ...months, scope: 'yearly', months: [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12], dates: [], lastDay: true }), '每年，全年，每月最后一天'],
    [rule({ ...months, mode: 'weekdays', weekdays: [0, 6], skipHolidays: true }), '仅2026年，3、4月，每周日、六，跳过法定休息日'],
    ['after-week', '完成后7天（原设置）'],
    ['monthly', '每月'],
    [rule({ ...months, months: [] }), '不重复'],
    [null, '不重复'],
  ]
  it.each(cases)('%s reads %s', (value, text) => expect(repeatDisplayLabel(value)).toBe(text))
})

describe('CustomRepeatDialog', () => {
  it('starts a to-do without a custom rule on statutory workdays to the month end, at its date and time', () => {
    const draft = initialDraft('daily', '2026-03-20T14:30:00', NOW)
    expect(draft).toMatchObject({ range: 'dates', start: '2026-03-20', end: '2026-03-31', frequency: 'statutory-workdays', startTime: '14:30' })
    wrapper = mount(CustomRepeatDialog, { props: { modelValue: 'daily', startAt: '2026-03-20T14:30:00' }, attachTo: document.body })
    expect(preview()).toContain('2026/03/20 - 2026/03/31，每个法定工作日')
    expect(preview()).toContain('接下来：2026-03-20、2026-03-23、2026-03-24、2026-03-25')
  })

  const problems: [string, Record<string, unknown>, string][] = [
    ['a month rule with no month', { scope: 'yearly', year: 2026, months: [], mode: 'dates', dates: [3] }, '请选择月份及出现日期'],
    ['a month rule on weekdays without one', { scope: 'yearly', year: 2026, months: [3], mode: 'weekdays', weekdays: [] }, '请至少选择一个星期'],
    ['a date range ending before its start', { range: 'dates', end: '2026-03-01', frequency: 'daily' }, '请选择有效的起止日期及重复方式'],
  ]
  it.each(problems)('%s shows %s', (_name, fields, text) => {
    expect(previewProblem({ start: '2026-03-02', ...fields } as RuleDraft)).toBe(text)
  })

  it('removing the last month shows the months problem and disables 确定', async () => {
    wrapper = mount(CustomRepeatDialog, { props: { modelValue: rule({ scope: 'yearly', year: 2026, months: [4], mode: 'dates', dates: [3] }) }, attachTo: document.body })
    expect(button('确定').disabled).toBe(false)
    button('4月').click()
    await flushPromises()
    expect(preview()).toBe('请选择月份及出现日期')
    expect(button('确定').disabled).toBe(true)
  })

  it('an ended range has no next dates and applies only by filling in the past', async () => {
    const ended = rule({ range: 'dates', start: '2026-03-02', end: '2026-03-06', frequency: 'daily' })
    wrapper = mount(CustomRepeatDialog, { props: { modelValue: ended, occurrenceDates: ['2026-03-02'], aheadCount: 100 }, attachTo: document.body })
    expect(preview()).toContain('所选范围已无后续日期。')
    expect(button('确定').disabled).toBe(true)
    const fill = document.querySelector<HTMLInputElement>('input[aria-label="补齐历史待办"]')!
    expect(fill.parentElement!.textContent).toContain('补齐 4 条历史待办')
    fill.click()
    await flushPromises()
    button('确定').click()
    const [text, ahead, until] = wrapper.emitted('apply')![0] as [string, number, string | null]
    expect(JSON.parse(text.slice(7))).toMatchObject({ start: '2026-03-02', end: '2026-03-06', backfillUntil: '2026-03-17' })
    expect([ahead, until]).toEqual([100, null])
  })

  it('writes no week interval once the rule is no longer weekday-based', async () => {
    const weekly = rule({ range: 'dates', start: '2026-03-02', end: '2026-04-30', frequency: 'selected-weekdays', weekdays: [1], weekInterval: 2 })
    wrapper = mount(CustomRepeatDialog, { props: { modelValue: weekly }, attachTo: document.body })
    expect(preview()).toContain('每2周的周一')
    await flushPromises()
    document.querySelector<HTMLElement>('[aria-label="日期范围重复方式"]')!.click()
    await flushPromises()
    ;[...document.querySelectorAll<HTMLElement>('[role="option"]')].find((o) => o.textContent?.trim() === '每天')!.click()
    await flushPromises()
    button('确定').click()
    const [text] = wrapper.emitted('apply')![0] as [string]
    expect(JSON.parse(text.slice(7))).toMatchObject({ frequency: 'daily' })
    expect(JSON.parse(text.slice(7))).not.toHaveProperty('weekInterval')
  })

  it('counts the past dates the series lacks up to yesterday and the end date', () => {
    const parsed = parsedDraft({ range: 'dates', start: '2026-03-02', end: '2026-03-31', frequency: 'weekdays' } as RuleDraft)!
    expect(missingPastDates(parsed, '2026-03-18', null, ['2026-03-03'], { mark: () => null })).toHaveLength(11)
    expect(missingPastDates(parsed, '2026-03-18', '2026-03-06', [], { mark: () => null })).toHaveLength(5)
  })

  const notes: [string, Record<string, unknown>, number[], string][] = [
    ['a covered range', { range: 'dates', end: '2026-03-31', frequency: 'statutory-workdays' }, [2025, 2026], '按全国统一放假调休安排，包含周末补班。'],
    ['a range into a missing year', { range: 'dates', end: '2027-01-31', frequency: 'daily', skipHolidays: true }, [2025, 2026], '班休数据目前覆盖2025—2026年；未收录年份暂按周一至周五计算。'],
    ['every year by months', { scope: 'yearly', months: [3], mode: 'dates', dates: [1], skipHolidays: true }, [2025, 2026], '班休数据目前覆盖2025—2026年；未收录年份暂按周一至周五计算。'],
    ['no holiday filter', { range: 'dates', end: '2026-03-31', frequency: 'daily' }, [2026], ''],
  ]
  it.each(notes)('the holiday note of %s', (_name, fields, years, text) => {
    expect(holidayNote({ start: '2026-03-02', ...fields } as RuleDraft, years, 2026)).toBe(text)
  })
})

describe('RepeatOptions', () => {
  it('applies a preset with its ahead count and end date, and hands custom over', async () => {
    wrapper = mount(RepeatOptions, { props: { modelValue: null, aheadCount: 5 }, attachTo: document.body })
    expect(document.querySelector('[role="switch"]')).toBeNull()
    button('每天每天按安排日期生成下一条').click()
    await flushPromises()
    expect(document.querySelector('[role="switch"]')!.getAttribute('aria-checked')).toBe('false')
    ;(document.querySelector('[role="switch"]') as HTMLButtonElement).click()
    await flushPromises()
    button('确定').click()
    expect(wrapper.emitted('apply')).toEqual([['daily', 100, null]])
    button('自定义指定日期范围，或按月份、星期和月日期重复').click()
    expect(wrapper.emitted('custom')).toEqual([['daily', 100, null]])
  })

  it('sends no ahead count or end without a rule', async () => {
    wrapper = mount(RepeatOptions, { props: { modelValue: 'weekly', aheadCount: 100, until: '2026-05-01' }, attachTo: document.body })
    button('不重复当前待办不再生成下一条').click()
    await flushPromises()
    button('确定').click()
    expect(wrapper.emitted('apply')).toEqual([[null, null, null]])
  })
})

describe('CompletionTimeDialog', () => {
  const open = (todo: Record<string, unknown>, props: Record<string, unknown> = {}) =>
    (wrapper = mount(CompletionTimeDialog, { props: { todo, dateMode: 'record', ...props }, attachTo: document.body }))
  const setTime = async (hours: string, minutes: string) => {
    for (const [label, value] of [['小时', hours], ['分钟', minutes]] as const) {
      const input = document.querySelector<HTMLInputElement>(`input[aria-label="${label}"]`)!
      input.value = value
      input.dispatchEvent(new Event('input'))
    }
    await flushPromises()
  }

  it('refuses a time later than now', async () => {
    open({ completedAt: '2026-03-18T09:00:00' })
    await setTime('11', '30')
    expect(document.querySelector('[role="alert"]')!.textContent).toBe('完成时间不能晚于现在，请调整日期或时间')
    expect(button('保存').disabled).toBe(true)
  })

  it('an unchanged time closes without a change, keeping its seconds', async () => {
    open({ completedAt: '2026-03-17T08:15:42' })
    button('保存').click()
    expect(wrapper!.emitted('apply')).toBeUndefined()
    expect(wrapper!.emitted('close')).toHaveLength(1)
  })

  it('saves a changed time, and 今天 after a later time snaps it to now', async () => {
    open({ completedAt: '2026-03-16T08:15:42' })
    await setTime('23', '10')
    button('今天').click()
    await flushPromises()
    expect(document.querySelector<HTMLInputElement>('input[aria-label="小时"]')!.value).toBe('10')
    button('保存').click()
    expect(wrapper!.emitted('apply')).toEqual([['2026-03-18T10:00:00']])
  })

  it('tells when the plan mode keeps the record under its planned day', () => {
    open({ completedAt: '2026-03-17T08:00:00', dueDate: '2026-03-20T00:00:00' }, { dateMode: 'plan' })
    expect(document.body.textContent).toContain('当前按计划执行展示，列表仍归 2026/03/20。实际完成时间会更新。')
  })

  it('shows the caller error first', () => {
    open({ completedAt: '2026-03-17T08:00:00' }, { error: '当前为只读状态' })
    expect(document.querySelector('[role="alert"]')!.textContent).toBe('当前为只读状态')
  })
})
