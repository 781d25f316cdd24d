// The day drawer's rules: its side, its stored width, and the quick creations it sends so that a
// second press of "add" with the same draft never makes a second to-do.
import type { SpecialList } from '../special-lists'

export type DrawerSubject = { kind: 'day'; day: string } | { kind: 'special'; list: SpecialList }

export const DRAWER_WIDTH_KEY = 'tivelark-calendar-drawer-width'
export const DRAWER_MIN = 280
export const DRAWER_MAX = 1200
export const DRAWER_DEFAULT_CSS = 'clamp(300px, 43%, 560px)'
export const DRAWER_KEY_STEP = 20
// Each group's lists render only the cards near the view once they are longer than this.
export const EXTERNAL_LIST = { threshold: 60, estimate: 45 } as const
export const TODO_LIST = { threshold: 80, estimate: 76 } as const
export const LIST_GAP = 4

// The drawer opens on the side away from its day: days in the last three columns get it on the left.
export const drawerSide = (indexInWeek: number): 'left' | 'right' => (indexInWeek >= 4 ? 'left' : 'right')

// The stored width, or null for the default.
export function storedDrawerWidth(text: string | null): number | null {
  if (text === null || text.trim() === '') return null
  const value = Number(text)
  return Number.isFinite(value) && value >= DRAWER_MIN && value <= DRAWER_MAX ? value : null
}

// Width while the separator is dragged: the drawer grows towards the view's middle.
export function draggedDrawerWidth(start: number, dx: number, side: 'left' | 'right', viewWidth: number): number {
  const room = viewWidth - 16
  return Math.max(Math.min(DRAWER_MIN, room), Math.min(room, start + dx * (side === 'left' ? 1 : -1)))
}

// ArrowLeft/ArrowRight by 20 px (mirrored on the left side), from 3/7 of the view at the default.
export function keyedDrawerWidth(current: number | null, key: 'ArrowLeft' | 'ArrowRight', side: 'left' | 'right', viewWidth: number): number {
  const start = current ?? (viewWidth * 3) / 7
  const grow = (key === 'ArrowRight') === (side === 'left') ? 1 : -1
  return Math.max(DRAWER_MIN, Math.min(viewWidth - 16, start + grow * DRAWER_KEY_STEP))
}

export interface PendingCreation {
  day: string
  draft: string
}

// Request ids of quick creations not yet seen in a snapshot.
export function quickCreations(newId: () => string = () => crypto.randomUUID()) {
  const pending = new Map<string, PendingCreation>()
  return {
    pending,
    idFor(day: string, draft: string): string {
      for (const [id, entry] of pending) if (entry.day === day && entry.draft === draft) return id
      const id = newId()
      pending.set(id, { day, draft })
      return id
    },
    // The creations a snapshot now carries; each is forgotten.
    arrived(todoIds: ReadonlySet<string>): PendingCreation[] {
      const done: PendingCreation[] = []
      for (const [id, entry] of pending) {
        if (!todoIds.has(id)) continue
        pending.delete(id)
        done.push(entry)
      }
      return done
    },
    clear: () => pending.clear(),
  }
}

export interface PasteContext {
  day: string
  listId: string | null
  draft: string
}

// A confirmed paste creates only when nothing it was made for changed while the question was open.
export const pasteStillValid = (asked: PasteContext, now: PasteContext) => asked.day === now.day && asked.listId === now.listId && asked.draft === now.draft
