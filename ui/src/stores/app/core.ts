// The state every module of the store shares.
import { computed, ref, toRaw, type ComputedRef, type Ref } from 'vue'
import type { AppSnapshot, CategoryRecord, Settings, TodoRecord } from '../../model/records'
import { todayKey } from '../../model/dates'
import type { AppStoreEnvironment } from './environment'
import type { StoreEffects } from './hooks'
import { defaultSnapshot } from './rules/defaults'
import { activeNotes } from './rules/notes'
import { createTodoIndex } from './todo-index'

export interface StoreCore {
  env: AppStoreEnvironment
  // The hooks of the areas, combined as hooks.ts declares.
  effects: StoreEffects
  snapshot: Ref<AppSnapshot>
  settings: ComputedRef<Settings>
  // The notes neither archived nor deleted, in rail order: the notes' list and the rail's keys share it.
  activeNotes: ComputedRef<CategoryRecord[]>
  ready: Ref<boolean>
  saving: Ref<boolean>
  savePending: Ref<boolean>
  noteSavePending: Ref<boolean>
  noteSavedAtById: Ref<Record<string, number>>
  lastError: Ref<string>
  mutationsAllowed: Ref<boolean>
  dataTransferBusy: Ref<boolean>
  // Moves on with every change the save loop hears of: views that look over the whole working copy
  // without tracking each record watch this instead.
  changes: Ref<number>
  // The same for content saves only (an edit of account data), not preference or window saves.
  contentChanges: Ref<number>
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
  // Plain rows handed out through the working copy where they are stored records.
  liveTodos<T extends TodoRecord>(rows: readonly T[]): T[]
  // Every path that adds, removes or replaces stored to-dos goes through these three, which keep
  // the index current.
  addTodo(todo: TodoRecord): TodoRecord
  removeTodos(ids: ReadonlySet<string>): number
  replaceTodo(todo: TodoRecord): boolean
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
    activeNotes: computed(() => activeNotes(snapshot.value.categories)),
    ready: ref(false),
    saving: ref(false),
    savePending: ref(false),
    noteSavePending: ref(false),
    noteSavedAtById: ref({}),
    lastError: ref(''),
    mutationsAllowed: ref(true),
    dataTransferBusy: ref(false),
    changes: ref(0),
    contentChanges: ref(0),
    profile: { token: 0 },
    today,
    rereadToday: () => (today.value = todayKey()),
    raw: () => toRaw(snapshot.value),
    findTodo: index.find,
    liveTodos: index.live,
    addTodo: index.add,
    removeTodos: index.remove,
    replaceTodo: index.replace,
  }
}
