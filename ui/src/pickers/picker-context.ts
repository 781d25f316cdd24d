// What the pickers read from their window: today's day key that moves on by itself, and the week start.
import type { Pinia } from 'pinia'
import { computed, getCurrentInstance, inject, onBeforeUnmount, onMounted, ref, type InjectionKey, type Ref } from 'vue'
import type { OfficialDays } from '../model/day-marks'
import { todayKey } from '../model/dates'
import { useAppStore } from '../stores/app'

export const WEEK_START_KEY: InjectionKey<Ref<number | null>> = Symbol('picker-week-start')
// Official days off and make-up working days for windows that bring their own data.
export const OFFICIAL_DAYS_KEY: InjectionKey<Ref<OfficialDays | null>> = Symbol('picker-official-days')

// Today's key, refreshed just after local midnight, on focus and when the page shows again.
export function useTodayKey(): Ref<string> {
  const today = ref(todayKey())
  let timer: ReturnType<typeof setTimeout> | null = null
  const refresh = () => {
    today.value = todayKey()
    if (timer) clearTimeout(timer)
    const now = new Date()
    const midnight = new Date(now.getFullYear(), now.getMonth(), now.getDate() + 1, 0, 0, 1)
    timer = setTimeout(refresh, midnight.getTime() - now.getTime())
  }
  const onVisible = () => document.visibilityState === 'visible' && refresh()
  onMounted(() => {
    refresh()
    window.addEventListener('focus', refresh)
    document.addEventListener('visibilitychange', onVisible)
  })
  onBeforeUnmount(() => {
    if (timer) clearTimeout(timer)
    window.removeEventListener('focus', refresh)
    document.removeEventListener('visibilitychange', onVisible)
  })
  return today
}

// The application store when the page installed one; pickers also work without it.
export function optionalAppStore() {
  const pinia = getCurrentInstance()?.appContext.config.globalProperties.$pinia as Pinia | undefined
  return pinia ? useAppStore(pinia) : null
}

// The window's week start, else the store's setting, else Monday.
export function useWeekStart() {
  const provided = inject(WEEK_START_KEY, null)
  const store = optionalAppStore()
  return computed(() => {
    if (provided?.value !== null && provided?.value !== undefined) return provided.value === 0 ? 0 : 1
    return store?.settings?.weekStartsOn === 0 ? 0 : 1
  })
}

// The official holiday data the day cells show: the window's, else the store's lookup. A new lookup, or
// a new `revision` on it, empties the day-mark cache.
export function useOfficialDays() {
  const provided = inject(OFFICIAL_DAYS_KEY, null)
  const store = optionalAppStore()
  return computed(() => {
    const lookup = (provided?.value ?? (store?.holidays as OfficialDays | undefined) ?? null) as (OfficialDays & { revision?: number }) | null
    return { lookup, revision: typeof lookup?.revision === 'number' ? lookup.revision : 0 }
  })
}
