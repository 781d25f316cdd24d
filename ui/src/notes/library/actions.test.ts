import { afterEach, describe, expect, it, vi } from 'vitest'
import { createTestStore, noteRow, releaseTestStores } from '../../stores/app/testing'
import type { CommandArgs } from '../../native/bridge'
import type { CategoryRecord } from '../../model/records'
import { noteImageIdsOf, parseRichNote, serializeRichNote } from '../../model/rich-note/document'
import { pagePicture, rememberPagePicture } from '../../attachments/images'
import { createLibraryActions, createLibraryNote, type LibraryDeps } from './actions'
import type { NoteExportFormat, NoteExportWriter } from './export'

afterEach(() => releaseTestStores())

const GROUPS = [
  { id: 'g1', name: '工作', sortOrder: 0 },
  { id: 'g2', name: '生活', sortOrder: 1 },
]
const LIBRARY = {
  version: 1,
  groups: GROUPS,
  notes: [
    { id: 'a', groupId: 'g1', sortOrder: 0 },
    { id: 'b', groupId: 'g1', sortOrder: 1 },
    { id: 'c', groupId: 'g1', sortOrder: 2 },
    { id: 'd', groupId: 'g2', sortOrder: 0 },
    { id: 'e', groupId: 'g2', sortOrder: 1 },
    { id: 'f', groupId: null, sortOrder: 5 },
  ],
}

interface Setup {
  extra?: Record<string, unknown>
  answer?: (command: string, args: CommandArgs | undefined) => unknown
  deps?: Partial<LibraryDeps>
}

const snapshotOf = (extra: Record<string, unknown> = {}) => ({
  categories: [{ id: 'todo', kind: 1, title: '待办' }, ...['a', 'b', 'c', 'd', 'e', 'f'].map((id, i) => noteRow(id, i + 1, { title: `便签${id}` }))],
  settings: { noteLibraryData: LIBRARY, noteGroupRailTabs: [{ groupId: 'g1', afterKey: null }], sideRailTabWidths: { 'group:g1': 120 }, hiddenRailNoteIds: ['b'] },
  ...extra,
})

async function start(setup: Setup = {}) {
  const snapshot = snapshotOf(setup.extra)
  const test = createTestStore({ answer: (command, args) => (command === 'load_snapshot' ? snapshot : (setup.answer?.(command, args) ?? null)) })
  await test.store.initialize()
  const actions = createLibraryActions(test.store, { inDesktop: () => true, flushNoteWindows: async () => {}, ...setup.deps })
  return { ...test, actions }
}

const placement = (store: { noteLibrary: { notes: { id: string; groupId: string | null }[] } }, id: string) => store.noteLibrary.notes.find((p) => p.id === id)?.groupId
const note = (store: { snapshot: { categories: CategoryRecord[] } }, id: string) => store.snapshot.categories.find((c) => c.id === id)

describe('deleting a group', () => {
  it('keeps the notes at the root with their rail state, and drops the group, its tab and its width', async () => {
    const { store, actions } = await start()
    expect(await actions.deleteGroup('g1', false)).toBe('')
    expect(store.noteLibrary.groups.map((g) => g.id)).toEqual(['g2'])
    expect(['a', 'b', 'c'].map((id) => placement(store, id))).toEqual([null, null, null])
    expect(['a', 'b', 'c'].map((id) => note(store, id)!.deletedAt ?? null)).toEqual([null, null, null])
    expect(store.hiddenRailNoteIds).toEqual(['b'])
    expect(store.settings.noteGroupRailTabs).toEqual([])
    expect(store.settings.sideRailTabWidths).toEqual({})
  })

  it('with the trash choice sends its notes to the trash and leaves other groups alone', async () => {
    const { store, actions } = await start()
    expect(await actions.deleteGroup('g1', true)).toBe('')
    expect(['a', 'b', 'c'].every((id) => !!note(store, id)!.deletedAt)).toBe(true)
    expect(['d', 'e', 'f'].some((id) => !!note(store, id)!.deletedAt)).toBe(false)
    expect(store.noteLibrary.groups.map((g) => g.id)).toEqual(['g2'])
    expect(store.settings.noteGroupRailTabs).toEqual([])
  })
})

const copyReply = (id: string, title: string) => ({ note: { ...noteRow(id, -1), title, createdAt: '2026-03-01T09:00:00', updatedAt: '2026-03-01T09:00:00' }, privacy: { protectedNoteIds: [], epoch: 7 } })

describe('copying a note', () => {
  it('copies once and, when another group is chosen in the same dialog, moves that copy', async () => {
    const { store, actions, bridge } = await start({ answer: (command) => (command === 'duplicate_library_note' ? copyReply('copy1', '便签a 副本') : null) })
    const session = actions.copySession('a')
    expect(await session.run('g2')).toBe('')
    expect(placement(store, 'copy1')).toBe('g2')
    expect(await session.run(null)).toBe('')
    expect(bridge.calls.filter((c) => c.command === 'duplicate_library_note')).toEqual([{ command: 'duplicate_library_note', args: { sourceId: 'a' } }])
    expect(placement(store, 'copy1')).toBe(null)
    expect(store.snapshot.categories.filter((c) => c.title === '便签a 副本')).toHaveLength(1)
    expect(store.snapshot.privacy).toEqual({ protectedNoteIds: [], epoch: 7 })
  })

  it.each([
    ['a locked note', { privacyProtected: true, privacyLocked: true }, '请先解锁便签后再复制'],
    ['a deleted note', { deletedAt: '2026-03-01 10:00:00' }, '便签已不存在'],
  ])('refuses %s without asking the native side', async (_name, fields, message) => {
    const categories = [{ id: 'todo', kind: 1, title: '待办' }, noteRow('a', 1, { title: '便签a', ...fields })]
    const { actions, bridge } = await start({ extra: { categories } })
    expect(await actions.copySession('a').run(null)).toBe(message)
    expect(bridge.commands()).not.toContain('duplicate_library_note')
  })

  it('says the copy exists when the save after it fails', async () => {
    let failSaves = false
    const { store, actions } = await start({
      answer: (command) => {
        if (command === 'duplicate_library_note') {
          failSaves = true
          return copyReply('copy1', '便签a 副本')
        }
        if (command === 'save_snapshot' && failSaves) throw new Error('磁盘已满')
        return null
      },
    })
    const text = await actions.copySession('a').run('g1')
    expect(text).toMatch(/^副本已创建；分组信息尚未保存：/)
    expect(text).toContain('磁盘已满')
    expect(note(store, 'copy1')).toBeTruthy()
  })

  it('outside the desktop makes the copy itself with a fresh title and fresh record ids', async () => {
    const timeline = 'zq-timeline-v1:' + JSON.stringify({ version: 1, entries: [{ id: 'r1', text: '记录', createdAt: '2026-03-01T09:00:00', advancedReminders: [{ id: 'm1', todoId: 'r1' }] }] })
    const categories = [{ id: 'todo', kind: 1, title: '待办' }, noteRow('a', 1, { title: '会议记录', content: timeline }), noteRow('x', 2, { title: '会议记录 副本' })]
    const { store, actions, bridge } = await start({ extra: { categories }, deps: { inDesktop: () => false } })
    expect(await actions.copySession('a').run(null)).toBe('')
    expect(bridge.commands()).not.toContain('duplicate_library_note')
    const copy = store.snapshot.categories.find((c) => c.title === '会议记录 副本2')!
    const entries = JSON.parse(copy.content.slice('zq-timeline-v1:'.length)).entries
    expect(entries[0].id).not.toBe('r1')
    expect(entries[0].advancedReminders[0].todoId).toBe(entries[0].id)
    expect(entries[0].advancedReminders[0].id).not.toBe('m1')
  })
})

describe('a copy made in the page', () => {
  it('holds its own pictures under new ids, the source keeping its own', async () => {
    const id = '0123456789abcdef0123456789abcdef'
    rememberPagePicture({ id, fileName: 'a.png', mimeType: 'image/png', byteSize: 3, width: 1, height: 1, dataUrl: 'data:image/png;base64,AAA' } as never)
    const content = serializeRichNote({ type: 'doc', content: [{ type: 'paragraph', content: [{ type: 'noteImage', attrs: { attachmentId: id } }] }] } as never)
    const categories = [{ id: 'todo', kind: 1, title: '待办' }, noteRow('a', 1, { title: '配图', content })]
    const { store, actions } = await start({ extra: { categories }, deps: { inDesktop: () => false } })
    expect(await actions.copySession('a').run(null)).toBe('')
    const copy = store.snapshot.categories.find((c) => c.title === '配图 副本')!
    const [renewed] = noteImageIdsOf(parseRichNote(copy.content))
    expect(renewed).toMatch(/^[0-9a-f]{32}$/)
    expect(renewed).not.toBe(id)
    expect(pagePicture(renewed!)?.dataUrl).toBe('data:image/png;base64,AAA')
    expect(noteImageIdsOf(parseRichNote(note(store, 'a')!.content))).toEqual([id])
  })
})

describe('library operations that write first', () => {
  it('change nothing and show the error when a note window does not confirm the flush', async () => {
    const { store, actions } = await start({ deps: { flushNoteWindows: () => Promise.reject(new Error('独立便签未响应')) } })
    const before = JSON.stringify(store.snapshot)
    const results = [
      await actions.archiveNote('f'),
      await actions.trashNote('f'),
      await actions.archiveGroup('g1'),
      await actions.archiveSelection(['a', 'f']),
      await actions.trashSelection(['f'], ['g1']),
      await actions.renameNote('f', '新名字'),
      await actions.deleteGroup('g1', true),
      await actions.copySession('f').run(null),
    ]
    expect(results).toEqual(Array(results.length).fill('最新内容尚未保存，请稍后重试'))
    expect(JSON.stringify(store.snapshot)).toBe(before)
  })

  it('trashes the selected groups with their notes and removes those groups', async () => {
    const { store, actions } = await start()
    expect(await actions.trashSelection(['f'], ['g1', 'g2'])).toBe('')
    expect(store.activeNoteCategories).toEqual([])
    expect(store.noteLibrary.groups).toEqual([])
  })
})

describe('exporting notes', () => {
  const HTML: NoteExportFormat = { id: 'html', label: 'HTML', extension: 'html' }
  function fakeWriter() {
    const written: { ids: string[]; name: string }[] = []
    const writer: NoteExportWriter = { formats: [HTML], write: async (notes, _format, name) => void written.push({ ids: notes.map((n) => n.id), name }) }
    return { writer, written }
  }

  it.each([
    ['a single note', ['t'], false, 'a_b__c.html'],
    ['a bulk export', ['t', 'f'], true, '便签库.html'],
  ])('names %s', async (_name, ids, bulk, fileName) => {
    const { writer, written } = fakeWriter()
    const active = vi.fn(async (_on: boolean) => {})
    const categories = [{ id: 'todo', kind: 1, title: '待办' }, noteRow('t', 1, { title: 'a<b>:c' }), noteRow('f', 2)]
    const { actions } = await start({ extra: { categories }, deps: { writer: () => writer, setExportActive: active } })
    expect(await actions.exportNotes(ids, HTML, bulk)).toBe('')
    expect(written).toEqual([{ ids, name: fileName }])
    expect(active.mock.calls).toEqual([[true], [false]])
  })

  it('writes nothing and shows nothing for a protected note when the export is not granted', async () => {
    const { writer, written } = fakeWriter()
    const categories = [{ id: 'todo', kind: 1, title: '待办' }, noteRow('t', 1, { privacyProtected: true })]
    const { actions } = await start({ extra: { categories }, deps: { writer: () => writer, requireExport: async () => false } })
    expect(await actions.exportNotes(['t'], HTML, false)).toBe('')
    expect(written).toEqual([])
  })

  it('refuses a locked note even when the export is granted', async () => {
    const { writer, written } = fakeWriter()
    const categories = [{ id: 'todo', kind: 1, title: '待办' }, noteRow('t', 1, { privacyProtected: true, privacyLocked: true })]
    const { actions } = await start({ extra: { categories }, deps: { writer: () => writer, requireExport: async () => true } })
    expect(await actions.exportNotes(['t'], HTML, false)).toBe('请先解锁便签后导出')
    expect(written).toEqual([])
  })
})

describe('groups by name', () => {
  it.each([
    ['  新组  ', '', '新组'],
    ['工作', '已有同名分组，请换一个名称', null],
    ['ＷＯＲＫ'.normalize('NFC'), '', 'ＷＯＲＫ'],
    ['   ', '请输入分组名称', null],
    ['字'.repeat(21), '分组名称最多 20 个字符', null],
  ])('creating %j answers %j', async (name, error, stored) => {
    const { store, actions } = await start()
    expect(actions.createGroup(name)).toBe(error)
    if (stored) expect(store.noteLibrary.groups.map((g) => g.name)).toContain(stored)
    else expect(store.noteLibrary.groups).toHaveLength(2)
  })
})

describe('a new note from the library', () => {
  it('goes on the page shown and opens in place of the library', async () => {
    const { store } = await start()
    store.openGlobalOverlay('notes')
    store.enterNoteGroup('g2')
    expect(await createLibraryNote(store)).toBe(true)
    const created = store.activeCategory!
    expect(created.id).not.toMatch(/^[a-f]$/)
    expect(placement(store, created.id)).toBe('g2')
    expect(store.noteNavigatorOpen).toBe(false)
    expect(store.isNotesMode).toBe(true)
  })
})
