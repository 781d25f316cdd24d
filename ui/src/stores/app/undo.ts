// The undo notice: one at a time, cleared after five seconds, with one hidden action. An undo made after
// another account's data opened, or after the thing it restores changed elsewhere, does nothing and
// answers why.
import { ref } from 'vue'

export const UNDO_NOTICE_MS = 5000

export const UNDO_TEXTS = {
  refused: '无法撤销',
  accountSwitched: '账号数据已切换，上一账号的操作不能在这里撤销',
} as const

export interface UndoNotice {
  title: string
  detail: string
  kind: string
}

// '' when the undo may run, else the reason it may not.
export type UndoCheck = () => string

export function createUndo(profile: { token: number } = { token: 0 }) {
  const undoNotice = ref<UndoNotice | null>(null)
  let action: (() => void) | null = null
  let check: UndoCheck | null = null
  let token = profile.token
  let timer: ReturnType<typeof setTimeout> | null = null

  function clearUndoNotice(): void {
    if (timer !== null) clearTimeout(timer)
    timer = null
    undoNotice.value = null
    action = null
    check = null
  }

  function showUndoNotice(notice: UndoNotice, undo: () => void, stale?: UndoCheck): void {
    clearUndoNotice()
    undoNotice.value = notice
    action = undo
    check = stale ?? null
    token = profile.token
    timer = setTimeout(clearUndoNotice, UNDO_NOTICE_MS)
  }

  // Answers '' when undone (or nothing was to undo), else why nothing was done.
  function undoLastAction(): string {
    const run = action
    const reason = !run ? '' : profile.token !== token ? UNDO_TEXTS.accountSwitched : (check?.() ?? '')
    clearUndoNotice()
    if (!reason) run?.()
    return reason
  }

  return { undoNotice, showUndoNotice, clearUndoNotice, undoLastAction }
}

export type Undo = ReturnType<typeof createUndo>
