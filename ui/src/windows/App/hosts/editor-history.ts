// What the to-do editor window shows and where its back button leads. Opening an entry takes a mode:
// `reset` forgets the way back, `push` remembers the current entry when the to-do stays the same,
// `reference` always remembers it, `keep` leaves the way back as it is.
import type { ScheduleBounds } from '../../../todo/detail/detail-types'

export interface EditorEntry {
  todoId: string
  stepId: string | null
  forceReadOnly: boolean
  searchKeyword: string
  scheduleBounds: ScheduleBounds | null
  newTask: boolean
}

export type OpenMode = 'reset' | 'push' | 'reference' | 'keep'

export interface EditorHistory {
  readonly current: EditorEntry | null
  readonly earlier: readonly EditorEntry[]
  open(entry: EditorEntry, mode: OpenMode): void
  canGoBack(): boolean
  // Takes the latest earlier entry as the current one; null when there is none.
  back(): EditorEntry | null
  clear(): void
}

const sameTarget = (a: EditorEntry, b: EditorEntry) => a.todoId === b.todoId && (a.stepId ?? null) === (b.stepId ?? null)

export function createEditorHistory(): EditorHistory {
  let current: EditorEntry | null = null
  let stack: EditorEntry[] = []
  const remember = (next: EditorEntry) => {
    if (current && !sameTarget(current, next)) stack.push(current)
  }
  return {
    get current() {
      return current
    },
    get earlier() {
      return stack
    },
    open(entry, mode) {
      if (mode === 'reset') stack = []
      else if (mode === 'push') {
        if (current && current.todoId !== entry.todoId) stack = []
        else remember(entry)
      } else if (mode === 'reference') remember(entry)
      current = { ...entry }
    },
    canGoBack: () => stack.length > 0,
    back() {
      const previous = stack.pop() ?? null
      if (previous) current = previous
      return previous
    },
    clear() {
      current = null
      stack = []
    },
  }
}
