import { afterEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { defineComponent, h, nextTick } from 'vue'
import TodoAssociationPreview from './TodoAssociationPreview.vue'
import { TODO_ASSOCIATIONS, type LinkedRecord } from './association-preview'
import { RECORD_OPENER } from '../row/RecordReferenceText.vue'
import { scheduleLines, scheduleTooltip, type ScheduleLabelInput } from './schedule-label'
import { fittingChipCount } from './fit-chips'
import { fitsInline } from './adaptive-placement'
import FitTagChips from './FitTagChips.vue'
import TaskRepeatIndicator from './TaskRepeatIndicator.vue'
import TaskScheduleLabel from './TaskScheduleLabel.vue'

let wrapper: VueWrapper | null = null
afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  vi.restoreAllMocks()
})

const TODAY = '2026-03-05'
const label = (fields: Partial<ScheduleLabelInput>): ScheduleLabelInput => ({ dueDate: null, today: TODAY, ...fields })

describe('schedule lines', () => {
  const cases: [string, Partial<ScheduleLabelInput>, string[], string[]][] = [
    ['today 09:00-10:30', { dueDate: '2026-03-05T09:00:00', dueEndDate: '2026-03-05T10:30:00', scheduleHasTime: true }, ['9:00-10:30'], ['今天', '9:00 - 10:30']],
    ['today all day', { dueDate: '2026-03-05T00:00:00' }, ['今天'], ['今天']],
    ['today at a time', { dueDate: '2026-03-05T14:05:00', scheduleHasTime: true }, ['14:05'], ['今天 14:05']],
    ['an earlier day at a time', { dueDate: '2026-03-02T08:00:00', scheduleHasTime: true }, ['3.2 8:00'], ['3.2 8:00']],
    ['an earlier day', { dueDate: '2026-03-02' }, ['3.2'], ['3.2']],
    ['a later day', { dueDate: '2026-03-09' }, ['3.9'], ['3.9']],
    ['a range of days', { dueDate: '2026-03-01', dueEndDate: '2026-03-03' }, ['3.1-3.3'], ['3.1-3.3']],
    ['a timed range 1st to 3rd', { dueDate: '2026-03-01T09:00:00', dueEndDate: '2026-03-03T18:00:00', scheduleHasTime: true }, ['3.1 9:00', '- 3.3 18:00'], ['3.1 9:00', '- 3.3 18:00']],
    ['a timed range in a quadrant', { dueDate: '2026-03-01T09:00:00', dueEndDate: '2026-03-03T18:00:00', scheduleHasTime: true, quadrant: true }, ['3.1-3.3'], ['3.1 9:00', '- 3.3 18:00']],
    ['a reversed range', { dueDate: '2026-03-03', dueEndDate: '2026-03-01' }, ['3.1-3.3'], ['3.1-3.3']],
    ['no date', {}, [], []],
  ]
  it.each(cases)('%s', (_name, fields, summary, detailed) => {
    expect(scheduleLines(label({ ...fields, listSummary: true }))).toEqual(summary)
    expect(scheduleLines(label(fields))).toEqual(detailed)
  })

  const tooltips: [string, Partial<ScheduleLabelInput>, string][] = [
    ['an overdue all-day to-do', { dueDate: '2026-03-02', overdue: true }, '2026.03.02，已过期'],
    ['an all-day range', { dueDate: '2026-03-01', dueEndDate: '2026-03-03' }, '2026.03.01 - 2026.03.03'],
    ['a timed span on one day', { dueDate: '2026-03-05T09:00:00', dueEndDate: '2026-03-05T10:30:00', scheduleHasTime: true }, '2026.03.05 9:00 - 10:30'],
    ['a timed span over days', { dueDate: '2026-03-01T09:00:00', dueEndDate: '2026-03-03T18:00:00', scheduleHasTime: true }, '2026.03.01 9:00 - 2026.03.03 18:00'],
    ['timed without a date', { scheduleHasTime: true }, '待安排'],
    ['no date', {}, '未安排日期'],
  ]
  it.each(tooltips)('the tooltip of %s', (_name, fields, text) => {
    expect(scheduleTooltip(label(fields))).toBe(text)
  })

  it('draws the range marker of a cross-day label and the inline repeat marker', () => {
    wrapper = mount(TaskScheduleLabel, {
      props: { dueDate: '2026-03-01T09:00:00', dueEndDate: '2026-03-03T18:00:00', scheduleHasTime: true, today: TODAY, inlineRepeat: 'daily' },
    })
    expect(wrapper.classes()).toEqual(expect.arrayContaining(['cross-day', 'has-time']))
    expect(wrapper.get('.task-schedule-range-marker').text()).toBe('-')
    expect(wrapper.findAll('.task-schedule-line')[1]!.text()).toBe('- 3.3 18:00')
    expect(wrapper.get('.task-repeat-indicator').attributes('aria-label')).toBe('重复：每天')
  })
})

describe('inline placement', () => {
  const cases: [string, number, number, boolean, boolean, boolean][] = [
    ['room to spare', 300, 60, false, false, true],
    ['more than 65 % of the room', 100, 60, true, false, false],
    ['just fits while inline, not when moving inline', 220, 140, true, false, true],
    ['the same width from below', 220, 140, false, false, false],
    ['a quadrant row allows 80 %', 100, 60, true, true, true],
  ]
  it.each(cases)('%s', (_name, available, labelWidth, inlineNow, quadrant, inline) => {
    expect(fitsInline({ available, labelWidth, inlineNow, quadrant })).toBe(inline)
  })
})

describe('repeat marker', () => {
  const cases: [string | null, string | null][] = [
    ['weekdays', '重复：每周工作日'],
    ['after-week', '重复：完成后7天（原设置）'],
    ['custom:{"range":"dates","start":"2026-03-01","end":"2026-03-31","frequency":"daily"}', '重复：2026/03/01 - 2026/03/31，每天'],
    ['bogus', '重复：不重复'],
    [null, null],
  ]
  it.each(cases)('%s reads %s', (rule, text) => {
    wrapper = mount(TaskRepeatIndicator, { props: { rule } })
    expect(wrapper.find('.task-repeat-indicator').exists() ? wrapper.get('.task-repeat-indicator').attributes('aria-label') : null).toBe(text)
  })
})

describe('tag chips', () => {
  const cases: [number[], number, number, number][] = [
    [[40, 40, 40], 20, 124, 3],
    [[40, 40, 40], 20, 123, 2],
    [[40, 40, 40, 40], 20, 100, 1],
    [[40, 0], 20, 200, 2],
    [[120], 20, 100, 0],
  ]
  it.each(cases)('chips %j with overflow %i in %i px show %i', (widths, overflow, room, count) => {
    expect(fittingChipCount(widths, overflow, room)).toBe(count)
  })

  it('the overflow chip counts exactly the hidden tags', async () => {
    vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function (this: HTMLElement) {
      return { width: (this.textContent?.length ?? 0) * 10, height: 18, top: 0, left: 0, right: 0, bottom: 0, x: 0, y: 0, toJSON: () => ({}) } as DOMRect
    })
    const tags = ['工作', '生活', '学习', '家庭', '健康'].map((name, i) => ({ id: `t${i}`, name, color: '#4D7FA8' }))
    wrapper = mount(FitTagChips, { props: { tags, keyword: '学' }, attachTo: document.body })
    Object.defineProperty(wrapper.element, 'clientWidth', { value: 90 })
    ;(wrapper.vm as unknown as { measure(): void }).measure()
    await nextTick()
    const visible = wrapper.findAll('.fit-tag-chip:not([data-measure-chip]):not([data-measure-overflow])')
    const overflow = visible.at(-1)!
    expect(overflow.attributes('aria-label')).toBe(`另有 ${tags.length - (visible.length - 1)} 个标签`)
    expect(visible.length - 1 + Number(overflow.text().slice(1))).toBe(tags.length)
    expect(wrapper.attributes('data-tooltip')).toBe('工作 · 生活 · 学习 · 家庭 · 健康')
  })
})

describe('TodoAssociationPreview', () => {
  const List = defineComponent({
    props: { items: { type: Array, required: true }, compact: Boolean },
    emits: ['open'],
    setup(props, { emit }) {
      return () => h('ul', { 'data-compact': String(props.compact) }, (props.items as LinkedRecord[]).map((item) => h('li', { onClick: () => emit('open', item) }, item.title)))
    },
  })
  const linked: LinkedRecord[] = [{ kind: 'note', id: 'n1', title: '周会纪要' }, { kind: 'note', id: 'tl', entryId: 'e1', title: '第二条记录' }]
  const mountPreview = (records: LinkedRecord[], open: ((target: unknown) => unknown) | null) =>
    mount(TodoAssociationPreview, {
      props: { todoId: 't1' },
      global: { provide: { [TODO_ASSOCIATIONS as symbol]: { records: (id: string) => (id === 't1' ? records : []), list: List }, [RECORD_OPENER as symbol]: open ? { open } : null } },
    })

  it.each([
    ['records and an opener', linked, true, ['周会纪要', '第二条记录']],
    ['no records', [], true, null],
    ['no opener', linked, false, null],
  ])('with %s shows %j', (_name, records, withOpener, shown) => {
    const wrapper = mountPreview(records, withOpener ? () => undefined : null)
    if (shown) {
      expect(wrapper.findAll('li').map((li) => li.text())).toEqual(shown)
      expect(wrapper.get('ul').attributes('data-compact')).toBe('true')
    } else expect(wrapper.find('ul').exists()).toBe(false)
  })

  it('opens a record through the opener, and says so when it cannot', async () => {
    const opened: unknown[] = []
    const notices: unknown[] = []
    const onNotice = (event: Event) => notices.push((event as CustomEvent).detail)
    window.addEventListener('tivelark-notice', onNotice)
    const wrapper = mountPreview(linked, (target) => {
      opened.push(target)
      if ((target as { entryId: string | null }).entryId) throw new Error('记录已删除')
    })
    await wrapper.findAll('li')[0]!.trigger('click')
    await wrapper.findAll('li')[1]!.trigger('click')
    await flushPromises()
    window.removeEventListener('tivelark-notice', onNotice)
    expect(opened).toEqual([{ kind: 'note', id: 'n1', entryId: null }, { kind: 'note', id: 'tl', entryId: 'e1' }])
    expect(notices).toEqual([{ title: '无法打开关联内容', message: '记录已删除' }])
  })
})
