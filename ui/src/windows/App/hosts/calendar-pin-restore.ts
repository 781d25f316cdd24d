// Brings back a calendar the user pinned to the desktop once an account's data is open: without
// activating it, retried a few times while the desktop is still coming up, reported once when it fails.
import { calendarFixedPreference, showCalendarWindow } from '../../../shell/native-commands'
import type { AppStore } from '../../../stores/app'

export const PIN_RESTORE_ATTEMPTS = 6
export const PIN_RESTORE_PAUSE_MS = 1000
const PIN_RESTORE_FAILED = '日历桌面常驻恢复失败，请从菜单重新打开日历：'

export interface CalendarPinRestore {
  // `active`: the store is ready and no sign-in, transfer or lock is in the way.
  update(scope: string | null, active: boolean): void
  dispose(): void
}

export function createCalendarPinRestore(store: AppStore, publish: () => Promise<void>): CalendarPinRestore {
  let generation = 0
  let lastScope: string | null = null
  let pause: { timer: ReturnType<typeof setTimeout>; resolve: () => void } | null = null

  function cancel() {
    generation++
    lastScope = null
    if (pause) {
      clearTimeout(pause.timer)
      pause.resolve()
      pause = null
    }
  }

  const wait = () =>
    new Promise<void>((resolve) => {
      pause = { timer: setTimeout(() => ((pause = null), resolve()), PIN_RESTORE_PAUSE_MS), resolve }
    })

  async function restore(mine: number) {
    for (let attempt = 1; mine === generation; attempt++) {
      try {
        if (!(await calendarFixedPreference())) return
        if (mine !== generation) return
        const settings = store.snapshot.settings as Record<string, unknown>
        await showCalendarWindow({ activate: false, weekStartsOn: settings.weekStartsOn, fontSize: settings.uiChromeFontSize })
        if (mine !== generation) return
        await publish()
        return
      } catch (error) {
        if (mine !== generation) return
        if (attempt >= PIN_RESTORE_ATTEMPTS) {
          store.lastError = `${PIN_RESTORE_FAILED}${error instanceof Error ? error.message : String(error)}`
          return
        }
      }
      await wait()
    }
  }

  return {
    update(scope, active) {
      if (!active || !scope) return cancel()
      if (scope === lastScope) return
      cancel()
      lastScope = scope
      void restore(generation)
    },
    dispose: cancel,
  }
}
