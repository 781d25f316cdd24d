import { describe, expect, it } from 'vitest'
import { parseRichNote, serialiseRichNote } from '../../model/remark'
import { serialiseTimeline } from './rules/timeline'
import { createTestStore, todoRow as todo, useStoreTestClock } from './testing'

useStoreTestClock(new Date(2026, 2, 5, 10, 0, 0))

const timeline = serialiseTimeline({
  version: 1,
  entries: [
    { id: 'e1', text: '第一条', createdAt: '2026-03-01T09:00:00' },
    { id: 'e2', text: '第二条', createdAt: '2026-03-01T10:00:00' },
    { id: 'e3', text: '第三条', createdAt: '2026-03-01T11:00:00' },
  ],
})
const richNote = serialiseRichNote({ type: 'doc', content: [{ type: 'paragraph', content: [{ type: 'text', text: '明天交周报' }] }] })
const remark = (text: string) => serialiseRichNote({ type: 'doc', content: [{ type: 'paragraph', content: [{ type: 'text', text }, { type: 'noteImage', attrs: { attachmentId: 'img' } }] }] })
const T = (id: string) => ({ id, kind: 'todo' as const })
const N = (id: string, entryId?: string) => (entryId ? { id, kind: 'note' as const, entryId } : { id, kind: 'note' as const })

async function ready(options: { todos?: unknown[]; settings?: Record<string, unknown> } = {}) {
  const control = { fail: false }
  const snapshot = {
    categories: [
      { id: 'todo', kind: 1, title: '待办' },
      { id: 'tl', kind: 0, title: '日志', sortOrder: 1, content: timeline },
      { id: 'rich', kind: 0, title: '周报', sortOrder: 2, content: richNote },
      { id: 'old', kind: 0, title: '旧的', sortOrder: 3, content: timeline, isArchived: true },
      { id: 'locked', kind: 0, title: '私密', sortOrder: 4, content: timeline, privacyLocked: true, privacyProtected: true },
    ],
    todos: options.todos ?? [todo('a'), todo('made', { sourceTimelineRecord: { noteId: 'tl', entryId: 'e2' } }), todo('binned', { sourceTimelineRecord: { noteId: 'tl', entryId: 'e3' }, deletedAt: '2026-03-02T00:00:00' })],
    settings: { activeCategoryId: 'todo', objectAssociationRemarksImported: true, todoLists: [{ id: 'L1', name: '工作', membershipVersion: 2 }], ...options.settings },
  }
  const test = createTestStore({
    answer: (command) => {
      if (command === 'load_snapshot') return snapshot
      if (command === 'save_snapshot' && control.fail) return Promise.reject(new Error('磁盘已满'))
      return null
    },
  })
  await test.store.initialize()
  return { ...test, control }
}

type Ready = Awaited<ReturnType<typeof ready>>
const lastRemarks = (saves: unknown[]) => (saves[saves.length - 1] as { timelineRemarks?: { todoId: string; content: string }[] }).timelineRemarks

describe('to-dos made from a timeline entry', () => {
  it.each([
    ['read-only mode', 'tl', 'e1', {}, (t: Ready) => t.store.setMutationsAllowed(false), '当前无法新建待办'],
    ['a missing note', 'nope', 'e1', {}, null, '当前便签不可编辑'],
    ['an archived note', 'old', 'e1', {}, null, '当前便签不可编辑'],
    ['a locked note', 'locked', 'e1', {}, null, '当前便签不可编辑'],
    ['a missing entry', 'tl', 'e9', {}, null, '找不到这条时间轴记录，可能已删除'],
    ['an entry whose to-do is in the trash', 'tl', 'e3', {}, null, '该记录的待办已移入回收站，可恢复后继续使用'],
    ['a deleted list', 'tl', 'e1', { listId: 'L9' }, null, '所选清单已删除，请重新选择'],
    ['a day that does not exist', 'tl', 'e1', { dueDate: '2026-02-30' }, null, '请选择有效的安排日期和时间'],
    ['a blank title', 'tl', 'e1', { title: '  ' }, null, '未能生成待办，请检查标题后重试'],
  ] as const)('refuses %s', async (_, noteId, entryId, input, prepare, text) => {
    const test = await ready()
    prepare?.(test)
    expect(() => test.store.createTodoFromTimelineRecord(noteId, entryId, { title: '跟进', ...input })).toThrow(text)
  })

  it('creates a timed to-do with the entry as source and no reminder, and answers the existing one again', async () => {
    const { store } = await ready()
    const made = store.createTodoFromTimelineRecord('tl', 'e1', { title: '跟进', dueDate: '2026-03-06T14:30', listId: 'L1', notes: '备注' })
    expect(made).toMatchObject({ title: '跟进', dueDate: '2026-03-06T14:30:00', scheduleHasTime: true, remindAt: null, listId: 'L1', notes: '备注', sourceTimelineRecord: { noteId: 'tl', entryId: 'e1' } })
    expect(store.createTodoFromTimelineRecord('tl', 'e1', { title: '又一个' }).id).toBe(made.id)
    expect(store.createTodoFromTimelineRecord('tl', 'e2', { title: '又一个' }).id).toBe('made')
  })

  it('saves the new to-do with its remark', async () => {
    const { store, saves } = await ready()
    const made = await store.saveTodoFromTimelineRecord('tl', 'e1', { title: '跟进', notes: '看图', remarkDocument: remark('看图') })
    expect(store.hasUnsavedContentChanges()).toBe(false)
    expect(lastRemarks(saves)).toEqual([{ todoId: made.id, content: remark('看图') }])
  })

  it('links an existing to-do to its entry', async () => {
    const { store } = await ready()
    expect((await store.saveTodoFromTimelineRecord('tl', 'e2', { title: '跟进' })).id).toBe('made')
    expect(store.settings.objectAssociations).toEqual([{ left: N('tl', 'e2'), right: T('made'), removed: false }])
  })

  it('takes a new to-do and its remark back when the save fails', async () => {
    const { store, control } = await ready()
    control.fail = true
    await expect(store.saveTodoFromTimelineRecord('tl', 'e1', { title: '跟进', notes: '看图', remarkDocument: remark('看图') })).rejects.toThrow('磁盘已满')
    expect(store.timelineRecordTodo('tl', 'e1')).toBeNull()
    expect(store.snapshot.todos.map((t) => t.id)).toEqual(['a', 'made', 'binned'])
  })
})

describe('to-dos made in a note editor', () => {
  const selection = { from: 3, to: 5, text: '交周' }

  it.each([
    ['an archived note', N('old'), [], {}, '便签已不可用或不可编辑'],
    ['a locked note', N('locked'), [], {}, '便签已不可用或不可编辑'],
    ['an invalid further object', N('rich'), [{ id: 'bad id', kind: 'todo' }], {}, '请选择有效的关联对象'],
    ['a further to-do in the trash', N('rich'), [T('binned')], {}, '待办已不可用'],
    ['too many further objects', N('rich'), Array.from({ length: 51 }, () => T('a')), {}, '最多关联 5 项，请先移除一项'],
    ['more than five links', N('rich'), ['a', 'made', 'x1', 'x2', 'x3'].map(T), {}, '最多关联 5 项，请先移除一项'],
    ['an entry that has a to-do', N('tl', 'e2'), [], {}, '该记录已有生成的待办，请从记录打开或到回收站恢复'],
    ['an entry whose to-do is in the trash', N('tl', 'e3'), [], {}, '该记录已有生成的待办，请从记录打开或到回收站恢复'],
    ['a deleted list', N('rich'), [], { listId: 'L9' }, '所选清单已删除，请重新选择'],
    ['a blank title', N('rich'), [], { title: ' ' }, '未能创建待办，请检查标题和安排日期'],
  ] as const)('refuses %s', async (_, target, further, input, text) => {
    const { store } = await ready({ todos: [todo('a'), todo('made', { sourceTimelineRecord: { noteId: 'tl', entryId: 'e2' } }), todo('binned', { sourceTimelineRecord: { noteId: 'tl', entryId: 'e3' }, deletedAt: '2026-03-02T00:00:00' }), todo('x1'), todo('x2'), todo('x3')] })
    await expect(store.saveTodoFromNoteEditor({ id: 'new1', title: '交周报', ...input }, target, null, null, [...further])).rejects.toThrow(text)
    expect(store.snapshot.todos.some((t) => t.id === 'new1')).toBe(false)
  })

  it('refuses while read-only and answers an existing to-do unchanged', async () => {
    const { store } = await ready()
    expect((await store.saveTodoFromNoteEditor({ id: 'a', title: '别的' }, N('rich'), null, null)).title).toBe('待办a')
    store.setMutationsAllowed(false)
    await expect(store.saveTodoFromNoteEditor({ id: 'new1', title: '交周报' }, N('rich'), null, null)).rejects.toThrow('当前无法创建待办')
  })

  it('creates the to-do, marks the selection, links the objects and sends the rebuilt remark', async () => {
    const { store, saves } = await ready()
    const made = await store.saveTodoFromNoteEditor(
      { id: 'new1', title: '交周报', dueDate: '2026-03-06T00:00:00', notes: '新的备注', steps: [{ id: 's1', title: '写', isDone: false }], repeatAheadCount: 3 },
      { ...N('rich'), selection },
      null,
      remark('旧的备注'),
      [T('a')],
    )
    expect(made).toMatchObject({ id: 'new1', dueDate: '2026-03-06T00:00:00', repeatAheadCount: 3, steps: [{ id: 's1', title: '写' }] })
    const marked = JSON.stringify(parseRichNote(store.snapshot.categories.find((c) => c.id === 'rich')!.content))
    expect(marked).toContain('{"type":"text","text":"交周","marks":[{"type":"todoSource","attrs":{"todoId":"new1"}}]}')
    expect(store.associationsFor(T('new1')).map((o) => o.key).sort()).toEqual(['note:rich', 'todo:a'])
    const sent = lastRemarks(saves)![0]!
    expect(sent.todoId).toBe('new1')
    expect(sent.content).toContain('新的备注')
    expect(sent.content).toContain('"noteImage"')
  })

  it('makes an entry the source without storing a link to it', async () => {
    const { store } = await ready()
    await store.saveTodoFromNoteEditor({ id: 'new1', title: '跟进' }, N('tl', 'e1'), null, null)
    expect(store.timelineRecordTodo('tl', 'e1')?.id).toBe('new1')
    expect(store.settings.objectAssociations).toBeUndefined()
  })

  it('leaves the note alone when the selection no longer reads its text', async () => {
    const { store } = await ready()
    await store.saveTodoFromNoteEditor({ id: 'new1', title: '交周报' }, { ...N('rich'), selection: { ...selection, text: '别的' } }, null, null)
    expect(store.snapshot.categories.find((c) => c.id === 'rich')!.content).toBe(richNote)
  })

  it('puts everything back when the save fails', async () => {
    const { store, control } = await ready()
    control.fail = true
    await expect(store.saveTodoFromNoteEditor({ id: 'new1', title: '交周报' }, { ...N('rich'), selection }, null, remark('x'), [T('a')])).rejects.toThrow('磁盘已满')
    expect(store.snapshot.todos.some((t) => t.id === 'new1')).toBe(false)
    expect(store.snapshot.categories.find((c) => c.id === 'rich')!.content).toBe(richNote)
    expect(store.settings.objectAssociations).toBeUndefined()
  })
})
