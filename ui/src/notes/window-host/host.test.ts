import { afterEach, describe, expect, it, vi } from 'vitest'
import type { CommandArgs } from '../../native/bridge'
import { createTestStore, noteRow, useStoreTestClock, type TestStore } from '../../stores/app/testing'
import { deferred } from '../../testing/fake-bridge'
import { noteWindowLayoutKey, type NoteWindowStatePayload } from '../window/protocol'
import { createNoteWindowHost, HOST_TEXTS, type NoteWindowHost } from './host'
import { readNoteWindowLayout } from './layout'
import { NOTE_GONE } from './payload'
import { SAVE_TEXTS } from './save'

useStoreTestClock(new Date(2026, 2, 10, 9, 0, 0))
// A host left serving would push into the next test's bridge.
const hosts: NoteWindowHost[] = []
afterEach(() => hosts.splice(0).forEach((host) => host.dispose()))

const SCOPE = 'user-1'
const IMAGE_A = 'a'.repeat(32)
const IMAGE_B = 'b'.repeat(32)
const richWithImage = (id: string) => `zq-rich-note-v1:${JSON.stringify({ type: 'doc', content: [{ type: 'noteImage', attrs: { attachmentId: id } }] })}`

interface Fixture extends TestStore {
  host: NoteWindowHost
  scope: { value: string }
  // Sends a request as the window of `label` would and answers the reply it got.
  ask(label: string, kind: string, value?: unknown, options?: { scope?: string; noteId?: string }): Promise<{ id: string; value?: unknown; error?: string }>
  send(label: string, kind: string, value?: unknown): { id: string; done: Promise<void> }
  replies(): { label: string; reply: { id: string; value?: unknown; error?: string } }[]
  events(label: string, event: string): unknown[]
}

async function fixture(options: { answer?: (command: string, args: CommandArgs | undefined) => unknown; snapshot?: Record<string, unknown> } = {}): Promise<Fixture> {
  const snapshot = {
    categories: [
      { id: 'todo', kind: 1, title: '待办', content: 'list text', privacyEditToken: 'tok' },
      noteRow('n1', 1, { content: 'first', tagIds: [], privacyEditToken: 'secret' }),
      noteRow('n2', 2, { content: 'second', tagIds: [] }),
      noteRow('n3', 3, { content: richWithImage(IMAGE_B) }),
      noteRow('p', 4, { content: 'private text', privacyProtected: true, privacyLocked: false, privacyEditToken: 'edit', updatedAt: '2026-03-10 08:00:00' }),
    ],
    tags: [{ id: 't-work', name: 'work', color: '#336699', sortOrder: 0 }],
    settings: { objectAssociations: { x: 1 }, reminderMessages: [{ id: 'm' }] },
    ...options.snapshot,
  }
  const test = createTestStore({
    answer: (command, args) => {
      const answered = options.answer?.(command, args)
      if (answered !== undefined) return answered
      return command === 'load_snapshot' ? snapshot : null
    },
  })
  await test.store.initialize()
  const scope = { value: SCOPE }
  let ids = 0
  const host = createNoteWindowHost({ store: test.store, scope: async () => scope.value, requiresLogin: () => false, newId: () => `f${++ids}`, log: () => {} })
  hosts.push(host)
  let seq = 0
  const replies = () =>
    test.bridge.calls.filter((c) => c.command === 'reply_note_window').map((c) => ({ label: c.args!.label as string, reply: c.args!.reply as { id: string; value?: unknown; error?: string } }))
  const send = (label: string, kind: string, value: unknown = null, extra: { scope?: string; noteId?: string } = {}) => {
    const id = `r${++seq}`
    const noteId = extra.noteId ?? label.slice('note-'.length)
    return { id, done: host.handleRequest({ label, noteId, request: { id, kind, value, scope: extra.scope ?? SCOPE } }) }
  }
  return {
    ...test,
    host,
    scope,
    replies,
    send: (label, kind, value) => send(label, kind, value),
    async ask(label, kind, value = null, extra = {}) {
      const { id, done } = send(label, kind, value, extra)
      await done
      const found = replies().filter((r) => r.reply.id === id)
      expect(found.map((r) => r.label)).toEqual([label])
      return found[0]!.reply
    },
    events: (label, event) => test.bridge.emitted.filter((e) => e.target === label && e.event === event).map((e) => e.payload),
  }
}

const note = (f: Fixture, id: string) => f.store.snapshot.categories.find((c) => c.id === id)!
const baseOf = (f: Fixture, id: string) => JSON.parse(JSON.stringify(note(f, id)))

describe('the state a note window loads', () => {
  it('keeps only the note and the to-do lists, without tokens, other content or associations', async () => {
    const f = await fixture()
    const first = await f.ask('note-n1', 'load', null, { scope: '' })
    const payload = first.value as NoteWindowStatePayload
    expect(payload.scope).toBe(SCOPE)
    expect(payload.snapshot.categories.map((c) => [c.id, c.content, c.privacyEditToken])).toEqual([
      ['todo', '', null],
      ['n1', 'first', null],
    ])
    expect(payload.snapshot.tags.map((t) => t.id)).toEqual(['t-work'])
    expect(payload.snapshot.settings.activeCategoryId).toBe('n1')
    expect(payload.snapshot.settings.reminderMessages).toEqual([])
    expect('objectAssociations' in payload.snapshot.settings).toBe(false)
    const again = (await f.ask('note-n1', 'reload')).value as NoteWindowStatePayload
    expect(again.revision).toBeGreaterThan(payload.revision)
    expect(f.host.isOpen('n1')).toBe(true)
  })
})

describe('requests the host refuses', () => {
  const save = (f: Fixture, id: string, patch: unknown, extra: Record<string, unknown> = {}) => ({ base: baseOf(f, id), patch, newTags: [], ...extra })
  const cases: { name: string; kind: string; value?: (f: Fixture) => unknown; prepare?: (f: Fixture) => void | Promise<void>; scope?: string; label?: string; error: string }[] = [
    { name: 'a note archived in the panel', kind: 'reload', prepare: (f) => void (note(f, 'n1').isArchived = true), error: NOTE_GONE },
    { name: 'a note deleted in the panel', kind: 'save', value: (f) => save(f, 'n1', { content: 'x' }), prepare: (f) => void (note(f, 'n1').deletedAt = '2026-03-10 08:00:00'), error: NOTE_GONE },
    { name: 'another account', kind: 'save', value: (f) => save(f, 'n1', { content: 'x' }), scope: 'user-2', error: HOST_TEXTS.scopeChanged },
    { name: 'a field a window may not change', kind: 'save', value: (f) => save(f, 'n1', { color: 'red' }), error: SAVE_TEXTS.field },
    { name: 'an unknown tag', kind: 'save', value: (f) => save(f, 'n1', { tagIds: ['t-gone'] }), error: SAVE_TEXTS.tagsChanged },
    { name: 'a new tag without a proper colour', kind: 'save', value: (f) => save(f, 'n1', { tagIds: ['tmp'] }, { newTags: [{ id: 'tmp', name: '新', color: 'red', sortOrder: 0 }] }), error: SAVE_TEXTS.tagsChanged },
    { name: 'the base of another note', kind: 'save', value: (f) => ({ base: baseOf(f, 'n2'), patch: { content: 'x' }, newTags: [] }), error: SAVE_TEXTS.identity },
    { name: 'a read-only panel', kind: 'preview', value: (f) => save(f, 'n1', { content: 'x' }), prepare: (f) => f.store.setMutationsAllowed(false), error: SAVE_TEXTS.readOnly },
    { name: 'an invalid archive rule', kind: 'save', value: (f) => save(f, 'n1', {}, { archiveRule: { mode: 'daily', keep: 0, unit: 'days', frequency: 'daily', time: '08:00' }, archiveBase: null }), error: SAVE_TEXTS.archiveInvalid },
    { name: 'an unknown kind', kind: 'rename', error: HOST_TEXTS.unknownKind },
    { name: 'a command outside the list', kind: 'native', value: () => ({ command: 'exit_app', args: {} }), error: HOST_TEXTS.command },
    { name: 'a read of a picture only another note shows', kind: 'native', value: () => ({ command: 'load_note_attachment_info', args: { id: IMAGE_B } }), error: HOST_TEXTS.foreignImage },
    { name: 'a finish for another note', kind: 'native', value: () => ({ command: 'finish_note_attachment_upload', args: { uploadId: 'u', categoryId: 'n2' } }), error: HOST_TEXTS.foreignImage },
    { name: 'an upload this window never began', kind: 'native', value: () => ({ command: 'append_note_attachment_upload', args: { uploadId: 'u-elsewhere', offset: 0, base64Data: '' } }), error: HOST_TEXTS.upload },
    { name: 'a privacy action on another note', kind: 'native', value: () => ({ command: 'privacy_action', args: { action: 'unlock', noteId: 'n2' } }), error: HOST_TEXTS.globalPrivacy },
    { name: 'a global privacy action', kind: 'native', value: () => ({ command: 'privacy_action', args: { action: 'set-password' } }), error: HOST_TEXTS.globalPrivacy },
    { name: 'records of an invalid note id', kind: 'reference-records', value: () => ({ id: 'a b' }), error: HOST_TEXTS.idInvalid },
    { name: 'an invalid link', kind: 'reference-open', value: () => ({ kind: 'file', id: 'x' }), error: HOST_TEXTS.linkInvalid },
    { name: 'a to-do draft without a draft opener', kind: 'open-todo-draft', value: () => ({ kind: 'selection', text: 'x' }), error: HOST_TEXTS.noDraft },
  ]

  it.each(cases)('refuses $name and changes nothing', async ({ kind, value, prepare, scope, error }) => {
    const f = await fixture()
    await f.ask('note-n1', 'load', null, { scope: '' })
    await prepare?.(f)
    const before = JSON.stringify(f.store.snapshot)
    const commands = f.bridge.calls.length
    const reply = await f.ask('note-n1', kind, value?.(f) ?? null, { scope })
    expect(reply.error).toBe(error)
    expect(JSON.stringify(f.store.snapshot)).toBe(before)
    expect(f.bridge.commands().slice(commands).filter((c) => c !== 'reply_note_window')).toEqual([])
  })

  it('refuses every request while nobody is signed in', async () => {
    const f = await fixture()
    const host = createNoteWindowHost({ store: f.store, scope: async () => SCOPE, requiresLogin: () => true })
    hosts.push(host)
    await host.handleRequest({ label: 'note-n1', noteId: 'n1', request: { id: 'x', kind: 'load', value: null, scope: '' } })
    expect(f.replies().at(-1)).toEqual({ label: 'note-n1', reply: { id: 'x', error: HOST_TEXTS.signIn } })
  })
})

describe('the other kinds a window asks for', () => {
  it('flushes the panel, switches to the note, links it and lists the targets', async () => {
    const f = await fixture()
    await f.ask('note-n1', 'load', null, { scope: '' })
    f.store.updateNote('panel edit', 'n2')
    expect(await f.ask('note-n1', 'flush')).toEqual({ id: expect.any(String), value: null })
    expect(f.store.hasUnsavedChanges()).toBe(false)

    expect((await f.ask('note-n1', 'locate')).error).toBeUndefined()
    expect(f.store.settings.activeCategoryId).toBe('n1')
    expect(f.bridge.commands()).toContain('focus_main')

    expect((await f.ask('note-n1', 'reference-add-association', { entryId: null, target: { kind: 'note', id: 'n2' } })).error).toBeUndefined()
    const payload = (await f.ask('note-n1', 'reload')).value as NoteWindowStatePayload
    expect(payload.associations.note).toEqual([expect.objectContaining({ kind: 'note', id: 'n2' })])
    const list = (await f.ask('note-n1', 'reference-list')).value as { id: string }[]
    expect(list.map((c) => c.id)).toEqual(expect.arrayContaining(['n2', 'n3']))
    expect((await f.ask('note-n1', 'reference-remove-association', { target: { kind: 'bogus', id: 'n2' } })).error).toBe(HOST_TEXTS.targetInvalid)
    expect((await f.ask('note-n1', 'timeline-create-todo', { entryId: 'e1', input: { title: 1, listId: 'l' } })).error).toBe(HOST_TEXTS.todoInvalid)
  })
})

describe('saving from a note window', () => {
  it('does not overwrite the panel\'s newer text with a draft based on the older one', async () => {
    const f = await fixture()
    await f.ask('note-n1', 'load', null, { scope: '' })
    const base = baseOf(f, 'n1')
    expect(f.store.updateNote('panel text', 'n1')).toBe(true)
    const reply = await f.ask('note-n1', 'save', { base, patch: { content: 'window draft' }, newTags: [] })
    expect(reply.error).toBe(SAVE_TEXTS.conflict)
    expect(note(f, 'n1').content).toBe('panel text')
  })

  it('applies a save, writes it at once and answers the stored note without its token', async () => {
    const f = await fixture()
    await f.ask('note-n1', 'load', null, { scope: '' })
    const reply = await f.ask('note-n1', 'save', { base: baseOf(f, 'n1'), patch: { content: 'window text', title: '新标题', titleReferences: [] }, newTags: [] })
    expect(reply.error).toBeUndefined()
    const value = reply.value as { note: Record<string, unknown>; revision: number }
    expect([value.note.content, value.note.title, value.note.privacyEditToken]).toEqual(['window text', '新标题', null])
    expect(note(f, 'n1').privacyEditToken).toBe('secret')
    expect(f.bridge.commands()).toContain('save_snapshot')
    expect(f.store.hasUnsavedChanges()).toBe(false)
  })

  it('answers a save before it pushes the state the save made, so the window takes the reply first', async () => {
    const f = await fixture()
    await f.ask('note-n1', 'load', null, { scope: '' })
    const order: string[] = []
    const emitTo = f.bridge.emitTo.bind(f.bridge)
    f.bridge.emitTo = async (target, event, payload) => {
      order.push(`${event} after ${f.replies().length} replies`)
      return emitTo(target, event, payload)
    }
    const newTags = [{ id: 'tmp-1', name: '紧急', color: '#aabbcc', sortOrder: 0 }]
    const reply = await f.ask('note-n1', 'save', { base: baseOf(f, 'n1'), patch: { tagIds: ['tmp-1'] }, newTags })
    expect(reply.error).toBeUndefined()
    expect(order).toEqual(['note-window-state after 2 replies'])
    const pushed = f.events('note-n1', 'note-window-state') as NoteWindowStatePayload[]
    expect(pushed.at(-1)!.revision).toBeGreaterThan((reply.value as { revision: number }).revision)
  })

  it('maps a new tag onto the stored tag of that name and creates the truly new one', async () => {
    const f = await fixture()
    await f.ask('note-n1', 'load', null, { scope: '' })
    const newTags = [
      { id: 'tmp-1', name: ' Work ', color: '#aabbcc', sortOrder: 0 },
      { id: 'tmp-2', name: '家庭', color: '#112233', sortOrder: 0 },
    ]
    const reply = await f.ask('note-n1', 'save', { base: baseOf(f, 'n1'), patch: { tagIds: ['tmp-1', 'tmp-2'] }, newTags })
    expect(reply.error).toBeUndefined()
    const tags = f.store.snapshot.tags
    expect(tags.map((t) => t.name).sort()).toEqual(['work', '家庭'].sort())
    const created = tags.find((t) => t.name === '家庭')!
    expect(note(f, 'n1').tagIds).toEqual(['t-work', created.id])
    expect((reply.value as { tags: { id: string }[] }).tags.map((t) => t.id).sort()).toEqual(['t-work', created.id].sort())
  })

  it('applies the window\'s timeline view, quiet hours and archive rule, and refuses those the panel changed meanwhile', async () => {
    const f = await fixture()
    await f.ask('note-n1', 'load', null, { scope: '' })
    const quietNow = (t: Fixture) => Object.fromEntries(['quietHoursEnabled', 'quietHoursStart', 'quietHoursEnd'].map((key) => [key, (t.store.settings as Record<string, unknown>)[key] ?? null]))
    const rule = { enabled: true, mode: 'weekly', keep: 2, unit: 'weeks', frequency: 'weekly', weekday: 1, monthDay: 1, date: '', time: '08:30', configuredAt: '2026-03-01T00:00:00.000Z' }
    const settingsSave = { base: baseOf(f, 'n1'), patch: {}, newTags: [], view: { order: 'asc', displayMode: 'flat', stray: 1 }, viewBase: null, quiet: { quietHoursEnabled: true, quietHoursStart: '22:00', quietHoursEnd: '7:00' }, quietBase: quietNow(f), archiveRule: rule, archiveBase: null }
    expect((await f.ask('note-n1', 'save', settingsSave)).error).toBeUndefined()
    const settings = f.store.settings as unknown as { timelineViewById: Record<string, Record<string, unknown>>; timelineArchiveById: Record<string, Record<string, unknown>>; quietHoursEnabled: unknown; quietHoursStart: unknown; quietHoursEnd: unknown }
    expect(settings.timelineViewById.n1).toMatchObject({ order: 'asc', displayMode: 'flat' })
    expect('stray' in settings.timelineViewById.n1!).toBe(false)
    expect([settings.quietHoursEnabled, settings.quietHoursStart, settings.quietHoursEnd === '7:00']).toEqual([true, '22:00', false])
    expect(settings.timelineArchiveById.n1).toMatchObject({ mode: 'weekly', keep: 2, time: '08:30', configuredAt: '2026-03-01T00:00:00.000Z' })

    const stale: [string, Record<string, unknown>, string][] = [
      ['view', { view: { order: 'desc', displayMode: 'grouped' }, viewBase: null }, SAVE_TEXTS.viewConflict],
      ['quiet hours', { quiet: { quietHoursStart: '23:00' }, quietBase: { quietHoursStart: null } }, SAVE_TEXTS.quietConflict],
      ['archive rule', { archiveRule: { ...rule, keep: 5 }, archiveBase: null }, SAVE_TEXTS.archiveConflict],
    ]
    for (const [name, change, error] of stale) expect((await f.ask('note-n1', 'save', { base: baseOf(f, 'n1'), patch: {}, newTags: [], ...change })).error, name).toBe(error)
  })

  it('runs the saves of two windows one after the other', async () => {
    const firstWrite = deferred<null>()
    let writes = 0
    const f = await fixture({ answer: (command) => (command === 'save_snapshot' && ++writes === 1 ? firstWrite.promise : undefined) })
    await f.ask('note-n1', 'load', null, { scope: '' })
    await f.ask('note-n2', 'load', null, { scope: '' })
    const a = f.send('note-n1', 'save', { base: baseOf(f, 'n1'), patch: { content: 'from one' }, newTags: [] })
    const b = f.send('note-n2', 'save', { base: baseOf(f, 'n2'), patch: { content: 'from two' }, newTags: [] })
    await vi.advanceTimersByTimeAsync(50)
    expect(note(f, 'n1').content).toBe('from one')
    expect(note(f, 'n2').content).toBe('second')
    firstWrite.resolve(null)
    await Promise.all([a.done, b.done])
    expect(note(f, 'n2').content).toBe('from two')
    const [one, two] = [a.id, b.id].map((id) => f.replies().find((r) => r.reply.id === id)!.reply)
    expect(one!.error ?? two!.error).toBeUndefined()
    expect((two!.value as { revision: number }).revision).toBeGreaterThan((one!.value as { revision: number }).revision)
  })
})

describe('the last private draft of a note locked meanwhile', () => {
  const lock = (f: Fixture) => Object.assign(note(f, 'p'), { privacyLocked: true, privacyEditToken: null, content: '' })
  const draft = (f: Fixture, patch: unknown, updatedAt = '2026-03-10 08:05:00') => ({ base: { ...baseOf(f, 'p'), content: 'private text' }, patch, updatedAt })

  it('hands the draft over the note as it was while unlocked', async () => {
    const f = await fixture()
    await f.ask('note-p', 'load', null, { scope: '' })
    lock(f)
    const reply = await f.ask('note-p', 'private-flush', draft(f, { content: 'private draft' }))
    expect(reply.error).toBeUndefined()
    const [flushed] = f.bridge.calls.filter((c) => c.command === 'privacy_flush_private_notes').map((c) => c.args!.notes as Record<string, unknown>[])
    expect(flushed!.map((n) => [n.id, n.content, n.privacyEditToken, n.updatedAt])).toEqual([['p', 'private draft', 'edit', '2026-03-10 08:05:00']])
  })

  const refusals: { name: string; locked: boolean; value: (f: Fixture) => unknown; error: string }[] = [
    { name: 'a note still unlocked', locked: false, value: (f) => draft(f, { content: 'x' }), error: HOST_TEXTS.privateChanged },
    { name: 'a draft older than the note', locked: true, value: (f) => draft(f, { content: 'x' }, '2026-03-10 07:59:59'), error: HOST_TEXTS.privateVersion },
    { name: 'a change of tags', locked: true, value: (f) => draft(f, { tagIds: [] }), error: SAVE_TEXTS.field },
    { name: 'the base of another note', locked: true, value: (f) => ({ ...draft(f, { content: 'x' }), base: baseOf(f, 'n1') }), error: SAVE_TEXTS.identity },
  ]
  it.each(refusals)('refuses $name', async ({ locked, value, error }) => {
    const f = await fixture()
    await f.ask('note-p', 'load', null, { scope: '' })
    if (locked) lock(f)
    expect((await f.ask('note-p', 'private-flush', value(f))).error).toBe(error)
    expect(f.bridge.commands()).not.toContain('privacy_flush_private_notes')
  })

  it('pushes a locked note at once and refuses its references and pictures', async () => {
    const f = await fixture()
    await f.ask('note-p', 'load', null, { scope: '' })
    lock(f)
    await vi.advanceTimersByTimeAsync(0)
    const pushed = f.events('note-p', 'note-window-state') as NoteWindowStatePayload[]
    expect(pushed.map((p) => p.snapshot.categories.find((c) => c.id === 'p')!.privacyLocked)).toEqual([true])
    for (const [kind, value] of [
      ['reference-list', null],
      ['native', { command: 'load_note_attachment_info', args: { id: IMAGE_A } }],
    ] as const)
      expect((await f.ask('note-p', kind, value)).error).toBe(HOST_TEXTS.noteLocked)
  })
})

describe('pushing the note\'s state', () => {
  it('pushes once, 100 ms after the last of quick panel edits, to that window only', async () => {
    const f = await fixture()
    await f.ask('note-n1', 'load', null, { scope: '' })
    await f.ask('note-n2', 'load', null, { scope: '' })
    f.store.updateNote('edit 1', 'n1')
    await vi.advanceTimersByTimeAsync(60)
    f.store.updateNote('edit 2', 'n1')
    await vi.advanceTimersByTimeAsync(99)
    expect(f.events('note-n1', 'note-window-state')).toEqual([])
    await vi.advanceTimersByTimeAsync(1)
    const pushed = f.events('note-n1', 'note-window-state') as NoteWindowStatePayload[]
    expect(pushed.map((p) => p.snapshot.categories.find((c) => c.id === 'n1')!.content)).toEqual(['edit 2'])
    expect(f.events('note-n2', 'note-window-state')).toEqual([])
  })

  it('tells the window its note is gone or the account changed', async () => {
    const f = await fixture()
    await f.ask('note-n1', 'load', null, { scope: '' })
    await f.ask('note-n2', 'load', null, { scope: '' })
    note(f, 'n1').isArchived = true
    await vi.advanceTimersByTimeAsync(100)
    expect(f.events('note-n1', 'note-window-unavailable')).toEqual([NOTE_GONE])
    f.scope.value = 'user-2'
    f.store.updateNote('other', 'n2')
    await vi.advanceTimersByTimeAsync(100)
    expect(f.events('note-n2', 'note-window-unavailable')).toEqual([HOST_TEXTS.switched])
    expect(f.events('note-n2', 'note-window-state')).toEqual([])
  })

  it('ends every window on an account change and closes them', async () => {
    const f = await fixture()
    await f.ask('note-n1', 'load', null, { scope: '' })
    await f.host.scopeChanged()
    expect(f.host.isOpen('n1')).toBe(false)
    expect(f.bridge.commands()).toContain('close_note_windows')
    f.store.updateNote('later', 'n1')
    await vi.advanceTimersByTimeAsync(200)
    expect(f.events('note-n1', 'note-window-state')).toEqual([])
  })
})

describe('uploads and pictures of a window', () => {
  it('keeps an upload to the window that began it and aborts it when that window closes', async () => {
    let uploads = 0
    const f = await fixture({
      answer: (command) => {
        if (command === 'begin_note_attachment_upload') return `u${++uploads}`
        if (command === 'finish_note_attachment_upload') return { id: IMAGE_A, fileName: 'a.png', mimeType: 'image/png', width: 1, height: 1 }
        return undefined
      },
    })
    await f.ask('note-n1', 'load', null, { scope: '' })
    await f.ask('note-n2', 'load', null, { scope: '' })
    const begun = await f.ask('note-n1', 'native', { command: 'begin_note_attachment_upload', args: { expectedSize: 4 } })
    const finishing = await f.ask('note-n1', 'native', { command: 'begin_note_attachment_upload', args: { expectedSize: 4 } })
    expect([begun.value, finishing.value]).toEqual(['u1', 'u2'])
    const stolen = await f.ask('note-n2', 'native', { command: 'append_note_attachment_upload', args: { uploadId: 'u1', offset: 0, base64Data: 'AAAA' } })
    expect(stolen.error).toBe(HOST_TEXTS.upload)
    const finished = await f.ask('note-n1', 'native', { command: 'finish_note_attachment_upload', args: { uploadId: 'u2', categoryId: 'n1' } })
    expect(finished.error).toBeUndefined()
    expect((await f.ask('note-n1', 'native', { command: 'load_note_attachment_info', args: { id: IMAGE_A } })).error).toBeUndefined()
    expect(f.host.finishedImages('n1')).toEqual([IMAGE_A])

    f.host.closed('note-n1')
    await vi.advanceTimersByTimeAsync(0)
    const aborts = f.bridge.calls.filter((c) => c.command === 'abort_note_attachment_upload').map((c) => c.args)
    expect(aborts).toEqual([{ uploadId: 'u1' }])
    expect(f.host.isOpen('n1')).toBe(false)
    expect(f.host.finishedImages('n1')).toEqual([])
  })

  it('reconciles with the pictures the stored content still shows', async () => {
    const f = await fixture()
    await f.ask('note-n3', 'load', null, { scope: '' })
    const reply = await f.ask('note-n3', 'native', { command: 'reconcile_note_attachments', args: { categoryId: 'n3', activeIds: [IMAGE_A] } })
    expect(reply.error).toBeUndefined()
    expect(f.bridge.calls.find((c) => c.command === 'reconcile_note_attachments')!.args).toEqual({ categoryId: 'n3', activeIds: [IMAGE_A, IMAGE_B] })
  })
})

describe('flushing all note windows', () => {
  it('waits for each window\'s answer and names a silent one after 7 s', async () => {
    const f = await fixture()
    await f.ask('note-n1', 'load', null, { scope: '' })
    await f.ask('note-n2', 'load', null, { scope: '' })
    const flushing = f.host.flushAll()
    const outcome = flushing.then(
      () => 'done',
      (error: Error) => error.message,
    )
    await vi.advanceTimersByTimeAsync(0)
    const [one] = f.events('note-n1', 'note-window-flush') as { id: string }[]
    const [two] = f.events('note-n2', 'note-window-flush') as { id: string }[]
    // An answer from the wrong window settles nothing.
    await f.ask('note-n2', 'flushed', { id: one!.id, error: '别的窗口' })
    await f.ask('note-n1', 'flushed', { id: one!.id, error: null })
    await vi.advanceTimersByTimeAsync(6999)
    expect(two).toBeDefined()
    await vi.advanceTimersByTimeAsync(1)
    expect(await outcome).toBe(HOST_TEXTS.flushTimeout)
  })

  it('resolves once every window confirmed', async () => {
    const f = await fixture()
    await f.ask('note-n1', 'load', null, { scope: '' })
    await f.ask('note-n2', 'load', null, { scope: '' })
    const outcome = f.host.flushAll().then(() => 'done', (error: Error) => error.message)
    await vi.advanceTimersByTimeAsync(0)
    const ids = ['note-n1', 'note-n2'].map((label) => (f.events(label, 'note-window-flush')[0] as { id: string }).id)
    await f.ask('note-n2', 'flushed', { id: ids[0], error: '别的窗口' })
    await f.ask('note-n1', 'flushed', { id: ids[0], error: null })
    await f.ask('note-n2', 'flushed', { id: ids[1], error: null })
    expect(await outcome).toBe('done')
  })

  it('passes on a window\'s failure and fails what is pending when the panel goes', async () => {
    const f = await fixture()
    await f.ask('note-n1', 'load', null, { scope: '' })
    const failing = f.host.flushAll().catch((error: Error) => error.message)
    await vi.advanceTimersByTimeAsync(0)
    const [first] = f.events('note-n1', 'note-window-flush') as { id: string }[]
    await f.ask('note-n1', 'flushed', { id: first!.id, error: '独立便签草稿尚未保存' })
    expect(await failing).toBe('独立便签草稿尚未保存')
    const pending = f.host.flushAll().catch((error: Error) => error.message)
    await vi.advanceTimersByTimeAsync(0)
    f.host.dispose()
    expect(await pending).toBe(HOST_TEXTS.disposed)
  })
})

describe('the layout a note window opens with', () => {
  const cases: { name: string; stored: unknown; size?: { width: number; height: number }; layout: Record<string, unknown> }[] = [
    { name: 'a sound layout', stored: { x: -20, y: 40, width: 540, height: 750, pinned: false }, layout: { x: -20, y: 40, width: 540, height: 750, pinned: false } },
    { name: 'values out of range or of the wrong type', stored: { x: 100001, y: 1.5, width: 0, height: '750', pinned: 'yes' }, layout: {} },
    { name: 'a text that is no layout', stored: 'garbage{', layout: {} },
    { name: 'a size given by the panel', stored: { x: 1, y: 2, width: 10, height: 10 }, size: { width: 400.6, height: 300.2 }, layout: { x: 1, y: 2, width: 401, height: 300 } },
    { name: 'an unusable given size', stored: { width: 10, height: 10 }, size: { width: Number.NaN, height: 300 }, layout: { width: 10, height: 10 } },
  ]
  it.each(cases)('reads $name', ({ stored, size, layout }) => {
    window.localStorage.setItem(noteWindowLayoutKey(SCOPE, 'n1'), typeof stored === 'string' ? stored : JSON.stringify(stored))
    expect(readNoteWindowLayout(SCOPE, 'n1', size ?? null)).toEqual(layout)
    window.localStorage.clear()
  })

  it('opens a live linked note in its own window and an archived one in the panel', async () => {
    const f = await fixture()
    window.localStorage.setItem(noteWindowLayoutKey(SCOPE, 'n2'), JSON.stringify({ x: 5, y: 6, pinned: true }))
    await f.host.openNoteTarget({ kind: 'note', id: 'n2' }, 'n1')
    expect(f.bridge.calls.filter((c) => c.command === 'open_note_window').map((c) => c.args)).toEqual([{ noteId: 'n2', layout: { x: 5, y: 6, pinned: true } }])
    note(f, 'n3').isArchived = true
    await f.host.openNoteTarget({ kind: 'note', id: 'n3' }, 'n1')
    expect(f.bridge.calls.filter((c) => c.command === 'open_note_window')).toHaveLength(1)
    expect(f.bridge.commands()).toContain('focus_main')
    await expect(f.host.openNoteTarget({ kind: 'note', id: 'nope' })).rejects.toThrow('找不到这张便签，可能已被永久删除或尚未同步')
    window.localStorage.clear()
  })
})
