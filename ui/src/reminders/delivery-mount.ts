// The delivery as the main panel runs it: checks at the end of the mount, when the window gains focus or
// becomes visible and when the desktop's state changes; schedules again whenever something that decides
// reminders changes; stops with the panel.
import { computed, inject, onBeforeUnmount, provide, ref, watch, type InjectionKey, type Ref } from 'vue'
import { listen, unlisten, type Unlisten } from '../native/event'
import { reminderDesktopReady, setTrayAttention, showOsNotification } from '../shell/native-commands'
import { createReminderDelivery, reminderScheduleKey, type CentreTarget, type DeliveryPanel, type DeliveryStore, type ReminderDelivery } from './delivery'
import { createSoundPlayer } from './sounds'

// What the reminder centre and the overdue review share with the delivery.
export interface ReminderDeliveryContext {
  delivery: ReminderDelivery
  // Where the message centre opens.
  centreFocus: Readonly<Ref<CentreTarget | null>>
  // Set by the overdue review while it shows; a notice waits for it to close.
  reviewOpen: Ref<boolean>
  // The centre opened: the tray stops asking for attention.
  centreOpened(): void
}

export const REMINDER_DELIVERY: InjectionKey<ReminderDeliveryContext> = Symbol('reminder-delivery')
export const useReminderDeliveryContext = () => inject(REMINDER_DELIVERY, null)

export interface DeliveryMountOptions {
  store: DeliveryStore
  // The delivery may run: stores loaded, signed in, no transfer, decision or sign-in transition.
  deliverable(): boolean
  signedIn(): boolean
  // The account whose data is open; a change schedules again.
  scope(): unknown
  collapsed(): boolean
  showNotice: DeliveryPanel['showNotice']
  calendarCheckIn?(): void
}

// Call in the panel root's setup; `started()` at the end of its mount.
export function useReminderDelivery(options: DeliveryMountOptions) {
  const centreFocus = ref<CentreTarget | null>(null)
  const reviewOpen = ref(false)
  const player = createSoundPlayer()
  const delivery = createReminderDelivery({
    store: options.store,
    bridge: { desktopReady: reminderDesktopReady, showNotification: showOsNotification, setTrayAttention },
    panel: {
      deliverable: options.deliverable,
      signedIn: options.signedIn,
      collapsed: options.collapsed,
      focused: () => document.hasFocus(),
      visible: () => document.visibilityState === 'visible',
      reviewOpen: () => reviewOpen.value,
      showNotice: options.showNotice,
      playSound: (id) => player.play(id),
      focusCentre: (target) => (centreFocus.value = target),
      calendarCheckIn: options.calendarCheckIn,
    },
  })
  provide(REMINDER_DELIVERY, { delivery, centreFocus, reviewOpen, centreOpened: () => delivery.attentionSettled() })

  // Nothing runs before the end of the mount: until the panel has been presented, the window's first
  // focus and the docking controller settling its state would take back the tray's attention at once.
  let mounted = false
  const key = computed(() => `${options.deliverable()}|${options.signedIn()}|${String(options.scope())}|${options.deliverable() ? reminderScheduleKey(options.store) : ''}`)
  watch(key, () => {
    if (mounted) delivery.schedule()
  })
  watch(
    () => options.store.pendingReminderCount,
    (count, before) => {
      if (count === 0 && before > 0) delivery.attentionSettled()
    },
  )
  watch(options.collapsed, (collapsed) => {
    if (mounted && !collapsed) delivery.panelExpanded()
  })
  watch(reviewOpen, (open) => {
    if (!open) delivery.reviewClosed()
  })

  const checkNow = () => void delivery.check()
  const onVisible = () => {
    if (document.visibilityState === 'visible') checkNow()
  }
  const stops: Promise<Unlisten>[] = []
  function started(): void {
    mounted = true
    window.addEventListener('focus', checkNow)
    document.addEventListener('visibilitychange', onVisible)
    stops.push(listen('reminder-desktop-state-changed', checkNow).catch(() => () => {}))
    stops.push(listen<unknown>('privacy-note-reminder', ({ payload }) => void delivery.protectedNoteReminders(payload)).catch(() => () => {}))
    checkNow()
  }
  onBeforeUnmount(() => {
    delivery.dispose()
    player.stop()
    window.removeEventListener('focus', checkNow)
    document.removeEventListener('visibilitychange', onVisible)
    for (const stop of stops.splice(0)) void unlisten(stop)
  })
  return { delivery, started, reviewOpen, centreFocus }
}
