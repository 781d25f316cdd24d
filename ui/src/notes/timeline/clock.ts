// Today's key, moved on at local midnight, on focus and when the page shows again.
import { onBeforeUnmount, onMounted, ref } from 'vue'
import { todayKey, untilMidnight } from './days'

export function useToday() {
  const today = ref(todayKey())
  let timer: ReturnType<typeof setTimeout> | null = null
  const refresh = () => {
    today.value = todayKey()
    if (timer !== null) clearTimeout(timer)
    timer = setTimeout(refresh, untilMidnight(new Date()))
  }
  const onVisible = () => {
    if (document.visibilityState === 'visible') refresh()
  }
  onMounted(() => {
    refresh()
    window.addEventListener('focus', refresh)
    document.addEventListener('visibilitychange', onVisible)
  })
  onBeforeUnmount(() => {
    if (timer !== null) clearTimeout(timer)
    window.removeEventListener('focus', refresh)
    document.removeEventListener('visibilitychange', onVisible)
  })
  return today
}
