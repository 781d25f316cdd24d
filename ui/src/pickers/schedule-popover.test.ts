import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import TodoSchedulePopover from './TodoSchedulePopover.vue'
import TaskPropertyHeader from './TaskPropertyHeader.vue'
import TimelineDateTimeField from './TimelineDateTimeField.vue'
import { cycleIssue, cycleSummary, emptyCycle, nextCycleTime, reminderShortcuts, upcomingMoments, type CycleDraft } from './reminder-cycle'

let wrapper: VueWrapper | null = null
beforeEach(() => vi.useFakeTimers({ now: new Date(2026, 2, 20, 10, 0), toFake: ['Date'] }))
afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  document.body.innerHTML = ''
  vi.useRealTimers()
})
const button = (text: string) => [...document.querySelectorAll('button')].find((b) => b.textContent?.trim() === text || b.getAttribute('aria-label') === text)!
const NOW = new Date(2026, 2, 20, 10, 0)
const draft = (over: Partial<CycleDraft>): CycleDraft => ({ ...emptyCycle('09:00'), ...over })

describe('reminder rules', () => {
  it('disables a passed shortcut with its reason', () => {
    expect(reminderShortcuts('2026-03-21', NOW)).toEqual([
      { label: '当天', moment: '2026-03-21T08:30:00', disabled: false, reason: '' },
      { label: '提前 1 天', moment: '2026-03-20T08:30:00', disabled: true, reason: '安排日期前 1 天的 08:30 已过，无法选择。' },
      { label: '提前 2 天', moment: '2026-03-19T08:30:00', disabled: true, reason: '安排日期前 2 天的 08:30 已过，无法选择。' },
    ])
    expect(reminderShortcuts(null, NOW, true)[0]!.reason).toBe('请先设置有效的记录日期')
  })

  it.each([
    [draft({ frequency: 'weekly' }), '请至少选择一个提醒星期'],
    [draft({ frequency: 'monthly', monthDay: 31, limitMonths: true, months: [2] }), '所选月份没有该日期，请调整日期或选择最后一天'],
    [draft({ frequency: 'monthly', limitMonths: true, months: [] }), '请至少选择一个提醒月份'],
    [draft({ frequency: 'daily', times: ['09:00', '09:00'] }), '提醒时间不能重复'],
    [draft({ frequency: 'daily', times: ['9点'] }), '请选择有效的提醒时间'],
    [draft({ frequency: 'interval', intervalUnit: 'minutes', intervalHours: 0, intervalMinutes: 4 }), '循环间隔需为 5 分钟到 24 小时'],
    [draft({ frequency: 'interval', intervalUnit: 'days', intervalDays: 1 }), '请输入 2 到 365 天的循环间隔'],
    [draft({ frequency: 'daily', count: 21 }), '请输入 1 到 20 次的提醒次数'],
    [draft({ frequency: 'monthly', monthDay: 'last', limitMonths: true, months: [2] }), ''],
  ])('%# checks to %j', (cycle, issue) => {
    expect(cycleIssue(cycle, '2026-03-21T09:00:00', NOW, true)).toBe(issue)
  })

  it('wants a future moment unless a calendar cycle sets it', () => {
    expect(cycleIssue(draft({}), '2026-03-20T09:00:00', NOW, true)).toBe('请选择未来的提醒时间')
    expect(cycleIssue(draft({ frequency: 'daily' }), '2026-03-20T09:00:00', NOW, true)).toBe('')
  })

  it('adds the first free whole hour from 18:00 and stops at six', () => {
    let times = ['09:00']
    for (let i = 0; i < 5; i++) times = [...times, nextCycleTime(times)!]
    expect(times).toEqual(['09:00', '18:00', '19:00', '20:00', '21:00', '22:00'])
    expect(nextCycleTime(times)).toBeNull()
  })

  it('summarises the cycle and lists what comes next', () => {
    expect(cycleSummary(draft({ frequency: 'weekly', weekdays: [3, 1], stop: 'done' }), '09:00')).toBe('每周周一、周三 09:00 · 直到完成')
    expect(cycleSummary(draft({ frequency: 'monthly', monthDay: 'last', count: 2 }), '09:00')).toBe('每月最后一天 09:00 · 首次后再提醒 2 次')
    expect(cycleSummary(draft({ frequency: 'interval', intervalUnit: 'minutes', intervalHours: 1, intervalMinutes: 30 }), '09:00')).toBe('每 1 小时30 分钟 · 首次后再提醒 3 次')
    expect(upcomingMoments(draft({ frequency: 'daily', count: 2 }), '2026-03-21T09:00:00', NOW)).toEqual(['2026-03-21T09:00:00', '2026-03-22T09:00:00', '2026-03-23T09:00:00'])
  })
})

describe('TodoSchedulePopover', () => {
  it('with bounds 5-10 of the month, 待安排 and the day shortcuts on the 20th are disabled', () => {
    wrapper = mount(TodoSchedulePopover, { props: { mode: 'date', minDate: '2026-03-05', maxDate: '2026-03-10', dueDate: '2026-03-07T00:00:00' }, attachTo: document.body })
    expect(button('待安排').disabled).toBe(true)
    expect(button('今天').disabled).toBe(true)
    expect(button('确定安排').disabled).toBe(false)
  })

  it('emits a shortcut day at once, and 待安排 without bounds', async () => {
    wrapper = mount(TodoSchedulePopover, { props: { mode: 'date' }, attachTo: document.body })
    button('明天').click()
    button('待安排').click()
    expect(wrapper.emitted('schedule')).toEqual([[{ dueDate: '2026-03-21T00:00:00', dueEndDate: null }], [{ dueDate: null, dueEndDate: null }]])
    expect(wrapper.emitted('close')).toHaveLength(2)
  })

  it('refuses a timed range that ends before it starts', async () => {
    wrapper = mount(TodoSchedulePopover, { props: { mode: 'date', scheduleHasTime: true, dueDate: '2026-03-21T11:00:00', dueEndDate: '2026-03-21T10:00:00' }, attachTo: document.body })
    await flushPromises()
    expect(wrapper.text()).toContain('结束时间必须晚于开始时间，请检查日期和时分')
    expect(button('确定安排').disabled).toBe(true)
  })

  it('shows why 提前 1 天 cannot be chosen, and a weekly cycle needs weekdays', async () => {
    wrapper = mount(TodoSchedulePopover, { props: { mode: 'reminder', dueDate: '2026-03-21T00:00:00' }, attachTo: document.body })
    expect(button('提前 1 天').disabled).toBe(true)
    expect(wrapper.text()).toContain('安排日期前 1 天的 08:30 已过，无法选择。')
    button('高级提醒').click()
    await flushPromises()
    const weekly = [...document.querySelectorAll('label')].find((l) => l.textContent?.trim() === '每周')!.querySelector('input')!
    weekly.click()
    await flushPromises()
    expect(wrapper.text()).toContain('请至少选择一个提醒星期')
    for (let i = 0; i < 7; i++) button('添加提醒时间').click()
    await flushPromises()
    expect(document.querySelectorAll('.todo-schedule-popover__cycle-times li')).toHaveLength(6)
    expect(button('添加提醒时间').disabled).toBe(true)
    expect(wrapper.text()).toContain('最多可设置 6 个提醒时间')
  })

  it('confirms a daily cycle with its first moment', async () => {
    wrapper = mount(TodoSchedulePopover, { props: { mode: 'reminder', dueDate: '2026-03-21T00:00:00', remindAt: '2026-03-21T09:00:00' }, attachTo: document.body })
    button('高级提醒').click()
    await flushPromises()
    ;[...document.querySelectorAll('label')].find((l) => l.textContent?.trim() === '每天')!.querySelector('input')!.click()
    await flushPromises()
    button('确定').click()
    expect(wrapper.emitted('reminder')).toEqual([['2026-03-21T09:00:00', { mode: 'calendar', intervalMinutes: 1440, count: 3, calendarRule: { frequency: 'daily', times: ['09:00'] } }]])
  })
})

describe('TaskPropertyHeader', () => {
  it('emits back and close', async () => {
    wrapper = mount(TaskPropertyHeader, { props: { title: '提醒', closeLabel: '关闭提醒' } })
    await wrapper.get('[aria-label="返回"]').trigger('click')
    await wrapper.get('[aria-label="关闭提醒"]').trigger('click')
    expect([wrapper.emitted('back'), wrapper.emitted('close')]).toEqual([[[]], [[]]])
  })
})

describe('TimelineDateTimeField as a reminder field', () => {
  it('opens the reminder picker for the record day, replaces the follow-up and emits the moment', async () => {
    wrapper = mount(TimelineDateTimeField, {
      props: { label: '提醒时间', picker: 'reminder', referenceDate: '2026-03-22', advancedReminders: [{ id: 'old', kind: 'custom', label: '循环提醒', cycleMode: 'interval' }] },
      attachTo: document.body,
    })
    await wrapper.get('.picker-field__trigger').trigger('click')
    await flushPromises()
    expect(document.querySelector('.todo-schedule-popover.is-reminder')).not.toBeNull()
    button('提前 1 天').click()
    await flushPromises()
    button('确定').click()
    await flushPromises()
    expect(wrapper.emitted('update:modelValue')).toEqual([['2026-03-21T08:30']])
    expect(wrapper.emitted('deleteAdvanced')).toEqual([['old']])
    expect(wrapper.emitted('addAdvanced')?.[0]?.[0]).toMatchObject({ mode: 'interval', intervalMinutes: 30, count: 3, remindAt: '2026-03-21T08:30:00' })
    expect(document.querySelector('.picker-layer')).toBeNull()
  })
})
