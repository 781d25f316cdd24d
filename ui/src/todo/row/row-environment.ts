// What every mounted row shares, installed once while any row is mounted: today's day key (refreshed
// at local midnight, on focus and when the page becomes visible), the last input kind on the document
// and the window's row commands, handed to the row they name.
import { ref } from 'vue'
import { todayKey } from '../../model/dates'

export const TODO_COMMAND_EVENT = 'tivelark-todo-command'
export type RowCommand = (action: string) => void

export const rowToday = ref(todayKey())
const commands = new Map<string, Set<RowCommand>>()
let mounted = 0
let midnight: ReturnType<typeof setTimeout> | undefined

function refreshToday(): void {
  rowToday.value = todayKey()
  clearTimeout(midnight)
  const now = new Date()
  midnight = setTimeout(refreshToday, new Date(now.getFullYear(), now.getMonth(), now.getDate() + 1).getTime() - now.getTime() + 50)
}
const onVisible = () => document.visibilityState === 'visible' && refreshToday()
const trackPointer = () => (document.documentElement.dataset.taskInput = 'pointer')
function trackKey(event: KeyboardEvent): void {
  if (!event.altKey && !event.ctrlKey && !event.metaKey) delete document.documentElement.dataset.taskInput
}
function onCommand(event: Event): void {
  const detail = (event as CustomEvent<{ id?: string; action?: string }>).detail
  if (!detail?.id || !detail.action) return
  for (const handler of commands.get(detail.id) ?? []) handler(detail.action)
}

export const lastInputWasPointer = () => document.documentElement.dataset.taskInput === 'pointer'

// Joins a row; the answer leaves again.
export function joinRows(): () => void {
  if (mounted++ === 0) {
    refreshToday()
    document.addEventListener('pointerdown', trackPointer, true)
    document.addEventListener('keydown', trackKey, true)
    document.addEventListener('visibilitychange', onVisible)
    window.addEventListener('focus', refreshToday)
    window.addEventListener(TODO_COMMAND_EVENT, onCommand)
  }
  return () => {
    if (--mounted > 0) return
    clearTimeout(midnight)
    document.removeEventListener('pointerdown', trackPointer, true)
    document.removeEventListener('keydown', trackKey, true)
    document.removeEventListener('visibilitychange', onVisible)
    window.removeEventListener('focus', refreshToday)
    window.removeEventListener(TODO_COMMAND_EVENT, onCommand)
    delete document.documentElement.dataset.taskInput
  }
}

export function onRowCommand(id: () => string, handler: RowCommand): () => void {
  let key = id()
  const wrapped: RowCommand = (action) => handler(action)
  const add = () => {
    key = id()
    if (!commands.has(key)) commands.set(key, new Set())
    commands.get(key)!.add(wrapped)
  }
  add()
  return () => {
    commands.get(key)?.delete(wrapped)
    if (!commands.get(key)?.size) commands.delete(key)
  }
}
