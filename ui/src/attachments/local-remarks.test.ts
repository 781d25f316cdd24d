import { afterEach, describe, expect, it, vi } from 'vitest'
import { setPageBridge } from '../native/bridge'
import { createBrowserBridge } from '../native/browser-bridge'
import { loadLegacyTodoAssociations } from '../shell/native-commands'
import { createLocalRemarkFallbacks, legacyReferenceTargets } from '../shell/local-remark-fallbacks'
import { LOCAL_TODO_DB, openLocalTodoDb } from '../shell/local-todo-db'
import { createFakeBridge, type FakeBridge } from '../testing/fake-bridge'
import { createFakeIndexedDb, type FakeIndexedDb } from '../testing/fake-indexeddb'
import { flush } from '../testing/fake-native'
import legacyScanText from '../../../tests/fixtures/local_remarks/legacy_scan.json?raw'
import { LOCAL_REMARK_CHANGED, loadTodoLocalRemark, onTodoLocalRemarkChanged, saveTodoLocalRemark, windowSource, type LocalRemarkChange } from './local-remarks'

const DOC = 'zq-rich-note-v1:{"type":"doc","content":[]}'

// A window of the program (with the desktop channel) or of a plain browser, as far as the wrappers see one.
const programWindow = () => Object.assign(new EventTarget(), { qt: { webChannelTransport: {} } }) as unknown as Window
const browserWindow = () => new EventTarget() as unknown as Window

afterEach(() => setPageBridge(undefined))

describe('in the program', () => {
  // The native side delivers an emitted event to every window, the sender included.
  function programBridge(answer: (command: string) => unknown = () => null): FakeBridge {
    const bridge = createFakeBridge('main', answer)
    const emit = bridge.emit
    bridge.emit = async (event, payload) => {
      await emit(event, payload)
      bridge.deliver(event, payload)
    }
    setPageBridge(bridge)
    return bridge
  }
  function hear(win: Window, options = {}) {
    const heard: LocalRemarkChange[] = []
    const stop = onTodoLocalRemarkChanged((change) => heard.push(change), win, options)
    return { heard, stop }
  }

  it('reaches the other windows with the sender as its source, and not the sender itself', async () => {
    const bridge = programBridge()
    const [editor, panel, other] = [programWindow(), programWindow(), programWindow()]
    const inEditor = hear(editor)
    const inPanel = hear(panel)
    const inOther = hear(other)
    await flush()

    await saveTodoLocalRemark('t1', 's1', DOC, windowSource(editor), editor)
    await saveTodoLocalRemark('t1', null, DOC, windowSource(panel), panel)
    const fromEditor = { todoId: 't1', stepId: 's1', source: windowSource(editor) }
    const fromPanel = { todoId: 't1', stepId: null, source: windowSource(panel) }
    expect(bridge.calls.filter((c) => c.command === 'save_todo_local_remark').map((c) => c.args)).toEqual([
      { todoId: 't1', stepId: 's1', content: DOC },
      { todoId: 't1', content: DOC },
    ])
    expect(bridge.emitted).toEqual([
      { target: null, event: LOCAL_REMARK_CHANGED, payload: fromEditor },
      { target: null, event: LOCAL_REMARK_CHANGED, payload: fromPanel },
    ])
    expect(inEditor.heard).toEqual([fromPanel])
    expect(inPanel.heard).toEqual([fromEditor])
    expect(inOther.heard).toEqual([fromEditor, fromPanel])
    expect(windowSource(editor)).not.toBe(windowSource(panel))
    expect(windowSource(editor)).toBe(windowSource(editor))
    inEditor.stop()
    inPanel.stop()
    inOther.stop()
  })

  it('lets a view that shows the stored remark hear its own window too, and a named part of the window', async () => {
    programBridge()
    const panel = programWindow()
    const strip = hear(panel, { includeOwn: true })
    const plain = hear(panel)
    await flush()
    await saveTodoLocalRemark('t1', null, DOC, windowSource(panel), panel)
    await saveTodoLocalRemark('t1', null, DOC, 'list-image-delete', panel)
    expect(strip.heard.map((c) => c.source)).toEqual([windowSource(panel), 'list-image-delete'])
    expect(plain.heard.map((c) => c.source)).toEqual(['list-image-delete'])
    strip.stop()
    plain.stop()
  })

  it('tells nobody of a save the native side refused', async () => {
    const bridge = programBridge((command) => (command === 'save_todo_local_remark' ? Promise.reject('ATTACHMENT_COUNT|待办|100|100') : null))
    const other = hear(programWindow())
    await flush()
    await expect(saveTodoLocalRemark('t1', null, DOC, 'x', programWindow())).rejects.toBe('ATTACHMENT_COUNT|待办|100|100')
    expect(bridge.emitted).toEqual([])
    expect(other.heard).toEqual([])
    other.stop()
  })
})

describe('in a plain browser', () => {
  let db: FakeIndexedDb
  function browserPage(factory: IDBFactory | null = db.factory) {
    setPageBridge(createBrowserBridge({ fallbacks: createLocalRemarkFallbacks({ factory }) }))
  }

  it('keeps remarks in the to-do database and tells the page as a window event', async () => {
    db = createFakeIndexedDb()
    browserPage()
    const win = browserWindow()
    const heard: LocalRemarkChange[] = []
    const stop = onTodoLocalRemarkChanged((change) => heard.push(change), win, { includeOwn: true })
    expect(await loadTodoLocalRemark('t1')).toBeNull()
    await saveTodoLocalRemark('t1', null, DOC, windowSource(win), win)
    await saveTodoLocalRemark('t1', 's1', `${DOC} `, windowSource(win), win)
    expect(heard).toEqual([
      { todoId: 't1', stepId: null, source: windowSource(win) },
      { todoId: 't1', stepId: 's1', source: windowSource(win) },
    ])
    expect(db.records(LOCAL_TODO_DB, 'remarks')).toEqual([
      { id: '["t1",""]', content: DOC },
      { id: '["t1","s1"]', content: `${DOC} ` },
    ])
    // The page loaded again reads what it stored.
    setPageBridge(undefined)
    browserPage()
    expect(await loadTodoLocalRemark('t1')).toBe(DOC)
    expect(await loadTodoLocalRemark('t1', 's1')).toBe(`${DOC} `)
    expect(await loadTodoLocalRemark('t1', 's2')).toBeNull()
    stop()
  })

  it('answers nothing without IndexedDB and refuses to save', async () => {
    browserPage(null)
    expect(await loadTodoLocalRemark('t1')).toBeNull()
    expect(await loadLegacyTodoAssociations()).toEqual([])
    await expect(saveTodoLocalRemark('t1', null, DOC, 'x', browserWindow())).rejects.toThrow('图片保存失败')
  })

  it('surfaces a failed write and tells nobody', async () => {
    db = createFakeIndexedDb()
    browserPage()
    const win = browserWindow()
    const heard = vi.fn()
    const stop = onTodoLocalRemarkChanged(heard, win, { includeOwn: true })
    db.failWrites = 'QuotaExceededError'
    await expect(saveTodoLocalRemark('t1', null, DOC, 'x', win)).rejects.toThrow('QuotaExceededError')
    expect(heard).not.toHaveBeenCalled()
    db.failWrites = null
    expect(await loadTodoLocalRemark('t1')).toBeNull()
    stop()
  })

  it('adds the remarks store to a database that has only the pictures', async () => {
    db = createFakeIndexedDb()
    db.databases.set(LOCAL_TODO_DB, { version: 1, stores: new Map([['images', { keyPath: 'id', records: new Map([['p1', { id: 'p1' }]]) }]]) })
    const opened = await openLocalTodoDb(db.factory)
    expect(opened?.version).toBe(2)
    expect(opened?.objectStoreNames.contains('remarks')).toBe(true)
    expect(db.records(LOCAL_TODO_DB, 'images')).toEqual([{ id: 'p1' }])
  })

  it('finds the links of old remarks as the native scan does', async () => {
    const fixture = JSON.parse(legacyScanText) as { remarks: { todoId: string; stepId: string; content: string }[]; associations: unknown }
    db = createFakeIndexedDb()
    browserPage()
    const win = browserWindow()
    for (const remark of fixture.remarks) await saveTodoLocalRemark(remark.todoId, remark.stepId || null, remark.content, 'x', win)
    expect(await loadLegacyTodoAssociations()).toEqual(fixture.associations)
  })

  it('walks a document depth first in document order', () => {
    const ref = (noteId: string, extra = {}) => ({ type: 'noteReference', attrs: { noteId, kind: null, entryId: null, label: noteId, followTitle: false, ...extra } })
    const document = { type: 'doc', content: [{ type: 'blockquote', content: [ref('a'), { type: 'paragraph', content: [ref('b', { kind: 'todo' })] }] }, ref('c', { entryId: 'e' })] }
    expect(legacyReferenceTargets(document)).toEqual([
      { kind: 'note', id: 'a', entryId: null },
      { kind: 'todo', id: 'b' },
      { kind: 'note', id: 'c', entryId: 'e' },
    ])
  })
})
