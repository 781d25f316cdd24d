import { mount } from '@vue/test-utils'
import { describe, expect, it } from 'vitest'
import ExternalCalendarDetailFields from './ExternalCalendarDetailFields.vue'
import { cleanPlainText, externalEventRecord, isValidExternalDetail, type ExternalCalendarDetail } from './external-detail'

describe('cleanPlainText', () => {
  it.each([
    ['a line of dashes between two paragraphs', '第一段\n-----\n第二段', '第一段\n第二段'],
    ['two rule characters are text', '甲\n--\n乙', '甲\n--\n乙'],
    ['box-drawing and full-width rules', '甲\n━━━\n＿＿＿\n﹏﹏﹏\n乙', '甲\n乙'],
    ['a rule with spaces and zero-width characters inside', '甲\n- -\u200b -\n乙', '甲\n乙'],
    ['six of the mixed set', '甲\n-.-.·•\n乙', '甲\n乙'],
    ['five of the mixed set stay', '甲\n-.-.•\n乙', '甲\n-.-.•\n乙'],
    ['dots alone need six', '甲\n……⋯...\n乙\n.....', '甲\n乙\n.....'],
    ['a rule inside text stays', '甲 --- 乙', '甲 --- 乙'],
    ['runs of blank lines become one', '甲\n\n\n\n乙\n \t\n\n丙', '甲\n\n乙\n\n丙'],
    ['no blank line at either end', '\n\n甲\n\n', '甲'],
    ['a leading byte-order mark and CR line ends', '\ufeff甲\r\n乙\r丙', '甲\n乙\n丙'],
    ['trailing spaces, tabs and no-break spaces', '甲 \t\u00a0\n  乙  ', '甲\n  乙'],
    ['a blank run left where a rule was removed', '甲\n\n====\n\n乙', '甲\n\n乙'],
  ])('%s', (_name, input, output) => {
    expect(cleanPlainText(input)).toBe(output)
  })
})

const valid = (): ExternalCalendarDetail => ({
  source: { id: 'work-cal', name: '工作日历', color: '#3A7BD5', updatedAt: '2026-03-01T08:00:00Z' },
  event: { id: 'ev-1', title: '周会', allDay: false, startDay: '2026-03-02', endDay: '2026-03-02', startsAt: '2026-03-02T01:30:00Z', endsAt: '2026-03-02T02:30:00Z' },
})

describe('isValidExternalDetail', () => {
  it('accepts a complete detail and one with every optional field set at its limit', () => {
    expect(isValidExternalDetail(valid())).toBe(true)
    const full = valid()
    Object.assign(full.event, {
      description: 'x'.repeat(20_000),
      location: '会议室',
      organizer: 'mailto:a@example.test',
      url: 'https://example.test/e',
      priority: 3,
      repeatLabel: 'r'.repeat(512),
      reminderLabels: Array.from({ length: 17 }, () => '提'.repeat(256)),
    })
    full.source.name = '名'.repeat(80)
    expect(isValidExternalDetail(full)).toBe(true)
  })

  it.each<[string, (d: ExternalCalendarDetail & { [key: string]: any }) => void]>([
    ['a colour word instead of a hexadecimal colour', (d) => (d.source.color = 'red')],
    ['a short hexadecimal colour', (d) => (d.source.color = '#fff')],
    ['a source id of 129 characters', (d) => (d.source.id = 'i'.repeat(129))],
    ['a source name of 81 characters', (d) => (d.source.name = 'n'.repeat(81))],
    ['an updatedAt of 129 characters', (d) => (d.source.updatedAt = 'u'.repeat(129))],
    ['a title of 4097 characters', (d) => (d.event.title = 't'.repeat(4097))],
    ['allDay as a string', (d) => ((d.event as any).allDay = 'true')],
    ['a day that does not exist', (d) => ((d.event.startDay = '2026-02-30'), (d.event.endDay = '2026-03-02'))],
    ['an end before the start', (d) => (d.event.endDay = '2026-03-01')],
    ['an unparseable start time', (d) => (d.event.startsAt = 'tomorrow')],
    ['a description of 20001 characters', (d) => (d.event.description = 'd'.repeat(20_001))],
    ['a url that is not text', (d) => ((d.event as any).url = 42)],
    ['priority 4', (d) => (d.event.priority = 4)],
    ['priority 1.5', (d) => (d.event.priority = 1.5)],
    ['a repeat label of 513 characters', (d) => (d.event.repeatLabel = 'r'.repeat(513))],
    ['18 reminder labels', (d) => (d.event.reminderLabels = Array.from({ length: 18 }, () => '提醒'))],
    ['a reminder label of 257 characters', (d) => (d.event.reminderLabels = ['l'.repeat(257)])],
    ['no event', (d) => delete (d as any).event],
  ])('refuses %s', (_name, spoil) => {
    const detail = valid()
    spoil(detail)
    expect(isValidExternalDetail(detail)).toBe(false)
  })
})

describe('externalEventRecord', () => {
  it('draws an all-day event over its days and a timed one at local times', () => {
    const { source, event } = valid()
    const allDay = externalEventRecord(source, { ...event, allDay: true, endDay: '2026-03-04', description: '议程\n---\n汇报', priority: 2 })
    expect(allDay).toMatchObject({
      id: 'external:work-cal:ev-1',
      title: '周会',
      dueDate: '2026-03-02T00:00:00',
      dueEndDate: '2026-03-04T00:00:00',
      scheduleHasTime: false,
      notes: '议程\n汇报',
      priority: 2,
      createdAt: '2026-03-01T08:00:00Z',
      isDone: false,
      completedAt: null,
    })

    const start = new Date(Date.parse('2026-03-02T01:30:00Z'))
    const local = (d: Date) => `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}T${String(d.getHours()).padStart(2, '0')}:${String(d.getMinutes()).padStart(2, '0')}:00`
    const timed = externalEventRecord(source, event, { 'external:work-cal:ev-1': '2026-03-02T10:00:00' })
    expect(timed).toMatchObject({ dueDate: local(start), dueEndDate: local(new Date(start.getTime() + 3_600_000)), scheduleHasTime: true, priority: 0, isDone: true, completedAt: '2026-03-02T10:00:00' })

    const noTimes = externalEventRecord(source, { ...event, startsAt: null, endsAt: undefined })
    expect(noTimes).toMatchObject({ dueDate: '2026-03-02T00:00:00', dueEndDate: null, scheduleHasTime: true })
  })

  it('is done only by a completion for its own id', () => {
    const { source, event } = valid()
    expect(externalEventRecord(source, event, { 'external:other:ev-1': '2026-03-02T10:00:00' }).isDone).toBe(false)
  })
})

describe('ExternalCalendarDetailFields', () => {
  it('shows the present fields in order, the organizer without mailto and the read-only note', () => {
    const detail = valid()
    Object.assign(detail.event, { allDay: true, priority: 2, reminderLabels: ['提前 15 分钟', '提前 1 天'], location: '三楼', organizer: 'mailto:li@example.test', description: '议程\n\n\n汇报' })
    const wrapper = mount(ExternalCalendarDetailFields, { props: { detail } })
    const labels = wrapper.findAll('dt').map((dt) => dt.text())
    expect(labels).toEqual(['安排日期', '优先级', '提醒', '详情备注', '地点', '组织者', '来源'])
    const value = (label: string) => wrapper.findAll('dt').find((dt) => dt.text() === label)!.element.nextElementSibling!.textContent!.trim()
    expect(value('安排日期')).toMatch(/ 全天$/)
    expect(value('优先级')).toBe('中')
    expect(value('提醒')).toBe('提前 15 分钟\n提前 1 天')
    expect(value('详情备注')).toBe('议程\n\n汇报')
    expect(value('组织者')).toBe('li@example.test')
    expect(value('来源')).toContain('工作日历')
    expect(wrapper.text()).toContain('外部日程只读，请在来源应用中修改，刷新同步后更新。')
  })

  it('shows nothing for an invalid detail', () => {
    const detail = valid()
    detail.source.color = 'red'
    expect(mount(ExternalCalendarDetailFields, { props: { detail } }).find('dl').exists()).toBe(false)
  })
})
