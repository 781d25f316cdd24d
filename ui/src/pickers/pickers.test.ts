import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import DateTimePicker from './DateTimePicker.vue'
import TagSelector from './TagSelector.vue'
import ThemedDateField from './ThemedDateField.vue'
import TimelineDateTimeField from './TimelineDateTimeField.vue'
import { monthGrid, parsePastedTime, rangeLabel } from './picker-dates'
import { placeLayer } from './floating-layer'

let wrapper: VueWrapper | null = null
beforeEach(() => {
  vi.useFakeTimers({ now: new Date(2026, 2, 20, 10, 0), toFake: ['Date'] })
})
afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  document.body.innerHTML = ''
  vi.useRealTimers()
})

const button = (text: string) => [...document.querySelectorAll('button')].find((b) => b.textContent?.trim() === text || b.getAttribute('aria-label') === text)!

describe('DateTimePicker', () => {
  it('with bounds 5-10 of the month, today on the 20th cannot be chosen', () => {
    wrapper = mount(DateTimePicker, { props: { date: '2026-03-07', minDate: '2026-03-05', maxDate: '2026-03-10' }, attachTo: document.body })
    expect(button('回到今天').disabled).toBe(true)
    expect(button('上个月').disabled).toBe(true)
    expect(button('下个月').disabled).toBe(true)
    expect(document.querySelector<HTMLButtonElement>('[data-day="2026-03-04"]')!.disabled).toBe(true)
  })

  it('picking the 8th and then the 3rd in range mode gives the 3rd to the 8th', async () => {
    wrapper = mount(DateTimePicker, { props: { allowRange: true, confirmSelection: true }, attachTo: document.body })
    const pick = async (day: string) => {
      document.querySelector<HTMLButtonElement>(`[data-day="${day}"]`)!.click()
      await flushPromises()
      for (const [event, prop] of [['update:date', 'date'], ['update:endDate', 'endDate']] as const) {
        const last = wrapper!.emitted(event)?.at(-1)
        if (last) await wrapper!.setProps({ [prop]: last[0] })
      }
    }
    await pick('2026-03-08')
    expect(wrapper.text()).toContain('开始 3月8日 · 再选结束日期')
    await pick('2026-03-03')
    const props = wrapper.props() as { date: string; endDate: string }
    expect([props.date, props.endDate]).toEqual(['2026-03-03', '2026-03-08'])
  })

  const pasted: [string, string | null][] = [
    ['9:30', '09:30'],
    ['9：30', '09:30'],
    ['930', '09:30'],
    ['24:00', null],
    ['12:60', null],
  ]
  it.each(pasted)('a pasted %j reads %j', (text, time) => expect(parsePastedTime(text)).toBe(time))

  it('lays out whole weeks from the week start', () => {
    expect(monthGrid('2026-03', 1, true)).toHaveLength(42)
    expect(monthGrid('2026-02', 0, true)).toHaveLength(28)
    expect(monthGrid('2026-02', 1, false)).toHaveLength(42)
    expect(rangeLabel('2026-03-01', '2026-03-03', '2026-03-20')).toBe('03.01—03.03')
    expect(rangeLabel('2025-12-30', '2026-01-02', '2026-03-20')).toBe('2025.12.30—2026.01.02')
  })
})

describe('the floating layer', () => {
  const area = { left: 8, top: 8, right: 392, bottom: 592 }
  const cases: [string, number, boolean, string][] = [
    ['below when it fits', 100, false, 'below'],
    ['above when it does not fit below', 400, false, 'above'],
    ['above when asked', 100, true, 'above'],
  ]
  it.each(cases)('%s', (_name, top, upward, side) => {
    const placed = placeLayer({ left: 300, top, right: 380, bottom: top + 30 }, { width: 260, height: 300 }, area, upward, null)
    expect(placed.side).toBe(side)
    expect(placed.left).toBe(132)
    expect(placed.maxHeight).toBe(side === 'below' ? 592 - top - 30 - 6 : top - 8 - 6)
  })
})

describe('ThemedDateField', () => {
  it('shows the empty label, opens the calendar and emits the chosen day or none', async () => {
    wrapper = mount(ThemedDateField, { props: { label: '重复规则截止日期', emptyLabel: '不限期', unlimitedAction: true }, attachTo: document.body })
    expect(wrapper.get('.picker-field__trigger').text()).toBe('不限期')
    await wrapper.get('.picker-field__trigger').trigger('click')
    document.querySelector<HTMLButtonElement>('[data-day="2026-03-25"]')!.click()
    await flushPromises()
    expect(wrapper.emitted('update:modelValue')).toEqual([['2026-03-25']])
    expect(document.querySelector('.picker-layer')).toBeNull()
    await wrapper.setProps({ modelValue: '2026-03-25' })
    expect(wrapper.get('.picker-field__trigger').text()).toBe('2026/03/25')
    await wrapper.get('.picker-field__trigger').trigger('click')
    button('不限期').click()
    expect(wrapper.emitted('update:modelValue')!.at(-1)).toEqual([''])
  })
})

describe('the floating layer of a field', () => {
  const closers: [string, () => void, boolean][] = [
    ['Escape, focus back on the trigger', () => document.querySelector('.picker-layer')!.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })), true],
    ['a press outside', () => document.body.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true })), false],
    ['a window resize', () => window.dispatchEvent(new Event('resize')), false],
  ]
  it.each(closers)('closes on %s', async (_name, close, focused) => {
    wrapper = mount(ThemedDateField, { props: { label: '重复开始日期' }, attachTo: document.body })
    await wrapper.get('.picker-field__trigger').trigger('click')
    await flushPromises()
    expect(document.querySelector('.picker-layer')).not.toBeNull()
    close()
    await flushPromises()
    expect(document.querySelector('.picker-layer')).toBeNull()
    expect(document.activeElement === wrapper.get('.picker-field__trigger').element).toBe(focused)
  })

  it('closes when the field becomes disabled', async () => {
    wrapper = mount(ThemedDateField, { props: { label: '重复开始日期' }, attachTo: document.body })
    await wrapper.get('.picker-field__trigger').trigger('click')
    await wrapper.setProps({ disabled: true })
    await flushPromises()
    expect(document.querySelector('.picker-layer')).toBeNull()
  })
})

describe('TimelineDateTimeField', () => {
  it('confirms a day and time as YYYY-MM-DDTHH:MM and clears to empty', async () => {
    wrapper = mount(TimelineDateTimeField, { props: { label: '重复起始时间', modelValue: '2026-03-05T09:30', clearable: true }, attachTo: document.body })
    expect(wrapper.get('.picker-field__trigger').text()).toBe('2026-03-05 09:30')
    await wrapper.get('.picker-field__trigger').trigger('click')
    await flushPromises()
    document.querySelector<HTMLButtonElement>('[data-day="2026-03-12"]')!.click()
    const hours = document.querySelector<HTMLInputElement>('input[aria-label="小时"]')!
    hours.value = '7'
    hours.dispatchEvent(new Event('input'))
    await flushPromises()
    button('确定').click()
    expect(wrapper.emitted('update:modelValue')).toEqual([['2026-03-12T07:30']])
    button('清除重复起始时间').click()
    expect(wrapper.emitted('update:modelValue')!.at(-1)).toEqual([''])
  })
})

describe('TagSelector', () => {
  const tags = [
    { id: 'b', name: 'Beta', color: '#4D7FA8', sortOrder: 2 },
    { id: 'a', name: 'alpha', color: '#E8734A', sortOrder: 1 },
  ]
  it('lists by order, filters without case, and adds the trimmed text', async () => {
    wrapper = mount(TagSelector, { props: { tags, selectedIds: ['a'] }, attachTo: document.body })
    expect(wrapper.findAll('.tag-selector__name').map((n) => n.text())).toEqual(['alpha', 'Beta'])
    await wrapper.get('input').setValue('  BET ')
    expect(wrapper.findAll('.tag-selector__name').map((n) => n.text())).toEqual(['Beta'])
    await wrapper.get('input').trigger('keydown', { key: 'Enter' })
    expect(wrapper.emitted('create')).toEqual([['BET']])
    await wrapper.get('input').setValue('zzz')
    expect(wrapper.text()).toContain('没有匹配的标签，可添加新标签')
  })
})
