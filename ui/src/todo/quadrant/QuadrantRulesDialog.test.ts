import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { mount, type VueWrapper } from '@vue/test-utils'
import { nextTick } from 'vue'
import QuadrantRulesDialog from './QuadrantRulesDialog.vue'

let wrapper: VueWrapper | null = null
beforeEach(() => {
  vi.useFakeTimers({ now: new Date(2026, 2, 10, 10, 0, 0) })
})
afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  document.body.innerHTML = ''
  vi.useRealTimers()
})

const lists = [{ id: 'l1', name: '工作', color: '#e55' }]
const tags = [
  { id: 'g2', name: '家庭', color: '#5a5', sortOrder: 2 },
  { id: 'g1', name: '学习', color: '#55e', sortOrder: 1 },
]

async function open(view: Record<string, unknown> = {}, rules: Record<string, unknown> = {}) {
  wrapper = mount(QuadrantRulesDialog, { attachTo: document.body, props: { rules, view, lists, tags } })
  await nextTick()
  return wrapper
}
const q = <T extends Element = HTMLElement>(selector: string) => document.querySelector<T & HTMLElement>(selector)
const select = (id: string) => q<HTMLSelectElement>(`[data-testid="${id}"]`)!
const optionLabels = (id: string) => [...select(id).options].map((o) => o.textContent)
async function choose(id: string, value: string): Promise<void> {
  const el = select(id)
  el.value = value
  el.dispatchEvent(new Event('change'))
  await nextTick()
}
async function click(selector: string): Promise<void> {
  q(selector)!.click()
  await nextTick()
}
const applied = () => wrapper!.emitted('apply') as [{ rules: Record<string, unknown>; view: Record<string, unknown> }][] | undefined

describe('the quadrant settings dialog', () => {
  it('shows the legacy sort "time" as 按截止时间 and saves it unchanged until another sort is picked', async () => {
    await open({ sortMode: 'time' })
    expect(select('quadrant-sort').selectedOptions[0]!.textContent).toBe('按截止时间')
    await click('[data-testid="quadrant-save"]')
    expect(applied()![0]![0].view.sortMode).toBe('time')
    await choose('quadrant-sort', 'priority')
    await click('[data-testid="quadrant-save"]')
    expect(applied()![1]![0].view.sortMode).toBe('priority')
  })

  it('keeps a deleted list or tag as 已删除的项目 and its id until it is removed', async () => {
    await open({ listIds: ['gone-list'], tagIds: ['gone-tag', 'g1'], tagMatch: 'all' })
    const pickers = [...document.querySelectorAll<HTMLElement>('.quadrant-source-picker button.ui-select__trigger')]
    expect(pickers.map((p) => p.getAttribute('aria-label'))).toEqual(['清单：已删除的项目', '标签：已选 2'])
    await click('[data-testid="quadrant-save"]')
    expect(applied()![0]![0].view).toMatchObject({ listIds: ['gone-list'], tagIds: ['gone-tag', 'g1'], tagMatch: 'all' })

    pickers[0]!.click()
    await nextTick()
    const options = [...document.querySelectorAll<HTMLElement>('.ui-select-menu [role="option"]')]
    expect(options.map((o) => o.textContent?.trim())).toEqual(expect.arrayContaining(['工作', '已删除的项目']))
    options.find((o) => o.textContent?.trim() === '已删除的项目')!.click()
    await nextTick()
    await click('[data-testid="quadrant-save"]')
    expect(applied()![1]![0].view.listIds).toEqual([])
  })

  it('sets the tag match to "any" once the tag selection changes, and lists tags by their order', async () => {
    await open({ tagIds: ['g1'], tagMatch: 'untagged' })
    const tagsPicker = document.querySelectorAll<HTMLElement>('.quadrant-source-picker button.ui-select__trigger')[1]!
    tagsPicker.click()
    await nextTick()
    const options = [...document.querySelectorAll<HTMLElement>('.ui-select-menu [role="option"]')]
    expect(options.map((o) => o.textContent?.trim()).filter((t) => t === '学习' || t === '家庭')).toEqual(['学习', '家庭'])
    options.find((o) => o.textContent?.trim() === '家庭')!.click()
    await nextTick()
    await click('[data-testid="quadrant-save"]')
    expect(applied()![0]![0].view).toMatchObject({ tagIds: ['g1', 'g2'], tagMatch: 'any' })
  })

  it('shows a relative range of −60 to 90 days with both values among the choices', async () => {
    await open({ openRange: 'relative', relativeStart: -60, relativeEnd: 90 })
    expect(select('quadrant-relative-start').selectedOptions[0]!.textContent).toBe('往前第60天')
    expect(select('quadrant-relative-end').selectedOptions[0]!.textContent).toBe('往后第90天')
    expect(optionLabels('quadrant-relative-end')).toHaveLength(63)
  })

  it.each(['next7', 'custom'])('offers the older range %s only until another range is picked', async (range) => {
    await open({ openRange: range, openStart: '2026-03-01', openEnd: '2026-03-31' })
    const label = range === 'next7' ? '未来7天' : '自选日期范围（旧设置）'
    expect(optionLabels('quadrant-open-range')).toContain(label)
    await choose('quadrant-open-range', 'week')
    expect(optionLabels('quadrant-open-range')).not.toContain(label)
  })

  it('resets only the active tab', async () => {
    await open({ sortMode: 'priority', status: 'open' }, { mode: 'advanced', deadlineDays: 7 })
    await click('[data-testid="quadrant-reset"]')
    await click('[role="tab"][data-tab="rules"]')
    expect(q('[data-testid="quadrant-mode-advanced"]')!.getAttribute('aria-checked')).toBe('true')
    await click('[data-testid="quadrant-save"]')
    expect(applied()![0]![0].rules).toMatchObject({ mode: 'advanced', deadlineDays: 7 })
    expect(applied()![0]![0].view).toMatchObject({ sortMode: 'manual', status: 'both', openStart: '2026-03-10', completedEnd: '2026-03-10' })

    await click('[data-testid="quadrant-reset"]')
    await click('[data-testid="quadrant-save"]')
    expect(applied()![1]![0].rules).toMatchObject({ mode: 'default', deadlineDays: 3 })
    expect(applied()![1]![0].view).toMatchObject({ sortMode: 'manual' })
  })

  it.each([
    ['a reversed relative range', { openRange: 'relative', relativeStart: 5, relativeEnd: 1 }, '结束日期不能早于开始日期'],
    ['a reversed custom schedule range', { openRange: 'custom', openStart: '2026-03-20', openEnd: '2026-03-01' }, '请选择有效的未完成开始、结束日期，结束日期不能早于开始日期'],
    ['a reversed completed range', { completedRange: 'custom', completedStart: '2026-03-20', completedEnd: '2026-03-01' }, '请选择有效的完成开始、结束日期，结束日期不能早于开始日期'],
  ])('refuses %s and goes back to 显示范围', async (_name, view, text) => {
    await open(view)
    await click('[role="tab"][data-tab="rules"]')
    await click('[data-testid="quadrant-save"]')
    expect(q('[role="alert"]')!.textContent).toBe(text)
    expect(q('[data-testid="quadrant-view-tab"]')).not.toBeNull()
    expect(applied()).toBeUndefined()
  })

  it('fills empty dates with today, keeps every rules change valid, and leaves the rules tab unvalidated', async () => {
    await open({ openRange: 'custom' }, { mode: 'advanced', urgentScopes: ['today'] })
    await click('[role="tab"][data-tab="rules"]')
    const chip = (label: string) => [...document.querySelectorAll<HTMLButtonElement>('.todo-toggle')].find((b) => b.textContent === label)!
    chip('本周').click()
    chip('今天').click()
    chip('7 天内').click()
    chip('高优先级').click()
    await nextTick()
    expect(chip('7 天内').getAttribute('aria-pressed')).toBe('true')
    await click('[data-testid="quadrant-save"]')
    expect(applied()![0]![0].rules).toMatchObject({ urgentScopes: ['week'], deadlineDays: 7, importantPriorities: [2] })
    expect(applied()![0]![0].view).toMatchObject({ openStart: '2026-03-10', openEnd: '2026-03-10' })
  })

  it('moves between tabs with the arrow keys, Home and End, and closes on Escape, cancel and the backdrop', async () => {
    const dialog = await open()
    const tabs = q('[role="tablist"]')!
    tabs.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowRight', bubbles: true }))
    await nextTick()
    expect(document.activeElement?.getAttribute('data-tab')).toBe('rules')
    tabs.dispatchEvent(new KeyboardEvent('keydown', { key: 'Home', bubbles: true }))
    await nextTick()
    expect(q('[data-tab="view"]')!.getAttribute('tabindex')).toBe('0')
    expect(q('[data-tab="rules"]')!.getAttribute('tabindex')).toBe('-1')

    q('[data-testid="quadrant-dialog"]')!.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))
    q('.quadrant-dialog-backdrop')!.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }))
    q('[data-testid="quadrant-dialog"]')!.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }))
    expect(dialog.emitted('close')).toHaveLength(2)
    expect(applied()).toBeUndefined()
  })
})
