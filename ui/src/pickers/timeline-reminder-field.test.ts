import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import TimelineDateTimeField from './TimelineDateTimeField.vue'

let wrapper: VueWrapper | null = null
beforeEach(() => vi.useFakeTimers({ now: new Date(2026, 2, 20, 10, 0), toFake: ['Date'] }))
afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  document.body.innerHTML = ''
  vi.useRealTimers()
})
const button = (text: string) => [...document.querySelectorAll('button')].find((b) => b.textContent?.trim() === text || b.getAttribute('aria-label') === text)!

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
