import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { mount } from '@vue/test-utils'
import { nextTick, ref } from 'vue'
import ComposerRecognitionPreview from './ComposerRecognitionPreview.vue'
import { useComposerRecognition } from './useComposerRecognition'

beforeEach(() => vi.useFakeTimers({ now: new Date(2026, 11, 22, 10, 0), toFake: ['Date'] }))
afterEach(() => vi.useRealTimers())

function composer(initial: string, defaultDateKey: string | null = null) {
  const text = ref(initial)
  const manual = ref<Record<string, boolean>>({})
  const state = useComposerRecognition({ text: () => text.value, defaultDateKey: () => defaultDateKey, enabled: () => true, manualOverride: () => manual.value })
  return { text, manual, state }
}

describe('useComposerRecognition', () => {
  it('keeps a choice across edits that keep the chip, and drops it when the chip goes', async () => {
    const { text, state } = composer('跑步每天', '2026-12-24')
    const chip = () => state.suggestionStates.value[0]!
    expect(chip()).toMatchObject({ label: '重复 每天', pending: true, adopted: false })
    state.setChoice(chip().id, true)
    expect(chip().adopted).toBe(true)
    text.value = '晨跑每天'
    await nextTick()
    expect(chip()).toMatchObject({ adopted: true, pending: false })
    text.value = '晨跑'
    await nextTick()
    text.value = '晨跑每天'
    await nextTick()
    expect(chip().adopted).toBe(false)
  })

  it('says what a chip needs, and what a kind set by hand means', async () => {
    const { manual, state } = composer('跑步，明天下午3点 提前10分钟提醒')
    expect(state.suggestionStates.value.map((s) => s.requirement)).toEqual(['', '需先采用安排'])
    manual.value = { schedule: true }
    await nextTick()
    expect(state.suggestionStates.value[0]!.requirement).toBe('已手动设置')
  })

  it('refuses an empty title, applies with the original title kept, and cancels', () => {
    const { state } = composer('#工作')
    expect(state.resolveSubmission()).toEqual({ kind: 'refused', issue: '请补充待办内容，或开启保留标题原文' })
    expect(state.issue.value).toBe('请补充待办内容，或开启保留标题原文')
    state.keepOriginalTitle.value = true
    expect(state.resolveSubmission()).toMatchObject({ kind: 'details', details: { title: '#工作', tagNames: ['工作'] } })
    state.toggleRecognition()
    expect([state.resolveSubmission(), state.issue.value, state.hasPreview.value]).toEqual([{ kind: 'none' }, '', true])
  })
})

describe('ComposerRecognitionPreview', () => {
  it('shows pending and blocked chips and emits the choices', async () => {
    const wrapper = mount(ComposerRecognitionPreview, {
      props: {
        suggestions: [
          { id: 'schedule-0-2', kind: 'schedule', label: '安排 12月23日', adopted: false, pending: true, requirement: '' },
          { id: 'reminder-3-9', kind: 'reminder', label: '提醒 12月23日 09:00', adopted: false, pending: false, requirement: '需先采用安排' },
        ],
        issue: '有多个优先级，请核对',
      },
    })
    const chips = wrapper.findAll('.composer-recognition__chip')
    expect(chips.map((c) => c.text())).toEqual(['安排 12月23日 · 待确认', '提醒 12月23日 09:00 · 需先采用安排'])
    expect(chips[1]!.attributes('disabled')).toBeDefined()
    await chips[0]!.trigger('click')
    expect(wrapper.emitted('choice')).toEqual([['schedule-0-2', true]])
    expect(wrapper.get('[role="group"]').attributes('aria-label')).toBe('待办识别建议')
    await wrapper.get('.composer-recognition__toggle').trigger('click')
    expect(wrapper.emitted('toggle')).toHaveLength(1)
    expect(wrapper.text()).toContain('有多个优先级，请核对')
  })
})
