// Today's day key moving on by itself: a watch aimed at one second after the next local midnight,
// re-armed at least once a minute so that a changed clock is noticed too. The main panel starts it
// at mount; focus, visibility and coming online call `checkDayChange` directly.
import { computed } from 'vue'
import type { StoreCore } from './core'

export const DAY_CHECK_MAX_MS = 60_000
export const DAY_CHECK_MIN_MS = 1_000

// Milliseconds from `now` until the next check.
export function nextDayCheckIn(now: Date): number {
  const afterMidnight = new Date(now.getFullYear(), now.getMonth(), now.getDate() + 1, 0, 0, 1).getTime() - now.getTime()
  return Math.min(DAY_CHECK_MAX_MS, Math.max(DAY_CHECK_MIN_MS, afterMidnight))
}

export function createDayChangeModule(core: StoreCore) {
  let timer: ReturnType<typeof setTimeout> | null = null
  let listener: ((day: string) => void) | undefined

  // Reads the day again; answers whether it moved on.
  function checkDayChange(): boolean {
    const before = core.today.value
    const day = core.rereadToday()
    if (day === before) return false
    listener?.(day)
    return true
  }

  function arm(): void {
    timer = setTimeout(() => {
      checkDayChange()
      arm()
    }, nextDayCheckIn(new Date()))
  }

  function stop(): void {
    if (timer) clearTimeout(timer)
    timer = null
    listener = undefined
  }

  // Starts the watch (once; a second call only replaces the listener) and answers its stop.
  function watchDayChange(onDayChange?: (day: string) => void): () => void {
    listener = onDayChange
    if (!timer) arm()
    return stop
  }

  return {
    // Today's day key as the board and the overdue review use it.
    currentDay: computed(() => core.today.value),
    checkDayChange,
    watchDayChange,
  }
}

export interface DayPreparationOptions {
  // The store is ready and a user is signed in.
  ready(): boolean
  day(): string
  snapshot(): object
  // The official holidays the working-day rules read.
  holidays(): unknown
  // Makes the repeat occurrences due by today.
  prepare(): void
  failed?(error: unknown): void
}

// The repeat catch-up of the main panel. A program started on a later day must make that day's
// occurrences at once, not at the next midnight, or their reminders never come. It runs whenever the
// day, the loaded snapshot or the holidays differ from the last successful run; while not ready the
// last run is forgotten, so that the next ready state runs again.
export function createDayPreparation(options: DayPreparationOptions): () => void {
  let last: { day: string; snapshot: object; holidays: unknown } | null = null
  return function check(): void {
    if (!options.ready()) {
      last = null
      return
    }
    const snapshot = options.snapshot()
    const holidays = options.holidays()
    if (last && last.day === options.day() && last.snapshot === snapshot && last.holidays === holidays) return
    try {
      options.prepare()
      // The preparation reads the day again.
      last = { day: options.day(), snapshot, holidays }
    } catch (error) {
      options.failed?.(error)
    }
  }
}
