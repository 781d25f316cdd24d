// The main panel's reminder clock and messenger: wakes when the next reminder is due, waits while the
// desktop cannot be seen, fires what is due in the store exactly once, records its message and tells the
// user (a silent system notification, the reminder sound, the tray and the panel's notice), all subject
// to the quiet hours.
import { toRaw } from 'vue'
import type { AdvancedReminder, CategoryRecord, TodoRecord } from '../model/records'
import { localTimeText } from '../model/dates'
import { SNOOZE_LABEL, messageId, type ReminderMessage, type TimelineReminderMessage } from '../stores/app/rules/advanced-reminders'
import { quietHoursFrom, quietShift, type DueReminder, type QuietHours } from '../stores/app/rules/reminders'
import { entryTitle, type TimelineEntry } from '../stores/app/rules/timeline'
import { WAIT_CAP_MS } from '../stores/app/rules/timers'

export const DELIVERY_TEXTS = {
  appTitle: 'Quorvelle提醒',
  batch: '有 {} 条提醒待处理，可在消息中心统一查看',
  protectedTitle: '便签提醒',
  protectedBody: '受保护便签有一条提醒，请解锁后查看',
  protectedCount: '受保护便签有{}条提醒，请解锁后查看',
  timelineTitle: '时间轴提醒',
  timelineEntry: '时间轴记录',
  fromTodo: '来自待办：{}',
} as const

// Labels that say no more than the notification itself.
const PLAIN_LABELS: readonly string[] = ['到点提醒', '子任务提醒']
export const DEFERRAL_RETRY_MS = 5000
const MIDNIGHT_GRACE_MS = 1000
const MIN_REPEAT_WAIT_MS = 50

// What the message centre opens on: a to-do, a feedback reply or the whole batch.
export type CentreTarget = `todo:${string}` | `feedback:${string}` | 'batch'

export interface ReminderNotification {
  title: string
  body: string
  target: CentreTarget | null
  protectedNoteId?: string | null
  todoId?: string | null
  messageId?: string | null
  // A step's reminder: its notice is a plain one.
  taskReminder?: boolean
  // A reminder that fell due (not a feedback reply): it may show the system notification.
  scheduled?: boolean
}

export interface ReminderNotice {
  title: string
  message: string
  todoId?: string
  messageId?: string
}

// The parts of the application store the delivery uses.
export interface DeliveryStore {
  readonly snapshot: { todos: TodoRecord[]; advancedReminders: AdvancedReminder[]; categories: CategoryRecord[]; settings: Record<string, unknown> }
  readonly pendingReminderCount: number
  // Moves on with every change of the working copy.
  readonly changeCount: number
  // Moves on when a stored to-do's reminder-relevant values change.
  readonly todoReminderVersion: string
  readonly pendingTimelineReminderMessages: readonly TimelineReminderMessage[]
  readonly nextRepeatReminderAt: number
  dueReminders(now?: number, options?: { evaluatedAt?: number }): DueReminder[]
  timeUntilNextReminder(now?: number): number | null
  snoozedTimelineMessageDueAt(message: { status?: unknown; snoozedUntil?: unknown }, now?: number): number
  ensureRepeatReminderOccurrences(now?: number): number
  hasReminderMessage(...ids: string[]): boolean
  recordReminderMessage(todoId: string, scheduledAt: string, kind?: string, sourceId?: string | null, stepId?: string | null, firedAt?: string): ReminderMessage | null
  fireAdvancedReminder(id: string, now?: number, scheduledAt?: string): boolean
  fireStepAdvancedReminder(todoId: string, stepId: string, id: string, now?: number): boolean
  fireTodoReminder(todoId: string, stepId?: string | null, options?: { now?: number; markOnly?: boolean }): boolean
  fireTimelineEntryReminder(noteId: string, entryId: string): boolean
  fireTimelineAdvancedReminder(noteId: string, entryId: string, reminderId: string, now?: number): boolean
  recordTimelineReminderMessage(noteId: string, entryId: string, scheduledAt: string, kind: string, sourceId?: string | null, firedAt?: string): TimelineReminderMessage | null
  releaseTimelineReminderSnooze(id: string, firedAt?: string): boolean
  acceptNativeTimelineReminderMessages(list: unknown): number
  timelineReminderSource(message: { id: string }): { note: CategoryRecord; entry: TimelineEntry | null } | null
  saveNow(): Promise<unknown>
}

// The native calls, through their wrappers.
export interface DeliveryBridge {
  desktopReady(): Promise<boolean>
  showNotification(title: string, body: string, options: { silent: boolean }): Promise<boolean>
  setTrayAttention(active: boolean): Promise<void>
}

// What the panel around the delivery tells it and does for it.
export interface DeliveryPanel {
  deliverable(): boolean
  signedIn(): boolean
  collapsed(): boolean
  focused(): boolean
  visible(): boolean
  reviewOpen(): boolean
  showNotice(notice: ReminderNotice): void
  playSound(id: string): void
  // The message centre's focus; the centre reads it when it opens.
  focusCentre?(target: CentreTarget | null): void
  // The external calendars refresh before a check looks for due reminders.
  calendarCheckIn?(): void
}

export interface DeliveryOptions {
  store: DeliveryStore
  bridge: DeliveryBridge
  panel: DeliveryPanel
  log?: (text: string) => void
}

type DueEntry = { kind: 'due'; due: DueReminder } | { kind: 'snoozed'; message: TimelineReminderMessage }

interface Delivered {
  entry: DueEntry
  messageId: string | null
}

const fill = (template: string, value: string | number) => template.replace('{}', String(value))
const withLabel = (text: string, label: string) => (label && !PLAIN_LABELS.includes(label) ? `${text} · ${label}` : text)

// The milliseconds from `now` to one second after the next midnight.
export function untilAfterMidnight(now: number): number {
  const next = new Date(now)
  next.setHours(24, 0, 0, 0)
  return next.getTime() + MIDNIGHT_GRACE_MS - now
}

export interface DelayTerms {
  // Until the next due reminder (null: none).
  nextReminder: number | null
  // Until one second after midnight.
  midnight: number
  // Until the next snoozed timeline message comes back (Infinity: none).
  snooze: number
  // Until the next repeat occurrence must be made (Infinity: none); counted only while signed in.
  repeat: number
  signedIn: boolean
}

// The timer's delay without a deferral: the soonest of its terms, capped so that one timer can hold it.
export function nextCheckDelay(terms: DelayTerms): number {
  const candidates = [terms.nextReminder ?? Infinity, Math.max(MIDNIGHT_GRACE_MS, terms.midnight), terms.snooze]
  if (terms.signedIn) candidates.push(Math.max(MIN_REPEAT_WAIT_MS, terms.repeat))
  return Math.min(WAIT_CAP_MS, Math.max(0, Math.min(...candidates)))
}

// The retry of a deferred delivery: not before 5 s, nor before the quiet hours end.
export function deferralDelay(now: number, quiet: QuietHours): number {
  return Math.min(WAIT_CAP_MS, Math.max(DEFERRAL_RETRY_MS, quietShift(now, quiet) - now))
}

export function createReminderDelivery(options: DeliveryOptions) {
  const { store, bridge, panel } = options
  const log = options.log ?? ((text: string) => console.warn(text))
  let timer: ReturnType<typeof setTimeout> | undefined
  let running = false
  let wanted = false
  let disposed = false
  let deferral: { snapshot: object; since: number } | null = null
  let held: ReminderNotice | null = null
  let lastDesktopError = ''

  const settings = () => store.snapshot.settings
  const quiet = () => quietHoursFrom(settings())
  const inQuietHours = (now: number) => quietShift(now, quiet()) > now

  function dueEntries(since: number, now: number): DueEntry[] {
    const entries: DueEntry[] = store.dueReminders(now, { evaluatedAt: since }).map((due) => ({ kind: 'due', due }))
    for (const message of store.pendingTimelineReminderMessages)
      if (message.status === 'snoozed' && store.snoozedTimelineMessageDueAt(message, now) <= now) entries.push({ kind: 'snoozed', message })
    return entries
  }

  async function desktopReady(): Promise<boolean> {
    try {
      return (await bridge.desktopReady()) === true
    } catch (error) {
      const text = typeof error === 'string' ? error : error instanceof Error ? error.message : String(error)
      if (text !== lastDesktopError) {
        lastDesktopError = text
        log(`reminder desktop: ${text}`)
      }
      return false
    }
  }

  async function check(): Promise<void> {
    if (disposed || !panel.deliverable()) return
    if (running) {
      wanted = true
      return
    }
    running = true
    clearTimeout(timer)
    try {
      const snapshot = store.snapshot
      const start = Date.now()
      if (deferral && deferral.snapshot !== snapshot) deferral = null
      if (deferral) {
        if (inQuietHours(start)) return
      } else {
        panel.calendarCheckIn?.()
        store.ensureRepeatReminderOccurrences(start)
        if (!dueEntries(start, start).length) return
      }
      const ready = await desktopReady()
      if (disposed || !panel.deliverable() || store.snapshot !== snapshot) return
      if (!ready) {
        deferral = { snapshot, since: deferral?.since ?? start }
        return
      }
      const now = Date.now()
      if (deferral && inQuietHours(now)) return
      store.ensureRepeatReminderOccurrences(now)
      const since = deferral?.since ?? start
      deferral = null
      await deliver(dueEntries(since, now), now)
    } finally {
      running = false
      if (wanted && !disposed) {
        wanted = false
        void check()
      } else schedule()
    }
  }

  function deliverOne(entry: DueEntry, now: number): Delivered | null {
    const at = localTimeText(new Date(now))
    if (entry.kind === 'snoozed') return store.releaseTimelineReminderSnooze(entry.message.id, at) ? { entry, messageId: entry.message.id } : null
    const { due } = entry
    if (due.timeline) {
      const { categoryId, entryId, kind, sourceReminderId } = due.timeline
      const fired = due.reminderId ? store.fireTimelineAdvancedReminder(categoryId, entryId, due.reminderId, now) : store.fireTimelineEntryReminder(categoryId, entryId)
      if (!fired) return null
      const message = store.recordTimelineReminderMessage(categoryId, entryId, due.remindAt, kind ?? 'base', sourceReminderId ?? null, at)
      return message ? { entry, messageId: message.id } : null
    }
    const todo = due.todo
    if (!todo) return null
    const step = due.step
    const advanced = due.reminderId ? ((step ? (step.advancedReminders ?? []) : store.snapshot.advancedReminders) as unknown as AdvancedReminder[]).find((r) => r.id === due.reminderId) ?? null : null
    const source = advanced ? (advanced.sourcePlanId ?? advanced.id) : null
    const ids = [messageId(todo.id, due.remindAt, source, step?.id ?? null), messageId(todo.id, due.remindAt, advanced?.id ?? null, step?.id ?? null)]
    const fire = (markOnly: boolean) => {
      if (advanced && advanced.status === 'scheduled')
        return step ? store.fireStepAdvancedReminder(todo.id, step.id, advanced.id, now) : store.fireAdvancedReminder(advanced.id, now, due.remindAt)
      if (advanced) return false
      return store.fireTodoReminder(todo.id, step?.id ?? null, { now, markOnly })
    }
    // Delivered by another path already: only the fired mark is missing.
    if (store.hasReminderMessage(...ids)) {
      fire(true)
      return null
    }
    const kind = advanced ? (advanced.kind === 'custom' && advanced.label === SNOOZE_LABEL ? 'snooze' : advanced.kind) : step ? 'step' : 'base'
    const message = store.recordReminderMessage(todo.id, due.remindAt, kind, source, step?.id ?? null, at)
    fire(false)
    return { entry, messageId: message?.id ?? ids[0]! }
  }

  async function deliver(entries: DueEntry[], now: number): Promise<void> {
    const delivered: Delivered[] = []
    for (const entry of entries) {
      const done = deliverOne(entry, now)
      if (done) delivered.push(done)
    }
    void store.saveNow().catch(() => {})
    if (delivered.length) await notifyAfter(delivered)
  }

  function notificationOf(done: Delivered): ReminderNotification {
    const { entry } = done
    if (entry.kind === 'snoozed') {
      const source = store.timelineReminderSource(entry.message)
      const note = source?.note ?? store.snapshot.categories.find((c) => c.id === entry.message.noteId)
      const text = source?.entry ? entryTitle(source.entry) : ''
      return { title: note?.title || DELIVERY_TEXTS.timelineTitle, body: `${text || DELIVERY_TEXTS.timelineEntry} · ${SNOOZE_LABEL}`, target: null, protectedNoteId: entry.message.noteId, scheduled: true }
    }
    const { due } = entry
    if (due.timeline) {
      const text = due.timeline.text
      const body = due.reminderId ? `${text || DELIVERY_TEXTS.timelineEntry} · ${due.label}` : text || DELIVERY_TEXTS.timelineTitle
      return { title: due.timeline.noteTitle || DELIVERY_TEXTS.timelineTitle, body, target: null, protectedNoteId: due.timeline.categoryId, scheduled: true }
    }
    const todo = due.todo!
    if (due.step) return { title: due.step.title, body: withLabel(fill(DELIVERY_TEXTS.fromTodo, todo.title), due.label), target: `todo:${todo.id}`, taskReminder: true, scheduled: true }
    return { title: todo.title, body: PLAIN_LABELS.includes(due.label) ? '' : due.label, target: `todo:${todo.id}`, todoId: todo.id, messageId: done.messageId, scheduled: true }
  }

  async function notifyAfter(delivered: Delivered[]): Promise<void> {
    if (delivered.length > 1) return present({ title: DELIVERY_TEXTS.appTitle, body: fill(DELIVERY_TEXTS.batch, delivered.length), target: 'batch', scheduled: true })
    return present(notificationOf(delivered[0]!))
  }

  const isProtected = (noteId: string | null | undefined) =>
    !!noteId && store.snapshot.categories.some((c) => c.id === noteId && (c as { privacyProtected?: unknown }).privacyProtected === true)

  async function present(input: ReminderNotification): Promise<void> {
    panel.focusCentre?.(input.target)
    if (inQuietHours(Date.now())) return
    const notification = isProtected(input.protectedNoteId)
      ? { ...input, title: DELIVERY_TEXTS.protectedTitle, body: DELIVERY_TEXTS.protectedBody, todoId: null, messageId: null }
      : input
    const s = settings()
    if (notification.scheduled && s.systemNotificationEnabled !== false) await bridge.showNotification(notification.title, notification.body, { silent: true }).catch(() => false)
    if (s.reminderSoundEnabled !== false) {
      try {
        panel.playSound(typeof s.reminderSoundId === 'string' ? s.reminderSoundId : 'default')
      } catch {
        // A sound that cannot play is no reason to lose the rest.
      }
    }
    const collapsed = panel.collapsed()
    const focused = panel.focused()
    if ((collapsed || !focused) && s.trayFlashEnabled !== false) await bridge.setTrayAttention(true)
    const notice: ReminderNotice = { title: notification.title, message: notification.body }
    if (notification.todoId && notification.messageId && !notification.taskReminder) Object.assign(notice, { todoId: notification.todoId, messageId: notification.messageId })
    const seen = !collapsed && (focused || (!!notification.scheduled && panel.visible()))
    if (seen && !panel.reviewOpen()) {
      held = null
      panel.showNotice(notice)
    } else held = notice
  }

  function showHeld(): void {
    if (!held || panel.collapsed() || panel.reviewOpen()) return
    const notice = held
    held = null
    panel.showNotice(notice)
  }

  function schedule(): void {
    clearTimeout(timer)
    timer = undefined
    if (disposed || running || !panel.deliverable()) return
    const now = Date.now()
    let delay: number
    if (deferral) delay = deferralDelay(now, quiet())
    else {
      let snooze = Infinity
      for (const message of store.pendingTimelineReminderMessages) if (message.status === 'snoozed') snooze = Math.min(snooze, store.snoozedTimelineMessageDueAt(message, now) - now)
      delay = nextCheckDelay({
        nextReminder: store.timeUntilNextReminder(now),
        midnight: untilAfterMidnight(now),
        snooze,
        repeat: store.nextRepeatReminderAt - now,
        signedIn: panel.signedIn(),
      })
    }
    timer = setTimeout(() => void check(), delay)
  }

  // The privacy thread fired reminders of a protected note: their messages join the store's, and one
  // notification tells how many without saying more.
  async function protectedNoteReminders(payload: unknown): Promise<void> {
    if (disposed || !panel.deliverable() || !payload || typeof payload !== 'object') return
    const { messages, count } = payload as { messages?: unknown; count?: unknown }
    store.acceptNativeTimelineReminderMessages(messages)
    const shown = typeof count === 'number' && Number.isFinite(count) && count > 0 ? count : Array.isArray(messages) ? messages.length : 0
    if (!shown) return
    await present({ title: DELIVERY_TEXTS.protectedTitle, body: fill(DELIVERY_TEXTS.protectedCount, shown), target: null, scheduled: true })
  }

  return {
    check,
    schedule,
    present,
    protectedNoteReminders,
    // The panel expanded: the held notice shows, and the tray stops asking for attention.
    panelExpanded(): void {
      showHeld()
      void bridge.setTrayAttention(false)
    },
    reviewClosed: showHeld,
    // The message centre opened, or nothing is pending any more.
    attentionSettled(): void {
      void bridge.setTrayAttention(false)
    },
    get deferred(): boolean {
      return deferral !== null
    },
    get heldNotice(): ReminderNotice | null {
      return held
    },
    dispose(): void {
      disposed = true
      clearTimeout(timer)
      timer = undefined
      deferral = null
      held = null
      lastDesktopError = ''
    },
  }
}

export type ReminderDelivery = ReturnType<typeof createReminderDelivery>

// The reminder-relevant parts of the working copy, as one key that changes whenever one of them does.
// The stored to-dos count by the store's version of their reminder values, kept per record; the rest
// is read without tracking each record: the key follows the store's change count (and a replaced
// working copy), which moves with every change.
export function reminderScheduleKey(store: DeliveryStore): string {
  void store.changeCount
  const parts: unknown[] = [store.todoReminderVersion]
  const snapshot = toRaw(store.snapshot)
  const s = snapshot.settings
  for (const r of snapshot.advancedReminders) parts.push(r.id, r.remindAt, r.status)
  for (const c of snapshot.categories) {
    parts.push(c.id, c.kind, c.deletedAt, c.isArchived)
    if (!c.deletedAt && !c.isArchived && typeof c.content === 'string' && c.content.includes('remindAt')) parts.push(c.content)
  }
  for (const m of store.pendingTimelineReminderMessages) parts.push(m.id, m.status, m.snoozedUntil)
  parts.push(s.quietHoursEnabled, s.quietHoursStart, s.quietHoursEnd, store.nextRepeatReminderAt)
  return JSON.stringify(parts)
}
