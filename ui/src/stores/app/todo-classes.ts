// Classes of stored to-dos that views over the whole account start from, kept per record: each stored
// to-do has a small effect of its own that reads it again when it changes (in place or replaced) and
// moves it in or out of each class, so a change costs a view the records it shows, not a walk over
// the account. A loaded record is classified from its plain values at once; its effect is made
// when the page is idle once the next frame is drawn, or at the next change, whichever comes first.
import { computed, effect, effectScope, reactive, shallowRef, stop, toRaw, watch, type ReactiveEffectRunner, type Ref } from 'vue'
import { dayKey } from '../../model/dates'
import { scheduleSpan } from '../../model/schedule'
import type { TodoRecord } from '../../model/records'
import type { StoreCore } from './core'

// Each list is in working-copy order, its records as the working copy holds them (reactive).
export interface TodoClasses {
  // The to-dos that can show on today's board.
  today(): TodoRecord[]
  // The same records without the working copy's wrapper, for views that read them in bulk.
  todayPlain(): readonly TodoRecord[]
  // The open undated to-dos.
  unplanned(): TodoRecord[]
  unplannedPlain(): readonly TodoRecord[]
  // The to-dos whose own reminder has fired (a message may follow from each).
  fired(): TodoRecord[]
  // The members of repeat series, deleted ones too.
  series(): TodoRecord[]
  // The plain to-dos with a reminder time of their own or on a step, or a step's advanced reminder:
  // the only ones the reminder schedule reads besides the owners of the advanced reminders.
  remindingPlain(): readonly TodoRecord[]
  // Changes when a stored to-do's reminder-relevant values change, or the list does.
  reminderVersion: Readonly<Ref<string>>
  // Moves on when a watched record is changed in place in what decides its class or its place on
  // the board; records still waiting for their watch are heard through the store's change count.
  edits: Readonly<Ref<number>>
}

// One value of `reminderParts`: texts carry their length, so that no two lists of values read alike.
const part = (value: unknown): string =>
  typeof value === 'string'
    ? `${value.length}"${value}`
    : value === null ? 'n' : value === undefined ? 'u' : value === true ? 't' : value === false ? 'f' : `${JSON.stringify(value) ?? typeof value};`

// What of a to-do the reminder schedule depends on, as a text compared with the last one (made for
// every loaded to-do: joined by hand, it costs half a JSON text of the same values).
function reminderParts(todo: TodoRecord): string {
  let text = part(todo.id) + part(todo.repeatRule) + part(todo.remindAt) + part(todo.reminderFired) + part(todo.isDone) + part(todo.deletedAt)
  for (const step of todo.steps ?? []) {
    text += '|' + part(step.id) + part(step.repeatRule) + part(step.remindAt) + part(step.reminderFired) + part(step.isDone)
    for (const r of step.advancedReminders ?? []) text += '^' + part(r.id) + part(r.remindAt) + part(r.status)
  }
  return text
}

// A superset of what the today board takes under any sub-filter but "undated": series members (their
// projections need them all), to-dos with dated steps, to-dos whose schedule has begun by today
// (today's and overdue ones), and those completed today by either completion day.
export function todayCandidate(todo: TodoRecord, today: string): boolean {
  if (todo.repeatSeriesId || todo.repeatRule) return true
  if (todo.steps?.some((step) => dayKey(step.dueDate))) return true
  const span = scheduleSpan(todo.dueDate, todo.dueEndDate)
  if (span && span.start <= today) return true
  return !!todo.isDone && dayKey(todo.completedAt) === today
}

// Read by each record's effect beside its classes, so that a watched record changed in place
// behind the store's actions still moves the board's order.
function placeParts(todo: TodoRecord): void {
  void [todo.sortOrder, todo.pinOrder, todo.isPinned, todo.priority, todo.categoryId, todo.listId, todo.title]
}

function mayRemind(todo: TodoRecord): boolean {
  if (todo.remindAt) return true
  for (const step of todo.steps ?? []) if (step.remindAt || step.advancedReminders?.length) return true
  return false
}

function unplannedCandidate(todo: TodoRecord): boolean {
  return !todo.deletedAt && !todo.isDone && !scheduleSpan(todo.dueDate, todo.dueEndDate)
}

// One kept class of records: its members, and their list in working-copy order made when asked.
function createClass(core: StoreCore, synced: () => number) {
  // Written, never read, where the list is taken in: a counter of its own keeps that pass from
  // depending on what it moves on.
  const version = shallowRef(0)
  let moves = 0
  const members = new Set<TodoRecord>()
  let ordered: TodoRecord[] | null = null
  let orderedAt = ''
  return {
    version,
    members,
    // Takes the record in or out, moving the version on when that changes the members.
    set(record: TodoRecord, inside: boolean): void {
      if (inside === members.has(record)) return
      if (inside) members.add(record)
      else members.delete(record)
      version.value = ++moves
    },
    plain(): readonly TodoRecord[] {
      const at = `${synced()}:${version.value}`
      if (!ordered || orderedAt !== at) {
        ordered = toRaw(core.snapshot.value.todos).filter((todo) => members.has(todo))
        orderedAt = at
      }
      return ordered
    },
  }
}

const wrapped = (records: readonly TodoRecord[]) => records.map((todo) => reactive(todo) as TodoRecord)

// Records classified at a load without an effect of their own yet take one in slices of this many
// once the page is idle, so the first paint does not wait for thousands of them.
const EFFECTS_PER_SLICE = 50

type IdleScheduler = (run: (deadline: { timeRemaining(): number }) => void, options: { timeout?: number }) => number
type FrameScheduler = (run: () => void) => number

export function createTodoClasses(core: StoreCore): TodoClasses {
  const scope = effectScope(true)
  const synced = () => structure.value
  const today = createClass(core, synced)
  const unplanned = createClass(core, synced)
  const fired = createClass(core, synced)
  const series = createClass(core, synced)
  const reminding = createClass(core, synced)
  // A record without its effect yet maps to null: it was classified from its plain values.
  const watchers = new Map<TodoRecord, ReactiveEffectRunner | null>()
  const waiting = new Set<TodoRecord>()
  const reminderVersion = shallowRef(0)
  let reminderMoves = 0
  const edits = shallowRef(0)
  let editMoves = 0
  const remindersOf = new Map<TodoRecord, string>()
  // Today as the records were classified with; kept beside the ref so a structure pass does not
  // depend on it.
  let todayNow = core.today.value

  function classify(record: TodoRecord, view: TodoRecord, day: string): boolean {
    today.set(record, todayCandidate(view, day))
    unplanned.set(record, unplannedCandidate(view))
    fired.set(record, !!view.reminderFired && !!view.remindAt)
    series.set(record, !!view.repeatSeriesId)
    reminding.set(record, mayRemind(view))
    const parts = reminderParts(view)
    if (remindersOf.get(record) === parts) return false
    remindersOf.set(record, parts)
    return true
  }

  // Made in the store's own scope, whichever component's work changed the list. Each reads the
  // record through the working copy, so it runs again when a value it read changes; its first run
  // also catches a change made while the record waited.
  function watchRecord(record: TodoRecord): void {
    waiting.delete(record)
    const proxy = reactive(record) as TodoRecord
    let rerun = false
    const runner = scope.run(() =>
      effect(() => {
        if (classify(record, proxy, core.today.value)) reminderVersion.value = ++reminderMoves
        placeParts(proxy)
        if (rerun) edits.value = ++editMoves
        rerun = true
      }),
    )!
    watchers.set(record, runner)
  }

  // Every waiting record takes its effect now: a change is under way, or the day moved on.
  function watchWaiting(): void {
    for (const record of waiting) if (watchers.has(record)) watchRecord(record)
    waiting.clear()
  }

  let sliceQueued = false
  // `frame` given: the first slice waits for the next frame to be drawn. The engine also counts the
  // time the page waits for the board's first frame as idle, and no check before that frame needs
  // the effects (the waiting records are classified, and heard through the change count).
  function queueSlice(idle: IdleScheduler, frame?: FrameScheduler): void {
    if (sliceQueued || !waiting.size) return
    sliceQueued = true
    const slice = (deadline: { timeRemaining(): number }) => {
      sliceQueued = false
      let made = 0
      for (const record of waiting) {
        if (made >= EFFECTS_PER_SLICE && deadline.timeRemaining() < 2) break
        if (watchers.has(record)) watchRecord(record)
        else waiting.delete(record)
        made++
      }
      queueSlice(idle)
    }
    // No time-out: a start that keeps the page busy must not be made longer by these. Asked for in
    // a frame's callback, the idle time comes once that frame is painted.
    if (frame) frame(() => idle(slice, {}))
    else idle(slice, {})
  }

  scope.run(() => {
    // Edits in place are heard by the records' effects only; every edit of account data asks the
    // save loop for a content save, which moves this count on first.
    watch(core.contentChanges, watchWaiting, { flush: 'sync' })
    watch(core.today, (day) => {
      todayNow = day
      watchWaiting()
    }, { flush: 'sync' })
  })

  // Hears additions, removals and replacements in the list as a whole, not the records' own
  // values, and takes them in when a class is next read: a burst of changes costs one pass. A
  // record new to the list is classified from its plain values at once and takes its effect later,
  // where the engine can say when it is idle.
  let passes = 0
  const structure = computed(() => {
    const engine = globalThis as { requestIdleCallback?: IdleScheduler; requestAnimationFrame?: FrameScheduler }
    const idle: IdleScheduler | undefined = engine.requestIdleCallback && ((run, options) => engine.requestIdleCallback!(run, options))
    const frame: FrameScheduler | undefined = engine.requestAnimationFrame && ((run) => engine.requestAnimationFrame!(run))
    const list = core.snapshot.value.todos
    list.includes(undefined as never)
    const present = new Set(toRaw(list))
    for (const [record, runner] of watchers) {
      if (present.has(record)) continue
      if (runner) stop(runner)
      watchers.delete(record)
      waiting.delete(record)
      today.set(record, false)
      unplanned.set(record, false)
      fired.set(record, false)
      series.set(record, false)
      reminding.set(record, false)
      remindersOf.delete(record)
    }
    for (const record of present) {
      if (watchers.has(record)) continue
      if (!idle) {
        watchRecord(record)
        continue
      }
      watchers.set(record, null)
      waiting.add(record)
      classify(record, record, todayNow)
    }
    if (idle) queueSlice(idle, frame)
    reminderVersion.value = ++reminderMoves
    return ++passes
  })

  return {
    today: () => wrapped(today.plain()),
    todayPlain: today.plain,
    unplanned: () => wrapped(unplanned.plain()),
    unplannedPlain: unplanned.plain,
    fired: () => wrapped(fired.plain()),
    series: () => wrapped(series.plain()),
    remindingPlain: reminding.plain,
    reminderVersion: computed(() => `${synced()}:${reminderVersion.value}`),
    edits,
  }
}
