// Which step branches of a to-do are collapsed and whether its steps are shown, per view, kept on
// this device. Every open instance follows changes made by the others.
import { reactive } from 'vue'

export const TASK_EXPANSION_PREFIX = 'tivelark-task-expansion-v1:'
export const TASK_EXPANSION_EVENT = 'tivelark-task-expansion-changed'
export const EXPANSION_VIEWS = ['main', 'calendar', 'quadrant'] as const
export type ExpansionView = (typeof EXPANSION_VIEWS)[number]
const STEP_ID_LIMIT = 256

export interface TaskExpansionState {
  collapsed: string[]
  expanded: Partial<Record<ExpansionView, boolean>>
}

const emptyState = (): TaskExpansionState => ({ collapsed: [], expanded: {} })

// A stored entry; a malformed one counts as empty.
export function parseTaskExpansion(text: string | null): TaskExpansionState {
  if (!text) return emptyState()
  let value: unknown
  try {
    value = JSON.parse(text)
  } catch {
    return emptyState()
  }
  if (!value || typeof value !== 'object' || Array.isArray(value)) return emptyState()
  const { collapsed, expanded } = value as Record<string, unknown>
  const ids = Array.isArray(collapsed) ? [...new Set(collapsed.filter((id): id is string => typeof id === 'string' && id !== '' && id.length <= STEP_ID_LIMIT))] : []
  const views: TaskExpansionState['expanded'] = {}
  if (expanded && typeof expanded === 'object')
    for (const view of EXPANSION_VIEWS) {
      const flag = (expanded as Record<string, unknown>)[view]
      if (typeof flag === 'boolean') views[view] = flag
    }
  return { collapsed: ids, expanded: views }
}

export interface TaskExpansionHost {
  storage: Pick<Storage, 'getItem' | 'setItem'> | null
  events: Pick<EventTarget, 'addEventListener' | 'removeEventListener' | 'dispatchEvent'> | null
}

const browserHost = (): TaskExpansionHost => ({
  storage: typeof localStorage === 'undefined' ? null : localStorage,
  events: typeof window === 'undefined' ? null : window,
})

export function createTaskExpansionStore(view: ExpansionView, host: TaskExpansionHost = browserHost()) {
  const cache = reactive(new Map<string, TaskExpansionState>())

  function read(todoId: string): TaskExpansionState {
    const cached = cache.get(todoId)
    if (cached) return cached
    let text: string | null = null
    try {
      text = host.storage?.getItem(TASK_EXPANSION_PREFIX + todoId) ?? null
    } catch {
      text = null
    }
    const state = parseTaskExpansion(text)
    cache.set(todoId, state)
    return cache.get(todoId)!
  }

  function write(todoId: string, state: TaskExpansionState): void {
    cache.set(todoId, state)
    try {
      host.storage?.setItem(TASK_EXPANSION_PREFIX + todoId, JSON.stringify(state))
    } catch {
      // A full or blocked storage only loses the remembered layout.
    }
    host.events?.dispatchEvent(new CustomEvent(TASK_EXPANSION_EVENT, { detail: { todoId, state } }))
  }

  const onChange = (event: Event) => {
    const detail = (event as CustomEvent<{ todoId?: unknown; state?: unknown }>).detail
    if (!detail || typeof detail.todoId !== 'string') return
    cache.set(detail.todoId, parseTaskExpansion(JSON.stringify(detail.state ?? null)))
  }
  const onStorage = (event: Event) => {
    const key = (event as StorageEvent).key
    if (key === null || key === undefined) cache.clear()
    else if (key.startsWith(TASK_EXPANSION_PREFIX)) cache.delete(key.slice(TASK_EXPANSION_PREFIX.length))
  }
  host.events?.addEventListener(TASK_EXPANSION_EVENT, onChange)
  host.events?.addEventListener('storage', onStorage)

  const collapsedBranches = (todoId: string): readonly string[] => read(todoId).collapsed

  function toggleBranch(todoId: string, stepId: string): void {
    if (!stepId || stepId.length > STEP_ID_LIMIT) return
    const state = read(todoId)
    const collapsed = state.collapsed.includes(stepId) ? state.collapsed.filter((id) => id !== stepId) : [...state.collapsed, stepId]
    write(todoId, { ...state, collapsed })
  }

  const stepsShown = (todoId: string, fallback = false): boolean => read(todoId).expanded[view] ?? fallback

  function setStepsShown(todoId: string, shown: boolean): void {
    const state = read(todoId)
    if (state.expanded[view] === shown) return
    write(todoId, { ...state, expanded: { ...state.expanded, [view]: shown } })
  }

  // Shows the steps and opens the given ancestor branches so that a step comes into view.
  function revealStep(todoId: string, ancestorIds: readonly string[]): void {
    const state = read(todoId)
    const open = new Set(ancestorIds)
    write(todoId, { collapsed: state.collapsed.filter((id) => !open.has(id)), expanded: { ...state.expanded, [view]: true } })
  }

  function dispose(): void {
    host.events?.removeEventListener(TASK_EXPANSION_EVENT, onChange)
    host.events?.removeEventListener('storage', onStorage)
  }

  return { collapsedBranches, toggleBranch, stepsShown, setStepsShown, revealStep, dispose }
}
