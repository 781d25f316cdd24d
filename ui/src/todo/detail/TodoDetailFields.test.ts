import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { defineComponent, h } from 'vue'
import type { TagRecord, TitleFormatSpan, TodoStep } from '../../model/records'
import { stepRecord } from '../../stores/app/test-records'
import TodoSchedulePopover from '../../pickers/TodoSchedulePopover.vue'
import CompletionTimeDialog from '../repeat/CompletionTimeDialog.vue'
import CustomRepeatDialog from '../repeat/CustomRepeatDialog.vue'
import RepeatOptions from '../repeat/RepeatOptions.vue'
import { detailLayerBox } from './detail-layer'
import type { DetailCommand, TodoDetailFieldsProps } from './detail-types'
import TodoDetailFields from './TodoDetailFields.vue'

const step = (id: string, title: string, fields: Partial<TodoStep> = {}) => stepRecord(id, { title, parentStepId: null, ...fields })
const TAGS: TagRecord[] = [
  { id: 't-work', name: 'work', color: '#3A7BD5', sortOrder: 0 },
  { id: 't-home', name: '家务', color: '#2E9E5B', sortOrder: 1 },
]

let wrapper: VueWrapper<any> | null = null
afterEach(() => {
  vi.useRealTimers()
  wrapper?.unmount()
  wrapper = null
  document.body.innerHTML = ''
})

const Fake = (name: string) => defineComponent({ name, inheritAttrs: false, setup: () => () => h('div', { 'data-fake': name }) })

function form(props: Partial<TodoDetailFieldsProps> = {}, attachTo: HTMLElement = document.body) {
  wrapper = mount(TodoDetailFields, {
    props: { record: { notes: '', tagIds: [], steps: [step('s1', '买菜'), step('s2', '做饭', { isDone: true })] }, tags: TAGS, todoId: 'todo-1', ...props },
    attachTo,
    global: {
      stubs: {
        TodoSchedulePopover: Fake('TodoSchedulePopover'),
        RepeatOptions: Fake('RepeatOptions'),
        CustomRepeatDialog: Fake('CustomRepeatDialog'),
        CompletionTimeDialog: Fake('CompletionTimeDialog'),
      },
    },
  })
  return wrapper
}
const w = () => wrapper!
const commands = () => (w().emitted('command') ?? []).map(([c]) => c as DetailCommand)
const patches = () => (w().emitted('patch') ?? []).map(([p]) => p)
const property = (name: string) => w().find(`[data-property="${name}"] button`)
const stepField = (id: string) => document.querySelector<HTMLElement & { value: string }>(`[data-step-id="${id}"] [data-title-field]`)!
async function typeStep(id: string, text: string) {
  const field = stepField(id)
  field.value = text
  field.dispatchEvent(new Event('input', { bubbles: true }))
  await flushPromises()
}

describe('TodoDetailFields: steps', () => {
  it.each([
    [1, true],
    [4, true],
    [5, false],
    [6, false],
  ])('at depth %i the steps and their composer are shown: %s', (taskDepth, shown) => {
    form({ taskDepth })
    expect(w().find('[data-section="steps"]').exists()).toBe(shown)
    expect(w().find('input[placeholder="添加一个子任务，Enter创建"]').exists()).toBe(shown)
  })

  it('lists the children of the edited step, done ones last when so set, and counts them', () => {
    const steps = [step('a', '甲', { isDone: true }), step('b', '乙', { parentStepId: 'a' }), step('c', '丙', { parentStepId: 'a', isDone: true }), step('d', '丁', { parentStepId: 'a' })]
    form({ record: { steps }, stepId: 'a', taskDepth: 2, completedSubtasksLast: true })
    expect(w().findAll('[data-step-id]').map((li) => li.attributes('data-step-id'))).toEqual(['b', 'd', 'c'])
    expect(w().find('[data-section="steps"] h3').text()).toBe('子任务 1/3')
  })

  it('keeps a blank step title local and sends the next non-blank one', async () => {
    form()
    await flushPromises()
    await typeStep('s1', '   ')
    expect(commands()).toEqual([])
    await w().setProps({ record: { notes: '备注', tagIds: [], steps: [step('s1', '买菜'), step('s2', '做饭', { isDone: true })] } })
    await flushPromises()
    expect(stepField('s1').value).toBe('   ')
    await typeStep('s1', '买牛奶')
    expect(commands()).toEqual([{ kind: 'patch', todoId: 'todo-1', stepId: 's1', patch: { title: '买牛奶' } }])
  })

  it('asks before deleting a step and deletes only on 删除', async () => {
    form()
    await w().find('[data-step-id="s1"] button[aria-label="删除子任务"]').trigger('click')
    await flushPromises()
    const dialog = w().find('[data-testid="action-confirmation"]')
    expect(dialog.find('h2').text()).toBe('删除子任务？')
    expect(dialog.find('.action-confirmation__message').text()).toBe('「买菜」及其下级任务将被删除，此操作无法撤销。')
    expect(dialog.find('[data-confirm-cancel]').text()).toBe('取消')
    expect(document.activeElement).toBe(dialog.find('[data-confirm-cancel]').element)
    document.activeElement!.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))
    await flushPromises()
    expect(w().find('[data-testid="action-confirmation"]').exists()).toBe(false)
    expect(commands()).toEqual([])

    await w().find('[data-step-id="s1"] button[aria-label="删除子任务"]').trigger('click')
    await flushPromises()
    await w().find('[data-confirm-cancel]').trigger('click')
    await flushPromises()
    expect(commands()).toEqual([])

    await w().find('[data-step-id="s2"] button[aria-label="删除子任务"]').trigger('click')
    await flushPromises()
    expect(w().find('[data-confirm-accept]').text()).toBe('删除')
    await w().find('[data-confirm-accept]').trigger('click')
    await flushPromises()
    expect(commands()).toEqual([{ kind: 'delete-step', todoId: 'todo-1', stepId: 's2' }])
    expect(w().emitted('popupChange')!.map(([open]) => open)).toEqual([true, false, true, false, true, false])
  })

  it('adds a trimmed step under the edited step on a plain Enter only', async () => {
    form({ stepId: 's1', taskDepth: 2 })
    const input = w().find('input[placeholder="添加一个子任务，Enter创建"]')
    await input.setValue('  称面粉  ')
    await input.trigger('keydown', { key: 'Enter', shiftKey: true })
    await input.trigger('keydown', { key: 'Enter', isComposing: true })
    await input.trigger('keydown', { key: 'Enter', keyCode: 229 })
    expect(commands()).toEqual([])
    await input.trigger('keydown', { key: 'Enter' })
    expect(commands()).toEqual([{ kind: 'add-step', todoId: 'todo-1', parentStepId: 's1', title: '称面粉' }])
    expect((input.element as HTMLInputElement).value).toBe('')
    await input.setValue('字'.repeat(101))
    expect(Array.from((input.element as HTMLInputElement).value)).toHaveLength(100)
  })

  it('reorders by dragging a step and ignores a drop where it started', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'requestAnimationFrame', 'cancelAnimationFrame', 'Date'] })
    // Rows 40 px high, one under the other.
    vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function (this: HTMLElement) {
      const index = ['s1', 's2', 's3'].indexOf(this.dataset.stepId ?? '')
      const top = index < 0 ? 0 : index * 40
      const height = index < 0 ? 400 : 40
      return { top, bottom: top + height, height, left: 0, right: 300, width: 300, x: 0, y: top, toJSON: () => ({}) } as DOMRect
    })
    form({ record: { steps: [step('s1', '甲'), step('s2', '乙'), step('s3', '丙')] } })
    const drag = async (id: string, fromY: number, toY: number) => {
      const grip = document.querySelector<HTMLElement>(`[data-step-id="${id}"] .todo-detail-fields__grip`)!
      grip.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true, button: 0, clientX: 10, clientY: fromY, pointerId: 1 }))
      vi.advanceTimersByTime(1)
      document.dispatchEvent(new PointerEvent('pointermove', { bubbles: true, clientX: 10, clientY: toY, pointerId: 1 }))
      document.dispatchEvent(new PointerEvent('pointerup', { bubbles: true, clientX: 10, clientY: toY, pointerId: 1 }))
      vi.advanceTimersByTime(1000)
      await flushPromises()
    }
    await drag('s2', 60, 62)
    expect(commands()).toEqual([])
    await drag('s1', 20, 110)
    await drag('s3', 100, 5)
    expect(commands()).toEqual([
      { kind: 'reorder-step', todoId: 'todo-1', sourceId: 's1', targetId: 's3', placement: 'after' },
      { kind: 'reorder-step', todoId: 'todo-1', sourceId: 's3', targetId: 's1', placement: 'before' },
    ])
    vi.useRealTimers()
  })

  it('hides 详情 while viewing and for a source association', () => {
    form({ viewing: true })
    expect(w().find('button[aria-label="打开子任务详情"]').exists()).toBe(false)
    wrapper!.unmount()
    form({ sourceAssociation: { kind: 'note', id: 'n1' } })
    expect(w().find('button[aria-label="打开子任务详情"]').exists()).toBe(false)
    wrapper!.unmount()
    form()
    void w().find('button[aria-label="打开子任务详情"]').trigger('click')
    expect(commands()).toEqual([{ kind: 'open-step', todoId: 'todo-1', stepId: 's1' }])
  })
})

describe('TodoDetailFields: tags', () => {
  async function create(name: string, tagIds: string[] = []) {
    form({ record: { tagIds, steps: [] } })
    await property('tags').trigger('click')
    const search = w().find('.tag-selector input')
    await search.setValue(name)
    await search.trigger('keydown', { key: 'Enter' })
  }

  it.each<[string, string, string[], unknown[], unknown[], string]>([
    ['an existing name in another case selects that tag', 'Work', [], [{ tagIds: ['t-work'] }], [], ''],
    ['an existing, already chosen name changes nothing', ' WORK ', ['t-work'], [], [], ''],
    ['a new name is created in the new-tag colour', '  读书  ', ['t-home'], [], [{ kind: 'create-tag', todoId: 'todo-1', name: '读书', color: '#E8734A' }], ''],
    ['21 characters are refused', '长'.repeat(21), [], [], [], '请输入 1–20 字的标签名称'],
  ])('%s', async (_name, typed, selected, wantPatches, wantCommands, error) => {
    await create(typed, selected)
    expect(patches()).toEqual(wantPatches)
    expect(commands()).toEqual(wantCommands)
    expect(w().find('.tag-selector').text().includes('请输入 1–20 字的标签名称')).toBe(!!error)
  })

  it('toggles a tag, names the chosen ones and sends 管理标签 on', async () => {
    const scrolled = vi.spyOn(HTMLElement.prototype, 'scrollIntoView').mockImplementation(() => {})
    form({ record: { tagIds: ['t-work', 't-home'], steps: [] } })
    expect(property('tags').text()).toBe('work · 家务')
    await property('tags').trigger('click')
    await flushPromises()
    expect(scrolled.mock.contexts).toContain(w().find('[data-inline-picker="tags"]').element)
    expect(scrolled).toHaveBeenCalledWith({ block: 'nearest' })
    await w().findAll('.tag-selector__option').find((o) => o.text().includes('work'))!.trigger('click')
    await w().find('.tag-selector__manage').trigger('click')
    expect(patches()).toEqual([{ tagIds: ['t-home'] }])
    expect(commands()).toEqual([{ kind: 'manage-tags', todoId: 'todo-1' }])
  })
})

describe('TodoDetailFields: pickers', () => {
  const bounds = { minDate: '2026-03-01', maxDate: '2026-03-31' }
  it.each([
    ['inside the bounds', { dueDate: '2026-03-02T00:00:00', dueEndDate: '2026-03-04T00:00:00' }, true],
    ['a start before them', { dueDate: '2026-02-28T00:00:00', dueEndDate: null }, false],
    ['an end after them', { dueDate: '2026-03-30T09:00:00', dueEndDate: '2026-04-01T10:00:00', scheduleHasTime: true }, false],
    ['no day at all', { dueDate: null, dueEndDate: null }, false],
  ])('a schedule %s is patched: %s', async (_name, value, patched) => {
    form({ scheduleBounds: bounds })
    await property('schedule').trigger('click')
    w().findComponent(TodoSchedulePopover).vm.$emit('schedule', value)
    expect(patches()).toEqual(patched ? [value] : [])
  })

  it('without bounds a schedule may be cleared', async () => {
    form()
    await property('schedule').trigger('click')
    w().findComponent(TodoSchedulePopover).vm.$emit('schedule', { dueDate: null, dueEndDate: null })
    expect(patches()).toEqual([{ dueDate: null, dueEndDate: null }])
  })

  it('turns the reminder picker into plan and delete commands for the edited step', async () => {
    form({ stepId: 's1', taskDepth: 2 })
    await property('reminder').trigger('click')
    const cycle = { mode: 'interval', intervalMinutes: 30, count: 3 }
    w().findComponent(TodoSchedulePopover).vm.$emit('reminder', '2026-03-02T09:00:00', cycle)
    w().findComponent(TodoSchedulePopover).vm.$emit('reminder', null)
    w().findComponent(TodoSchedulePopover).vm.$emit('deleteAdvanced', 'r-7')
    expect(commands()).toEqual([
      { kind: 'set-reminder-plan', todoId: 'todo-1', stepId: 's1', remindAt: '2026-03-02T09:00:00', cycle },
      { kind: 'set-reminder-plan', todoId: 'todo-1', stepId: 's1', remindAt: null, cycle: null },
      { kind: 'delete-reminder', todoId: 'todo-1', reminderId: 'r-7' },
    ])
  })

  it('patches a priority, one picker open at a time, and closes on Escape', async () => {
    form()
    await property('priority').trigger('click')
    expect(w().find('[aria-label="设置优先级"]').exists()).toBe(true)
    await property('reminder').trigger('click')
    expect(w().find('[aria-label="设置优先级"]').exists()).toBe(false)
    await w().find('[data-detail-layer]').trigger('keydown', { key: 'Escape' })
    expect(w().find('[data-detail-layer]').exists()).toBe(false)
    await property('priority').trigger('click')
    await w().find('[data-priority="3"]').trigger('click')
    expect(patches()).toEqual([{ priority: 3 }])
    expect(w().find('[data-detail-layer]').exists()).toBe(false)
    expect(property('priority').text()).toBe('无')
  })

  it('closes an open picker on a press outside the form', async () => {
    form()
    await property('priority').trigger('click')
    document.body.dispatchEvent(new Event('pointerdown', { bubbles: true }))
    await flushPromises()
    expect(w().find('[data-detail-layer]').exists()).toBe(false)
    expect(w().emitted('popupChange')!.map(([open]) => open)).toEqual([true, false])
  })

  it('applies a preset repeat and a custom one through its dialog with the occurrence days', async () => {
    form({ record: { dueDate: '2026-03-02T00:00:00', repeatOccurrenceDate: '2026-03-09', steps: [] } })
    await property('repeat').trigger('click')
    w().findComponent(RepeatOptions).vm.$emit('apply', 'daily', 2, '2026-06-30')
    await property('repeat').trigger('click')
    w().findComponent(RepeatOptions).vm.$emit('custom', 'custom:{}', 1, null)
    await flushPromises()
    const dialog = w().findComponent(CustomRepeatDialog)
    expect(dialog.vm.$attrs).toMatchObject({ 'start-at': '2026-03-02T00:00:00', 'occurrence-dates': ['2026-03-09'], 'model-value': 'custom:{}', 'ahead-count': 1 })
    dialog.vm.$emit('apply', 'custom:{"frequency":"daily"}', 0, null)
    await flushPromises()
    expect(patches()).toEqual([
      { repeatRule: 'daily', repeatAheadCount: 2, repeatUntil: '2026-06-30' },
      { repeatRule: 'custom:{"frequency":"daily"}', repeatAheadCount: 0, repeatUntil: null },
    ])
    expect(w().findComponent(CustomRepeatDialog).exists()).toBe(false)
  })

  it('hides the repeat property when asked', () => {
    form({ showRepeat: false })
    expect(w().find('[data-property="repeat"]').exists()).toBe(false)
  })

  it('shows a step as following its parent list and keeps the list picker shut', async () => {
    const lists = [{ id: 'l-1', name: '工作', color: '#3A7BD5' }]
    form({ todoLists: lists, parentListId: 'l-1', isChild: true, stepId: 's1', taskDepth: 2 })
    expect(property('list').text()).toBe('工作（跟随父待办）')
    expect(property('list').attributes('disabled')).toBeDefined()
    wrapper!.unmount()
    form({ todoLists: lists, record: { listId: null, steps: [] } })
    expect(property('list').text()).toBe('无')
    await property('list').trigger('click')
    await w().findAll('[data-inline-picker="list"] button').find((b) => b.text().includes('工作'))!.trigger('click')
    expect(patches()).toEqual([{ listId: 'l-1' }])
  })
})

describe('TodoDetailFields: remarks and metadata', () => {
  it('patches the notes and counts them against 5000', async () => {
    form({ localRemarkDraft: true, record: { notes: '字'.repeat(4999), steps: [] } })
    expect(w().find('.todo-detail-fields__counter').text()).toBe('4999/5000')
    const area = w().find('textarea[aria-label="详情备注"]')
    expect(area.attributes('placeholder')).toBe('补充必要的信息…')
    await area.setValue('字'.repeat(5001))
    expect(patches()).toEqual([{ notes: '字'.repeat(5000) }])
    await w().setProps({ record: { notes: '字'.repeat(5000), steps: [] } })
    expect(w().find('.todo-detail-fields__counter').text()).toBe('已达上限 5000/5000')
  })

  it('moves the metadata to the given target and turns 修改 into a completion time', async () => {
    const target = document.createElement('footer')
    document.body.append(target)
    form({ metadataTarget: target, stepId: 's1', record: { createdAt: '2026-03-01T08:05:00', isDone: true, completedAt: '2026-03-02T18:30:00', steps: [] } })
    expect(target.textContent).toContain('创建时间 2026-03-01 08:05')
    expect(target.textContent).toContain('完成时间 2026-03-02 18:30')
    target.querySelector('button')!.click()
    await flushPromises()
    w().findComponent(CompletionTimeDialog).vm.$emit('apply', '2026-03-02T17:00:00')
    await flushPromises()
    expect(commands()).toEqual([{ kind: 'set-completion-time', todoId: 'todo-1', stepId: 's1', completedAt: '2026-03-02T17:00:00' }])
    expect(w().findComponent(CompletionTimeDialog).exists()).toBe(false)
  })

  it('says 未记录 without a created time and offers no 修改 while viewing', () => {
    form({ viewing: true, record: { isDone: true, completedAt: '2026-03-02T18:30:00', steps: [] } })
    expect(w().find('[data-section="metadata"]').text()).toContain('创建时间 未记录')
    expect(w().find('[data-section="metadata"] button').exists()).toBe(false)
  })
})

describe('TodoDetailFields: read only', () => {
  it('sends nothing, whatever is tried', async () => {
    form({ readOnly: true, record: { notes: '备注', tagIds: [], steps: [step('s1', '买菜')] }, associations: [{ kind: 'note', id: 'n1', title: '会议纪要' }] })
    await flushPromises()
    for (const name of ['priority', 'schedule', 'reminder', 'repeat', 'tags', 'list']) await property(name).trigger('click')
    await typeStep('s1', '改名')
    await w().find('textarea[aria-label="详情备注"]').setValue('新的备注')
    const composer = w().find('input[placeholder="添加一个子任务，Enter创建"]')
    await composer.setValue('新步骤')
    await composer.trigger('keydown', { key: 'Enter' })
    for (const button of w().findAll('button')) await button.trigger('click')
    await flushPromises()
    for (const event of ['patch', 'command', 'popupChange', 'associationAdd', 'associationRemove', 'associationOpen']) expect(w().emitted(event)).toBeUndefined()
  })

  it('closes an open picker when the form turns read only', async () => {
    form()
    await property('priority').trigger('click')
    await w().setProps({ readOnly: true })
    expect(w().find('[data-detail-layer]').exists()).toBe(false)
  })
})

describe('TodoDetailFields: exposed methods', () => {
  it('closes every picker and dialog at once, and flushes the remarks', async () => {
    form({ record: { isDone: true, completedAt: '2026-03-02T18:30:00', steps: [] } })
    const api = w().vm as unknown as { closePopup(): void; closePopupAndWait(): Promise<void>; flushRemarks(fail?: boolean): Promise<void>; draftDocument(): unknown }
    await property('priority').trigger('click')
    await w().find('[data-section="metadata"] button').trigger('click')
    await flushPromises()
    expect(w().findComponent(CompletionTimeDialog).exists()).toBe(true)
    await api.closePopupAndWait()
    expect(w().find('[data-detail-layer]').exists()).toBe(false)
    expect(w().findComponent(CompletionTimeDialog).exists()).toBe(false)
    expect(w().emitted('popupChange')!.map(([open]) => open)).toEqual([true, false])
    await expect(api.flushRemarks(true)).resolves.toBeUndefined()
    expect(api.draftDocument()).toBeNull()
  })
})

describe('TodoDetailFields: associations', () => {
  it('passes add, open and remove on, never removing the source association, and shows the error', async () => {
    const associations = [
      { kind: 'note', id: 'n1', title: '来源便签' },
      { kind: 'todo', id: 't2', title: '另一个待办' },
    ]
    form({ associations, sourceAssociation: associations[0], associationError: '关联失败' })
    const items = w().findAll('.todo-detail-fields__association')
    expect(items[0]!.find('button[aria-label="移除关联"]').exists()).toBe(false)
    await items[1]!.find('button[aria-label="移除关联"]').trigger('click')
    await items[0]!.find('button').trigger('click')
    await w().find('button[aria-label="添加关联"]').trigger('click')
    expect(w().emitted('associationRemove')).toEqual([[associations[1]]])
    expect(w().emitted('associationOpen')).toEqual([[associations[0]]])
    expect(w().emitted('associationAdd')).toHaveLength(1)
    expect(w().find('[data-section="associations"] [role="alert"]').text()).toBe('关联失败')
  })

  it.each([
    [null, false, false],
    [[], false, true],
    [[], true, false],
  ])('associations %j while viewing %s show the section: %s', (associations, viewing, shown) => {
    form({ associations, viewing })
    expect(w().find('[data-section="associations"]').exists()).toBe(shown)
  })
})

describe('TodoDetailFields: find', () => {
  it('numbers the marks on from the title through steps, notes and tags', async () => {
    form({
      record: { notes: '周报要点：周报', tagIds: ['t-report'], steps: [step('s1', '写周报'), step('s2', '买菜'), step('s3', '周报周报')] },
      tags: [{ id: 't-report', name: '周报', color: '#3A7BD5', sortOrder: 0 }],
      searchKeyword: '周报',
      searchIndexBase: 2,
      searchActiveIndex: 5,
    })
    await flushPromises()
    const marks = [...document.querySelectorAll('.todo-editor-search-mark')]
    expect(marks.map((m) => [m.closest('[data-section]')!.getAttribute('data-section'), m.getAttribute('data-search-index')])).toEqual([
      ['steps', '2'],
      ['steps', '3'],
      ['steps', '4'],
      ['remarks', '5'],
      ['remarks', '6'],
      ['properties', '7'],
    ])
    expect(marks.filter((m) => m.classList.contains('is-active')).map((m) => m.getAttribute('data-search-index'))).toEqual(['5'])
  })
})

describe('TodoDetailFields: the floating layer', () => {
  it('sits above the properties row inside the card and is measured once per frame', async () => {
    vi.useFakeTimers({ toFake: ['requestAnimationFrame', 'cancelAnimationFrame'] })
    let rowTop = 600
    const measured: string[] = []
    vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function (this: HTMLElement) {
      if (this.dataset.section === 'properties') {
        measured.push('row')
        return { top: rowTop, bottom: rowTop + 30, left: 20, right: 480, height: 30, width: 460, x: 20, y: rowTop, toJSON: () => ({}) } as DOMRect
      }
      if (this.hasAttribute('data-detail-card')) return { top: 0, bottom: 700, left: 20, right: 480, height: 700, width: 460, x: 20, y: 0, toJSON: () => ({}) } as DOMRect
      return { top: 0, bottom: 0, left: 0, right: 0, height: 0, width: 0, x: 0, y: 0, toJSON: () => ({}) } as DOMRect
    })
    const card = document.createElement('div')
    card.setAttribute('data-detail-card', '')
    document.body.append(card)
    form({}, card)
    await property('priority').trigger('click')
    const layer = () => w().find<HTMLElement>('[data-detail-layer]').element
    expect(layer().style).toMatchObject({ position: 'fixed', top: '8px', left: '28px', width: '444px', height: '584px', zIndex: '500' })
    expect(layer().classList.contains('is-compact')).toBe(false)

    rowTop = 300
    measured.length = 0
    window.dispatchEvent(new Event('resize'))
    window.dispatchEvent(new Event('scroll'))
    window.dispatchEvent(new Event('resize'))
    await flushPromises()
    expect(measured).toEqual([])
    vi.advanceTimersToNextFrame()
    await flushPromises()
    expect(measured).toEqual(['row'])
    expect(layer().style.height).toBe('284px')
    expect(layer().classList.contains('is-compact')).toBe(true)

    rowTop = 40
    window.dispatchEvent(new Event('resize'))
    vi.advanceTimersToNextFrame()
    await flushPromises()
    expect(layer().style.visibility).toBe('hidden')
  })
})

describe('detailLayerBox', () => {
  const viewport = { width: 500, height: 900 }
  it.each([
    ['a tall room', { left: 20, top: 700, right: 480, bottom: 760 }, { left: 0, top: 0, right: 500, bottom: 900 }, { left: 8, top: 8, width: 484, height: 684, compact: false, hidden: false }],
    ['a card narrower than the window', { left: 40, top: 600, right: 400, bottom: 640 }, { left: 30, top: 0, right: 430, bottom: 900 }, { left: 38, top: 8, width: 384, height: 584, compact: false, hidden: false }],
    ['under 450 px it is compact', { left: 0, top: 400, right: 500, bottom: 440 }, { left: 0, top: 0, right: 500, bottom: 900 }, { left: 8, top: 8, width: 484, height: 384, compact: true, hidden: false }],
    ['under 40 px it is hidden', { left: 0, top: 50, right: 500, bottom: 90 }, { left: 0, top: 0, right: 500, bottom: 900 }, { left: 8, top: 8, width: 484, height: 34, compact: true, hidden: true }],
    ['a card past the window edge', { left: 0, top: 600, right: 500, bottom: 640 }, { left: -50, top: 0, right: 700, bottom: 900 }, { left: 8, top: 8, width: 484, height: 584, compact: false, hidden: false }],
  ])('%s', (_name, row, card, box) => {
    expect(detailLayerBox(viewport, row, card)).toEqual(box)
  })
})

describe('TodoDetailFields: step titles', () => {
  const row = (id: string) => document.querySelector<HTMLElement>(`[data-step-id="${id}"]`)!
  const editorIn = (id: string) => row(id).querySelector<HTMLElement>('.ProseMirror')
  const staticTitle = (id: string) => row(id).querySelector<HTMLElement>('.step-title-field__static')
  const control = (id: string) => stepField(id) as unknown as HTMLInputElement
  const focusedStep = () => document.activeElement?.closest('[data-step-id]')?.getAttribute('data-step-id') ?? null
  const settle = async () => {
    await flushPromises()
    await new Promise((resolve) => setTimeout(resolve, 20))
  }
  function paste(id: string, text: string) {
    const event = new Event('paste', { bubbles: true, cancelable: true }) as ClipboardEvent
    Object.defineProperty(event, 'clipboardData', { value: { getData: (type: string) => (type === 'text/plain' ? text : '') } })
    editorIn(id)!.dispatchEvent(event)
  }
  async function clickTitle(id: string, at: number) {
    // The point lands `at` units into the title's drawn text.
    const text = staticTitle(id)!.firstChild!
    const range = document.createRange()
    range.setStart(text, at)
    Object.assign(document, { caretRangeFromPoint: () => range })
    staticTitle(id)!.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true, cancelable: true, button: 0, clientX: 5, clientY: 5 }))
    await settle()
  }
  afterEach(() => delete (document as { caretRangeFromPoint?: unknown }).caretRangeFromPoint)

  it('a click on a title edits it with the caret where it landed; a blank title stays local, and leaving lets the editor go', async () => {
    form()
    await settle()
    expect(document.querySelectorAll('.ProseMirror')).toHaveLength(0)
    await clickTitle('s1', 1)
    expect(focusedStep()).toBe('s1')
    expect(stepField('s1').value).toBe('买菜')
    expect(control('s1').selectionStart).toBe(1)
    paste('s1', '牛奶和')
    await flushPromises()
    expect(commands()).toEqual([{ kind: 'patch', todoId: 'todo-1', stepId: 's1', patch: { title: '买牛奶和菜' } }])

    control('s1').setSelectionRange(0, 5)
    editorIn('s1')!.dispatchEvent(new KeyboardEvent('keydown', { key: 'Backspace', bubbles: true, cancelable: true }))
    await flushPromises()
    expect(stepField('s1').value).toBe('')
    expect(commands()).toHaveLength(1)

    w().find<HTMLInputElement>('input[placeholder="添加一个子任务，Enter创建"]').element.focus()
    await settle()
    expect(editorIn('s1')).toBeNull()
    expect(stepField('s1').value).toBe('')
    expect(staticTitle('s1')!.textContent).toBe('')
    expect(commands()).toHaveLength(1)
  })

  it('mounts the editor under the pointer without taking the focus, and lets it go on leaving unless it is in use', async () => {
    form()
    await settle()
    const composer = w().find<HTMLInputElement>('input[placeholder="添加一个子任务，Enter创建"]').element
    composer.focus()
    const hover = async (id: string, name: 'pointerenter' | 'pointerleave') => {
      row(id).querySelector('.step-title-field')!.dispatchEvent(new PointerEvent(name))
      await settle()
    }
    await hover('s1', 'pointerenter')
    expect(editorIn('s1')).not.toBeNull()
    expect(staticTitle('s1')).toBeNull()
    expect(document.activeElement).toBe(composer)
    await hover('s1', 'pointerleave')
    expect(editorIn('s1')).toBeNull()
    expect(staticTitle('s1')!.textContent).toBe('买菜')

    await hover('s1', 'pointerenter')
    editorIn('s1')!.focus()
    await hover('s1', 'pointerleave')
    expect(document.activeElement).toBe(editorIn('s1'))
    composer.focus()
    await settle()
    expect(document.querySelectorAll('.ProseMirror')).toHaveLength(0)
  })

  it('a press and drag on a title, static or being edited, never moves its row', async () => {
    vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function (this: HTMLElement) {
      const index = ['s1', 's2', 's3'].indexOf(this.dataset.stepId ?? '')
      const top = index < 0 ? 0 : index * 40
      return { top, bottom: top + 40, height: 40, left: 0, right: 300, width: 300, x: 0, y: top, toJSON: () => ({}) } as DOMRect
    })
    form({ record: { steps: [step('s1', '甲'), step('s2', '乙'), step('s3', '丙')] } })
    await settle()
    for (const target of [() => staticTitle('s1')!, () => editorIn('s1')!]) {
      target().dispatchEvent(new PointerEvent('pointerdown', { bubbles: true, cancelable: true, button: 0, clientX: 10, clientY: 20, pointerId: 1 }))
      await settle()
      document.dispatchEvent(new PointerEvent('pointermove', { bubbles: true, clientX: 10, clientY: 110, pointerId: 1 }))
      await flushPromises()
      expect(row('s1').classList.contains('is-dragging')).toBe(false)
      document.dispatchEvent(new PointerEvent('pointerup', { bubbles: true, clientX: 10, clientY: 110, pointerId: 1 }))
      await settle()
    }
    expect(commands()).toEqual([])
  })

  it('keeps the editor while its context menu has the focus, and sends the format chosen there', async () => {
    form()
    await settle()
    staticTitle('s1')!.focus()
    await settle()
    control('s1').setSelectionRange(0, 1)
    stepField('s1').dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: 20, clientY: 10 }))
    await settle()
    document.querySelector<HTMLButtonElement>('.editor-insert-menu button')!.focus()
    await settle()
    expect(editorIn('s1')).not.toBeNull()
    document.querySelector<HTMLButtonElement>('[data-action="bold"]')!.click()
    await flushPromises()
    expect(commands()).toEqual([{ kind: 'patch', todoId: 'todo-1', stepId: 's1', patch: { titleFormats: [{ from: 0, to: 1, bold: true }] } }])
  })

  it.each([
    ['in a plain title', '买菜做饭', [], '买菜做饭', 2, 2],
    ['in the second of two runs', '买菜做饭', [{ from: 0, to: 2, bold: true }], '做饭', 1, 3],
    ['inside nested marks after a coloured run', '买菜做饭洗碗', [{ from: 0, to: 2, color: '#E8734A' }, { from: 2, to: 6, bold: true, italic: true }], '做饭洗碗', 3, 5],
    ['past the end of the text', '买菜', [], '买菜', 2, 2],
  ] as [string, string, TitleFormatSpan[], string, number, number][])('a click %s puts the caret under the pointer', async (_name, title, titleFormats, run, at, caret) => {
    form({ record: { notes: '', tagIds: [], steps: [step('s1', title, { titleFormats })] } })
    await settle()
    const walker = document.createTreeWalker(staticTitle('s1')!, NodeFilter.SHOW_TEXT)
    let node = walker.nextNode()
    while (node && node.textContent !== run) node = walker.nextNode()
    const range = document.createRange()
    range.setStart(node!, at)
    Object.assign(document, { caretRangeFromPoint: () => range })
    staticTitle('s1')!.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true, cancelable: true, button: 0, clientX: 5, clientY: 5 }))
    // A browser may still give the pressed text the focus.
    staticTitle('s1')!.focus()
    await settle()
    expect(focusedStep()).toBe('s1')
    expect([control('s1').selectionStart, control('s1').selectionEnd]).toEqual([caret, caret])
  })

  it('reaches every title by Tab as a labelled text box, the caret at its end, one editor at a time', async () => {
    form({ record: { notes: '', tagIds: [], steps: [step('s1', '甲'), step('s2', '乙乙'), step('s3', '丙丙丙')] } })
    await settle()
    const titles = [...document.querySelectorAll<HTMLElement>('[data-section="steps"] [role="textbox"]')]
    expect(titles.map((t) => [t.tabIndex, t.getAttribute('aria-label'), t.closest('[data-step-id]')!.getAttribute('data-step-id')])).toEqual([
      [0, '子任务名称', 's1'],
      [0, '子任务名称', 's2'],
      [0, '子任务名称', 's3'],
    ])
    for (const [id, length] of [['s1', 1], ['s2', 2], ['s3', 3]] as const) {
      staticTitle(id)!.focus()
      await settle()
      expect(focusedStep()).toBe(id)
      expect(document.activeElement).toBe(editorIn(id))
      expect(document.activeElement!.getAttribute('aria-label')).toBe('子任务名称')
      expect(control(id).selectionEnd).toBe(length)
      expect(document.querySelectorAll('.ProseMirror')).toHaveLength(1)
    }
  })

  it('keeps an edit in progress through a refresh of the same record, a blank one included', async () => {
    form()
    await settle()
    await clickTitle('s1', 2)
    const editor = editorIn('s1')
    paste('s1', '和水果')
    await flushPromises()
    const refresh = (title: string) => w().setProps({ record: { notes: '', tagIds: [], steps: [step('s1', title), step('s2', '做饭', { isDone: true })] } })
    await refresh('买菜和水果')
    await settle()
    expect(editorIn('s1')).toBe(editor)
    expect(focusedStep()).toBe('s1')
    expect(stepField('s1').value).toBe('买菜和水果')

    control('s1').setSelectionRange(0, 5)
    editorIn('s1')!.dispatchEvent(new KeyboardEvent('keydown', { key: 'Backspace', bubbles: true, cancelable: true }))
    await flushPromises()
    await refresh('买菜和水果')
    await settle()
    expect(editorIn('s1')).toBe(editor)
    expect(stepField('s1').value).toBe('')
    paste('s1', '买水果')
    await flushPromises()
    expect(commands().at(-1)).toEqual({ kind: 'patch', todoId: 'todo-1', stepId: 's1', patch: { title: '买水果' } })
  })

  it.each([
    ['plain', '买菜', []],
    ['bold', '买菜做饭', [{ from: 0, to: 2, bold: true }]],
    ['nested marks and a colour', '买菜做饭洗碗', [{ from: 0, to: 3, bold: true, italic: true }, { from: 3, to: 5, underline: true, color: '#E8734A' }, { from: 5, to: 6, bold: true, underline: true, color: '#3A7BD5' }]],
    ['empty', '', []],
  ] as [string, string, TitleFormatSpan[]][])('draws a %s title as the editor draws it', async (_name, title, titleFormats) => {
    form({ record: { notes: '', tagIds: [], steps: [step('s1', title, { titleFormats })] } })
    await settle()
    // The markup of the text alone: no scoped-style or editor bookkeeping attributes.
    const markup = (p: Element) => p.innerHTML.replace(/<!---->|<!--v-if-->/g, '').replace(/ data-v-\w+=""/g, '').replace(/<br[^>]*>/g, '<br>')
    const drawn = markup(staticTitle('s1')!)
    staticTitle('s1')!.focus()
    await settle()
    expect(drawn).toBe(markup(editorIn('s1')!.querySelector('p')!))
  })

  it('numbers the find marks across static and edited titles alike, and renumbers as a title is typed', async () => {
    form({ record: { notes: '', tagIds: [], steps: [step('s1', '周报'), step('s2', '写周报'), step('s3', '周报周报')] }, searchKeyword: '周报', searchIndexBase: 1 })
    await settle()
    const numbers = () => [...document.querySelectorAll('.todo-editor-search-mark')].map((m) => [m.closest('[data-step-id]')?.getAttribute('data-step-id'), m.getAttribute('data-search-index')])
    const before = [['s1', '1'], ['s2', '2'], ['s3', '3'], ['s3', '4']]
    expect(numbers()).toEqual(before)
    staticTitle('s2')!.focus()
    await settle()
    expect(numbers()).toEqual(before)
    paste('s2', '周报')
    await flushPromises()
    expect(numbers()).toEqual([['s1', '1'], ['s2', '2'], ['s2', '3'], ['s3', '4'], ['s3', '5']])
  })
})
