// What a calendar card remembers across renders: the expansion of its steps, kept per to-do, day and
// form for the whole window; and the click rules that tell a single click from a double click.

export interface CardExpansion {
  expanded: boolean
  collapsed: string[]
}

export const EXPANSION_LIMIT = 512
const memory = new Map<string, CardExpansion>()

export const expansionKey = (todoId: string, day: string | null | undefined, form: 'grid' | 'list') => `${todoId}@${day || 'default'}@${form}`
export const recallExpansion = (key: string): CardExpansion | undefined => memory.get(key)

export function rememberExpansion(key: string, value: CardExpansion): void {
  if (!memory.has(key) && memory.size >= EXPANSION_LIMIT) {
    const oldest = memory.keys().next().value
    if (oldest !== undefined) memory.delete(oldest)
  }
  memory.set(key, { expanded: value.expanded, collapsed: [...value.collapsed] })
}

export const forgetExpansions = () => memory.clear()

export const STEP_TOGGLE_MS = 220
// A second click within this time belongs to the same double click.
const DOUBLE_CLICK_MS = 500

export interface CardClickActions {
  hasSteps(): boolean
  expanded(): boolean
  setExpanded(value: boolean): void
  select(): void
  edit(): void
}

// A single click selects and, on a card with steps, toggles them after 220 ms; a double click cancels
// that toggle, puts the expansion back as it was before the first click, and edits.
export function cardClicks(actions: CardClickActions, now: () => number = () => Date.now()) {
  let timer: ReturnType<typeof setTimeout> | undefined
  let lastClick = -Infinity
  let before = false
  return {
    click() {
      actions.select()
      const at = now()
      if (at - lastClick > DOUBLE_CLICK_MS) before = actions.expanded()
      lastClick = at
      if (!actions.hasSteps()) return
      clearTimeout(timer)
      timer = setTimeout(() => {
        timer = undefined
        actions.setExpanded(!actions.expanded())
      }, STEP_TOGGLE_MS)
    },
    doubleClick() {
      clearTimeout(timer)
      timer = undefined
      if (actions.hasSteps()) actions.setExpanded(before)
      lastClick = -Infinity
      actions.edit()
    },
    dispose() {
      clearTimeout(timer)
    },
  }
}

// A step dragged inside its card lands only beside a sibling; with done steps kept last, only beside
// one of the same state (the store refuses the rest, so the card never shows them as targets).
export function stepDropAllowed(steps: readonly { id: string; isDone: boolean; parentStepId?: string | null }[], draggedId: string, targetId: string, completedLast: boolean): boolean {
  const dragged = steps.find((s) => s.id === draggedId)
  const target = steps.find((s) => s.id === targetId)
  if (!dragged || !target || dragged === target) return false
  if ((dragged.parentStepId ?? null) !== (target.parentStepId ?? null)) return false
  return !completedLast || dragged.isDone === target.isDone
}
