import { describe, expect, it, vi } from 'vitest'
import { reactive, ref, toRaw } from 'vue'
import { argsJson, type CommandArgs } from '../../native/bridge'
import { EncodedArgument, messageText } from '../../native/channel'
import { bridgePersistence } from './persistence'
import { createSavePayloads } from './save-payload'
import { createTestStore, useStoreTestClock } from './testing'

useStoreTestClock(new Date(2026, 2, 5, 10, 0, 0))

// A small seeded generator, so that a failing sequence can be run again.
function random(seed: number) {
  let state = seed >>> 0 || 1
  const next = () => {
    state ^= state << 13
    state ^= state >>> 17
    state ^= state << 5
    return (state >>> 0) / 2 ** 32
  }
  return { next, int: (n: number) => Math.floor(next() * n), pick: <T>(list: readonly T[]) => list[Math.floor(next() * list.length)]! }
}

function generatedSnapshot(seed: number, todos = 60, notes = 12) {
  const r = random(seed)
  const tags = Array.from({ length: 5 }, (_, i) => ({ id: `tag-${i}`, name: `标签${i}`, color: '#4D7FA8', sortOrder: i }))
  return {
    schemaVersion: 17,
    todos: Array.from({ length: todos }, (_, i) => ({
      id: `todo-${seed}-${i}`,
      title: `待办 "${i}" \\ ${'长'.repeat(r.int(5))}`,
      isDone: r.next() < 0.3,
      dueDate: r.next() < 0.7 ? `2026-03-${String(1 + r.int(28)).padStart(2, '0')}T00:00:00` : null,
      sortOrder: i,
      priority: r.int(4),
      tagIds: r.next() < 0.3 ? [r.pick(tags).id] : [],
      notes: r.next() < 0.2 ? '备注\n\u2028第二行' : '',
      steps: Array.from({ length: r.int(3) }, (_, s) => ({ id: `step-${seed}-${i}-${s}`, title: `步骤${s}`, isDone: r.next() < 0.5 })),
    })),
    categories: [
      { id: 'todo', kind: 1, title: '待办', sortOrder: 0 },
      ...Array.from({ length: notes }, (_, i) => ({ id: `note-${seed}-${i}`, kind: 0, title: `便签${i}`, sortOrder: i + 1, content: `<p>正文 ${i}</p>` })),
    ],
    tags,
    settings: { todoDateMode: 'plan', objectAssociations: [] },
  }
}

// Both roads for one save call: the whole-account serialisation and the text built from kept records,
// also as the web channel's message carries it (the payload text as a JSON string inside).
const roads = (args: CommandArgs | undefined) => ({ whole: JSON.stringify(args ?? {}), built: argsJson(args) })

describe('the save payload built from kept record texts', () => {
  it.each([1, 2, 3, 4])('is the whole-account serialisation after every edit of a sequence (seed %i)', async (seed) => {
    const sent: { whole: string; built: string }[] = []
    const { store } = createTestStore({
      recordSaves: false,
      answer: (command, args) => {
        if (command === 'load_snapshot') return generatedSnapshot(seed)
        if (command === 'save_snapshot') sent.push(roads(args))
        return null
      },
    })
    await store.initialize()
    const r = random(seed * 7919)
    const liveTodos = () => store.snapshot.todos.filter((t) => !t.deletedAt)
    const notes = () => store.snapshot.categories.filter((c) => c.kind === 0 && !c.deletedAt)
    const edits: [string, () => void][] = [
      ['add', () => void store.addTodo(`新待办 ${r.int(1000)}`)],
      ['edit', () => store.updateTodo(r.pick(liveTodos()).id, { title: `改过 ${r.int(1000)}`, priority: r.int(4) })],
      ['complete', () => store.toggleTodo(r.pick(liveTodos()).id)],
      ['delete', () => store.deleteTodo(r.pick(liveTodos()).id)],
      ['reorder', () => void store.reorderTodo(r.pick(liveTodos()).id, r.pick(liveTodos()).id, r.next() < 0.5 ? 'before' : 'after')],
      ['pin', () => store.toggleTodoPin(r.pick(liveTodos()).id)],
      ['step', () => {
        const todo = liveTodos().find((t) => t.steps.length) ?? r.pick(liveTodos())
        if (todo.steps.length) store.toggleTodoStep(todo.id, todo.steps[0]!.id)
        else store.addTodoStep(todo.id, '新步骤')
      }],
      ['note edit', () => void store.updateNote(`<p>新正文 ${r.int(1000)}</p>`, r.pick(notes()).id)],
      ['note add', () => void store.addNoteCategory(`新便签 ${r.int(1000)}`)],
      ['note trash', () => store.trashCategory(r.pick(notes()))],
      ['note rename', () => void store.renameCategory(r.pick(notes()), `改名便签 ${r.int(100000)}`)],
      ['note scroll (a setting kept per note)', () => store.rememberNoteScroll(r.pick(notes()).id, r.int(900))],
      ['setting', () => store.setPanelOpacity(40 + r.int(60))],
      ['tag add', () => void store.createTag(`新标签 ${r.int(100000)}`)],
      ['tag rename', () => void store.updateTag(r.pick(store.snapshot.tags).id, { name: `改名 ${r.int(100000)}` })],
      ['tag delete', () => void store.deleteTag(r.pick(store.snapshot.tags).id)],
      ['in place', () => {
        // Any path that changes a stored record in place, nested values included.
        const todo = r.pick(liveTodos())
        if (todo.steps[0]) todo.steps[0].title = `就地 ${r.int(1000)}`
        else todo.tagIds.push('tag-0')
        store.scheduleSave()
      }],
    ]
    for (let i = 0; i < 60; i++) {
      const [name, edit] = r.pick(edits)
      if (name.startsWith('tag') && name !== 'tag add' && store.snapshot.tags.length === 0) continue
      if (name.startsWith('note ') && name !== 'note add' && notes().length === 0) continue
      const before = sent.length
      edit()
      await store.saveNow(true)
      expect(sent.length, name).toBeGreaterThan(before)
      const last = sent[sent.length - 1]
      expect(last!.built, `${name} (edit ${i})`).toBe(last!.whole)
    }
  })

  it('keeps to JSON.stringify for every kind of in-place change', () => {
    const payloads = createSavePayloads()
    const snapshot = generatedSnapshot(9, 8, 2) as unknown as Record<string, unknown> & { todos: Record<string, unknown>[]; settings: Record<string, unknown> }
    const changes: [string, () => void][] = [
      ['set a field', () => (snapshot.todos[0]!.title = '新')],
      ['set a nested field', () => ((snapshot.todos[1]!.steps as Record<string, unknown>[])[0] = { id: 's', title: 'x' })],
      ['delete a key', () => delete snapshot.todos[2]!.notes],
      ['re-add a key last', () => (snapshot.todos[2]!.notes = '又回来')],
      ['records of other shapes between', () => snapshot.todos.splice(1, 0, { title: '倒序', id: 'r1' }, { id: 'r2' }, { title: '倒序', id: 'r3' })],
      ['the same keys in another order in place', () => { const t = snapshot.todos[1]!; delete t.title; t.title = '顺序' }],
      ['a key renamed, as many keys', () => { const t = snapshot.todos[2]!; delete t.id; t.key = 'r2' }],
      ['undefined value', () => (snapshot.todos[3]!.title = undefined)],
      ['NaN and -0', () => Object.assign(snapshot.todos[4]!, { priority: Number.NaN, sortOrder: -0 })],
      ['push to a nested list', () => (snapshot.todos[5]!.tagIds as string[]).push('tag-9')],
      ['shorten a nested list', () => ((snapshot.todos[5]!.tagIds as string[]).length = 0)],
      ['a Date', () => (snapshot.todos[6]!.createdAt = new Date(Date.UTC(2026, 0, 1)))],
      ['the same Date changed', () => (snapshot.todos[6]!.createdAt as Date).setUTCFullYear(2027)],
      ['swap two records', () => snapshot.todos.splice(0, 2, snapshot.todos[1]!, snapshot.todos[0]!)],
      ['an undefined record', () => (snapshot.todos as unknown[]).push(undefined)],
      ['a setting in place', () => (snapshot.settings.objectAssociations as unknown[]).push({ a: 1 })],
      ['a new setting', () => (snapshot.settings.fresh = { deep: [1, { two: 2 }] })],
      ['a deep setting in place', () => (((snapshot.settings.fresh as { deep: unknown[] }).deep[1] as Record<string, number>).two = 3)],
      ['a function-valued setting', () => (snapshot.settings.skip = () => 1)],
      ['privacy', () => (snapshot.privacy = { enabled: true })],
      ['unchanged', () => {}],
    ]
    for (const [name, change] of changes) {
      change()
      for (const args of [{ snapshot }, { snapshot, timelineRemarks: [{ todoId: 't', content: '记录\u2028"引号"' }] }]) {
        const whole = JSON.stringify(args)
        expect(payloads.text(args), name).toBe(whole)
        expect(payloads.literal(args), name).toBe(JSON.stringify(whole))
      }
    }
  })

  it('keeps to JSON.stringify when lists change in place, records are read through reactive views, and the roads take turns', () => {
    const payloads = createSavePayloads()
    type Loose = Record<string, unknown>
    const snapshot = generatedSnapshot(13, 6, 2) as unknown as Loose & { todos: Loose[]; categories: Loose[]; settings: Loose }
    const todos = snapshot.todos
    const live = reactive({ id: 'r', title: '经由视图', steps: [{ id: 'rs', title: '步骤' }] })
    const changes: [string, () => void][] = [
      ['replace a record with a changed copy', () => (todos[1] = { ...todos[1]!, title: '副本' })],
      ['replace a record with an equal copy', () => (todos[2] = { ...todos[2]! })],
      ['move a record within the list', () => todos.splice(4, 0, ...todos.splice(0, 1))],
      ['take a record out and put another in', () => todos.splice(3, 1, { id: 'new', title: '新的' })],
      ['push and pop back to the same list', () => { todos.push({ id: 'gone' }); todos.pop() }],
      ['push and pop back to a changed list', () => { const last = todos.pop()!; todos.push({ ...last, priority: 9 }) }],
      ['the same record twice', () => (todos[5] = todos[0]!)],
      ['change the record that stands twice', () => (todos[0]!.title = '两处')],
      ['a list of plain values changed in place', () => (snapshot.order = ['a', 'b'])],
      ['one value of it', () => ((snapshot.order as string[])[1] = 'c')],
      ['a record as a reactive view', () => todos.push(live)],
      ['changed through the view', () => (live.steps[0]!.title = '视图里改的')],
      ['changed under the view', () => (toRaw(live).title = '底下改的')],
      ['reactive settings holding refs', () => (snapshot.settings = reactive({ plain: 1, count: ref(2), nested: { inner: ref('里') }, list: [ref(3)] }))],
      ['a ref changed inside them', () => (((snapshot.settings as Loose).nested as { inner: string }).inner = '变')],
      ['a note edited in place', () => (snapshot.categories[1]!.content = '<p>"改" \\ 过</p>')],
      ['a record whose toJSON answers nothing', () => todos.push({ toJSON: () => undefined })],
      ['a setting whose toJSON answers nothing', () => (snapshot.settings = { ...toRaw(snapshot.settings), none: { toJSON: () => undefined } })],
      ['a record with a Date, then the Date changed', () => { todos[1]!.at = new Date(Date.UTC(2026, 0, 1)); (todos[1]!.at as Date).setUTCDate(2) }],
      ['empty lists', () => { snapshot.todos = []; snapshot.categories.length = 0 }],
    ]
    // Each road on its own turn too: one road's kept texts go stale while the other road is asked.
    const roads: ('text' | 'literal' | 'both')[] = ['literal', 'text', 'both', 'literal', 'literal', 'text']
    changes.forEach(([name, change], i) => {
      change()
      const args = { snapshot }
      const whole = JSON.stringify(args)
      const road = roads[i % roads.length]!
      if (road !== 'literal') expect(payloads.text(args), name).toBe(whole)
      if (road !== 'text') expect(payloads.literal(args), name).toBe(JSON.stringify(whole))
    })
    const args = { snapshot }
    expect(payloads.text(args)).toBe(JSON.stringify(args))
    expect(payloads.literal(args)).toBe(JSON.stringify(JSON.stringify(args)))
  })

  it('puts the payload into the channel message as the plain message would carry it', () => {
    const payloads = createSavePayloads()
    const args = { snapshot: generatedSnapshot(11, 5, 2), timelineRemarks: [{ todoId: 't', content: '\\ "x" \n' }] }
    const plain = { type: 6, object: 'quorvelle', method: 3, args: ['q-1', 'save_snapshot', JSON.stringify(args)], id: 9 }
    const encoded = messageText({ ...plain, args: ['q-1', 'save_snapshot', new EncodedArgument(payloads.literal(args))] })
    expect(JSON.parse(encoded)).toEqual(plain)
    expect(messageText(plain)).toBe(JSON.stringify(plain))
  })

  it('sends both a save in flight and a change made during it, and a restart reads both', async () => {
    let stored: unknown = generatedSnapshot(5, 20, 3)
    let release: () => void = () => {}
    let calls = 0
    const { store } = createTestStore({
      recordSaves: false,
      answer: (command, args) => {
        if (command === 'load_snapshot') return stored
        if (command !== 'save_snapshot') return null
        const { whole, built } = roads(args)
        expect(built).toBe(whole)
        stored = JSON.parse(built).snapshot
        if (++calls > 1) return null
        return new Promise<void>((resolve) => (release = resolve))
      },
    })
    await store.initialize()
    const [first, second] = store.snapshot.todos
    store.updateTodo(first!.id, { title: '保存中' })
    const saving = store.saveNow()
    await Promise.resolve()
    store.updateTodo(second!.id, { title: '保存时改的' })
    toRaw(store.snapshot).todos[0]!.notes = '就地改的'
    store.scheduleSave()
    release()
    await saving
    await store.saveNow()
    expect(calls).toBeGreaterThanOrEqual(2)
    store.unloadProfile()
    await store.initialize()
    const byId = new Map(store.snapshot.todos.map((t) => [t.id, t]))
    expect(byId.get(first!.id)).toMatchObject({ title: '保存中', notes: '就地改的' })
    expect(byId.get(second!.id)?.title).toBe('保存时改的')
  })
})

// Idle time by hand: each slice runs when the test says, with a deadline already used up, so a slice
// makes as few records as it may.
function manualIdle(road: 'text' | 'literal', withFrame = false) {
  const slices: ((deadline: { timeRemaining(): number }) => void)[] = []
  const frames: (() => void)[] = []
  const spent = { timeRemaining: () => 0 }
  return {
    priming: { road, idle: (run: (typeof slices)[number]) => void slices.push(run), ...(withFrame ? { frame: (run: () => void) => void frames.push(run) } : {}) },
    slices,
    frames,
    // Runs one waiting slice; false when none waits.
    step: () => {
      const next = slices.shift()
      next?.(spent)
      return next !== undefined
    },
    drain() {
      while (this.step());
    },
  }
}

// How many of `records` JSON.stringify was handed while `run` ran.
function serialisations(records: readonly object[], run: () => void): number {
  const watched = new Set<unknown>(records.map((r) => toRaw(r)))
  const spy = vi.spyOn(JSON, 'stringify')
  try {
    run()
    return spy.mock.calls.filter(([value]) => watched.has(value)).length
  } finally {
    spy.mockRestore()
  }
}

type Loose = Record<string, unknown>
const recordsOf = (snapshot: Loose) => Object.values(snapshot).flatMap((v) => (Array.isArray(v) ? (v as object[]) : []))

describe('the save payload primed in idle time', () => {
  const save = (payloads: ReturnType<typeof createSavePayloads>, road: 'text' | 'literal', snapshot: Loose) => {
    const args = { snapshot }
    const whole = JSON.stringify(args)
    expect(road === 'text' ? payloads.text(args) : payloads.literal(args)).toBe(road === 'text' ? whole : JSON.stringify(whole))
  }

  it.each(['text', 'literal'] as const)('makes the first save on the %s road cost no record serialisation once primed, and a save during it builds the rest', (road) => {
    const snapshot = generatedSnapshot(21, 70, 10) as unknown as Loose
    const records = recordsOf(snapshot)
    const idle = manualIdle(road)
    const payloads = createSavePayloads()
    payloads.prime(snapshot, idle.priming)
    // A slice makes a part, not the whole, and asks for the next.
    const first = serialisations(records, () => idle.step())
    expect(first).toBeGreaterThan(0)
    expect(first).toBeLessThan(records.length)
    expect(idle.slices).toHaveLength(1)
    // A save now builds only what priming has not reached, and sends the same text.
    expect(serialisations(records, () => save(payloads, road, snapshot))).toBe(records.length - first)
    idle.drain()
    expect(serialisations(records, () => save(payloads, road, snapshot))).toBe(0)
  })

  it('rebuilds the records changed after they were primed, and only them', () => {
    const snapshot = generatedSnapshot(22, 40, 6) as unknown as Loose & { todos: Loose[]; categories: Loose[] }
    const idle = manualIdle('literal')
    const payloads = createSavePayloads()
    payloads.prime(snapshot, idle.priming)
    idle.drain()
    snapshot.todos[3]!.title = '预备之后改的'
    ;(snapshot.todos[5]!.tagIds as string[]).push('tag-1')
    snapshot.todos[7] = { ...snapshot.todos[7]!, priority: 9 }
    snapshot.categories[2]!.content = '<p>改过的"正文"</p>'
    expect(serialisations(recordsOf(snapshot), () => save(payloads, 'literal', snapshot))).toBe(4)
  })

  it.each(['text', 'literal'] as const)('sends an edit made after a save when priming reaches the edited record before the next save (%s road)', (road) => {
    // As a new note is saved, then written into while the load's priming is still walking its list.
    const snapshot = generatedSnapshot(27, 30, 4) as unknown as Loose & { categories: Loose[] }
    const idle = manualIdle(road)
    const payloads = createSavePayloads()
    payloads.prime(snapshot, idle.priming)
    snapshot.categories.push({ id: 'fresh', kind: 0, title: '乙便签', content: '' })
    save(payloads, road, snapshot)
    snapshot.categories.at(-1)!.content = '乙的正文'
    idle.drain()
    save(payloads, road, snapshot)
  })

  it('waits for the frame when given one, and drops an unfinished priming when stopped or primed anew', () => {
    const older = generatedSnapshot(23, 80, 4) as unknown as Loose
    const newer = generatedSnapshot(24, 10, 2) as unknown as Loose
    const idle = manualIdle('text', true)
    const payloads = createSavePayloads()
    payloads.prime(older, idle.priming)
    expect(idle.slices).toHaveLength(0)
    idle.frames.shift()!()
    idle.step()
    payloads.prime(newer, idle.priming)
    idle.frames.shift()!()
    // The older priming's waiting slice makes nothing and asks for no more.
    expect(serialisations(recordsOf(older), () => idle.drain())).toBe(0)
    expect(serialisations(recordsOf(newer), () => save(payloads, 'text', newer))).toBe(0)
    payloads.prime(older, idle.priming)
    idle.frames.shift()!()
    payloads.stopPriming()
    expect(serialisations(recordsOf(older), () => idle.drain())).toBe(0)
    save(payloads, 'text', older)
  })

  it('is started by the load and carries nothing into the next profile', async () => {
    const idle = manualIdle('text')
    let profile = generatedSnapshot(25, 50, 5)
    const sent: { whole: string; built: string }[] = []
    const { store } = createTestStore({
      recordSaves: false,
      environment: { persistence: bridgePersistence({ priming: idle.priming }) },
      answer: (command, args) => {
        if (command === 'load_snapshot') return profile
        if (command === 'save_snapshot') sent.push(roads(args))
        return null
      },
    })
    await store.initialize()
    const loaded = () => recordsOf(toRaw(store.snapshot) as unknown as Loose)
    const first = loaded()
    idle.step()
    store.unloadProfile()
    // The going profile's priming ends with it, before the next profile is asked for.
    expect(serialisations(first, () => idle.drain())).toBe(0)
    profile = generatedSnapshot(26, 30, 3)
    await store.initialize()
    const second = loaded()
    idle.drain()
    store.toggleTodo(store.snapshot.todos[2]!.id)
    let made = 0
    const spy = vi.spyOn(JSON, 'stringify')
    try {
      await store.saveNow(true)
      const watched = new Set<unknown>(second)
      made = spy.mock.calls.filter(([value]) => watched.has(value)).length
    } finally {
      spy.mockRestore()
    }
    // The toggled record only.
    expect(made).toBe(1)
    expect(sent.at(-1)!.built).toBe(sent.at(-1)!.whole)
    expect(JSON.parse(sent.at(-1)!.built).snapshot.todos).toHaveLength(30)
  })

  it('is started again when an import or restore replaces the working copy', async () => {
    const idle = manualIdle('text')
    const sent: { whole: string; built: string }[] = []
    const { store } = createTestStore({
      recordSaves: false,
      environment: { persistence: bridgePersistence({ priming: idle.priming }) },
      answer: (command, args) => {
        if (command === 'load_snapshot') return generatedSnapshot(28, 10, 2)
        if (command === 'save_snapshot') sent.push(roads(args))
        return null
      },
    })
    await store.initialize()
    idle.drain()
    store.applyDataManagementSnapshot(generatedSnapshot(29, 40, 4) as never)
    const imported = recordsOf(toRaw(store.snapshot) as unknown as Loose)
    idle.drain()
    store.toggleTodo(store.snapshot.todos[1]!.id)
    const spy = vi.spyOn(JSON, 'stringify')
    try {
      await store.saveNow(true)
      const watched = new Set<unknown>(imported)
      expect(spy.mock.calls.filter(([value]) => watched.has(value)).length).toBe(1)
    } finally {
      spy.mockRestore()
    }
    expect(sent.at(-1)!.built).toBe(sent.at(-1)!.whole)
  })
})
