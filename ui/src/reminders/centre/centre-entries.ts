// The message centre's list and its postpone moments, from the store's pending messages. Plain values
// in, plain values out.
import { monthDayTimeLabel, parseTime } from '../../model/dates'
import type { CategoryRecord, TodoRecord, TodoStep } from '../../model/records'
import type { ReminderMessage, TimelineReminderMessage } from '../../stores/app/rules/advanced-reminders'
import { REMINDER_KIND_LABELS, messageTitle } from '../../stores/app/rules/reminders'
import type { TimelineEntry } from '../../stores/app/rules/timeline'
import type { UnreadFeedbackItem } from '../feedback-inbox'

export const KIND_LABELS: Readonly<Record<string, string>> = REMINDER_KIND_LABELS

export interface TodoCentreEntry {
  type: 'todo'
  key: string
  attentionKey: string
  time: number
  todo: TodoRecord
  // The to-do, or for a step reminder the to-do overlaid with the step.
  record: TodoRecord
  step: TodoStep | null
  message: ReminderMessage
}

export interface TimelineCentreEntry {
  type: 'timeline'
  key: string
  attentionKey: string
  time: number
  message: TimelineReminderMessage
  noteTitle: string
  text: string
  locked: boolean
}

export interface FeedbackCentreEntry {
  type: 'feedback'
  key: string
  attentionKey: string
  time: number
  item: UnreadFeedbackItem
}

export type CentreEntry = TodoCentreEntry | TimelineCentreEntry | FeedbackCentreEntry

export interface CentreSources {
  messages: readonly ReminderMessage[]
  findTodo(id: string): TodoRecord | null | undefined
  timelineMessages: readonly TimelineReminderMessage[]
  timelineSource(message: TimelineReminderMessage): { note: CategoryRecord; entry: TimelineEntry | null } | null
  feedback: readonly UnreadFeedbackItem[]
}

const ms = (value: unknown) => parseTime(value)?.getTime() ?? 0

// A step reminder shows the to-do's fields overlaid with the step's, under the to-do's id.
export function mergedStepRecord(todo: TodoRecord, step: TodoStep): TodoRecord {
  return {
    ...todo,
    ...step,
    id: todo.id,
    title: step.title,
    isDone: step.isDone,
    repeatRule: step.repeatRule ?? null,
    scheduleHasTime: step.scheduleHasTime ?? false,
    completedAt: step.completedAt ?? null,
    tagIds: step.tagIds ?? [],
    dueDate: step.dueDate ?? null,
    dueEndDate: step.dueEndDate ?? null,
    remindAt: step.remindAt ?? null,
    notes: step.notes ?? '',
    priority: step.priority ?? 0,
    steps: todo.steps,
  } as TodoRecord
}

function todoEntry(message: ReminderMessage, findTodo: CentreSources['findTodo']): TodoCentreEntry | null {
  if (message.status !== 'pending') return null
  const todo = findTodo(message.todoId)
  if (!todo || todo.deletedAt || todo.isDone) return null
  const step = message.stepId ? (todo.steps.find((s) => s.id === message.stepId) ?? null) : null
  if (message.stepId && (!step || step.isDone)) return null
  return { type: 'todo', key: message.id, attentionKey: `todo:${todo.id}`, time: ms(message.firedAt), todo, record: step ? mergedStepRecord(todo, step) : todo, step, message }
}

// Newest first; entries of one moment keep their order.
export function centreEntries(sources: CentreSources): CentreEntry[] {
  const entries: CentreEntry[] = []
  for (const message of sources.messages) {
    const entry = todoEntry(message, sources.findTodo)
    if (entry) entries.push(entry)
  }
  for (const message of sources.timelineMessages) {
    if (message.status !== 'pending') continue
    const source = sources.timelineSource(message)
    if (!source) continue
    const locked = source.note.privacyLocked === true
    entries.push({ type: 'timeline', key: message.id, attentionKey: message.id, time: ms(message.firedAt), message, noteTitle: source.note.title, text: locked ? '' : (source.entry?.text ?? ''), locked })
  }
  const feedback = [...sources.feedback].sort((a, b) => ms(b.updatedAt) - ms(a.updatedAt))
  for (const item of feedback) {
    const key = `feedback:${item.feedbackId}`
    entries.push({ type: 'feedback', key, attentionKey: key, time: ms(item.repliedAt) || ms(item.updatedAt), item })
  }
  return entries.map((entry, index) => ({ entry, index })).sort((a, b) => b.entry.time - a.entry.time || a.index - b.index).map(({ entry }) => entry)
}

export const isHighlighted = (entry: CentreEntry, key: string) => !!key && (entry.key === key || entry.attentionKey === key)

// "5月3日 09:30"; nothing for a missing or invalid time.
export const centreTime = (value: unknown) => monthDayTimeLabel(value)

// A step reminder's title: the to-do's, " · " and the step's, unless they are equal or the step has none.
export const entryTitle = (entry: TodoCentreEntry) => messageTitle(entry.todo.title, entry.step?.title.trim())

export const POSTPONE_PRESETS = [
  { label: '10分钟后', minutes: 10 },
  { label: '30分钟后', minutes: 30 },
  { label: '1小时后', minutes: 60 },
  { label: '明天此时', minutes: null },
] as const

export type PostponePreset = (typeof POSTPONE_PRESETS)[number]

// A preset's moment: now plus its minutes, or the same time of day tomorrow.
export function presetMoment(preset: PostponePreset, now: Date): Date {
  if (preset.minutes !== null) return new Date(now.getTime() + preset.minutes * 60_000)
  const tomorrow = new Date(now)
  tomorrow.setDate(tomorrow.getDate() + 1)
  return tomorrow
}

const pad = (n: number) => String(n).padStart(2, '0')
export const dateText = (date: Date) => `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`
export const timeText = (date: Date) => `${pad(date.getHours())}:${pad(date.getMinutes())}`

// The chosen date at the chosen time (seconds 0) when that is a real moment later than now; else null.
export function chosenMoment(date: string, time: string, now: Date): Date | null {
  const day = /^(\d{4})-(\d{2})-(\d{2})$/.exec(date)
  const clock = /^(\d{1,2}):(\d{2})$/.exec(time)
  if (!day || !clock) return null
  const [y, m, d, h, min] = [day[1], day[2], day[3], clock[1], clock[2]].map(Number) as [number, number, number, number, number]
  if (h > 23 || min > 59) return null
  const moment = new Date(y, m - 1, d, h, min, 0, 0)
  if (moment.getFullYear() !== y || moment.getMonth() !== m - 1 || moment.getDate() !== d) return null
  return moment.getTime() > now.getTime() ? moment : null
}
