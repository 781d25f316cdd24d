import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { setPageBridge } from '../../native/bridge'
import { configureAppStore, resetAppStoreEnvironment } from '../../stores/app/environment'
import { useAppStore, type AppStore } from '../../stores/app'
import { createNoteWindowChannel, type NoteWindowChannel } from './channel'
import { createFakeHost, HOST_CONFLICT_TEXT, noteRecord, type FakeHost, type FakeHostOptions } from './testing'
import { routedBridge } from './native-relay'
import { createTimelineTodoProvider } from './todo-provider'
import { NOTE_WINDOW_FLUSH_EVENT, NOTE_WINDOW_UNAVAILABLE_EVENT, PRIVACY_FORCE_LOCK_EVENT, type NoteSaveValue } from './protocol'
import { createNoteWindowSession, isAccountDataLocked, mergeNote, notePatch, SESSION_TEXTS, type NoteWindowSession } from './session'

let host: FakeHost
let channel: NoteWindowChannel
let session: NoteWindowSession
let store: AppStore
let title = ''
let stopListening: (() => void) | null = null

async function openWindow(options: FakeHostOptions = {}, start = true): Promise<void> {
  host = createFakeHost(options)
  setPageBridge(host.bridge)
  channel = createNoteWindowChannel()
  session = createNoteWindowSession({ noteId: host.noteId, channel, store: () => store, setTitle: (text) => (title = text) })
  configureAppStore({ windowKind: 'note', persistence: session.persistence, applyDisplay: () => {}, announceSaved: () => {}, initializeAutostart: async () => {} })
  setActivePinia(createPinia())
  store = useAppStore()
  stopListening = await session.installListeners()
  if (start) await session.start()
}

const note = () => store.snapshot.categories.find((c) => c.id === host.noteId)!
// Lets replies (microtasks) and the timers due within `ms` run.
const settle = async (ms = 0) => {
  await vi.advanceTimersByTimeAsync(ms)
}
const edit = (content: string) => store.updateNote(content, host.noteId)

beforeEach(() => {
  vi.useFakeTimers({ now: new Date(2026, 11, 27, 10, 0) })
  title = ''
})

afterEach(() => {
  stopListening?.()
  session?.dispose()
  store?.unloadProfile()
  setPageBridge(undefined)
  resetAppStoreEnvironment()
  vi.useRealTimers()
})

describe('loading through the main panel', () => {
  it('loads the note from `load`, takes its scope and shows its title', async () => {
    await openWindow({ note: { title: '周会', content: '议程' }, scope: 'scope-b' })
    expect(host.kinds()).toEqual(['load'])
    expect(host.first('load').scope).toBe('')
    expect(note().content).toBe('议程')
    expect(title).toBe('周会 - Quorvelle')
    expect(channel.scope).toBe('scope-b')
    edit('议程二')
    await settle(100)
    expect(host.first('preview').scope).toBe('scope-b')
  })

  it('gives up on a silent `load` after 7 s with the load text', async () => {
    await openWindow({}, false)
    host.silent.add('load')
    const started = session.start()
    const outcome = started.then(() => 'loaded', (error: Error) => error.message)
    await settle(6999)
    expect(store.ready).toBe(false)
    await settle(1)
    expect(await outcome).toBe('独立便签加载超时，请关闭窗口后重新打开')
    expect(store.lastError).toBe('独立便签加载超时，请关闭窗口后重新打开')
  })

  it('fails every request in flight with the closed text on reset, and ignores their late replies', async () => {
    await openWindow()
    host.silent.add('reference-list').add('native')
    const list = channel.send('reference-list').catch((error: Error) => error.message)
    const native = channel.send('native', { command: 'load_note_attachment_info', args: { id: 'a' } }).catch((error: Error) => error.message)
    await settle()
    channel.reset()
    expect(await list).toBe('便签窗口已关闭')
    expect(await native).toBe('便签窗口已关闭')
    for (const request of host.held) host.answer(request)
    await settle()
    // A fresh request after the reset still gets its own reply.
    expect(await channel.send('locate')).toBeNull()
  })

  it('applies the time-out only to the kinds that have one', async () => {
    await openWindow()
    host.silent.add('reference-records').add('reload').add('native')
    const records = channel.send('reference-records', { id: 'n-2' }).catch((error: Error) => error.message)
    let reloadDone = false
    void channel.send('reload').then(() => (reloadDone = true), () => (reloadDone = true))
    await settle(7000)
    expect(await records).toBe('主面板暂未响应，请重试')
    expect(reloadDone).toBe(false)
  })
})

describe('merging what the main panel pushes', () => {
  it('keeps the draft when the main panel edits the same content, and its save fails as a conflict', async () => {
    await openWindow({ note: { content: '原文' } })
    edit('窗口草稿')
    host.push({ content: '主面板改写' })
    await settle()
    expect(note().content).toBe('窗口草稿')
    expect(session.conflict.value).toBe('另一窗口已更新内容，当前草稿未被覆盖。可复制草稿后重新载入。')
    expect(session.writable()).toBe(false)
    await store.saveNow()
    expect(store.lastError).toBe(HOST_CONFLICT_TEXT)
    expect(host.note.content).toBe('主面板改写')
    expect(note().content).toBe('窗口草稿')
  })

  it('takes a change made elsewhere to another field group and keeps the draft of this one', async () => {
    await openWindow({ note: { title: '周会', content: '原文' } })
    edit('窗口草稿')
    host.push({ title: '周会纪要' })
    await settle()
    expect(note().content).toBe('窗口草稿')
    expect(note().title).toBe('周会纪要')
    expect(session.conflict.value).toBe('')
    await settle(500)
    expect(host.note.content).toBe('窗口草稿')
    expect(session.conflict.value).toBe('')
  })

  it('ignores a payload older than the last one applied', async () => {
    await openWindow({ note: { content: '原文' } })
    const old = host.payload()
    host.push({ content: '新版本' })
    await settle()
    old.snapshot.categories[0]!.content = '旧版本'
    host.bridge.deliver('note-window-state', old, 'main')
    await settle()
    expect(note().content).toBe('新版本')
  })

  it('holds a push that arrives during the load and applies it once ready', async () => {
    await openWindow({ note: { content: '原文' } }, false)
    host.silent.add('load')
    const started = session.start()
    await settle()
    const loaded = host.payload()
    host.push({ content: '加载中更新' })
    host.bridge.deliver('note-window-reply', { id: host.held[0]!.id, value: loaded })
    await started
    await settle()
    expect(note().content).toBe('加载中更新')
  })

  it('keeps tags made here and not yet saved, and drops tags the main panel deleted', async () => {
    const work = { id: 'g-1', name: '工作', color: '#E8734A', sortOrder: 0 }
    const home = { id: 'g-2', name: '家', color: '#C98A32', sortOrder: 1 }
    await openWindow({ tags: [work, home] })
    store.snapshot.tags.push({ id: 'g-new', name: '新标签', color: '#5B8C5A', sortOrder: 2 })
    host.tags = [work]
    host.push()
    await settle()
    expect(store.snapshot.tags.map((tag) => tag.id)).toEqual(['g-1', 'g-new'])
  })
})

describe('sending changes', () => {
  it('sends one preview for two edits within 100 ms, with the last content', async () => {
    await openWindow({ note: { content: '原文' } })
    edit('一')
    await settle(50)
    edit('一二')
    await settle(100)
    const previews = host.of('preview')
    expect(previews).toHaveLength(1)
    expect((previews[0]!.value as NoteSaveValue).patch).toEqual({ content: '一二' })
    expect((previews[0]!.value as NoteSaveValue).base.content).toBe('原文')
  })

  it('does not send a preview with nothing changed, and sends a save with the confirmed base afterwards', async () => {
    await openWindow({ note: { content: '原文' } })
    edit('新内容')
    await settle(100)
    await settle(500)
    const preview = host.first('preview')
    const save = host.first('save')
    expect((preview.value as NoteSaveValue).patch).toEqual({ content: '新内容' })
    expect((save.value as NoteSaveValue).base.content).toBe('新内容')
    expect((save.value as NoteSaveValue).patch).toEqual({})
    for (const key of ['view', 'quiet', 'archiveRule']) expect(save.value).not.toHaveProperty(key)
    expect(store.lastError).toBe('')
  })

  it('keeps typing done while a preview is under way, without a conflict', async () => {
    await openWindow({ note: { content: '原文' } })
    host.silent.add('preview')
    edit('甲')
    await settle(100)
    edit('甲乙')
    host.silent.delete('preview')
    host.answer(host.held[0]!)
    await settle()
    expect(note().content).toBe('甲乙')
    expect(session.conflict.value).toBe('')
    expect(session.base()?.content).toBe('甲')
    await settle(200)
    expect(host.of('preview').map((r) => (r.value as NoteSaveValue).patch)).toEqual([{ content: '甲' }, { content: '甲乙' }])
  })

  it('sends the title with its references and only changed fields', async () => {
    const base = noteRecord('n-1', { title: 'a', content: 'x', tagIds: ['g-1'] })
    expect(notePatch(base, { ...base, title: 'b' })).toEqual({ title: 'b', titleReferences: [] })
    expect(notePatch(base, { ...base, titleReferences: [{ start: 0 }] as never })).toEqual({ title: 'a', titleReferences: [{ start: 0 }] })
    expect(notePatch(base, { ...base, tagIds: ['g-1'] })).toEqual({})
    expect(notePatch({ ...base, titleReferences: undefined }, { ...base, titleReferences: [] })).toEqual({})
    expect(notePatch(base, { ...base, tagIds: [], content: 'y' })).toEqual({ content: 'y', tagIds: [] })
  })

  it.each([
    ['untouched here: taken', 'x', 'x', 'z', 'z', 'z', false],
    ['same change on both sides', 'y', 'x', 'y', 'y', 'y', false],
    ['changed here only: kept', 'y', 'x', 'x', 'y', 'x', false],
    ['changed on both sides: kept, base stays', 'y', 'x', 'z', 'y', 'x', true],
  ])('merges a field group: %s', (_name, local, base, incoming, note, merged, conflict) => {
    const at = (content: string) => noteRecord('n-1', { content })
    const result = mergeNote(at(local), at(base), { ...at(incoming), privacyLocked: true, updatedAt: 'later' })
    expect([result.note.content, result.base.content, result.conflict]).toEqual([note, merged, conflict])
    expect([result.note.privacyLocked, result.note.updatedAt]).toEqual([true, 'later'])
  })
})

describe('the main panel asks and tells', () => {
  it('answers a flush request with `flushed` after saving the draft', async () => {
    await openWindow({ note: { content: '原文' } })
    edit('待保存')
    host.bridge.deliver(NOTE_WINDOW_FLUSH_EVENT, { id: 'flush-1' }, 'main')
    await settle()
    expect(host.kinds().slice(1)).toEqual(['save', 'flushed'])
    expect(host.note.content).toBe('待保存')
    expect(host.first('flushed').value).toEqual({ id: 'flush-1', error: null })
  })

  it('answers a flush with the error while the window is in conflict', async () => {
    await openWindow({ note: { content: '原文' } })
    edit('窗口草稿')
    host.push({ content: '主面板改写' })
    await settle()
    host.bridge.deliver(NOTE_WINDOW_FLUSH_EVENT, { id: 'flush-2' }, 'main')
    await settle()
    const answer = host.first('flushed').value as { id: string; error: string }
    expect(answer.id).toBe('flush-2')
    expect(answer.error).toBe('独立便签草稿尚未保存')
  })

  it('hears the pushes of the main panel alone, and replies only through the native relay', async () => {
    await openWindow({ note: { title: '我的便签', content: '原文' } })
    const forged = host.payload()
    forged.snapshot.categories = forged.snapshot.categories.map((c) => (c.id === host.note.id ? { ...c, title: '被改标题', content: '被替换' } : c))
    for (const source of ['note-other', 'quick-add', 'note-image-preview', '']) {
      host.bridge.deliver('note-window-state', forged, source)
      host.bridge.deliver(NOTE_WINDOW_UNAVAILABLE_EVENT, '另一便签的文字', source)
      host.bridge.deliver(NOTE_WINDOW_FLUSH_EVENT, { id: `flush-${source}` }, source)
    }
    await settle()
    const note = store.snapshot.categories.find((c) => c.id === host.note.id)!
    expect([note.title, note.content]).toEqual(['我的便签', '原文'])
    expect(session.unavailable.value).toBe('')
    expect(host.kinds().filter((kind) => kind === 'flushed')).toEqual([])

    // A reply of a page to a pending request does not settle it.
    host.silent.add('reload')
    const reloading = session.reload().then(() => 'settled', () => 'failed')
    await settle()
    const pending = host.requests.at(-1)!
    host.bridge.deliver('note-window-reply', { id: pending.id, error: '伪造的回复' }, 'note-other')
    await settle()
    host.bridge.deliver('note-window-reply', { id: pending.id, value: host.payload() })
    expect(await reloading).toBe('settled')
  })

  it('becomes read-only with the text of "note-window-unavailable" and then refuses to flush a draft', async () => {
    await openWindow({ note: { content: '原文' } })
    edit('草稿')
    host.bridge.deliver(NOTE_WINDOW_UNAVAILABLE_EVENT, '便签已删除、归档或不属于当前账号', 'main')
    expect(session.unavailable.value).toBe('便签已删除、归档或不属于当前账号')
    expect(session.writable()).toBe(false)
    host.bridge.deliver(NOTE_WINDOW_FLUSH_EVENT, { id: 'f' }, 'main')
    await settle()
    expect((host.first('flushed').value as { error: string }).error).toBe('独立便签草稿尚未保存')
  })

  it('flushes the last private draft through `private-flush` when the idle lock locks the note, then shows it locked', async () => {
    await openWindow({ note: { content: '私密原文', privacyProtected: true, privacyEditToken: 'token-1' } })
    edit('私密草稿')
    host.push({ content: '', privacyLocked: true, privacyEditToken: null })
    await settle()
    const flush = host.first('private-flush')
    expect(flush.value).toMatchObject({ base: { content: '私密原文', privacyEditToken: 'token-1' }, patch: { content: '私密草稿' } })
    expect(note().privacyLocked).toBe(true)
    expect(note().content).toBe('')
    await settle(1000)
    expect(host.kinds().filter((kind) => kind === 'save' || kind === 'preview')).toEqual([])
  })

  it('empties the note after a forced lock and shows a failed private flush', async () => {
    await openWindow({ note: { content: '私密原文', privacyProtected: true, tagIds: [] } })
    host.refuse.set('private-flush', '隐私草稿保存状态已变化')
    edit('私密草稿')
    host.bridge.deliver(PRIVACY_FORCE_LOCK_EVENT, null)
    await settle()
    expect(session.error.value).toBe('最后一次隐私草稿未能确认保存，请解锁后检查内容')
    expect([note().content, note().privacyLocked, note().privacyEditToken]).toEqual(['', true, null])
  })
})

describe('reloading', () => {
  it('drops the draft of a conflict, takes the stored note as the new base and saves again', async () => {
    await openWindow({ note: { content: '原文' } })
    edit('窗口草稿')
    host.push({ content: '主面板改写' })
    await settle()
    expect(session.conflict.value).not.toBe('')
    await session.reload()
    expect(host.kinds()).toContain('reload')
    expect([note().content, session.conflict.value, session.unavailable.value]).toEqual(['主面板改写', '', ''])
    edit('重新编辑')
    await settle(500)
    expect(host.note.content).toBe('重新编辑')
    expect(store.lastError).toBe('')
  })
})

describe('refusals of the main panel', () => {
  it.each([
    ['ACCOUNT_DATA_LOCKED', true],
    ['ACCOUNT_DATA_LOCKED：账号已切换，请重新打开便签', true],
    ['ACCOUNT_DATA_LOCKED: 请先登录并选择当前账号的数据空间', true],
    ['ACCOUNT_DATA_LOCKEDX', false],
    ['保存失败：ACCOUNT_DATA_LOCKED', false],
  ])('%s is an account switch: %s', (text, expected) => {
    expect(isAccountDataLocked(text)).toBe(expected)
  })

  it('makes the window unavailable when a save is refused after an account switch', async () => {
    await openWindow({ note: { content: '原文' } })
    host.refuse.set('save', 'ACCOUNT_DATA_LOCKED：账号已切换，请重新打开便签')
    edit('草稿')
    await settle(500)
    expect(session.unavailable.value).toBe('ACCOUNT_DATA_LOCKED：账号已切换，请重新打开便签')
    expect(session.writable()).toBe(false)
  })
})

describe('to-dos from timeline records', () => {
  const provider = () =>
    createTimelineTodoProvider({
      noteId: host.noteId,
      channel,
      todos: session.timelineTodos,
      lists: () => store.todoLists,
      editable: () => session.writable(),
      flush: () => store.flushBeforeExit(),
      lastError: () => store.lastError,
    })
  const made = { id: 't-9', title: '跟进', deletedAt: null, isDone: false, sourceTimelineRecord: { noteId: 'n-1', entryId: 'r-1' } }

  it('saves the window first, then has the main panel make the to-do, and lists it', async () => {
    await openWindow({ note: { content: '原文' } })
    host.answer = ((answer) => (request) => {
      if (request.kind !== 'timeline-create-todo') return answer(request)
      queueMicrotask(() => host.bridge.deliver('note-window-reply', { id: request.id, value: made }))
    })(host.answer)
    edit('记录一')
    const input = { title: '跟进', listId: 'todo', dueDate: null }
    await expect(provider().access.create('n-1', 'r-1', input)).resolves.toEqual(made)
    expect(host.kinds().slice(1)).toEqual(['save', 'timeline-create-todo'])
    expect(host.first('timeline-create-todo').value).toEqual({ entryId: 'r-1', input })
    expect(provider().access.todosOf('n-1')).toEqual([made])
  })

  it.each([
    ['another note', 'n-2', false, '当前便签不可编辑'],
    ['a read-only window', 'n-1', true, '当前便签不可编辑'],
  ])('refuses for %s', async (_name, noteId, unavailable, text) => {
    await openWindow()
    if (unavailable) host.bridge.deliver(NOTE_WINDOW_UNAVAILABLE_EVENT, '账号已切换', 'main')
    await expect(provider().access.create(noteId, 'r-1', {})).rejects.toThrow(text)
    expect(host.kinds()).toEqual(['load'])
  })
})

describe('commands of a note window', () => {
  it('sends the note commands to the main panel as `native` and the rest straight on', async () => {
    await openWindow()
    const bridge = routedBridge(host.bridge, channel)
    await bridge.invoke('load_note_attachment_info', { id: 'img-1' })
    await bridge.invoke('plugin:window|set_always_on_top', { value: true })
    expect(host.first('native').value).toEqual({ command: 'load_note_attachment_info', args: { id: 'img-1' } })
    expect(host.bridge.commands().filter((c) => c !== 'note_window_request')).toContain('plugin:window|set_always_on_top')
  })
})
