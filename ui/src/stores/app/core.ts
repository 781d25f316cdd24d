// The state every module of the store shares.
import { computed, ref, toRaw, type ComputedRef, type Ref } from 'vue'
import type { AppSnapshot, CategoryRecord, Settings, TodoRecord, TodoStep } from '../../model/records'
import { todayKey } from '../../model/dates'
import type { AppStoreEnvironment } from './environment'
import type { CascadeEffects } from './rules/completion'
import { defaultSnapshot } from './rules/defaults'
import { createTodoIndex } from './todo-index'

// Hooks through which the areas built on this store (series, reminders, associations) take part in
// the to-do and step operations. Each is optional; without it the operation does its own part only.
export interface StoreEffects extends CascadeEffects {
  // Stores a projected repeat occurrence ("occ:{series}:{day}") and answers it.
  resolveProjectedTodo?(id: string): TodoRecord | null
  // Throws the limit text when linking the to-do to these references would pass a limit.
  checkAssociationLimits?(todoId: string, references: readonly unknown[], source: unknown): void
  // Links a new or changed to-do to the objects its title references; may throw the limit text.
  registerAssociations?(todo: TodoRecord, isNew: boolean): void
  // A note's title or content references changed: the links they imply are added.
  noteReferencesChanged?(note: CategoryRecord): void
  // The series-wide part of an edit: propagation to later occurrences and rule changes.
  seriesEdited?(todo: TodoRecord, changedKeys: readonly string[], previous: TodoRecord): void
  stepListChanged?(todo: TodoRecord): void
  // The series-wide part of a step edit: rule changes, end day and ahead count, back-fill.
  stepSeriesEdited?(todo: TodoRecord, step: TodoStep, changedKeys: readonly string[], previous: TodoStep): void
  // A new custom rule's back-fill.
  backfill?(todo: TodoRecord): void
  // The to-do's reminder time changed: advanced reminders follow it.
  reminderChanged?(todo: TodoRecord, step?: TodoStep): void
  // Runs in the microtask after a load made the store ready (timeline archiving, association import).
  afterLoad?(loadedSnapshot: boolean): void
  // `unloadProfile` is dropping the working copy: per-profile state of other areas goes too.
  unloading?(): void
}

export interface StoreCore {
  env: AppStoreEnvironment
  effects: StoreEffects
  snapshot: Ref<AppSnapshot>
  settings: ComputedRef<Settings>
  ready: Ref<boolean>
  saving: Ref<boolean>
  savePending: Ref<boolean>
  noteSavePending: Ref<boolean>
  noteSavedAtById: Ref<Record<string, number>>
  lastError: Ref<string>
  mutationsAllowed: Ref<boolean>
  dataTransferBusy: Ref<boolean>
  // `unloadProfile` moves it on; asynchronous work compares it after each wait.
  profile: { token: number }
  // Today's day key as the board, the overdue list and the daily review see it. It moves on only
  // when read again: `rereadToday`, which the scope change, the repeat catch-up and the day-change
  // watch call.
  today: Ref<string>
  rereadToday(): string
  // The working copy without its reactive wrapper, for reading and serialising in bulk.
  raw(): AppSnapshot
  // The stored to-do with this id; projected repeat occurrences are not stored. Looked up in an
  // index kept with the working copy.
  findTodo(id: string): TodoRecord | undefined
  // Every path that adds, removes or replaces stored to-dos goes through these three, which keep
  // the index current.
  addTodo(todo: TodoRecord): TodoRecord
  removeTodos(ids: ReadonlySet<string>): number
  replaceTodo(todo: TodoRecord): boolean
}

type Hook = (...args: never[]) => unknown

// Hooks that answer a value: the first installer with an answer wins. Every other hook chains, each
// installer's function running in installation order, so that several areas can take part.
const ANSWERING = new Set<keyof StoreEffects>(['resolveProjectedTodo', 'stepAwaitsRepeat'])

function chain(key: keyof StoreEffects, earlier: Hook, later: Hook): Hook {
  if (key === 'stepAwaitsRepeat') return ((...args: never[]) => earlier(...args) === true || later(...args) === true) as Hook
  if (ANSWERING.has(key))
    return ((...args: never[]) => {
      const answer = earlier(...args)
      return answer ?? later(...args)
    }) as Hook
  return ((...args: never[]) => {
    earlier(...args)
    later(...args)
  }) as Hook
}

// Adds hooks to the store's effects, chaining each after one already installed under the same name.
export function installEffects(effects: StoreEffects, added: StoreEffects): void {
  const target = effects as Record<string, Hook | undefined>
  for (const [name, hook] of Object.entries(added) as [keyof StoreEffects, Hook | undefined][]) {
    if (typeof hook !== 'function') continue
    const earlier = target[name]
    target[name] = earlier ? chain(name, earlier, hook) : hook
  }
}

export function createCore(env: AppStoreEnvironment): StoreCore {
  const snapshot = ref(defaultSnapshot()) as Ref<AppSnapshot>
  const today = ref(todayKey())
  const index = createTodoIndex(snapshot)
  return {
    env,
    effects: {},
    snapshot,
    settings: computed(() => snapshot.value.settings),
    ready: ref(false),
    saving: ref(false),
    savePending: ref(false),
    noteSavePending: ref(false),
    noteSavedAtById: ref({}),
    lastError: ref(''),
    mutationsAllowed: ref(true),
    dataTransferBusy: ref(false),
    profile: { token: 0 },
    today,
    rereadToday: () => (today.value = todayKey()),
    raw: () => toRaw(snapshot.value),
    findTodo: index.find,
    addTodo: index.add,
    removeTodos: index.remove,
    replaceTodo: index.replace,
  }
}
