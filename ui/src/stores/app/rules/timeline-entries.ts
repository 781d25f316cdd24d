// Building and editing timeline entries: text and title limits, the rich body, note references on the
// text, and the entry's reminder with its advanced reminders.
import { localTimeText, parseTime } from '../../../model/dates'
import { RICH_NOTE_PREFIX } from '../../../model/remark'
import { cutTitle } from '../../../model/text'
import { anchorTitleReferences, normaliseTitleReferences } from '../../../model/title-references'
import { MAX_ADVANCED_REMINDERS } from './advanced-reminders'
import { cutEntryText, type TimelineEntry } from './timeline'

type EntryReminder = NonNullable<TimelineEntry['advancedReminders']>[number]

export interface EntryTitleInput {
  title?: unknown
  titleReferences?: unknown
  richContent?: unknown
}

export interface NewEntryInput {
  text: unknown
  time?: unknown
  // true: remind at the entry time; a text: remind at that time.
  remind?: unknown
  advancedReminders?: unknown
  noteReferences?: unknown
  title?: EntryTitleInput | null
}

export interface EntryDetails {
  createdAt?: unknown
  text?: unknown
  title?: unknown
  titleReferences?: unknown
  noteReferences?: unknown
  richContent?: unknown
  richContentMode?: unknown
  remind?: unknown
  remindAt?: unknown
  advancedReminders?: unknown
}

const textOf = (value: unknown) => (typeof value === 'string' ? value : '')
const richBody = (value: unknown): string | null => (typeof value === 'string' && value.startsWith(RICH_NOTE_PREFIX) ? value : null)

function titleWithReferences(raw: unknown, references: unknown): { title: string; titleReferences: ReturnType<typeof normaliseTitleReferences> } {
  const text = textOf(raw)
  const title = cutTitle(text)
  return { title, titleReferences: title ? anchorTitleReferences(text, text.trim(), references).filter((r) => r.to <= [...title].length) : [] }
}

// Scheduled reminders only when still ahead; each belongs to the entry, at most eight.
export function entryReminders(list: unknown, entryId: string, now: number, makeId: () => string): EntryReminder[] {
  if (!Array.isArray(list)) return []
  const kept: EntryReminder[] = []
  for (const raw of list) {
    if (kept.length >= MAX_ADVANCED_REMINDERS) break
    if (!raw || typeof raw !== 'object') continue
    const reminder = { ...(raw as EntryReminder) }
    reminder.status = typeof reminder.status === 'string' ? reminder.status : 'scheduled'
    if (reminder.status === 'scheduled') {
      const at = parseTime(reminder.remindAt)
      if (!at || at.getTime() <= now) continue
    }
    if (typeof reminder.id !== 'string' || !reminder.id) reminder.id = makeId()
    reminder.todoId = entryId
    kept.push(reminder)
  }
  return kept
}

function applyTitle(entry: TimelineEntry, raw: unknown, references: unknown): void {
  const { title, titleReferences } = titleWithReferences(raw, references)
  if (title) entry.title = title
  else delete entry.title
  if (titleReferences.length) entry.titleReferences = titleReferences
  else delete entry.titleReferences
}

function applyRich(entry: TimelineEntry, raw: unknown): void {
  const rich = richBody(raw)
  if (rich) {
    entry.richContent = rich
    entry.richContentMode = 'body'
  } else {
    delete entry.richContent
    delete entry.richContentMode
  }
}

function applyNoteReferences(entry: TimelineEntry, references: unknown): void {
  const anchored = normaliseTitleReferences(entry.text, references)
  if (anchored.length) entry.noteReferences = anchored
  else delete entry.noteReferences
}

const hasBody = (entry: TimelineEntry) => !!entry.text || !!entry.title || !!entry.richContent

// A new entry, or null when it would be empty or a time does not parse.
export function buildTimelineEntry(input: NewEntryInput, id: string, now: Date, makeId: () => string): TimelineEntry | null {
  const given = textOf(input.time).trim()
  const time = given ? parseTime(given) : now
  if (!time) return null
  const createdAt = given || localTimeText(now)
  let remindAt: string | null = null
  if (input.remind === true) remindAt = createdAt
  else if (typeof input.remind === 'string' && input.remind.trim()) {
    remindAt = input.remind.trim()
    if (!parseTime(remindAt)) return null
  }
  const entry: TimelineEntry = { id, text: cutEntryText(textOf(input.text)), createdAt }
  const titled = input.title ?? {}
  applyTitle(entry, titled.title, titled.titleReferences)
  applyRich(entry, titled.richContent)
  if (!hasBody(entry)) return null
  applyNoteReferences(entry, input.noteReferences)
  if (remindAt) {
    entry.remindAt = remindAt
    entry.reminderFired = false
    const reminders = entryReminders(input.advancedReminders, id, now.getTime(), makeId)
    if (reminders.length) entry.advancedReminders = reminders
  }
  return entry
}

// Moves scheduled reminders with the entry's moment and drops the ones now in the past.
function followMoment(reminders: EntryReminder[], moment: number, moved: boolean, now: number, stamp: string): EntryReminder[] {
  return reminders.filter((reminder) => {
    if (reminder.status !== 'scheduled') return true
    if (moved) {
      const offset = typeof reminder.offsetMinutes === 'number' && Number.isFinite(reminder.offsetMinutes) ? reminder.offsetMinutes : null
      const interval = typeof reminder.repeatIntervalMinutes === 'number' && Number.isFinite(reminder.repeatIntervalMinutes) ? reminder.repeatIntervalMinutes : null
      let next: number | null = null
      if (reminder.kind === 'advance' && offset !== null) next = moment - offset * 60_000
      else if (reminder.kind === 'follow_up' && interval !== null) next = moment + interval * 60_000
      if (next !== null) {
        reminder.remindAt = localTimeText(new Date(next))
        reminder.updatedAt = stamp
      }
    }
    const at = parseTime(reminder.remindAt)
    return !!at && at.getTime() > now
  })
}

// Applies the editor's details to a copy of the entry; null when the result would be invalid.
export function editTimelineEntry(entry: TimelineEntry, details: EntryDetails, now: Date, makeId: () => string): TimelineEntry | null {
  const next: TimelineEntry = { ...entry }
  if (details.createdAt !== undefined) {
    const created = textOf(details.createdAt).trim()
    if (!parseTime(created)) return null
    next.createdAt = created
  }
  if (details.text !== undefined) next.text = cutEntryText(textOf(details.text))
  if (details.title !== undefined || details.titleReferences !== undefined)
    applyTitle(next, details.title !== undefined ? details.title : entry.title, details.titleReferences !== undefined ? details.titleReferences : entry.titleReferences)
  if (details.richContent !== undefined) applyRich(next, details.richContent)
  else if (!richBody(next.richContent)) applyRich(next, null)
  if (!hasBody(next)) return null
  if (details.noteReferences !== undefined || details.text !== undefined) applyNoteReferences(next, details.noteReferences !== undefined ? details.noteReferences : entry.noteReferences)
  const stamp = localTimeText(now)
  next.updatedAt = stamp
  if (details.remind === true || (typeof details.remind === 'string' && details.remind)) {
    const wanted = textOf(details.remindAt).trim() || (typeof details.remind === 'string' ? details.remind.trim() : '') || next.createdAt
    const moment = parseTime(wanted)
    if (!moment) return null
    const before = parseTime(entry.remindAt)
    const moved = !before || before.getTime() !== moment.getTime()
    next.remindAt = wanted
    if (moved) next.reminderFired = false
    else next.reminderFired = entry.reminderFired === true
    const source = details.advancedReminders !== undefined ? details.advancedReminders : (entry.advancedReminders ?? [])
    const reminders = followMoment(entryReminders(source, entry.id, Number.NEGATIVE_INFINITY, makeId), moment.getTime(), moved && !!before, now.getTime(), stamp)
    if (reminders.length) next.advancedReminders = reminders
    else delete next.advancedReminders
  } else {
    delete next.remindAt
    delete next.reminderFired
    delete next.advancedReminders
  }
  return next
}
