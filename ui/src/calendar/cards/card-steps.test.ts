// The steps inside a calendar card (folding, reordering by a hold-then-drag) and its progress entries,
// as the view turns them into calendar commands.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import type { TodoRecord, TodoStep } from '../../model/records'
import CalendarView from '../CalendarView.vue'
import { forgetExpansions, stepDropAllowed } from './card-state'

const step = (id: string, extra: Partial<TodoStep> = {}) => ({ id, title: id, isDone: false, notes: '', priority: 0, dueDate: null, remindAt: null, reminderFired: false, ...extra }) as TodoStep
const todo = (id: string, steps: TodoStep[], extra: Record<string, unknown> = {}) =>
  ({ id, title: id, isDone: false, isPinned: false, notes: '', priority: 0, createdAt: '2026-03-01T08:00:00', dueDate: '2026-03-04T00:00:00', dueEndDate: null, categoryId: 'c1', tagIds: [], steps, deletedAt: null, remindAt: null, repeatRule: null, ...extra }) as unknown as TodoRecord
// a ─ a1, a2 (children of a); b; c done
const tree = () => [step('a'), step('a1', { parentStepId: 'a' }), step('a2', { parentStepId: 'a' }), step('b'), step('c', { isDone: true })]

let wrapper: VueWrapper | null = null
beforeEach(() => {
  vi.useFakeTimers({ now: new Date(2026, 2, 4, 10, 0, 0) })
  localStorage.clear()
  forgetExpansions()
})
afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  vi.useRealTimers()
  Reflect.deleteProperty(document, 'elementFromPoint')
})

async function view(todos: TodoRecord[], settings: Record<string, unknown> = {}, readOnly = false) {
  wrapper = mount(CalendarView, { props: { snapshot: { todos, categories: [{ id: 'c1', kind: 1, title: '待办' }], tags: [], settings: { weekStartsOn: 1, ...settings } }, readOnly, profileKey: 'p1' }, attachTo: document.body })
  await wrapper.find('.calendar-day .calendar-card-expander').trigger('click')
}
const sent = () => (wrapper!.emitted('command') ?? []).map(([c]) => c as Record<string, unknown>)
const stepTitles = () => wrapper!.findAll('.calendar-day .calendar-card-step-title').map((t) => t.text())
const stepRow = (id: string) => wrapper!.find(`.calendar-day [data-step-id="${id}"]`).element as HTMLElement

// Each step row 20 px high from y = 100, in the order shown; the point's row is what the pointer is over.
function layOutSteps() {
  const rows = [...document.querySelectorAll<HTMLElement>('.calendar-day [data-step-id]')]
  rows.forEach((row, i) => (row.getBoundingClientRect = () => ({ left: 0, top: 100 + i * 20, width: 100, height: 20, right: 100, bottom: 120 + i * 20, x: 0, y: 100 + i * 20, toJSON: () => ({}) }) as DOMRect))
  Object.defineProperty(document, 'elementFromPoint', { configurable: true, value: (_x: number, y: number) => rows[Math.floor((y - 100) / 20)] ?? null })
}
const pointer = (el: Element, type: string, y: number) => el.dispatchEvent(new PointerEvent(type, { pointerId: 3, button: 0, clientX: 10, clientY: y, bubbles: true }))

describe('steps inside a calendar card', () => {
  it('folds a step\'s children away and back, remembered for the card', async () => {
    await view([todo('t', tree())])
    expect(stepTitles()).toEqual(['a', 'a1', 'a2', 'b', 'c'])
    // Only a step with children has the toggle.
    expect(wrapper!.findAll('.calendar-day .calendar-card-fold').map((b) => b.attributes('aria-label'))).toEqual(['收起下级任务'])
    await wrapper!.find('.calendar-day .calendar-card-fold').trigger('click')
    expect(stepTitles()).toEqual(['a', 'b', 'c'])
    expect(wrapper!.find('.calendar-day .calendar-card-fold').attributes('aria-label')).toBe('展开下级任务')
    // The fold survives the card being drawn again (a new snapshot, another render).
    await wrapper!.setProps({ snapshot: { todos: [todo('t', tree(), { title: 't2' })], categories: [{ id: 'c1', kind: 1, title: '待办' }], tags: [], settings: { weekStartsOn: 1 } } })
    expect(stepTitles()).toEqual(['a', 'b', 'c'])
    wrapper!.unmount()
    await view([todo('t', tree())])
    expect(stepTitles()).toEqual([])
    await wrapper!.find('.calendar-day .calendar-card-expander').trigger('click')
    expect(stepTitles()).toEqual(['a', 'b', 'c'])
    // No command: folding is the card's own state.
    expect(sent()).toEqual([])
  })

  it('keeps done steps last when the setting asks', async () => {
    await view([todo('t', [step('x', { isDone: true }), step('y')])], { completedSubtasksLast: true })
    expect(stepTitles()).toEqual(['y', 'x'])
  })

  // Rows in order a, a1, a2, b, c (c done); y is the pointer's height when released.
  it.each([
    ['b dropped on the lower half of a', 'b', 112, true, {}, { sourceId: 'b', targetId: 'a', placement: 'after' }],
    ['a2 dropped on the upper half of a1', 'a2', 122, true, {}, { sourceId: 'a2', targetId: 'a1', placement: 'before' }],
    ['a1 dropped on b, a step of another parent', 'a1', 165, true, {}, null],
    ['b dropped on done c with done steps kept last', 'b', 185, true, { completedSubtasksLast: true }, null],
    ['b dropped on done c in the plain order', 'b', 185, true, {}, { sourceId: 'b', targetId: 'c', placement: 'before' }],
    ['b released before the hold', 'b', 112, false, {}, null],
  ] as const)('%s', async (_name, dragged, y, hold, settings, expected) => {
    await view([todo('t', tree())], settings)
    layOutSteps()
    const row = stepRow(dragged)
    const start = row.getBoundingClientRect().top + 10
    pointer(row, 'pointerdown', start)
    if (hold) vi.advanceTimersByTime(250)
    pointer(row, 'pointermove', y)
    await flushPromises()
    pointer(row, 'pointerup', y)
    const reorders = sent().filter((c) => c.kind === 'reorder-step')
    expect(reorders).toEqual(expected ? [{ kind: 'reorder-step', todoId: 't', ...expected }] : [])
    // The release ends the drag: no marks left, and the click that follows does not fold the card.
    expect(document.documentElement.classList.contains('todo-pointer-dragging')).toBe(false)
    row.click()
    vi.advanceTimersByTime(300)
    await flushPromises()
    if (hold) expect(stepTitles()).toHaveLength(5)
  })

  it('slides the steps into the order the reorder brings back', async () => {
    await view([todo('t', [step('x'), step('y')])])
    const proto = HTMLElement.prototype as unknown as Record<string, unknown>
    const slid: string[] = []
    // Rows 20 px apart in the order they stand now.
    proto.getBoundingClientRect = function (this: HTMLElement) {
      const top = this.dataset.stepId && this.parentElement ? 100 + [...this.parentElement.children].indexOf(this) * 20 : 0
      return { left: 0, top, width: 100, height: 20, right: 100, bottom: top + 20, x: 0, y: top, toJSON: () => ({}) }
    }
    proto.animate = function (this: HTMLElement, frames: { transform: string }[]) {
      slid.push(`${this.dataset.stepId} ${frames[0]!.transform}`)
      return {}
    }
    Object.defineProperty(document, 'elementFromPoint', { configurable: true, value: (_x: number, y: number) => document.querySelectorAll('.calendar-day [data-step-id]')[Math.floor((y - 100) / 20)] ?? null })
    try {
      const row = stepRow('y')
      pointer(row, 'pointerdown', 130)
      vi.advanceTimersByTime(250)
      pointer(row, 'pointermove', 103)
      pointer(row, 'pointerup', 103)
      expect(sent().filter((c) => c.kind === 'reorder-step')).toEqual([{ kind: 'reorder-step', todoId: 't', sourceId: 'y', targetId: 'x', placement: 'before' }])
      vi.advanceTimersByTime(120)
      await wrapper!.setProps({ snapshot: { todos: [todo('t', [step('y'), step('x')])], categories: [{ id: 'c1', kind: 1, title: '待办' }], tags: [], settings: { weekStartsOn: 1 } } })
      await flushPromises()
      expect(stepTitles()).toEqual(['y', 'x'])
      expect(slid.sort()).toEqual(['x translate(0px, -20px)', 'y translate(0px, 20px)'])
    } finally {
      delete proto.getBoundingClientRect
      delete proto.animate
    }
  })

  it('moves 7 px before the hold and never drags; read-only never drags', async () => {
    await view([todo('t', tree())])
    layOutSteps()
    pointer(stepRow('b'), 'pointerdown', 170)
    pointer(stepRow('b'), 'pointermove', 177)
    vi.advanceTimersByTime(300)
    pointer(stepRow('b'), 'pointermove', 112)
    pointer(stepRow('b'), 'pointerup', 112)
    expect(sent().filter((c) => c.kind === 'reorder-step')).toEqual([])
    wrapper!.unmount()
    forgetExpansions()
    await view([todo('t', tree())], {}, true)
    layOutSteps()
    pointer(stepRow('b'), 'pointerdown', 170)
    vi.advanceTimersByTime(300)
    pointer(stepRow('b'), 'pointermove', 112)
    pointer(stepRow('b'), 'pointerup', 112)
    expect(sent().filter((c) => c.kind === 'reorder-step')).toEqual([])
  })

  it.each([
    ['siblings', 'b', 'a', false, true],
    ['another parent', 'a1', 'b', false, false],
    ['done and open, done kept last', 'b', 'c', true, false],
    ['done and open, plain order', 'b', 'c', false, true],
    ['itself', 'b', 'b', false, false],
    ['a lost step', 'b', 'zz', false, false],
  ])('a step may land beside %s', (_name, dragged, target, completedLast, allowed) => {
    expect(stepDropAllowed(tree(), dragged, target, completedLast)).toBe(allowed)
  })
})

describe('progress on calendar cards', () => {
  const shown = { showTodoProgress: true, todoProgressScope: 'all', todoProgressStyle: 'capsule' }
  it.each([
    ['shown for every to-do', shown, ['t', 'a', 'b']],
    ['hidden by the setting', { ...shown, showTodoProgress: false }, []],
    ['only where a record asks', { ...shown, todoProgressScope: 'selected' }, ['a']],
  ])('%s', async (_name, settings, owners) => {
    const steps = [step('a', { progressVisible: true }), step('b', { isDone: false })]
    await view([todo('t', steps)], settings)
    const labels = wrapper!.findAll('.calendar-day .task-progress-display').map((d) => d.element.closest('[data-step-id]')?.getAttribute('data-step-id') ?? 't')
    expect(labels).toEqual(owners)
  })

  it('sets a step\'s percent and a to-do\'s mode through the dialog as calendar commands', async () => {
    await view([todo('t', [step('a'), step('b', { progressMode: 'manual', progressPercent: 10 })])], shown)
    const open = async (owner: string) => {
      const display = wrapper!.findAll('.calendar-day .task-progress-display').find((d) => (d.element.closest('[data-step-id]')?.getAttribute('data-step-id') ?? 't') === owner)!
      await display.trigger('click')
      await vi.dynamicImportSettled()
      await flushPromises()
    }
    const button = (text: string) => [...document.querySelectorAll<HTMLButtonElement>('.todo-progress button')].find((b) => b.textContent?.trim() === text)!
    await open('b')
    const input = document.querySelector<HTMLInputElement>('.todo-progress__input')!
    input.value = '60'
    input.dispatchEvent(new Event('input'))
    await flushPromises()
    button('确定').click()
    await flushPromises()
    // The to-do has steps: the dialog offers the mode from them.
    await open('t')
    button('确定').click()
    await flushPromises()
    expect(sent().filter((c) => c.kind === 'set-progress' || c.kind === 'progress-options')).toEqual([
      { kind: 'set-progress', todoId: 't', stepId: 'b', percent: 60 },
      { kind: 'progress-options', todoId: 't', stepId: null, progressMode: 'children' },
    ])
    // Read-only cards show the progress but open no dialog.
    wrapper!.unmount()
    forgetExpansions()
    await view([todo('t', [step('a')])], shown, true)
    await open('t')
    expect(document.querySelector('.todo-progress')).toBeNull()
  })
})
