// The quick-add form: its state, the values it hands to the detail fields and to the main panel (a
// field set by hand wins over recognition), the summary lines, the recent settings and the height.
import type { SubmissionDetails } from '../../composer/recognition'
import { addDays, dayKey, monthDayLabel } from '../../model/dates'
import type { TagRecord, TitleFormatSpan, TodoStep } from '../../model/records'
import { titleFormatsForPart } from '../../model/title-formats'
import { PRIORITY_LABELS } from '../../stores/app/rules/todos'

export type DueMode = 'today' | 'tomorrow' | 'none' | 'custom'
export type ReminderMode = 'none' | 'time' | 'custom'
export type ManualKind = 'due' | 'reminder' | 'priority' | 'tags' | 'repeat'

export const QUICK_ADD_REQUEST_TIMEOUT_MS = 6000
export const QUICK_ADD_HIDE_DELAY_MS = 260
export const QUICK_ADD_FIT_DELAY_MS = 35

export const DUE_MODES: readonly DueMode[] = ['today', 'tomorrow', 'none', 'custom']
export const DEFAULT_CLOCK = '09:00'

export interface QuickAddForm {
  text: string
  titleFormats: TitleFormatSpan[]
  notes: string
  steps: TodoStep[]
  expanded: boolean
  manual: Record<ManualKind, boolean>
  dueMode: DueMode
  dueDay: string
  dueEnd: string | null
  timed: boolean
  startClock: string
  reminderMode: ReminderMode
  reminderTime: string
  customMoment: string | null
  priority: number
  repeatRule: string | null
  tagIds: string[]
}

export function emptyForm(today: string, expanded = false): QuickAddForm {
  return {
    text: '',
    titleFormats: [],
    notes: '',
    steps: [],
    expanded,
    manual: { due: false, reminder: false, priority: false, tags: false, repeat: false },
    dueMode: 'today',
    dueDay: today,
    dueEnd: null,
    timed: false,
    startClock: DEFAULT_CLOCK,
    reminderMode: 'none',
    reminderTime: DEFAULT_CLOCK,
    customMoment: null,
    priority: 0,
    repeatRule: null,
    tagIds: [],
  }
}

// What the form stands for now: the detail fields show it and the submission carries it.
export type FieldValues = Pick<SubmissionDetails, 'dueDate' | 'dueEndDate' | 'scheduleHasTime' | 'remindAt' | 'priority' | 'repeatRule'> & { tagIds: string[] }

const CLOCK = /^([01]\d|2[0-3]):[0-5]\d$/
const clockOf = (time: string | null | undefined): string => (typeof time === 'string' ? time.slice(11, 16) : '')

// The day of the schedule set by hand (none for "none").
export function manualDay(form: QuickAddForm, today: string): string | null {
  if (form.dueMode === 'none') return null
  if (form.dueMode === 'today') return today
  if (form.dueMode === 'tomorrow') return addDays(today, 1)
  return form.dueDay
}

const sameName = (a: string, b: string) => a.toLowerCase() === b.toLowerCase()

export function matchingTagIds(names: readonly string[], tags: readonly TagRecord[]): string[] {
  const ids: string[] = []
  for (const name of names) {
    const found = tags.find((tag) => sameName(tag.name, name))
    if (found && !ids.includes(found.id)) ids.push(found.id)
  }
  return ids
}

export function fieldValues(form: QuickAddForm, details: SubmissionDetails | null, tags: readonly TagRecord[], today: string): FieldValues {
  let dueDate: string | null
  let dueEndDate: string | null
  let scheduleHasTime: boolean
  if (form.manual.due) {
    const day = manualDay(form, today)
    dueDate = day ? `${day}T${form.timed ? form.startClock : '00:00'}:00` : null
    dueEndDate = day ? form.dueEnd : null
    scheduleHasTime = !!day && form.timed
  } else {
    dueDate = details?.dueDate ?? `${today}T00:00:00`
    dueEndDate = details?.dueEndDate ?? null
    scheduleHasTime = details?.scheduleHasTime ?? false
  }
  let remindAt: string | null
  if (form.manual.reminder) {
    if (form.reminderMode === 'none') remindAt = null
    else if (form.reminderMode === 'custom' && form.customMoment) remindAt = form.customMoment
    else remindAt = `${dayKey(dueDate) || today}T${form.reminderTime}:00`
  } else remindAt = details?.remindAt ?? null
  return {
    dueDate,
    dueEndDate,
    scheduleHasTime,
    remindAt,
    priority: form.manual.priority ? form.priority : (details?.priority ?? 0),
    repeatRule: form.manual.repeat ? form.repeatRule : (details?.repeatRule ?? null),
    tagIds: form.manual.tags ? [...form.tagIds] : matchingTagIds(details?.tagNames ?? [], tags),
  }
}

// A schedule chosen in the detail fields.
export function setManualSchedule(form: QuickAddForm, dueDate: string | null, dueEndDate: string | null, timed: boolean, today: string): void {
  form.manual.due = true
  const day = dayKey(dueDate)
  if (!day) {
    form.dueMode = 'none'
    form.dueEnd = null
    form.timed = false
    return
  }
  form.dueMode = day === today ? 'today' : day === addDays(today, 1) ? 'tomorrow' : 'custom'
  form.dueDay = day
  form.dueEnd = dueEndDate ?? null
  form.timed = timed
  if (timed && CLOCK.test(clockOf(dueDate))) form.startClock = clockOf(dueDate)
}

export function setManualReminder(form: QuickAddForm, remindAt: string | null): void {
  form.manual.reminder = true
  form.reminderMode = remindAt ? 'custom' : 'none'
  form.customMoment = remindAt
}

// Recognised tag names that match no tag yet: the main panel creates them.
export function newTagNames(form: QuickAddForm, details: SubmissionDetails | null, tags: readonly TagRecord[]): string[] {
  if (form.manual.tags) return []
  return (details?.tagNames ?? []).filter((name) => !tags.some((tag) => sameName(tag.name, name)))
}

export interface QuickAddSubmission {
  requestId: string
  title: string
  titleFormats: TitleFormatSpan[]
  notes: string
  stepTitles: string[]
  stepTitleFormats: TitleFormatSpan[][]
  dueDate: string | null
  scheduleHasTime?: true
  dueEndDate: string | null
  remindAt: string | null
  priority: number
  tagIds: string[]
  tagNames: string[]
  repeatRule: string | null
  keepComposerSchedule: boolean
}

export function submissionTitle(form: QuickAddForm, details: SubmissionDetails | null): { title: string; titleFormats: TitleFormatSpan[] } {
  if (details) return { title: details.title, titleFormats: details.titleFormats ?? [] }
  const title = form.text.trim()
  return { title, titleFormats: titleFormatsForPart(form.text, title, form.titleFormats) }
}

export function buildSubmission(requestId: string, form: QuickAddForm, details: SubmissionDetails | null, tags: readonly TagRecord[], today: string): QuickAddSubmission {
  const values = fieldValues(form, details, tags, today)
  const steps = form.steps.filter((step) => step.title.trim())
  return {
    requestId,
    ...submissionTitle(form, details),
    notes: form.notes,
    stepTitles: steps.map((step) => step.title.trim()),
    stepTitleFormats: steps.map((step) => step.titleFormats ?? []),
    dueDate: values.dueDate,
    ...(values.scheduleHasTime ? { scheduleHasTime: true as const } : {}),
    dueEndDate: values.dueEndDate,
    remindAt: values.remindAt,
    priority: values.priority,
    tagIds: values.tagIds,
    tagNames: newTagNames(form, details, tags),
    repeatRule: values.repeatRule,
    keepComposerSchedule: !form.manual.repeat && !!details?.repeatRule,
  }
}

function dayText(day: string, today: string): string {
  if (day === today) return '今天'
  if (day === addDays(today, 1)) return '明天'
  return monthDayLabel(day)
}

// "待安排", "今天", "明天", M月D日, a date range or a timed range.
export function scheduleText(values: Pick<FieldValues, 'dueDate' | 'dueEndDate' | 'scheduleHasTime'>, today: string): string {
  const start = dayKey(values.dueDate)
  if (!start) return '待安排'
  const end = dayKey(values.dueEndDate)
  if (values.scheduleHasTime) {
    const from = `${dayText(start, today)} ${clockOf(values.dueDate)}`
    if (!end) return from
    return `${from}–${end !== start ? `${dayText(end, today)} ` : ''}${clockOf(values.dueEndDate)}`
  }
  if (end && end !== start) return `${dayText(start, today)}–${dayText(end, today)}`
  return dayText(start, today)
}

const tagBadges = (ids: readonly string[], tags: readonly TagRecord[], extra: readonly string[] = []): string[] => {
  const names = [...ids.map((id) => tags.find((tag) => tag.id === id)?.name).filter((name): name is string => !!name), ...extra]
  const shown = names.slice(0, 2).map((name) => `#${name}`)
  return names.length > 2 ? [...shown, `+${names.length - 2} 标签`] : shown
}

// The line under "将创建"; `newTags` are recognised names the main panel will create.
export function summaryLine(values: FieldValues, tags: readonly TagRecord[], today: string, newTags: readonly string[] = []): string {
  const parts = [scheduleText(values, today)]
  if (values.remindAt) parts.push(`${clockOf(values.remindAt)} 提醒`)
  if (values.priority > 0) parts.push(PRIORITY_LABELS[values.priority] ?? '')
  parts.push(...tagBadges(values.tagIds, tags, newTags))
  return parts.filter(Boolean).join(' · ')
}

// The summary beside the settings toggle.
export function toggleSummary(values: FieldValues, today: string): string {
  return scheduleText(values, today) + (values.remindAt ? ` · ${clockOf(values.remindAt)}提醒` : '')
}

// Recent settings, kept per account data scope.
export const RECENT_KEY_PREFIX = 'tivelark-quick-add-recent:'
export const UNMOUNTED_SCOPE = 'unmounted'

export interface RecentSettings {
  scheduleHasTime: boolean
  startClock: string
  dueMode: DueMode
  dueKey: string
  dueEndDate: string | null
  reminderMode: 'none' | 'time'
  time: string
  tagIds: string[]
}

export const recentKey = (scope: string) => RECENT_KEY_PREFIX + (scope || UNMOUNTED_SCOPE)

export function readRecent(storage: Pick<Storage, 'getItem'>, scope: string): RecentSettings | null {
  let raw: unknown
  try {
    raw = JSON.parse(storage.getItem(recentKey(scope)) ?? 'null')
  } catch {
    return null
  }
  if (!raw || typeof raw !== 'object') return null
  const entry = raw as Record<string, unknown>
  if (!DUE_MODES.includes(entry.dueMode as DueMode)) return null
  const clock = (value: unknown) => (typeof value === 'string' && CLOCK.test(value) ? value : DEFAULT_CLOCK)
  const dueKey = dayKey(entry.dueKey)
  if (entry.dueMode === 'custom' && !dueKey) return null
  return {
    scheduleHasTime: entry.scheduleHasTime === true,
    startClock: clock(entry.startClock),
    dueMode: entry.dueMode as DueMode,
    dueKey,
    dueEndDate: typeof entry.dueEndDate === 'string' && dayKey(entry.dueEndDate) ? entry.dueEndDate : null,
    reminderMode: entry.reminderMode === 'none' ? 'none' : 'time',
    time: clock(entry.time),
    tagIds: Array.isArray(entry.tagIds) ? entry.tagIds.filter((id): id is string => typeof id === 'string') : [],
  }
}

export function writeRecent(storage: Pick<Storage, 'setItem'>, scope: string, entry: RecentSettings): void {
  try {
    storage.setItem(recentKey(scope), JSON.stringify(entry))
  } catch {
    // A full or missing storage only loses the suggestion.
  }
}

export function recentFromValues(values: FieldValues, form: QuickAddForm, today: string): RecentSettings {
  const day = dayKey(values.dueDate)
  const dueMode: DueMode = !day ? 'none' : day === today ? 'today' : day === addDays(today, 1) ? 'tomorrow' : 'custom'
  return {
    scheduleHasTime: values.scheduleHasTime,
    startClock: values.scheduleHasTime ? clockOf(values.dueDate) : form.startClock,
    dueMode,
    dueKey: day || today,
    dueEndDate: values.dueEndDate,
    reminderMode: values.remindAt ? 'time' : 'none',
    time: values.remindAt ? clockOf(values.remindAt) : form.reminderTime,
    tagIds: [...values.tagIds],
  }
}

export function recentSummary(entry: RecentSettings, tags: readonly TagRecord[]): string {
  const mode = { today: '今天', tomorrow: '明天', none: '待安排', custom: monthDayLabel(entry.dueKey) }[entry.dueMode]
  const parts = [mode]
  if (entry.reminderMode !== 'none') parts.push(`${entry.time}提醒`)
  parts.push(...tagBadges(entry.tagIds, tags).slice(0, 2))
  return parts.join(' · ')
}

// Sets the schedule, reminder and tags by hand from the entry; tags that are gone are dropped.
export function applyRecent(form: QuickAddForm, entry: RecentSettings, tags: readonly TagRecord[]): void {
  form.manual.due = true
  form.dueMode = entry.dueMode
  form.dueDay = entry.dueKey
  form.timed = entry.dueMode !== 'none' && entry.scheduleHasTime
  form.startClock = entry.startClock
  form.dueEnd = entry.dueMode === 'custom' && entry.dueEndDate && dayKey(entry.dueEndDate) >= entry.dueKey ? entry.dueEndDate : null
  form.manual.reminder = true
  form.reminderMode = entry.dueMode === 'none' ? 'none' : entry.reminderMode
  form.reminderTime = entry.time
  form.customMoment = null
  form.manual.tags = true
  form.tagIds = entry.tagIds.filter((id) => tags.some((tag) => tag.id === id))
}

// Height of the window in logical pixels.
export const QUICK_ADD_WIDTH = 460
export interface HeightInputs {
  expanded: boolean
  pickerOpen: boolean
  titleLine: boolean
  recentShown: boolean
  suggestionHeight: number
  // The work area's height of the window's monitor, when known.
  workHeight: number | null
}

export function fittedHeight(inputs: HeightInputs): number {
  const base = (inputs.expanded ? (inputs.pickerOpen ? 670 : 500) : 218) + (inputs.titleLine ? 48 : 0) + (inputs.recentShown ? 34 : 0)
  const cap = Math.max(300, (inputs.workHeight ?? base) - 24)
  return Math.ceil(Math.min(base + Math.max(0, inputs.suggestionHeight), cap))
}
