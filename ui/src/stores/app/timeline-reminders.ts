// Reminder messages of timeline entries, and firing an entry's reminders: the entry lives in its
// note's timeline document, which is written back through the note editing.
import { isNote } from '../../model/categories'
import { computed } from 'vue'
import { localTimeText, parseTime } from '../../model/dates'
import type { AdvancedReminder, CategoryRecord } from '../../model/records'
import type { StoreCore } from './core'
import type { SaveLoop } from './save-loop'
import { fireOutcome, normaliseTimelineMessages, pendingTimelineMessages, timelineMessageId, type TimelineReminderMessage } from './rules/advanced-reminders'
import { finite } from './rules/coerce'
import { isCycling } from './rules/reminders'
import { canonicalTimeline, parseTimeline, serialiseTimeline, type TimelineEntry } from './rules/timeline'

interface NoteEditing {
  updateNote(content: string, noteId?: string): boolean
}

export function createTimelineRemindersModule(core: StoreCore, saves: SaveLoop, notes: NoteEditing) {
  const { snapshot, mutationsAllowed } = core
  const editable = () => mutationsAllowed.value
  const settings = () => snapshot.value.settings as Record<string, unknown>
  const noteOf = (id: string) => snapshot.value.categories.find((c) => c.id === id && isNote(c) && !c.deletedAt)
  const stored = (): TimelineReminderMessage[] =>
    Array.isArray(settings().timelineReminderMessages) ? (settings().timelineReminderMessages as TimelineReminderMessage[]) : []

  function write(messages: TimelineReminderMessage[]): void {
    settings().timelineReminderMessages = messages
    saves.scheduleSave(0)
  }

  const pendingTimelineReminderMessages = computed(() => pendingTimelineMessages(snapshot.value.categories, settings().timelineReminderMessages))

  // The note and entry a pending message speaks of; a locked note shows no entry.
  function timelineReminderSource(message: Pick<TimelineReminderMessage, 'id'>): { note: CategoryRecord; entry: TimelineEntry | null } | null {
    const pending = pendingTimelineReminderMessages.value.find((m) => m.id === message.id)
    const note = pending && noteOf(pending.noteId)
    if (!pending || !note) return null
    if (note.privacyLocked) return { note, entry: null }
    return { note, entry: parseTimeline(canonicalTimeline(note.content)).entries.find((e) => e.id === pending.entryId) ?? null }
  }

  function recordTimelineReminderMessage(noteId: string, entryId: string, scheduledAt: string, kind: string, sourceId: string | null = null, firedAt = localTimeText()): TimelineReminderMessage | null {
    if (!editable()) return null
    const scheduled = parseTime(scheduledAt)
    if (!scheduled) return null
    const id = timelineMessageId(noteId, entryId, sourceId, scheduled.getTime())
    const existing = stored().find((m) => m.id === id)
    if (existing) return existing
    const [message] = normaliseTimelineMessages([{ noteId, entryId, scheduledAt, kind, sourceReminderId: sourceId, firedAt, status: 'pending' }], new Set([noteId]))
    if (!message || !noteOf(noteId)) return null
    write([...stored(), message])
    return message
  }

  // Messages the native side delivered while the page was away; only new ids join.
  function acceptNativeTimelineReminderMessages(list: unknown): number {
    if (!editable()) return 0
    const known = new Set(stored().map((m) => m.id))
    const fresh = normaliseTimelineMessages(list, new Set(snapshot.value.categories.map((c) => c.id))).filter((m) => !known.has(m.id))
    if (fresh.length) write([...stored(), ...fresh])
    return fresh.length
  }

  function change(id: string, apply: (m: TimelineReminderMessage) => boolean): boolean {
    if (!editable()) return false
    const messages = stored().map((m) => ({ ...m }))
    const message = messages.find((m) => m.id === id)
    if (!message || !apply(message)) return false
    write(messages)
    return true
  }

  const dismissTimelineReminderMessage = (id: string) =>
    change(id, (m) => {
      m.status = 'dismissed'
      m.snoozedUntil = null
      return true
    })

  function snoozeTimelineReminderMessage(id: string, until: string): boolean {
    const time = parseTime(until)
    if (!time || time.getTime() <= Date.now()) return false
    return change(id, (m) => {
      if (m.status === 'dismissed') return false
      m.status = 'snoozed'
      m.snoozedUntil = localTimeText(time)
      return true
    })
  }

  const releaseTimelineReminderSnooze = (id: string, firedAt: string = localTimeText()) =>
    change(id, (m) => {
      if (m.status !== 'snoozed') return false
      m.status = 'pending'
      m.snoozedUntil = null
      m.firedAt = firedAt
      return true
    })

  // Writes the changed document back; without editing rights the working copy changes alone.
  function withEntry(noteId: string, entryId: string, apply: (entry: TimelineEntry) => boolean): boolean {
    const note = noteOf(noteId)
    const content = note && !note.privacyLocked ? canonicalTimeline(note.content) : null
    if (!note || !content) return false
    const doc = parseTimeline(content)
    const entry = doc.entries.find((e) => e.id === entryId)
    if (!entry || !apply(entry)) return false
    const next = serialiseTimeline(doc)
    if (editable()) return notes.updateNote(next, note.id)
    note.content = next
    return true
  }

  const fireTimelineEntryReminder = (noteId: string, entryId: string) =>
    withEntry(noteId, entryId, (entry) => {
      if (entry.reminderFired || !parseTime(entry.remindAt)) return false
      entry.reminderFired = true
      return true
    })

  function fireTimelineAdvancedReminder(noteId: string, entryId: string, reminderId: string, now: number = Date.now()): boolean {
    return withEntry(noteId, entryId, (entry) => {
      const reminder = (entry.advancedReminders ?? []).find((r) => r.id === reminderId) as unknown as AdvancedReminder | undefined
      if (!reminder || reminder.status !== 'scheduled') return false
      const at = localTimeText(new Date(now))
      const own = parseTime(reminder.remindAt)?.getTime() ?? now
      if (isCycling(reminder)) {
        const again = fireOutcome(reminder, now).again
        if (again) Object.assign(reminder, again, { updatedAt: at })
        else Object.assign(reminder, { status: 'fired', firedAt: at, updatedAt: at })
      } else if (reminder.kind === 'follow_up' && finite(reminder.repeatIntervalMinutes) && reminder.repeatRemaining > 0) {
        const next = Math.max(now, own) + reminder.repeatIntervalMinutes * 60_000
        Object.assign(reminder, { remindAt: localTimeText(new Date(next)), repeatRemaining: reminder.repeatRemaining - 1, updatedAt: at })
      } else Object.assign(reminder, { status: 'fired', firedAt: at, updatedAt: at })
      return true
    })
  }

  return {
    pendingTimelineReminderMessages,
    timelineReminderSource,
    recordTimelineReminderMessage,
    acceptNativeTimelineReminderMessages,
    dismissTimelineReminderMessage,
    snoozeTimelineReminderMessage,
    releaseTimelineReminderSnooze,
    fireTimelineEntryReminder,
    fireTimelineAdvancedReminder,
  }
}
