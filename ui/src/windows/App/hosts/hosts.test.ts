import { describe, expect, it, vi } from 'vitest'
import { nextTick } from 'vue'
import type { CommandArgs } from '../../../native/bridge'
import { deferred } from '../../../testing/fake-bridge'
import { createTestStore, todoRow as todo, useStoreTestClock } from '../../../stores/app/testing'
import { createMainHosts, type HostContext } from './index'
import { closeEditorOnPanelPress } from './outside-press'
import { testHostContext } from './testing'

useStoreTestClock(new Date(2026, 2, 5, 10, 0, 0))

const SCOPE = 'user:u1'

interface Options {
  todos?: unknown[]
  categories?: unknown[]
  tags?: unknown[]
  settings?: Record<string, unknown>
  answer?: (command: string, args: CommandArgs | undefined) => unknown
  context?: Partial<HostContext>
}

async function mounted(options: Options = {}) {
  const snapshot = {
    categories: [{ id: 'todo', kind: 1, title: '待办' }, ...(options.categories ?? [])],
    todos: options.todos ?? [],
    tags: options.tags ?? [],
    settings: { activeCategoryId: 'todo', objectAssociationRemarksImported: true, ...options.settings },
  }
  const test = createTestStore({
    answer: (command, args) => {
      const given = options.answer?.(command, args)
      if (given !== undefined) return given
      if (command === 'load_snapshot') return snapshot
      return null
    },
  })
  await test.store.initialize()
  const notices: [string, string][] = []
  const holds: boolean[] = []
  let ids = 0
  const context: HostContext = testHostContext(test.store, SCOPE, {
    notice: (title, message) => notices.push([title, message]),
    setEditorHold: (active) => holds.push(active),
    newId: () => `id${++ids}`,
    log: () => {},
    ...options.context,
  })
  const hosts = createMainHosts(context)
  hosts.mount()
  await vi.advanceTimersByTimeAsync(0)
  const { bridge } = test
  const settle = () => vi.advanceTimersByTimeAsync(0)
  const deliver = async (event: string, payload: unknown, source?: string) => {
    bridge.deliver(event, payload, source)
    await settle()
  }
  const sent = (event: string) => bridge.emitted.filter((e) => e.event === event)
  const lastSent = (event: string) => sent(event).at(-1)
  const called = (command: string) => bridge.calls.filter((c) => c.command === command)
  const shownPayloads = () =>
    bridge.calls.filter((c) => c.command === 'show_todo_editor' || c.command === 'update_todo_editor').map((c) => JSON.parse(c.args!.payloadJson as string) as Record<string, unknown>)
  return { ...test, hosts, context, notices, holds, deliver, settle, sent, lastSent, called, shownPayloads }
}

const title = (length: number) => '字'.repeat(length)

describe('the editor host', () => {
  it('commits a new to-do only with a title of 1 to 100 characters', async () => {
    const cases: [string, string, string | null][] = [
      ['101 characters', title(101), '请输入1–100字的待办标题'],
      ['blank', '   ', '请输入1–100字的待办标题'],
      ['100 characters', title(100), null],
    ]
    for (const [name, given, error] of cases) {
      const t = await mounted()
      await t.hosts.editor.openQuadrantDraft('important-urgent', '2026-03-06')
      const draftId = t.hosts.editor.state.draft!.id
      const savesBefore = t.saves.length
      await t.deliver('todo-editor-command', { kind: 'commit-create', todoId: draftId, stepId: null, requestId: 'r1', title: given, titleFormats: [] })
      expect(t.lastSent('todo-editor-create-result'), name).toEqual({ target: 'todo-editor', event: 'todo-editor-create-result', payload: { todoId: draftId, requestId: 'r1', error } })
      const stored = t.store.snapshot.todos.find((x) => x.id === draftId)
      if (error) {
        expect(stored, name).toBeUndefined()
        expect(t.saves.length, name).toBe(savesBefore)
        expect(t.hosts.editor.state.draft?.id, name).toBe(draftId)
      } else {
        expect(stored?.title, name).toBe(given)
        expect(t.saves.length, name).toBeGreaterThan(savesBefore)
        expect(t.hosts.editor.state.draft, name).toBeNull()
      }
    }
  })

  it('refuses a create for an item the editor no longer shows', async () => {
    const t = await mounted({ todos: [todo('a')] })
    await t.hosts.editor.openQuadrantDraft('important-urgent', '2026-03-06')
    await t.deliver('todo-editor-command', { kind: 'commit-create', todoId: 'other', requestId: 'r2', title: '买菜' })
    expect(t.lastSent('todo-editor-create-result')?.payload).toEqual({ todoId: 'other', requestId: 'r2', error: '当前新建窗口已变化，请重新打开待办' })
    expect(t.store.snapshot.todos.map((x) => x.id)).toEqual(['a'])
  })

  it('goes back to the latest earlier entry that still exists, and closes when none is left', async () => {
    const steps = [{ id: 's1', title: '第一步', isDone: false }]
    for (const [name, deleteEarlier, expected] of [
      ['every earlier entry deleted', true, 'closed'],
      ['an earlier entry left', false, 'a'],
    ] as const) {
      const t = await mounted({ todos: [todo('a', { steps }), todo('b')] })
      await t.hosts.editor.openTodo({ todoId: 'a' })
      await t.hosts.editor.openTodo({ todoId: 'a', stepId: 's1', mode: 'push' })
      await t.hosts.editor.openTodo({ todoId: 'b', mode: 'reference' })
      expect(t.hosts.editor.history.earlier.map((e) => [e.todoId, e.stepId]), name).toEqual([
        ['a', null],
        ['a', 's1'],
      ])
      if (deleteEarlier) t.store.permanentlyDeleteTodos(['a'])
      await t.deliver('todo-editor-command', { kind: 'navigate-back', todoId: 'b' })
      if (expected === 'closed') {
        expect(t.called('hide_todo_editor').map((c) => c.args), name).toEqual([{ keepMainOpen: false }])
        expect(t.called('release_todo_editor_close_grace'), name).toHaveLength(1)
        expect(t.hosts.editor.state.open, name).toBe(false)
        expect(t.hosts.editor.history.current, name).toBeNull()
        expect(t.holds.at(-1), name).toBe(false)
      } else {
        const shown = t.shownPayloads().at(-1)!
        expect([shown.todoId, shown.stepId, shown.canGoBack], name).toEqual(['a', 's1', true])
        expect(t.called('hide_todo_editor'), name).toHaveLength(0)
      }
    }
  })

  it('sends every key of the payload with its defaults', async () => {
    const steps = [
      { id: 's1', title: '第一步', isDone: false },
      { id: 's2', title: '细节', isDone: false, parentStepId: 's1' },
      { id: 's3', title: '另一步', isDone: false },
    ]
    const t = await mounted({ todos: [todo('a', { title: '写周报', steps, listId: 'L1' })], tags: [{ id: 't1', name: '工作', color: '#112233', sortOrder: 0 }] })
    await t.hosts.editor.openTodo({ todoId: 'a', searchKeyword: '周报', scheduleBounds: { minDate: '2026-03-01', maxDate: '2026-03-31' } })
    await t.hosts.editor.openTodo({ todoId: 'a', stepId: 's1', mode: 'push' })
    const [todoPayload, stepPayload] = t.shownPayloads()
    expect(Object.keys(todoPayload!).sort()).toEqual(
      [
        'todoId', 'newTask', 'associations', 'scheduleBounds', 'documentRevision', 'reloadRequired', 'dateMode', 'stepId', 'record',
        'repeatOccurrenceDates', 'taskDepth', 'canGoBack', 'sortMode', 'completedSubtasksLast', 'parentTitle', 'searchKeyword',
        'advancedReminders', 'tags', 'todoLists', 'parentListId', 'quietHours', 'readOnly', 'viewOnly', 'themeId',
        'panelOpacityPercent', 'weekStartsOn', 'display',
      ].sort(),
    )
    expect(todoPayload).toMatchObject({
      todoId: 'a',
      newTask: false,
      associations: [],
      documentRevision: '0',
      reloadRequired: false,
      dateMode: 'plan',
      stepId: null,
      taskDepth: 1,
      canGoBack: false,
      searchKeyword: '周报',
      scheduleBounds: { minDate: '2026-03-01', maxDate: '2026-03-31' },
      quietHours: { enabled: false, start: '22:00', end: '07:00' },
      weekStartsOn: 1,
      readOnly: false,
      viewOnly: false,
      tags: [{ id: 't1', name: '工作' }],
    })
    expect((todoPayload!.record as { steps: unknown[] }).steps).toHaveLength(3)
    // The step: its own subtree, the to-do's title above it, the bounds of the entry it came from.
    expect(stepPayload).toMatchObject({ todoId: 'a', stepId: 's1', taskDepth: 2, parentTitle: '写周报', canGoBack: true, scheduleBounds: { minDate: '2026-03-01' } })
    expect(stepPayload).not.toHaveProperty('associations')
    expect((stepPayload!.record as { id: string; steps: { id: string }[] }).steps.map((s) => s.id)).toEqual(['s2'])
  })

  it('marks a to-do with a blank title as new and opens it read-only on request', async () => {
    const t = await mounted({ todos: [todo('a', { title: '  ' }), todo('b')] })
    await t.hosts.editor.openTodo({ todoId: 'a' })
    await t.hosts.editor.openTodo({ todoId: 'b', forceReadOnly: true })
    expect(t.shownPayloads().map((p) => [p.newTask, p.readOnly, p.viewOnly])).toEqual([
      [true, false, false],
      [false, true, true],
    ])
  })

  it('lets a later open overtake a slower earlier one', async () => {
    const slowSave = deferred<null>()
    let firstSave = true
    const t = await mounted({
      todos: [todo('a'), todo('b')],
      answer: (command) => {
        if (command !== 'save_snapshot' || !firstSave) return undefined
        firstSave = false
        return slowSave.promise
      },
    })
    t.store.updateTodo('a', { notes: '没保存' })
    const first = t.hosts.editor.openTodo({ todoId: 'a' })
    await t.settle()
    const second = t.hosts.editor.openTodo({ todoId: 'b' })
    slowSave.resolve(null)
    expect(await first).toBe(false)
    expect(await second).toBe(true)
    expect(t.shownPayloads().map((p) => p.todoId)).toEqual(['b'])
    expect(t.hosts.editor.history.current?.todoId).toBe('b')
  })

  it('reports a failed open as a notice and recovers the previous entry for callers that asked for errors', async () => {
    const t = await mounted({ todos: [todo('a')] })
    expect(await t.hosts.editor.openTodo({ todoId: 'gone' })).toBe(false)
    expect(t.notices).toEqual([['无法打开编辑窗口', '找不到需要编辑的待办内容']])
    expect(t.hosts.editor.state.open).toBe(false)
    expect(t.called('record_todo_editor_stage').map((c) => c.args?.stage)).toEqual(['ui_intent', 'open_failed'])

    await t.hosts.editor.openTodo({ todoId: 'a' })
    await expect(t.hosts.editor.openTodo({ todoId: 'gone', mode: 'reference', throwOnError: true })).rejects.toThrow('找不到需要编辑的待办内容')
    expect(t.hosts.editor.history.current?.todoId).toBe('a')
    expect(t.shownPayloads().at(-1)?.todoId).toBe('a')
    expect(t.notices).toHaveLength(1)
  })

  it('refuses to open another to-do while a note draft is being edited', async () => {
    const t = await mounted({ todos: [todo('a')], categories: [{ id: 'n1', kind: 0, title: '会议', sortOrder: 1, content: '' }] })
    await t.hosts.links.draftFromNote('n1', { kind: 'selection', text: '准备材料' })
    expect(await t.hosts.editor.openTodo({ todoId: 'a' })).toBe(false)
    expect(t.notices).toEqual([['当前还有待办草稿', '请先保存或关闭编辑窗口中的草稿']])
    expect(t.shownPayloads()).toHaveLength(1)
  })

  it('holds the panel while the editor is open and for 400 ms after it closed itself', async () => {
    const t = await mounted({ todos: [todo('a')] })
    await t.hosts.editor.openTodo({ todoId: 'a' })
    expect(t.holds.at(-1)).toBe(true)
    await t.deliver('todo-editor-closed', null)
    expect(t.hosts.editor.state).toMatchObject({ open: false, closing: true })
    expect(t.holds.at(-1)).toBe(true)
    await vi.advanceTimersByTimeAsync(399)
    expect(t.called('release_todo_editor_close_grace')).toHaveLength(0)
    await vi.advanceTimersByTimeAsync(1)
    expect(t.hosts.editor.state.closing).toBe(false)
    expect(t.called('release_todo_editor_close_grace')).toHaveLength(1)
    expect(t.holds.at(-1)).toBe(false)
  })

  it('keeps the closing state when the editor opens again within 400 ms', async () => {
    const t = await mounted({ todos: [todo('a')] })
    await t.hosts.editor.openTodo({ todoId: 'a' })
    await t.deliver('todo-editor-closed', null)
    await t.hosts.editor.openTodo({ todoId: 'a' })
    await vi.advanceTimersByTimeAsync(400)
    expect(t.hosts.editor.state).toMatchObject({ open: true, closing: false })
    expect(t.called('release_todo_editor_close_grace')).toHaveLength(0)
    expect(t.holds.at(-1)).toBe(true)
  })

  it('flushes the editor window: no window ends at once, an answer or 30 s end the wait', async () => {
    const flushAnswer = { value: true as unknown }
    const t = await mounted({ answer: (command) => (command === 'request_migration_editor_flush' ? flushAnswer.value : undefined) })

    flushAnswer.value = false
    await expect(t.hosts.editor.flush()).resolves.toBeUndefined()

    flushAnswer.value = true
    const answered = t.hosts.editor.flush()
    await t.settle()
    const id = t.called('request_migration_editor_flush').at(-1)!.args!.id
    const refused = expect(answered).rejects.toThrow('备注保存失败')
    await t.deliver('migration-editor-ready', { id: 'someone-else', error: '' })
    await t.deliver('migration-editor-ready', { id, error: '备注保存失败' })
    await refused

    const silent = t.hosts.editor.flush()
    const outcome = silent.catch((error: Error) => error.message)
    await vi.advanceTimersByTimeAsync(29_999)
    await vi.advanceTimersByTimeAsync(1)
    expect(await outcome).toBe('待办详情尚未保存，请稍后重试')
  })

  it('carries out a stored to-do command and refreshes only after a change that moves it', async () => {
    const t = await mounted({ todos: [todo('a')] })
    await t.hosts.editor.openTodo({ todoId: 'a' })
    await t.deliver('todo-editor-command', { kind: 'patch', todoId: 'a', stepId: null, patch: { notes: '备注' } })
    expect(t.store.snapshot.todos[0]!.notes).toBe('备注')
    expect(t.called('update_todo_editor')).toHaveLength(0)
    await t.deliver('todo-editor-command', { kind: 'patch', todoId: 'a', stepId: null, patch: { dueDate: null, notes: '备注2' } })
    expect(t.called('update_todo_editor')).toHaveLength(0)
    await t.deliver('todo-editor-command', { kind: 'patch', todoId: 'a', stepId: null, patch: { dueDate: '2026-03-06T00:00:00' } })
    await t.deliver('todo-editor-command', { kind: 'add-step', todoId: 'a', title: '  买票  ', parentStepId: null })
    const refreshed = t.shownPayloads().slice(1)
    expect(refreshed.map((p) => (p.record as { dueDate: string }).dueDate)).toEqual(['2026-03-06T00:00:00', '2026-03-06T00:00:00'])
    expect((refreshed[1]!.record as { steps: { title: string }[] }).steps.map((s) => s.title)).toEqual(['买票'])
  })

  it('shows a refused completion time in the editor', async () => {
    const t = await mounted({ todos: [todo('a')] })
    await t.hosts.editor.openTodo({ todoId: 'a' })
    await t.deliver('todo-editor-command', { kind: 'set-completion-time', todoId: 'a', stepId: null, completedAt: '2026-03-05T09:00:00' })
    expect(t.shownPayloads().at(-1)!.completionTimeError).toEqual(expect.any(String))
    expect(t.shownPayloads().at(-1)!.completionTimeError).not.toBe('')
  })

  it('ignores the commands during a data transfer and tells a note draft why', async () => {
    const t = await mounted({ todos: [todo('a')] })
    await t.hosts.editor.openTodo({ todoId: 'a' })
    t.store.dataTransferBusy = true
    await t.deliver('todo-editor-command', { kind: 'patch', todoId: 'a', stepId: null, patch: { notes: '不该写入' } })
    await t.deliver('todo-editor-command', { kind: 'commit-note-draft', todoId: 'd1' })
    expect(t.store.snapshot.todos[0]!.notes).toBe('')
    expect(t.lastSent('todo-editor-note-draft-error')?.payload).toEqual({ todoId: 'd1', message: '数据正在迁移，请稍后重试' })
  })
})

describe('new to-do drafts', () => {
  it('builds the draft record and stores it once its title is typed', async () => {
    const t = await mounted({ todos: [todo('a', { sortOrder: -4 })], tags: [{ id: 't1', name: '工作', color: '#112233', sortOrder: 0 }] })
    t.store.settings.quadrantView = { tagIds: ['t1'] }
    await t.hosts.editor.openQuadrantDraft('important-urgent')
    const payload = t.shownPayloads()[0]!
    expect(payload).toMatchObject({ newTask: true, localRemarkDraft: true, readOnly: false, advancedReminders: [] })
    expect(payload.record).toMatchObject({ title: '', isDone: false, notes: '', priority: 3, dueDate: null, sortOrder: -5, categoryId: 'todo', tagIds: ['t1'] })
    const id = payload.todoId as string
    await t.deliver('todo-editor-command', { kind: 'add-step', todoId: id, title: '订会议室' })
    await t.deliver('todo-editor-command', { kind: 'add-step', todoId: id, title: '打印' })
    const printing = (t.shownPayloads().at(-1)!.record as { steps: { id: string; title: string }[] }).steps.find((s) => s.title === '打印')!
    await t.deliver('todo-editor-command', { kind: 'delete-step', todoId: id, stepId: printing.id })
    expect(t.store.snapshot.todos.some((x) => x.id === id)).toBe(false)
    await t.deliver('todo-editor-command', { kind: 'patch', todoId: id, stepId: null, patch: { title: '开会', notes: '带电脑' } })
    const stored = t.store.snapshot.todos.find((x) => x.id === id)
    expect(stored).toMatchObject({ title: '开会', notes: '带电脑', priority: 3, tagIds: ['t1'] })
    expect(stored!.steps.map((s) => s.title)).toEqual(['订会议室'])
    expect(t.hosts.editor.state.draft).toBeNull()
  })
})

describe('quadrant drafts', () => {
  it('puts a draft for a day on that day with no priority or tags', async () => {
    const t = await mounted({ tags: [{ id: 't1', name: '工作', color: '#112233', sortOrder: 0 }], settings: { quadrantView: { tagIds: ['t1'] } } })
    expect(t.hosts.editor.quadrantDraft('important-urgent', '2026-03-09')).toMatchObject({ dueDate: '2026-03-09T00:00:00', priority: 0, tagIds: [] })
  })
})

describe('drafts from a note', () => {
  const long = `${'整理会议纪要并同步给项目组'.repeat(9)}重点项`
  it.each([
    ['a 120-character selection becomes the notes', long, `会议 - ${long}`.slice(0, 100), long],
    ['a short selection stays in the title', '准备 材料', '会议 - 准备 材料', ''],
    ['a selection over lines keeps them in the notes', '第一行\n第二行', '会议 - 第一行 第二行', '第一行\n第二行'],
  ])('%s', async (_name, text, expectedTitle, expectedNotes) => {
    const t = await mounted({ categories: [{ id: 'n1', kind: 0, title: '会议', sortOrder: 1, content: '' }] })
    await t.hosts.links.draftFromNote('n1', { kind: 'selection', text, selection: { from: 0, to: 3 } })
    const payload = t.shownPayloads()[0]!
    expect(payload.record).toMatchObject({ title: expectedTitle, notes: expectedNotes, priority: 0, dueDate: null })
    expect(payload).toMatchObject({ newTask: true, localRemarkDraft: true, noteDraftSource: { kind: 'note', id: 'n1', title: '会议' } })
    expect(t.hosts.editor.state.noteDraft?.origin).toEqual({ kind: 'note', id: 'n1', selection: { from: 0, to: 3 } })
  })

  it.each([
    ['an archived note', 'old', { kind: 'selection', text: '文字' }, '当前便签不可编辑'],
    ['a missing note', 'nope', { kind: 'selection', text: '文字' }, '当前便签不可编辑'],
    ['a blank selection', 'n1', { kind: 'selection', text: '  ' }, '请在普通便签中选中文字'],
    ['another kind', 'n1', { kind: 'picture' }, '待办来源无效'],
  ])('refuses %s', async (_name, noteId, source, error) => {
    const t = await mounted({
      categories: [
        { id: 'n1', kind: 0, title: '会议', sortOrder: 1, content: '' },
        { id: 'old', kind: 0, title: '旧的', sortOrder: 2, content: '', isArchived: true },
      ],
    })
    await expect(t.hosts.links.draftFromNote(noteId, source)).rejects.toThrow(error)
    expect(t.shownPayloads()).toHaveLength(0)
    expect(t.hosts.editor.state.noteDraft).toBeNull()
  })
})

describe('the tag manager host', () => {
  it('serves one request at a time and answers each phase with a rising revision', async () => {
    const t = await mounted({ tags: [{ id: 't1', name: '工作', color: '#112233', sortOrder: 0 }] })
    await t.deliver('tag-manager-request', { source: 'todo-editor', requestId: 'r1', scope: SCOPE })
    expect(t.store.tagManagerOpen).toBe(true)
    await t.deliver('tag-manager-request', { source: 'quick-add', requestId: 'r2', scope: SCOPE })
    t.store.createTag('生活')
    await nextTick()
    await t.settle()
    t.store.closePanelPage()
    await nextTick()
    await t.settle()
    const answers = t.sent('tag-manager-return').map((e) => [e.target, (e.payload as { requestId: string }).requestId, (e.payload as { phase: string }).phase, (e.payload as { error: string }).error])
    expect(answers).toEqual([
      ['todo-editor', 'r1', 'opened', ''],
      ['quick-add', 'r2', 'closed', '当前无法管理标签，请确认账号和窗口状态后重试'],
      ['todo-editor', 'r1', 'updated', ''],
      ['todo-editor', 'r1', 'closed', ''],
    ])
    const revisions = t.sent('tag-manager-return').map((e) => (e.payload as { revision: number }).revision)
    expect(revisions).toEqual([...revisions].sort((a, b) => a - b))
    expect(new Set(revisions).size).toBe(revisions.length)
    const updated = t.sent('tag-manager-return')[2]!.payload as { tags: { name: string }[] }
    expect(updated.tags.map((tag) => tag.name).sort()).toEqual(['工作', '生活'])
  })

  it.each([
    ['another scope', { scope: 'user:u2' }, {}],
    ['sign-in required', { scope: SCOPE }, { requiresLogin: () => true }],
    ['a data decision pending', { scope: SCOPE }, { decisionPending: () => true }],
  ])('refuses a request with %s', async (_name, request, context) => {
    const t = await mounted({ context })
    await t.deliver('tag-manager-request', { source: 'quick-add', requestId: 'r1', ...request })
    expect(t.lastSent('tag-manager-return')?.payload).toMatchObject({ requestId: 'r1', phase: 'closed', error: '当前无法管理标签，请确认账号和窗口状态后重试' })
    expect(t.store.tagManagerOpen).toBe(false)
  })
})

describe('the quick-add host', () => {
  it.each([
    ['a valid draft is added', { title: '开会', dueDate: '2026-03-06T09:00:00', scheduleHasTime: true, dueEndDate: null }, { ok: true, error: '' }, 1],
    ['an empty title is refused', { title: '   ' }, { ok: false, error: '待办内容无效' }, 0],
    ['an invalid timed schedule is refused', { title: '开会', dueDate: 'never', scheduleHasTime: true }, { ok: false, error: '待办内容无效' }, 0],
  ])('%s', async (_name, draft, result, count) => {
    const t = await mounted()
    await t.deliver('quick-add-request', { requestId: 'q1', ...draft })
    expect(t.lastSent('quick-add-result')).toEqual({ target: 'quick-add', event: 'quick-add-result', payload: { requestId: 'q1', ...result } })
    expect(t.store.snapshot.todos).toHaveLength(count)
    if (count) {
      expect(t.store.snapshot.todos[0]).toMatchObject({ title: '开会', dueDate: '2026-03-06T09:00:00', scheduleHasTime: true })
      expect(t.store.hasUnsavedChanges()).toBe(false)
    }
  })

  it('passes the save error on', async () => {
    const t = await mounted({ answer: (command) => (command === 'save_snapshot' ? Promise.reject(new Error('磁盘已满')) : undefined) })
    await t.deliver('quick-add-request', { requestId: 'q1', title: '开会' })
    expect(t.lastSent('quick-add-result')?.payload).toMatchObject({ requestId: 'q1', ok: false })
    expect((t.lastSent('quick-add-result')?.payload as { error: string }).error).toContain('磁盘已满')
  })

  it('creates and deletes tags for the window of the same account only', async () => {
    const t = await mounted({ tags: [{ id: 't1', name: '工作', color: '#112233', sortOrder: 0 }] })
    await t.deliver('quick-add-tag-request', { requestId: 'g1', scope: SCOPE, command: { kind: 'create', name: '生活', color: '#445566' } })
    const created = t.lastSent('quick-add-tag-result')!.payload as { createdId: string; tags: { id: string; name: string }[]; error: string }
    expect(created.error).toBe('')
    expect(created.tags.find((tag) => tag.id === created.createdId)?.name).toBe('生活')

    await t.deliver('quick-add-tag-request', { requestId: 'g2', scope: SCOPE, command: { kind: 'create', name: '   ' } })
    expect(t.lastSent('quick-add-tag-result')!.payload).toMatchObject({ requestId: 'g2', createdId: null, error: '无法创建标签，请检查名称后重试' })

    await t.deliver('quick-add-tag-request', { requestId: 'g3', scope: SCOPE, command: { kind: 'delete', tagId: 't1' } })
    expect((t.lastSent('quick-add-tag-result')!.payload as { tags: { id: string }[] }).tags.map((tag) => tag.id)).toEqual([created.createdId])

    await t.deliver('quick-add-tag-request', { requestId: 'g4', scope: 'user:u2', command: { kind: 'delete', tagId: created.createdId } })
    expect(t.lastSent('quick-add-tag-result')!.payload).toMatchObject({ requestId: 'g4', tags: null, error: '当前账号不可修改标签，请重新打开快速添加' })
    expect(t.store.snapshot.tags).toHaveLength(1)
  })

  it('shows a failed open unless the user must sign in first', async () => {
    for (const [requiresLogin, expected] of [
      [false, [['无法打开快速添加', '窗口创建失败']]],
      [true, []],
    ] as const) {
      const t = await mounted({ context: { requiresLogin: () => requiresLogin } })
      await t.deliver('quick-add-open-failed', '窗口创建失败')
      expect(t.notices).toEqual(expected)
    }
  })
})

describe('the note windows\' relay', () => {
  it('serves only what the native relay delivers: a page cannot ask under another window\'s name', async () => {
    const t = await mounted()
    const request = (id: string, kind: string, value: unknown = null) => ({ label: 'note-b', noteId: 'b', request: { id, kind, value, scope: SCOPE } })
    for (const source of ['note-a', 'quick-add', 'main', 'note-image-preview']) {
      await t.deliver('note-window-request', request(`${source}-save`, 'save', { patch: {} }), source)
      await t.deliver('note-window-request', request(`${source}-flush`, 'private-flush'), source)
      await t.deliver('note-window-request', request(`${source}-locate`, 'locate'), source)
      await t.deliver('note-window-request', request(`${source}-native`, 'native', { command: 'reconcile_note_attachments', args: { categoryId: 'b', activeIds: [] } }), source)
      await t.deliver('note-window-closed', 'note-b', source)
    }
    expect(t.called('reply_note_window')).toHaveLength(0)
    expect(t.called('reconcile_note_attachments')).toHaveLength(0)
    expect(t.called('privacy_flush_private_notes')).toHaveLength(0)

    await t.deliver('note-window-request', request('relayed', 'locate'))
    expect(t.called('reply_note_window').map((c) => (c.args!.reply as { id: string }).id)).toEqual(['relayed'])
  })
})

describe('mounting', () => {
  it('stops listening when unmounted', async () => {
    const t = await mounted()
    t.hosts.unmount()
    await t.settle()
    await t.deliver('quick-add-request', { requestId: 'q1', title: '开会' })
    expect(t.sent('quick-add-result')).toHaveLength(0)
    expect(t.store.snapshot.todos).toHaveLength(0)
  })
})

describe('the pinned calendar at start', () => {
  it('opens it once the data is open, and again 800 ms after the last desktop loss the native side reports', async () => {
    const t = await mounted({
      settings: { weekStartsOn: 0 },
      answer: (command) => (command === 'calendar_fixed_preference' ? true : undefined),
    })
    expect(t.called('show_calendar_window').map((c) => c.args?.activate)).toEqual([false])
    for (let i = 0; i < 3; i++) {
      await t.deliver('calendar-desktop-lost', null)
      await vi.advanceTimersByTimeAsync(500)
    }
    // A page cannot ask for it.
    await t.deliver('calendar-desktop-lost', null, 'calendar')
    await vi.advanceTimersByTimeAsync(299)
    expect(t.called('show_calendar_window')).toHaveLength(1)
    await vi.advanceTimersByTimeAsync(1)
    expect(t.called('show_calendar_window')).toHaveLength(2)
    await vi.advanceTimersByTimeAsync(5000)
    expect(t.called('show_calendar_window')).toHaveLength(2)
  })
})

describe('a press on the panel', () => {
  it('closes an open editor, except inside an embedded page or the system menu', async () => {
    const t = await mounted({ todos: [todo('a')] })
    document.body.innerHTML = '<div class="system-menu"><button id="menu">···</button></div><iframe id="page"></iframe><ul><li id="row">行</li></ul>'
    const stop = closeEditorOnPanelPress(document, t.hosts.editor)
    const press = async (id: string) => {
      document.getElementById(id)!.dispatchEvent(new Event('pointerdown', { bubbles: true }))
      await t.settle()
    }
    await press('row')
    expect(t.called('hide_todo_editor')).toHaveLength(0)
    await t.hosts.editor.openTodo({ todoId: 'a' })
    await press('menu')
    await press('page')
    expect(t.hosts.editor.state.open).toBe(true)
    await press('row')
    expect(t.hosts.editor.state.open).toBe(false)
    expect(t.called('hide_todo_editor').map((c) => c.args)).toEqual([{ keepMainOpen: false }])
    stop()
    document.body.innerHTML = ''
  })

  it('leaves the editor open while the panel lends it the tag manager', async () => {
    const t = await mounted({ todos: [todo('a')] })
    document.body.innerHTML = '<section id="tags">标签</section>'
    const stop = closeEditorOnPanelPress(document, t.hosts.editor, () => t.hosts.tagManager.serving())
    await t.hosts.editor.openTodo({ todoId: 'a' })
    await t.deliver('tag-manager-request', { source: 'todo-editor', requestId: 'r1', scope: SCOPE })
    document.getElementById('tags')!.dispatchEvent(new Event('pointerdown', { bubbles: true }))
    await t.settle()
    expect(t.hosts.editor.state.open).toBe(true)
    stop()
    document.body.innerHTML = ''
  })
})

describe('opening a referenced to-do', () => {
  it.each<[string, string, Partial<HostContext>, string]>([
    ['outside the program', 'a', { inProgram: () => false }, '请在桌面Quorvelle中打开待办详情'],
    ['while sign-in is required', 'a', { requiresLogin: () => true }, '当前无法打开待办，请稍后重试'],
    ['a missing to-do', 'gone', {}, '找不到这条待办，可能已被永久删除'],
    ['a trashed to-do', 'binned', {}, '待办已移入回收站，恢复后可以继续打开'],
  ])('refuses %s', async (_name, todoId, context, error) => {
    const t = await mounted({ todos: [todo('a'), todo('binned', { deletedAt: '2026-03-01T00:00:00' })], context })
    await expect(t.hosts.links.openReferencedTodo(todoId)).rejects.toThrow(error)
    expect(t.shownPayloads()).toHaveLength(0)
  })

  it('refuses when the account changed while the editor handed over its edits', async () => {
    let scope = SCOPE
    const t = await mounted({
      todos: [todo('a'), todo('b')],
      context: { scope: async () => scope },
      answer: (command) => {
        if (command !== 'request_migration_editor_flush') return undefined
        scope = 'user:u2'
        return false
      },
    })
    await t.hosts.editor.openTodo({ todoId: 'a' })
    await expect(t.hosts.links.openReferencedTodo('b')).rejects.toThrow('账号已切换，请重新打开链接')
    expect(t.hosts.editor.history.current?.todoId).toBe('a')
  })

  it('opens on top of the open editor so that closing goes back', async () => {
    const t = await mounted({ todos: [todo('a'), todo('b')], answer: (command) => (command === 'request_migration_editor_flush' ? false : undefined) })
    await t.hosts.links.openReferencedTodo('a')
    await t.hosts.links.openReferencedTodo('b')
    expect(t.shownPayloads().map((p) => [p.todoId, p.canGoBack])).toEqual([
      ['a', false],
      ['b', true],
    ])
  })
})

describe('the associations of the open to-do', () => {
  it('changes them only for the to-do the editor shows, and not when it is view-only', async () => {
    const t = await mounted({ todos: [todo('a'), todo('b')], categories: [{ id: 'n1', kind: 0, title: '会议', sortOrder: 1, content: '' }] })
    const note = { kind: 'note', id: 'n1' }
    const change = (todoId: string, kind: string) => t.hosts.links.associations.change(todoId, { kind, target: note })
    await expect(change('a', 'association-add')).rejects.toThrow('当前待办已切换，请重新打开关联')
    await t.hosts.editor.openTodo({ todoId: 'a' })
    await expect(change('b', 'association-add')).rejects.toThrow('当前待办已切换，请重新打开关联')
    expect(await change('a', 'association-add')).toEqual([expect.objectContaining({ kind: 'note', id: 'n1' })])
    expect(t.hosts.links.associations.list({ kind: 'todo', id: 'a' })).toHaveLength(1)
    expect(await change('a', 'association-remove')).toEqual([])
    await t.hosts.editor.openTodo({ todoId: 'a', forceReadOnly: true })
    await expect(change('a', 'association-add')).rejects.toThrow('当前待办仅可查看')
    expect(t.hosts.links.associations.list({ kind: 'todo', id: 'a' })).toHaveLength(0)
  })
})

describe('committing a note draft', () => {
  it('stores the draft with its notes and shows the stored to-do', async () => {
    const t = await mounted({ categories: [{ id: 'n1', kind: 0, title: '会议', sortOrder: 1, content: '' }] })
    await t.hosts.links.draftFromNote('n1', { kind: 'selection', text: '第一行\n第二行' })
    const draftId = t.shownPayloads()[0]!.todoId as string
    await t.deliver('todo-editor-command', { kind: 'patch', todoId: draftId, stepId: null, patch: { title: '整理会议' } })
    expect(t.store.snapshot.todos).toHaveLength(0)
    await t.deliver('todo-editor-command', { kind: 'commit-note-draft', todoId: draftId, remarkDocument: null, associations: [] })
    expect(t.sent('todo-editor-note-draft-error')).toHaveLength(0)
    expect(t.store.snapshot.todos.find((x) => x.id === draftId)).toMatchObject({ title: '整理会议', notes: '第一行\n第二行' })
    expect(t.hosts.editor.state.noteDraft).toBeNull()
    const refreshed = t.shownPayloads().at(-1)!
    expect([refreshed.todoId, refreshed.newTask, refreshed.localRemarkDraft]).toEqual([draftId, false, undefined])
  })
})
