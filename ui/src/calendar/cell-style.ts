// How the calendar's cells look: the tint of each item under the colour mode, and the toolbar's scale.
import type { CalendarDisplaySettings } from '../stores/app/rules/calendar'

// Theme tokens where a theme has one; the sage and gold of the priority tints are the calendar's own.
export const TINTS = {
  muted: 'var(--text-muted, #8a7f72)',
  sage: 'var(--calendar-tint-sage, #6f9a72)',
  gold: 'var(--calendar-tint-gold, #c9a23a)',
  danger: 'var(--danger, #c8553d)',
} as const
const PRIORITY_TINTS = [TINTS.muted, TINTS.sage, TINTS.gold, TINTS.danger] as const
const HEX_COLOUR = /^#[0-9a-fA-F]{6}$/
const DEFAULT_LIST = '__default__'

export interface Tint {
  // A CSS colour.
  color: string
  // Whether a card lays the colour under itself; a band always does.
  tinted: boolean
}

export interface TintSubject {
  priority: number
  // The list the item belongs to (a step: its to-do's).
  listId?: string | null
}

// A local item's tint: muted unless the mode gives it a colour of its own.
export function itemTint(subject: TintSubject, mode: CalendarDisplaySettings['colorMode'], listColours: ReadonlyMap<string, string>): Tint {
  if (mode === 'priority') {
    const level = Number.isInteger(subject.priority) && subject.priority > 0 && subject.priority <= 3 ? subject.priority : 0
    return { color: PRIORITY_TINTS[level]!, tinted: level > 0 }
  }
  if (mode === 'list') {
    const list = subject.listId
    const colour = typeof list === 'string' && list !== '' && list !== DEFAULT_LIST ? listColours.get(list) : undefined
    if (colour && HEX_COLOUR.test(colour)) return { color: colour, tinted: true }
  }
  return { color: TINTS.muted, tinted: false }
}

// An external event keeps its calendar's colour in every mode.
export function externalTint(source: { color?: unknown }): Tint {
  return typeof source.color === 'string' && HEX_COLOUR.test(source.color) ? { color: source.color, tinted: true } : { color: TINTS.muted, tinted: true }
}

// The dots would repeat what the priority tint already says.
export const hidesPriorityDots = (mode: CalendarDisplaySettings['colorMode']) => mode === 'priority'

// The toolbar shrinks with the view below 1100 px wide, never under 45 %.
export function toolbarScale(width: number): number {
  if (!Number.isFinite(width) || width <= 0) return 1
  return Math.max(0.45, Math.min(1, width / 1100))
}
