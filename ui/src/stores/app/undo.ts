// The undo notice: one at a time, cleared after five seconds, with one hidden action.
import { ref } from 'vue'

export const UNDO_NOTICE_MS = 5000

export interface UndoNotice {
  title: string
  detail: string
  kind: string
}

export function createUndo() {
  const undoNotice = ref<UndoNotice | null>(null)
  let action: (() => void) | null = null
  let timer: ReturnType<typeof setTimeout> | null = null

  function clearUndoNotice(): void {
    if (timer !== null) clearTimeout(timer)
    timer = null
    undoNotice.value = null
    action = null
  }

  function showUndoNotice(notice: UndoNotice, undo: () => void): void {
    clearUndoNotice()
    undoNotice.value = notice
    action = undo
    timer = setTimeout(clearUndoNotice, UNDO_NOTICE_MS)
  }

  function undoLastAction(): void {
    const run = action
    clearUndoNotice()
    run?.()
  }

  return { undoNotice, showUndoNotice, clearUndoNotice, undoLastAction }
}

export type Undo = ReturnType<typeof createUndo>
