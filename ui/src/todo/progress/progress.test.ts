import { afterEach, describe, expect, it } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { h } from 'vue'
import { stepRecord, todoRecord } from '../../stores/app/test-records'
import { releaseTestStores, startTestStore, todoRow } from '../../stores/app/testing'
import { leafSteps, recordPercent } from './progress-rules'
import TaskProgressCheck from './TaskProgressCheck.vue'
import TaskProgressDisplay from './TaskProgressDisplay.vue'
import TodoProgressDialog from './TodoProgressDialog.vue'

let wrapper: VueWrapper | null = null
afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  document.body.innerHTML = ''
  releaseTestStores()
})

const ALL = { showTodoProgress: true, todoProgressScope: 'all', todoProgressStyle: 'ring' }
const steps = (done: boolean[]) => done.map((isDone, i) => stepRecord(`s${i}`, { isDone }))

describe('progress of a record', () => {
  const cases: [string, ReturnType<typeof todoRecord>, string | null, number][] = [
    ['3 leaves with 2 done', todoRecord('t', { steps: steps([true, true, false]) }), null, 67],
    ['all leaves done but the to-do open', todoRecord('t', { steps: steps([true, true, true]) }), null, 99],
    ['a done to-do', todoRecord('t', { isDone: true, steps: steps([false]) }), null, 100],
    ['manual mode over leaves', todoRecord('t', { progressMode: 'manual', progressPercent: 40, steps: steps([true]) }), null, 40],
    ['no leaves: the manual percent', todoRecord('t', { progressPercent: 30 }), null, 30],
    [
      'a step whose children have children counts the leaves below it',
      todoRecord('t', {
        steps: [stepRecord('a'), stepRecord('b', { parentStepId: 'a' }), stepRecord('c', { parentStepId: 'b', isDone: true }), stepRecord('d', { parentStepId: 'b' }), stepRecord('e', { isDone: true })],
      }),
      'a',
      50,
    ],
    [
      'steps of a later occurrence are left out',
      todoRecord('t', {
        repeatOccurrenceDate: '2026-03-05',
        steps: [stepRecord('a', { isDone: true }), stepRecord('step-occ:x:2026-03-06', { repeatOccurrenceDate: '2026-03-06' })],
      }),
      null,
      99,
    ],
  ]
  it.each(cases)('%s', (_name, todo, stepId, expected) => {
    const record = stepId ? todo.steps.find((s) => s.id === stepId)! : todo
    expect(recordPercent(record, leafSteps(todo, stepId, '2026-03-05'))).toBe(expected)
  })
})

describe('TodoProgressDialog', () => {
  const cases: [string, string | null][] = [
    ['abc', '请输入 0–100 之间的整数'],
    ['101', '请输入 0–100 之间的整数'],
    ['', '请输入 0–100 之间的整数'],
    ['2.5', '请输入 0–100 之间的整数'],
    ['100', null],
    ['0', null],
  ]
  it.each(cases)('the input %j shows %j', async (text, error) => {
    wrapper = mount(TodoProgressDialog, { props: { value: 20, mode: 'manual' }, attachTo: document.body })
    const input = document.querySelector<HTMLInputElement>('.todo-progress__input')!
    input.value = text
    input.dispatchEvent(new Event('input'))
    await flushPromises()
    expect(document.querySelector('[role="alert"]')?.textContent ?? null).toBe(error)
    const ok = [...document.querySelectorAll('button')].find((b) => b.textContent?.trim() === '确定')!
    expect(ok.disabled).toBe(error !== null)
    ok.click()
    expect(wrapper.emitted('apply')).toEqual(error ? undefined : [[Number(text)]])
  })

  it('confirms the step mode with children, and the steppers clamp', async () => {
    wrapper = mount(TodoProgressDialog, { props: { value: 67, automaticValue: 67, hasChildren: true, mode: null }, attachTo: document.body })
    expect(document.body.textContent).toContain('当前进度 67%')
    const button = (text: string) => [...document.querySelectorAll('button')].find((b) => b.textContent?.trim() === text || b.getAttribute('aria-label') === text)!
    button('确定').click()
    expect(wrapper.emitted('mode')).toEqual([['children']])
    button('手动设置').click()
    await flushPromises()
    for (let i = 0; i < 40; i++) button('增加百分之一').click()
    await flushPromises()
    expect(document.querySelector<HTMLInputElement>('.todo-progress__input')!.value).toBe('100')
    expect(wrapper.emitted('edit')!.length).toBeGreaterThan(0)
  })
})

describe('the progress components of a row', () => {
  it('shows the capsule in the title and no bar under it', () => {
    const settings = { ...ALL, todoProgressStyle: 'capsule' }
    const record = todoRecord('t', { steps: steps([true, false]) })
    wrapper = mount({ render: () => [h(TaskProgressDisplay, { record, settings, placement: 'title' }), h(TaskProgressDisplay, { record, settings, placement: 'under' })] })
    expect(wrapper.findAll('.task-progress-display').map((d) => d.text())).toEqual(['50%'])
    expect(wrapper.find('.task-progress-track').exists()).toBe(false)
  })

  it('marks the check with the ring and its variables', () => {
    wrapper = mount(TaskProgressCheck, { props: { record: todoRecord('t', { steps: steps([true, true, false]) }), settings: ALL } })
    const check = wrapper.get('button')
    expect(check.classes()).toEqual(['task-progress-check', 'task-progress-ring'])
    expect(check.attributes('style')).toContain('--todo-progress-angle: 241.2deg')
    expect(check.attributes('data-tooltip')).toBe('进度 67% · 右键设置进度')
  })

  it('a manual 100 typed in the dialog completes the to-do; an error keeps the dialog open', async () => {
    const { store } = await startTestStore({ todos: [todoRow('t1', { progressVisible: true })] })
    const todo = () => store.snapshot.todos.find((t) => t.id === 't1')!
    let refused = '当前为只读状态'
    const saveProgress = (percent: number) => (refused ? refused : store.setTodoProgress('t1', percent))
    wrapper = mount(TaskProgressDisplay, {
      props: { record: todo(), settings: { ...ALL, todoProgressStyle: 'line' }, placement: 'under', saveProgress },
      attachTo: document.body,
    })
    await wrapper.get('.task-progress-display').trigger('click')
    await flushPromises()
    const input = document.querySelector<HTMLInputElement>('.todo-progress__input')!
    input.value = '100'
    input.dispatchEvent(new Event('input'))
    const ok = () => [...document.querySelectorAll('button')].find((b) => b.textContent?.trim() === '确定')!
    ok().click()
    await flushPromises()
    expect(document.querySelector('[role="alert"]')?.textContent).toBe('当前为只读状态')
    refused = ''
    input.dispatchEvent(new Event('input'))
    ok().click()
    await flushPromises()
    expect(todo().isDone).toBe(true)
    expect(todo().progressPercent).toBeLessThanOrEqual(99)
    expect(document.querySelector('.todo-progress')).toBeNull()
  })
})
