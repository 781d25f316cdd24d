// The main panel's calendar host: it checks every command and changes only what the calendar may ask.
import { describe, expect, it } from 'vitest'
import { deferred } from '../../../testing/fake-bridge'
import { dayKey } from '../../../model/dates'
import { NativeCommand } from '../../../native/commands.generated'
import { createTestStore, todoRow } from '../../../stores/app/testing'
import { createCalendarHost } from './calendar-host'
import { createEditorHost } from './editor-host'
import { testHostContext } from './testing'

const REQUEST = '0f8fad5b-d9cb-469f-a165-70867728950e'

async function setUp(overrides: Parameters<typeof testHostContext>[2] = {}) {
  const snapshot = {
    categories: [{ id: 'todo', kind: 1, title: '待办' }],
    todos: [
      todoRow('t1', { title: '旧标题', categoryId: 'todo' }),
      todoRow('s', {
        categoryId: 'todo',
        steps: [
          { id: 'st', title: '步骤', isDone: false, dueDate: '2025-03-03T09:30:00', dueEndDate: '2025-03-04T18:00:00', remindAt: null },
          { id: 'st2', title: '步骤二', isDone: true, completedAt: '2025-03-01T08:00:00', remindAt: null },
        ],
      }),
      todoRow('late', { categoryId: 'todo', dueDate: '2020-01-06T00:00:00', sortOrder: 0 }),
      todoRow('late2', { categoryId: 'todo', dueDate: '2020-01-07T00:00:00', sortOrder: 1 }),
      todoRow('done', { categoryId: 'todo', isDone: true, completedAt: '2025-02-01T10:00:00' }),
    ],
    settings: { activeCategoryId: 'todo', objectAssociationRemarksImported: true },
  }
  const test = createTestStore({ answer: (command) => (command === 'load_snapshot' ? snapshot : null) })
  await test.store.initialize()
  const context = testHostContext(test.store, 'scope-1', overrides)
  const editor = createEditorHost(context)
  const host = createCalendarHost(context, editor)
  await host.handleCommand({ kind: 'refresh' })
  const messages = () => test.bridge.emitted.filter((e) => e.event === 'calendar-message').map((e) => e.payload)
  const todo = (id: string) => test.store.snapshot.todos.find((t) => t.id === id)!
  return { store: test.store, bridge: test.bridge, editor, host, key: host.profileKey()!, messages, todo }
}

describe('the calendar host', () => {
  it('creates a quick to-do once per request id, only for the current profile', async () => {
    const { store, host, key } = await setUp()
    const create = (profileKey: unknown, requestId = REQUEST) =>
      host.handleCommand({ kind: 'quick-create', day: '2026-03-10', categoryId: 'todo', profileKey, request: { requestId, title: '新待办' } })
    await create('["other",""]')
    await create(key, 'not-an-id')
    expect(store.snapshot.todos.some((t) => t.title === '新待办')).toBe(false)
    await create(key)
    await create(key)
    expect(store.snapshot.todos.filter((t) => t.id === REQUEST)).toHaveLength(1)
    expect(store.snapshot.todos.find((t) => t.id === REQUEST)?.dueDate?.slice(0, 10)).toBe('2026-03-10')
  })

  it('takes only the schedule keys of a patch', async () => {
    const { store, host } = await setUp()
    await host.handleCommand({ kind: 'task-action', todoId: 't1', action: 'patch', patch: { dueDate: '2026-03-12T00:00:00', title: '新标题' } })
    const todo = store.snapshot.todos.find((t) => t.id === 't1')!
    expect(todo.title).toBe('旧标题')
    expect(todo.dueDate?.slice(0, 10)).toBe('2026-03-12')
  })

  it('sets and clears a reminder, deletes an advanced one and creates a tag from the task menu', async () => {
    const { store, host, todo } = await setUp()
    await host.handleCommand({ kind: 'task-action', todoId: 't1', action: 'reminder', remindAt: '2026-03-12T09:00:00', cycle: null })
    expect(todo('t1').remindAt?.slice(0, 16)).toBe('2026-03-12T09:00')
    await host.handleCommand({ kind: 'task-action', todoId: 't1', action: 'reminder', remindAt: 42 })
    expect(todo('t1').remindAt?.slice(0, 16)).toBe('2026-03-12T09:00')
    await host.handleCommand({ kind: 'task-action', todoId: 't1', action: 'reminder', remindAt: null })
    expect(todo('t1').remindAt ?? null).toBeNull()
    const reminder = store.addAdvancedReminder('t1', { remindAt: '2030-03-12T08:00:00' })
    expect(reminder).toBeTruthy()
    await host.handleCommand({ kind: 'task-action', todoId: 't1', action: 'delete-reminder', reminderId: reminder!.id })
    expect(store.snapshot.advancedReminders.some((r) => r.id === reminder!.id && r.status === 'scheduled')).toBe(false)
    await host.handleCommand({ kind: 'task-action', todoId: 't1', action: 'create-tag', name: '  出行 ' })
    const tag = store.snapshot.tags.find((t) => t.name === '出行')!
    expect(todo('t1').tagIds).toEqual([tag.id])
  })

  it('opens the panel\'s tag manager for the menu\'s "manage" and tells when the panel cannot expand', async () => {
    let expanded = 0
    const { store, host, messages } = await setUp({ expandPanel: async () => void expanded++ })
    await host.handleCommand({ kind: 'task-action', todoId: 't1', action: 'manage-tags' })
    expect([store.tagManagerOpen, expanded]).toEqual([true, 1])

    const failing = await setUp({ expandPanel: async () => Promise.reject(new Error('面板无应答')) })
    await failing.host.handleCommand({ kind: 'task-action', todoId: 't1', action: 'manage-tags' })
    expect(failing.messages()).toEqual(['标签管理打开失败：面板无应答'])
  })

  it('moves a step by whole days with its times', async () => {
    const { store, host } = await setUp()
    await host.handleCommand({ kind: 'move', todoId: 's', stepId: 'st', day: '2025-03-05', fromDay: '2025-03-03' })
    const step = store.snapshot.todos.find((t) => t.id === 's')!.steps[0]!
    expect([step.dueDate, step.dueEndDate]).toEqual(['2025-03-05T09:30:00', '2025-03-06T18:00:00'])
  })

  it('drops malformed commands and those of a running restore', async () => {
    const { store, host } = await setUp()
    const before = JSON.stringify(store.snapshot.todos)
    for (const bad of [null, 'toggle', { kind: 'toggle', todoId: 42 }, { kind: 'toggle', todoId: 't1', stepId: 7 }, { kind: 'move', todoId: 't1', day: '2026-02-30' }])
      await host.handleCommand(bad)
    expect(JSON.stringify(store.snapshot.todos)).toBe(before)
    store.dataTransferBusy = true
    await host.handleCommand({ kind: 'toggle', todoId: 't1' })
    expect(JSON.stringify(store.snapshot.todos)).toBe(before)
    store.dataTransferBusy = false
    await host.handleCommand({ kind: 'toggle', todoId: 't1' })
    expect(store.snapshot.todos.find((t) => t.id === 't1')!.isDone).toBe(true)
  })

  it('schedules overdue targets for today, for the current profile, after the editor opened from the calendar is flushed', async () => {
    const { bridge, editor, host, key, messages, todo } = await setUp()
    const today = dayKey(new Date())
    const schedule = (extra: Record<string, unknown>) => host.handleCommand({ kind: 'schedule-today', profileKey: key, targets: [{ todoId: 'late' }], bulk: true, ...extra })
    const malformed: Record<string, unknown>[] = [
      { profileKey: undefined },
      { profileKey: '["other",""]' },
      { targets: 'late' },
      { targets: [] },
      { targets: [{ todoId: 'late' }, { todoId: 'late2', stepId: 7 }] },
      { targets: [{ todoId: '' }] },
      { bulk: 'yes' },
    ]
    for (const bad of malformed) await schedule(bad)
    expect(todo('late').dueDate).toBe('2020-01-06T00:00:00')

    editor.state.open = true
    editor.state.fromCalendar = true
    bridge.answer = (command) => {
      if (command === NativeCommand.request_migration_editor_flush) throw new Error('编辑窗口无应答')
      return null
    }
    await schedule({})
    expect(messages()).toEqual(['无法设置为今天：编辑窗口无应答'])
    expect(todo('late').dueDate).toBe('2020-01-06T00:00:00')

    editor.state.open = false
    await schedule({ targets: [{ todoId: 'late' }, { todoId: 'late2' }] })
    expect([todo('late').dueDate?.slice(0, 10), todo('late2').dueDate?.slice(0, 10)]).toEqual([today, today])
  })

  it('reorders steps and the side lists, sets completion times and progress options, and tells refusals', async () => {
    const { host, messages, todo } = await setUp()
    await host.handleCommand({ kind: 'reorder-step', todoId: 's', sourceId: 'st2', targetId: 'st', placement: 'before', sortMode: 'default' })
    expect(todo('s').steps.map((step) => step.id)).toEqual(['st2', 'st'])

    await host.handleCommand({ kind: 'reorder-special', list: 'overdue', todoId: 'late2', targetId: 'late', placement: 'before' })
    expect((todo('late2').sortOrder ?? 0) < (todo('late').sortOrder ?? 0)).toBe(true)
    await host.handleCommand({ kind: 'reorder-special', list: 'overdue', todoId: 'late2', targetId: 't1', placement: 'after' })
    expect(messages()).toEqual(['只能在当前列表内调整顺序'])

    await host.handleCommand({ kind: 'set-completion-time', todoId: 'done', completedAt: '2025-02-02T11:30:00' })
    await host.handleCommand({ kind: 'set-completion-time', todoId: 's', stepId: 'st2', completedAt: '2025-03-02T07:15:00' })
    expect([todo('done').completedAt, todo('s').steps.find((step) => step.id === 'st2')!.completedAt].map((at) => at?.slice(0, 19))).toEqual(['2025-02-02T11:30:00', '2025-03-02T07:15:00'])
    await host.handleCommand({ kind: 'set-completion-time', todoId: 'done', completedAt: '2999-01-01T00:00:00' })
    expect(messages().at(-1)).toBe('完成时间不能晚于现在，请调整日期或时间')

    await host.handleCommand({ kind: 'progress-options', todoId: 's', stepId: 'st', progressMode: 'manual' })
    await host.handleCommand({ kind: 'progress-options', todoId: 't1', progressVisible: false })
    expect([todo('s').steps.find((step) => step.id === 'st')!.progressMode, todo('t1').progressVisible]).toEqual(['manual', false])
  })

  it('drops external-event commands with an invalid detail and every malformed field', async () => {
    const { store, host, key } = await setUp()
    const before = JSON.stringify(store.snapshot)
    const detail = { source: { id: 'feed' }, event: { uid: 'e1', start: '2026-03-10' } }
    const bad: Record<string, unknown>[] = [
      { kind: 'toggle-external', profileKey: key, detail, done: true },
      { kind: 'view-external', profileKey: key, detail },
      { kind: 'move', todoId: 't1', day: '2026-03-12', requestId: 'not-a-request' },
      { kind: 'move', todoId: 't1', day: '2026-03-12', fromDay: '2026-3-1' },
      { kind: 'move', todoId: 't1', day: '2026-03-12', placement: 'middle' },
      { kind: 'move', todoId: 't1', day: '2026-03-12', targetId: 5 },
      { kind: 'reorder-step', todoId: 's', sourceId: 'st2', targetId: 'st', placement: 'inside' },
      { kind: 'reorder-step', todoId: 's', sourceId: 'st2', targetId: 'st', placement: 'before', sortMode: 'random' },
      { kind: 'reorder-step', todoId: 's', sourceId: 3, targetId: 'st', placement: 'before' },
      { kind: 'reorder-special', list: 'someday', todoId: 'late2', targetId: 'late', placement: 'before' },
      { kind: 'reorder-special', list: 'overdue', todoId: 'late2', targetId: null, placement: 'before' },
      { kind: 'set-completion-time', todoId: 'done', completedAt: 20250202 },
      { kind: 'set-completion-time', todoId: 'done', stepId: 7, completedAt: '2025-02-02T11:30:00' },
      { kind: 'progress-options', todoId: 't1', progressMode: 'sometimes' },
      { kind: 'progress-options', todoId: 't1', progressMode: 'manual', progressVisible: 'no' },
      { kind: 'progress-options', todoId: 't1' },
      { kind: 'ensure-repeat', from: '2026-03-01', through: 'later' },
    ]
    for (const command of bad) await host.handleCommand(command)
    expect(JSON.stringify(store.snapshot)).toBe(before)
  })

  it('marks an external event done or open, and opens it view only unless a draft waits', async () => {
    const { store, bridge, editor, host, key } = await setUp()
    const detail = {
      source: { id: 'feed', name: '工作日历', color: '#3366cc', updatedAt: '2026-03-01T08:00:00' },
      event: { id: 'e1', title: '周会', allDay: false, startDay: '2026-03-10', endDay: '2026-03-10', startsAt: '2026-03-10T02:00:00Z', endsAt: '2026-03-10T03:00:00Z' },
    }
    const marks = () => Object.keys((store.snapshot.settings.externalCalendarCompletions as Record<string, string> | undefined) ?? {})
    await host.handleCommand({ kind: 'toggle-external', profileKey: '["other",""]', detail, done: true })
    await host.handleCommand({ kind: 'toggle-external', profileKey: key, detail, done: 'yes' })
    expect(marks()).toEqual([])
    await host.handleCommand({ kind: 'toggle-external', profileKey: key, detail, done: true })
    expect(marks()).toEqual(['external:feed:e1'])
    await host.handleCommand({ kind: 'toggle-external', profileKey: key, detail, done: false })
    expect(marks()).toEqual([])

    const shown = () => bridge.calls.filter((c) => c.command === NativeCommand.show_todo_editor).map((c) => JSON.parse(c.args!.payloadJson as string) as Record<string, unknown>)
    await host.handleCommand({ kind: 'view-external', profileKey: key, detail })
    const payload = shown()[0]!
    expect([payload.todoId, payload.readOnly, payload.viewOnly, (payload.record as { title: string }).title]).toEqual(['external:feed:e1', true, true, '周会'])
    expect(payload.externalCalendar).toEqual(detail)
    expect(editor.state.open && editor.state.fromCalendar).toBe(true)

    // With a new to-do's draft waiting, nothing opens.
    editor.state.draft = store.snapshot.todos[0]!
    await host.handleCommand({ kind: 'view-external', profileKey: key, detail })
    expect(shown()).toHaveLength(1)
  })

  it('refreshes the external calendars on the calendar\'s refresh: one pass at a time, for the profile it began with', async () => {
    const { store } = await setUp()
    const passes: { scope: string; current: () => boolean; done: ReturnType<typeof deferred<void>> }[] = []
    const refresh = (scope: string, current: () => boolean) => {
      const done = deferred<void>()
      passes.push({ scope, current, done })
      return done.promise
    }
    let inProgram = true
    const context = testHostContext(store, 'scope-1', { inProgram: () => inProgram, log: () => {} })
    const host = createCalendarHost(context, createEditorHost(context), refresh)
    await host.handleCommand({ kind: 'refresh' })
    await host.handleCommand({ kind: 'refresh' })
    expect(passes.map((p) => p.scope)).toEqual(['scope-1'])
    expect(passes[0]!.current()).toBe(true)
    // Another account's data: the running pass learns it is stale.
    store.snapshot.settings.migrationGeneration = 'g2'
    expect(passes[0]!.current()).toBe(false)
    passes[0]!.done.reject(new Error('网络不可用'))
    await Promise.resolve()
    await new Promise((resolve) => setTimeout(resolve, 0))
    await host.handleCommand({ kind: 'refresh' })
    expect(passes).toHaveLength(2)
    passes[1]!.done.resolve()
    await new Promise((resolve) => setTimeout(resolve, 0))
    // A browser preview has no native calendars to refresh.
    inProgram = false
    await host.handleCommand({ kind: 'refresh' })
    expect(passes).toHaveLength(2)
  })
})
