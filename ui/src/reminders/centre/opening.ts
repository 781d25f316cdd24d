// Opening the message centre in the panel, with the key of the entry to bring into view. Parts of the
// page that are not the panel (a delivered reminder's notice, the tray) ask for it with the window
// event below; the panel answers it.
import { computed, getCurrentScope, onScopeDispose, ref } from 'vue'
import type { AppStore } from '../../stores/app'
import { feedbackInbox } from '../feedback-inbox'

export const OPEN_REMINDER_CENTER_EVENT = 'tivelark-open-reminder-center'

export interface OpenReminderCenterDetail {
  // The entry to bring into view; absent on the reminder path means its first pending item.
  key?: string
}

export function requestReminderCenter(detail: OpenReminderCenterDetail = {}, win: Window = window): void {
  win.dispatchEvent(new CustomEvent<OpenReminderCenterDetail>(OPEN_REMINDER_CENTER_EVENT, { detail }))
}

type OpeningStore = Pick<AppStore, 'pendingReminders' | 'pendingTimelineReminderMessages' | 'pendingReminderCount' | 'reminderCenterOpen' | 'openGlobalOverlay'>

// The first to-do waiting for the user, else the newest timeline reminder, else the first new reply.
export function reminderPathKey(store: Pick<OpeningStore, 'pendingReminders' | 'pendingTimelineReminderMessages'>): string {
  const todo = store.pendingReminders[0]
  if (todo) return `todo:${todo.id}`
  const timeline = [...store.pendingTimelineReminderMessages].filter((m) => m.status === 'pending').sort((a, b) => (a.firedAt < b.firedAt ? 1 : a.firedAt > b.firedAt ? -1 : 0))[0]
  if (timeline) return timeline.id
  const reply = feedbackInbox.unread()[0]
  return reply ? `feedback:${reply.feedbackId}` : ''
}

// `reveal` expands the panel and clears its toast.
export function useReminderCenterOpening(store: OpeningStore, reveal: () => void, win: Window = window) {
  const highlightKey = ref('')
  const count = computed(() => store.pendingReminderCount + feedbackInbox.unread().length)

  function open(key: string): void {
    reveal()
    highlightKey.value = key
    if (!store.reminderCenterOpen) store.openGlobalOverlay('reminders')
  }

  const onRequest = (event: Event) => {
    const key = (event as CustomEvent<OpenReminderCenterDetail | null>).detail?.key
    open(typeof key === 'string' ? key : reminderPathKey(store))
  }
  win.addEventListener(OPEN_REMINDER_CENTER_EVENT, onRequest)
  if (getCurrentScope()) onScopeDispose(() => win.removeEventListener(OPEN_REMINDER_CENTER_EVENT, onRequest))
  return { highlightKey, count, open }
}
