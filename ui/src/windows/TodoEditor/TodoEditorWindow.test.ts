import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { mount, type VueWrapper } from '@vue/test-utils'
import { defineComponent, h } from 'vue'
import TodoEditorWindow from './TodoEditorWindow.vue'
import { setPageBridge } from '../../native/bridge'
import { createFakeBridge, deferred, type FakeBridge } from '../../testing/fake-bridge'
import type { DetailCommand, DetailPatch } from '../../todo/detail/detail-types'
import type { TagManagerClientOptions } from '../shared/tag-manager-client'

// The shared tag manager client is the quick-add window's too; here only what the editor gives it counts.
const tagClient = vi.hoisted(() => ({ options: null as TagManagerClientOptions | null, opens: 0 }))
vi.mock('../shared/tag-manager-client', () => ({
  createTagManagerClient: (options: TagManagerClientOptions) => {
    tagClient.options = options
    return { open: async () => void tagClient.opens++, busy: false, dispose: () => {} }
  },
}))

// The detail form, reduced to what the editor relies on: it emits patches and commands, and answers
// its flush and popup calls, keeping count of them.
const formCalls: string[] = []
let flushFailure = ''
let formEmit: { patch(patch: DetailPatch): void; command(command: DetailCommand): void } | null = null
let formProps: Record<string, unknown> = {}
const FakeFields = defineComponent({
  name: 'TodoDetailFields',
  props: ['record', 'tags', 'todoId', 'stepId', 'readOnly', 'searchKeyword', 'searchIndexBase', 'searchActiveIndex', 'advancedReminders', 'associations'],
  emits: ['patch', 'command'],
  setup(props, { emit, expose }) {
    formEmit = { patch: (p) => emit('patch', p), command: (c) => emit('command', c) }
    expose({
      closePopup: () => formCalls.push('closePopup'),
      closePopupAndWait: async () => void formCalls.push('closePopupAndWait'),
      flushRemarks: async (throwOnError?: boolean) => {
        formCalls.push('flushRemarks')
        if (throwOnError && flushFailure) throw new Error(flushFailure)
      },
      draftDocument: () => 'zq-rich-note-v1:{}',
    })
    return () => {
      formProps = { ...props }
      return h('div', { class: 'fake-fields', 'data-notes': (props.record as { notes?: string })?.notes })
    }
  },
})

let bridge: FakeBridge
let stored: Record<string, unknown> | null
let wrapper: VueWrapper | null = null

const record = (over: Record<string, unknown> = {}) => ({ id: 't-1', title: '写周报', notes: '本周进展', steps: [{ id: 's-1', title: '周报大纲', isDone: false }], tagIds: ['g-1'], updatedAt: '2026-12-27T09:15:00', ...over })
const payloadFor = (over: Record<string, unknown> = {}) => ({
  todoId: 't-1',
  record: record(),
  tags: [{ id: 'g-1', name: '工作', color: '#E8734A', sortOrder: 0 }],
  documentRevision: '0',
  reloadRequired: false,
  ...over,
})

beforeEach(() => {
  vi.useFakeTimers({ now: new Date(2026, 11, 27, 10, 0) })
  formCalls.length = 0
  formEmit = null
  tagClient.opens = 0
  flushFailure = ''
  stored = payloadFor()
  bridge = createFakeBridge('todo-editor', (command) => {
    if (command === 'get_todo_editor_payload') return stored
    if (command === 'account_data_scope') return 'scope-1'
    return null
  })
  setPageBridge(bridge)
})

afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  setPageBridge(undefined)
  vi.useRealTimers()
  document.body.innerHTML = ''
})

async function settle(ms = 0) {
  await vi.advanceTimersByTimeAsync(ms)
}

async function open() {
  wrapper = mount(TodoEditorWindow, { attachTo: document.body, global: { stubs: { TodoDetailFields: FakeFields } } })
  await settle(10)
  return wrapper
}

type TitleField = HTMLElement & { value: string }
const titleField = () => document.querySelector<TitleField>('[data-title-field]')!
async function typeTitle(text: string) {
  const field = titleField()
  field.value = text
  field.dispatchEvent(new Event('input', { bubbles: true }))
  await settle()
}
const commandsSent = () => bridge.emitted.filter((e) => e.event === 'todo-editor-command').map((e) => e.payload as Record<string, unknown>)
const key = (init: KeyboardEventInit, target: EventTarget = window) => target.dispatchEvent(new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init }))
const text = (testId: string) => wrapper!.get(`[data-testid="${testId}"]`).text()

describe('loading', () => {
  it('shows the payload, records the stage, and says so when nothing came within 2000 ms', async () => {
    stored = null
    await open()
    expect(text('todo-editor')).toBe('正在准备编辑内容…')
    await settle(1989)
    expect(text('todo-editor')).toBe('正在准备编辑内容…')
    await settle(1)
    expect(wrapper!.get('[role="alert"]').text()).toBe('编辑内容未能载入')
    expect(text('editor-retry-close')).toBe('关闭后重试')
    expect(bridge.commands()).not.toContain('record_todo_editor_stage')

    stored = payloadFor()
    bridge.deliver('todo-editor-refresh', null)
    await settle()
    expect(titleField().value).toBe('写周报')
    expect(text('editor-heading')).toBe('编辑待办')
    expect(text('editor-status')).toBe('已保存 09:15')
    expect(bridge.calls.filter((c) => c.command === 'record_todo_editor_stage').map((c) => c.args)).toEqual([{ stage: 'content_loaded' }])
  })

  it('keeps unsaved typing when the focus comes back, and applies a refresh for the same item', async () => {
    await open()
    await typeTitle('写周报和月报')
    bridge.deliver('window:focus-changed', { focused: true })
    await settle()
    expect(bridge.commands().filter((c) => c === 'get_todo_editor_payload')).toHaveLength(2)
    expect(titleField().value).toBe('写周报和月报')

    bridge.deliver('todo-editor-refresh', null)
    await settle()
    expect(titleField().value).toBe('写周报')
  })

  it('applies a focus load of another item', async () => {
    await open()
    await typeTitle('写周报和月报')
    stored = payloadFor({ todoId: 't-2', record: record({ id: 't-2', title: '订机票' }) })
    bridge.deliver('window:focus-changed', { focused: true })
    await settle()
    expect(titleField().value).toBe('订机票')
  })

  it('ignores the answer of an older load that comes after a newer one', async () => {
    const slow = deferred<unknown>()
    let calls = 0
    bridge.answer = (command) => {
      if (command !== 'get_todo_editor_payload') return null
      calls++
      return calls === 1 ? slow.promise : payloadFor({ todoId: 't-2', record: record({ id: 't-2', title: '新的一条' }) })
    }
    await open()
    bridge.deliver('todo-editor-refresh', null)
    await settle()
    expect(titleField().value).toBe('新的一条')
    slow.resolve(payloadFor())
    await settle()
    expect(titleField().value).toBe('新的一条')
  })

  it.each([
    ['a step', { stepId: 's-1', parentTitle: '写周报' }, '编辑子任务', ['编辑内容自动保存，也可通过 Ctrl+S 手动保存', '来自：写周报']],
    ['a new step', { stepId: 's-1', parentTitle: '写周报', newTask: true }, '新建子任务', ['编辑内容自动保存，也可通过 Ctrl+S 手动保存', '来自：写周报']],
    ['a to-do opened from the trash', { viewOnly: true, readOnly: true }, '查看待办', []],
    ['an external event', { externalCalendar: { source: { name: '工作日历', updatedAt: '2026-12-26T08:00:00' }, event: {} } }, '外部日程详情', ['工作日历 · 只读']],
  ])('heads %s with its own lines', async (_name, over, heading, lines) => {
    stored = payloadFor(over)
    await open()
    expect(text('editor-heading')).toBe(heading)
    expect(wrapper!.findAll('[data-testid="editor-subline"]').map((l) => l.text())).toEqual(lines)
  })

  it('shows a to-do opened for viewing read-only and sends none of its edits', async () => {
    stored = payloadFor({ viewOnly: true, readOnly: true })
    await open()
    expect(text('editor-readonly-banner')).toBe('只读查看当前仅可查看已有内容')
    expect(text('editor-status')).toBe('只读')
    expect(wrapper!.get('[data-testid="editor-close"]').attributes('aria-label')).toBe('关闭查看窗口')
    formEmit!.patch({ priority: 3 })
    formEmit!.command({ kind: 'add-step', todoId: 't-1', parentStepId: null, title: '补充' })
    key({ key: 's', ctrlKey: true })
    await settle()
    expect(commandsSent()).toEqual([])
  })
})

describe('editing', () => {
  it('sends each change with the revision and the edited step, and shows the save state', async () => {
    stored = payloadFor({ stepId: 's-1', documentRevision: '0' })
    await open()
    formEmit!.patch({ priority: 2 })
    formEmit!.command({ kind: 'create-tag', todoId: 't-1', name: '家庭', color: '#E8734A' })
    await settle()
    expect(commandsSent()).toEqual([
      { kind: 'patch', todoId: 't-1', stepId: 's-1', patch: { priority: 2 }, documentRevision: '0', editorStepId: 's-1' },
      { kind: 'create-tag', todoId: 't-1', name: '家庭', color: '#E8734A', stepId: 's-1', documentRevision: '0', editorStepId: 's-1' },
    ])
    expect(bridge.emitted.every((e) => e.target === 'main')).toBe(true)
    expect(text('editor-status')).toBe('保存中...')
    bridge.deliver('tivelark-saved', { at: new Date(2026, 11, 27, 10, 4).getTime() })
    await settle()
    expect(text('editor-status')).toBe('已保存 10:04')
  })

  it.each([
    ['a stored to-do keeps it here', {}, []],
    ['a note draft sends it', { newTask: true, localRemarkDraft: true, noteDraftSource: { kind: 'note', id: 'n-1', title: '读书笔记' } }, [{ title: '  ' }]],
  ])('a blanked title: %s', async (_name, over, blankPatches) => {
    stored = payloadFor(over)
    await open()
    await typeTitle('  ')
    expect(commandsSent().map((c) => c.patch)).toEqual(blankPatches)
    await typeTitle('写年报')
    expect(commandsSent().map((c) => c.patch)).toEqual([...blankPatches, { title: '写年报' }])
  })

  it('counts the title near its limit and says when it is reached', async () => {
    stored = payloadFor({ record: record({ title: '字'.repeat(90) }) })
    await open()
    expect(wrapper!.find('[data-testid="editor-title-counter"]').exists()).toBe(false)
    await typeTitle('字'.repeat(99))
    expect(text('editor-title-counter')).toBe('99/100')
    await typeTitle('字'.repeat(100))
    expect(text('editor-title-counter')).toBe('已达上限 100/100')
  })

  it('saves on Ctrl+S, but not for an auto-repeated key', async () => {
    await open()
    key({ key: 's', ctrlKey: true, repeat: true })
    key({ key: 's', ctrlKey: true, shiftKey: true })
    key({ key: 's', ctrlKey: true })
    await settle()
    expect(commandsSent().map((c) => c.kind)).toEqual(['flush-save'])
    expect(text('editor-status')).toBe('保存中...')
  })

  it('says a failed send is retried, and sends it again', async () => {
    await open()
    let failures = 1
    const emitTo = bridge.emitTo
    bridge.emitTo = async (target, event, payload) => {
      if (event === 'todo-editor-command' && failures-- > 0) throw 'channel closed'
      return emitTo(target, event, payload)
    }
    formEmit!.patch({ priority: 1 })
    await settle()
    expect(text('editor-status')).toBe('保存失败，正在重试')
    await settle(1000)
    expect(commandsSent().map((c) => c.patch)).toEqual([{ priority: 1 }])
    expect(text('editor-status')).toBe('保存中...')
  })

  it('while a reload is required, edits open the prompt instead and its reload asks for the document', async () => {
    stored = payloadFor({ reloadRequired: true })
    await open()
    formEmit!.patch({ priority: 2 })
    await settle()
    expect(text('editor-reload-prompt')).toContain('文档内容有更新')
    expect(commandsSent()).toEqual([])
    await wrapper!.get('[data-testid="editor-reload"]').trigger('click')
    await settle()
    expect(commandsSent()).toEqual([{ kind: 'reload-document', todoId: 't-1', documentRevision: '0' }])
    stored = payloadFor({ record: record({ title: '写周报（新）' }) })
    bridge.deliver('todo-editor-refresh', null)
    await settle()
    expect(wrapper!.find('[data-testid="editor-reload-prompt"]').exists()).toBe(false)
    expect(titleField().value).toBe('写周报（新）')
  })

  it('while a reload is required, focusing a field opens the prompt, the find field does not', async () => {
    stored = payloadFor({ reloadRequired: true })
    await open()
    key({ key: 'f', ctrlKey: true })
    await settle()
    expect(wrapper!.find('[data-testid="editor-reload-prompt"]').exists()).toBe(false)
    titleField().querySelector<HTMLElement>('.title-format-content')!.dispatchEvent(new FocusEvent('focusin', { bubbles: true }))
    await settle()
    expect(wrapper!.find('[data-testid="editor-reload-prompt"]').exists()).toBe(true)
  })

  it('a refresh that says a reload is required keeps the content of the same item', async () => {
    await open()
    stored = payloadFor({ reloadRequired: true, record: record({ title: '别处改过' }) })
    bridge.deliver('todo-editor-refresh', null)
    await settle()
    expect(titleField().value).toBe('写周报')
    formEmit!.patch({ priority: 1 })
    await settle()
    expect(wrapper!.find('[data-testid="editor-reload-prompt"]').exists()).toBe(true)
  })

  it('takes the tag lists of the tag manager and drops selections that vanished', async () => {
    await open()
    formEmit!.command({ kind: 'manage-tags', todoId: 't-1' })
    await settle()
    expect(tagClient.opens).toBe(1)
    expect(tagClient.options!.source).toBe('todo-editor')
    expect(tagClient.options!.scope()).toBe('scope-1')
    tagClient.options!.applyTags([{ id: 'g-3', name: '学习', color: '#5B8C5A', sortOrder: 0 }])
    await settle()
    expect(formProps.tags).toEqual([{ id: 'g-3', name: '学习', color: '#5B8C5A', sortOrder: 0 }])
    expect((formProps.record as { tagIds: string[] }).tagIds).toEqual([])
    tagClient.options!.showError('标签管理未能打开，请重试')
    await settle()
    expect(text('editor-tag-error')).toBe('标签管理未能打开，请重试')
    expect(commandsSent()).toEqual([])
  })
})

describe('new items', () => {
  const newTask = () => payloadFor({ newTask: true, record: record({ title: '', updatedAt: null, createdAt: '2026-12-27T09:59:00' }) })

  it('commits on Enter and, without an answer for 15 s, says so and keeps the title', async () => {
    stored = newTask()
    await open()
    expect(titleField().getAttribute('data-placeholder')).toBe('添加待办，Enter创建，Shift + Enter换行')
    await typeTitle('买牛奶')
    key({ key: 'Enter' }, titleField().querySelector('.title-format-content')!)
    await settle()
    const create = commandsSent().find((c) => c.kind === 'commit-create')!
    expect(create).toMatchObject({ todoId: 't-1', title: '买牛奶', titleFormats: [] })
    expect(typeof create.requestId).toBe('string')
    expect(formCalls).toContain('flushRemarks')
    await settle(14_999)
    expect(wrapper!.find('[data-testid="editor-create-error"]').exists()).toBe(false)
    await settle(1)
    expect(text('editor-create-error')).toBe('未收到保存确认，请重试；当前内容仍保留在窗口中。')
    expect(titleField().value).toBe('买牛奶')
    expect(bridge.commands()).not.toContain('hide_todo_editor')
  })

  it('closes once the matching answer comes, and shows a refusal', async () => {
    stored = newTask()
    await open()
    await typeTitle('买牛奶')
    key({ key: 'Enter' }, titleField().querySelector('.title-format-content')!)
    await settle()
    const { requestId } = commandsSent().find((c) => c.kind === 'commit-create')!
    bridge.deliver('todo-editor-create-result', { todoId: 't-1', requestId: 'another', error: null })
    await settle()
    expect(bridge.commands()).not.toContain('hide_todo_editor')
    bridge.deliver('todo-editor-create-result', { todoId: 't-1', requestId, error: '当前新建窗口已变化，请重新打开待办' })
    await settle()
    expect(text('editor-create-error')).toBe('当前新建窗口已变化，请重新打开待办')

    key({ key: 'Enter' }, titleField().querySelector('.title-format-content')!)
    await settle()
    const again = commandsSent().filter((c) => c.kind === 'commit-create').at(-1)!
    bridge.deliver('todo-editor-create-result', { todoId: 't-1', requestId: again.requestId, error: null })
    await settle()
    expect(bridge.calls.find((c) => c.command === 'hide_todo_editor')?.args).toEqual({ keepMainOpen: true })
    expect(bridge.emitted.at(-1)).toEqual({ target: 'main', event: 'todo-editor-closed', payload: undefined })
  })

  it('shows a create that could not be sent, and does not send it again by itself', async () => {
    stored = newTask()
    await open()
    await typeTitle('买牛奶')
    const emitTo = bridge.emitTo
    bridge.emitTo = async (target, event, payload) => {
      if ((payload as { kind?: string })?.kind === 'commit-create') throw 'channel closed'
      return emitTo(target, event, payload)
    }
    key({ key: 'Enter' }, titleField().querySelector('.title-format-content')!)
    await settle()
    expect(text('editor-create-error')).toBe('channel closed')
    bridge.emitTo = emitTo
    await settle(20_000)
    expect(commandsSent().filter((c) => c.kind === 'commit-create')).toEqual([])
    expect(text('editor-create-error')).toBe('channel closed')
  })

  it('ends the wait without a word when the panel shows another item meanwhile', async () => {
    stored = newTask()
    await open()
    await typeTitle('买牛奶')
    key({ key: 'Enter' }, titleField().querySelector('.title-format-content')!)
    await settle()
    stored = payloadFor({ todoId: 't-2', record: record({ id: 't-2', title: '订机票' }) })
    bridge.deliver('todo-editor-refresh', null)
    await settle(15_000)
    expect(wrapper!.find('[data-testid="editor-create-error"]').exists()).toBe(false)
    // Closing works again at once.
    await wrapper!.get('[data-testid="editor-close"]').trigger('click')
    await settle()
    expect(bridge.commands()).toContain('hide_todo_editor')
  })
})

describe('note drafts', () => {
  const noteDraft = (title: string) =>
    payloadFor({ newTask: true, localRemarkDraft: true, noteDraftSource: { kind: 'note', id: 'n-1', title: '读书笔记' }, record: record({ title, steps: [] }) })

  it.each([
    ['a 101-character title', '字'.repeat(101), '', false],
    ['a blank title', '   ', '', false],
    ['notes of 5001 characters', '读完第三章', '记'.repeat(5001), false],
    ['a 100-character title and 5000 characters of notes', '字'.repeat(100), '记'.repeat(5000), true],
  ])('%s: committed %s', async (_name, title, notes, committed) => {
    stored = noteDraft(title)
    ;(stored.record as Record<string, unknown>).notes = notes
    await open()
    await wrapper!.get('[data-testid="editor-note-draft-commit"]').trigger('click')
    await settle()
    const commits = commandsSent().filter((c) => c.kind === 'commit-note-draft')
    expect(commits.length).toBe(committed ? 1 : 0)
    if (committed) {
      expect(commits[0]).toEqual({ kind: 'commit-note-draft', todoId: 't-1', remarkDocument: 'zq-rich-note-v1:{}', associations: [{ kind: 'note', id: 'n-1' }], documentRevision: '0' })
      expect(text('editor-note-draft-commit')).toBe('正在生成…')
    } else expect(wrapper!.find('[data-testid="editor-note-draft-error"]').exists()).toBe(true)
  })

  it('edits steps and reminders in the draft, re-enables on an error and selects a created tag', async () => {
    stored = noteDraft('读完第三章')
    await open()
    formEmit!.command({ kind: 'add-step', todoId: 't-1', parentStepId: null, title: ' 做摘录 ' })
    await settle()
    const steps = formProps.record as { steps: { title: string }[] }
    expect(steps.steps.map((s) => s.title)).toEqual(['做摘录'])
    formEmit!.command({ kind: 'set-reminder-plan', todoId: 't-1', stepId: null, remindAt: '2026-12-28T09:00:00', cycle: { mode: 'interval', intervalMinutes: 60 } })
    await settle()
    expect(formProps.advancedReminders).toMatchObject([{ id: 't-1', todoId: 't-1', status: 'scheduled', offsetMinutes: null, firedAt: null, dismissedAt: null, remindAt: '2026-12-28T10:00:00.000' }])
    formEmit!.command({ kind: 'delete-reminder', todoId: 't-1', reminderId: 't-1' })
    await settle()
    expect(formProps.advancedReminders).toEqual([])
    expect(commandsSent().map((c) => c.kind)).toEqual(['patch', 'set-reminder-plan', 'set-reminder-plan'])
    expect(commandsSent().at(-1)).toMatchObject({ remindAt: '2026-12-28T09:00:00', cycle: null })

    key({ key: 's', ctrlKey: true })
    await settle()
    expect(text('editor-note-draft-commit')).toBe('正在生成…')
    bridge.deliver('todo-editor-note-draft-error', { todoId: 't-1', message: '数据正在迁移，请稍后重试' })
    await settle()
    expect(text('editor-note-draft-error')).toBe('数据正在迁移，请稍后重试')
    expect(text('editor-note-draft-commit')).toBe('生成待办')

    bridge.deliver('todo-editor-note-draft-tag', { todoId: 't-1', tag: { id: 'g-2', name: '阅读', color: '#E8734A', sortOrder: 1 } })
    await settle()
    expect((formProps.record as { tagIds: string[] }).tagIds).toEqual(['g-1', 'g-2'])
  })
})

describe('closing and keys', () => {
  it('goes back to the earlier item instead of hiding when it can', async () => {
    stored = payloadFor({ canGoBack: true })
    await open()
    await wrapper!.get('[data-testid="editor-close"]').trigger('click')
    await settle()
    expect(formCalls).toEqual(['closePopupAndWait', 'flushRemarks'])
    expect(commandsSent()).toEqual([{ kind: 'navigate-back', todoId: 't-1', documentRevision: '0' }])
    expect(bridge.commands()).not.toContain('hide_todo_editor')
    expect(bridge.emitted.some((e) => e.event === 'todo-editor-closed')).toBe(false)
  })

  it('Escape closes the find panel first, then the editor', async () => {
    await open()
    key({ key: 'f', ctrlKey: true })
    await settle()
    expect(wrapper!.get('[data-testid="editor-find"]').attributes('aria-label')).toBe('在待办详情中查找')
    expect(document.activeElement).toBe(wrapper!.get('[data-testid="editor-find-input"]').element)
    key({ key: 'Escape' })
    await settle()
    expect(wrapper!.find('[data-testid="editor-find"]').exists()).toBe(false)
    expect(bridge.commands()).not.toContain('hide_todo_editor')
    key({ key: 'Escape' })
    await settle()
    expect(bridge.calls.find((c) => c.command === 'hide_todo_editor')?.args).toEqual({ keepMainOpen: true })
    expect(bridge.emitted.at(-1)).toMatchObject({ target: 'main', event: 'todo-editor-closed' })
  })

  it('drags the window from the header after closing the pickers, not from its close button', async () => {
    await open()
    await wrapper!.get('[data-testid="editor-close"]').trigger('pointerdown', { button: 0 })
    await wrapper!.get('[data-testid="editor-heading"]').trigger('pointerdown', { button: 2 })
    expect(bridge.commands()).not.toContain('plugin:window|start_dragging')
    await wrapper!.get('[data-testid="editor-heading"]').trigger('pointerdown', { button: 0 })
    await settle()
    expect(formCalls).toEqual(['closePopup'])
    expect(bridge.commands().filter((c) => c === 'plugin:window|start_dragging')).toHaveLength(1)
  })

  it('closes from the page that could not load', async () => {
    stored = null
    await open()
    await settle(2000)
    await wrapper!.get('[data-testid="editor-retry-close"]').trigger('click')
    await settle()
    expect(bridge.calls.find((c) => c.command === 'hide_todo_editor')?.args).toEqual({ keepMainOpen: true })
    expect(bridge.emitted).toEqual([{ target: 'main', event: 'todo-editor-closed', payload: undefined }])
  })

  it('shows a refused hide', async () => {
    bridge.answer = (command) => {
      if (command === 'get_todo_editor_payload') return stored
      if (command === 'hide_todo_editor') throw '编辑窗口尚未就绪'
      return null
    }
    await open()
    await wrapper!.get('[data-testid="editor-close"]').trigger('click')
    await settle()
    expect(text('editor-close-error')).toBe('编辑窗口尚未就绪')
  })

  it('finds nothing for an empty keyword, and steps through the matches with wrap-around', async () => {
    await open()
    key({ key: 'f', ctrlKey: true })
    await settle()
    expect(text('editor-find-count')).toBe('0/0')
    expect(wrapper!.get('[data-testid="editor-find-next"]').attributes('disabled')).toBeDefined()
    expect(wrapper!.get('[data-testid="editor-find-previous"]').attributes('disabled')).toBeDefined()

    // 周 appears in the title once, in the step once and in the notes once.
    await wrapper!.get('[data-testid="editor-find-input"]').setValue(' 周 ')
    expect(text('editor-find-count')).toBe('1/3')
    expect([formProps.searchKeyword, formProps.searchIndexBase]).toEqual(['周', 1])
    await wrapper!.get('[data-testid="editor-find-previous"]').trigger('click')
    expect(text('editor-find-count')).toBe('3/3')
    await wrapper!.get('[data-testid="editor-find-next"]').trigger('click')
    expect(text('editor-find-count')).toBe('1/3')
    await wrapper!.get('[data-testid="editor-find-close"]').trigger('click')
    expect(formProps.searchKeyword).toBe('')
  })

  it('opens with the payload\'s keyword', async () => {
    stored = payloadFor({ searchKeyword: '工作' })
    await open()
    expect((wrapper!.get('[data-testid="editor-find-input"]').element as HTMLInputElement).value).toBe('工作')
    expect(text('editor-find-count')).toBe('1/1')
  })

  it.each([
    ['', ['flush-save'], ''],
    ['本地备注保存失败：磁盘已满', [], '本地备注保存失败：磁盘已满'],
  ])('answers a migration flush with its id (remark save failing with %j)', async (failure, sent, error) => {
    flushFailure = failure
    await open()
    bridge.deliver('migration-editor-flush', { id: 'm-7' })
    await settle()
    expect(formCalls).toEqual(['closePopupAndWait', 'flushRemarks'])
    expect(commandsSent().map((c) => c.kind)).toEqual(sent)
    expect(bridge.emitted.at(-1)).toEqual({ target: 'main', event: 'migration-editor-ready', payload: { id: 'm-7', error } })
  })

  it('steps through the matches with Enter and Shift+Enter in the find field', async () => {
    await open()
    key({ key: 'f', ctrlKey: true })
    await settle()
    const input = wrapper!.get('[data-testid="editor-find-input"]')
    await input.setValue('周')
    await input.trigger('keydown', { key: 'Enter' })
    expect(text('editor-find-count')).toBe('2/3')
    await input.trigger('keydown', { key: 'Enter', shiftKey: true })
    await input.trigger('keydown', { key: 'Enter', shiftKey: true })
    expect(text('editor-find-count')).toBe('3/3')
    expect(formProps.searchActiveIndex).toBe(2)
  })

  it('takes the associations the panel sends for this to-do only', async () => {
    stored = payloadFor({ associations: [] })
    await open()
    bridge.deliver('todo-associations-updated', { todoId: 't-9', items: [{ kind: 'note', id: 'n-9' }] })
    bridge.deliver('todo-associations-updated', { todoId: 't-1', items: [{ kind: 'note', id: 'n-1' }] })
    await settle()
    expect(formProps.associations).toEqual([{ kind: 'note', id: 'n-1' }])
  })
})
