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
