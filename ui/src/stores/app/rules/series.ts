// Repeat series: which occurrences a series has, the content it carries on a day, the stored
// occurrence of a day, projections ahead of time, the catch-up and the propagation of edits.
import { addDays, dayKey, dayKeyOfDate, daysBetween, localTimeText, newId, parseDayKey, parseTime } from '../../../model/dates'
import type { TodoRecord, TodoStep } from '../../../model/records'
import { planTime, todoLevelPlans } from './advanced-reminders'
import { jsonCopy } from './coerce'
import { AFTER_WEEK } from './completion'
import { parseCalendarRule } from './reminders'
import { emptyHolidayLookup, isCustomRuleText, nextOccurrence, occurrenceDayOf, parseCustomRule, scheduleOnOccurrenceDay, type HolidayLookup } from './repeat'
import { copySteps, shiftTimeText, stepAncestors, stepSubtree } from './steps'

export const CATCH_UP_CAP = 400
export const WALK_LIMIT = 73_200
export const CALENDAR_MOVE_STEPS = 366
export const BASELINE_MARK = 'calendar-baseline:'

export interface SeriesContext {
  today: string
  // Local time text of now.
  now: string
  // ISO time in UTC of now, for content versions.
  nowIso: string
  holidays?: HolidayLookup
  suppressed: ReadonlySet<string>
}

export const occurrenceId = (series: string, day: string) => `occ:${series}:${day}`

export function parseOccurrenceId(id: string): { series: string; day: string } | null {
  if (!id.startsWith('occ:')) return null
  const day = id.slice(-10)
  const series = id.slice(4, -11)
  if (!series || id[id.length - 11] !== ':' || !parseDayKey(day)) return null
  return { series, day }
}

// Series that take part in projections, catch-up and early creation.
export const walksAhead = (rule: unknown): rule is string => typeof rule === 'string' && rule !== '' && rule !== AFTER_WEEK

export const isGenerated = (todo: TodoRecord) => !!todo.repeatParentId || todo.id.startsWith('occ:')

interface Version {
  day: string
  time: string
  baseline: boolean
}

export function parseVersion(text: unknown): Version | null {
  if (typeof text !== 'string') return null
  const [day, time, extra] = text.split('|')
  if (!day || !parseDayKey(day) || !time) return null
  return { day, time, baseline: typeof extra === 'string' && extra.startsWith(BASELINE_MARK) }
}

export function isOccurrenceEdited(todo: TodoRecord): boolean {
  if (todo.repeatOccurrenceEdited === true) return true
  const version = parseVersion(todo.repeatContentVersion)
  const day = occurrenceDayOf(todo)
  if (version && !version.baseline && version.day === day) return true
  return isGenerated(todo) && !!todo.repeatOccurrenceDate && !!dayKey(todo.dueDate) && dayKey(todo.dueDate) !== todo.repeatOccurrenceDate
}

// Untouched members may be removed automatically; every other kind is the user's.
export function isUntouched(todo: TodoRecord): boolean {
  return (
    !todo.isDone &&
    !todo.deletedAt &&
    !todo.isPinned &&
    !todo.reminderAcknowledgedAt &&
    (todo.completionTimeChanges ?? []).length === 0 &&
    !isOccurrenceEdited(todo) &&
    !todo.steps.some((step) => step.isDone)
  )
}

const byOccurrence = (a: TodoRecord, b: TodoRecord) => {
  const x = occurrenceDayOf(a)
  const y = occurrenceDayOf(b)
  return x < y ? -1 : x > y ? 1 : a.createdAt < b.createdAt ? -1 : a.createdAt > b.createdAt ? 1 : 0
}

// Members by series id, each list in stored order.
export function groupSeries(todos: readonly TodoRecord[]): Map<string, TodoRecord[]> {
  const groups = new Map<string, TodoRecord[]>()
  for (const todo of todos) {
    if (!todo.repeatSeriesId) continue
    const list = groups.get(todo.repeatSeriesId)
    if (list) list.push(todo)
    else groups.set(todo.repeatSeriesId, [todo])
  }
  return groups
}

// The member whose content the series carries on day D.
export function seriesContentFor(members: readonly TodoRecord[], day: string): TodoRecord | null {
  let best: TodoRecord | null = null
  let bestVersion: Version | null = null
  let earliest: TodoRecord | null = null
  for (const member of members) {
    if (!earliest || byOccurrence(member, earliest) < 0) earliest = member
    const version = parseVersion(member.repeatContentVersion)
    if (!version || version.day > day) continue
    if (!best || version.time > bestVersion!.time || (version.time === bestVersion!.time && byOccurrence(member, best) < 0)) {
      best = member
      bestVersion = version
    }
  }
  return best ?? earliest
}

// A version for day D later than every version the series has.
export function newContentVersion(members: readonly TodoRecord[], day: string, nowIso: string): string {
  let latest = ''
  for (const member of members) {
    const version = parseVersion(member.repeatContentVersion)
    if (version && version.time > latest) latest = version.time
  }
  let time = nowIso
  if (latest && Date.parse(latest) >= Date.parse(nowIso)) time = new Date(Date.parse(latest) + 1).toISOString()
  return `${day}|${time}`
}

const shiftBy = (value: string | null, days: number): string | null => (value === null ? null : (shiftTimeText(value, days) as string))

const COPIED_KEYS = ['title', 'titleReferences', 'titleFormats', 'notes', 'priority', 'tagIds', 'listId', 'followUpIntervalMinutes'] as const

// Carries A's content for the keys to the later occurrence B.
export function transferContent(a: TodoRecord, b: TodoRecord, keys: readonly string[]): void {
  const target = b as Record<string, unknown>
  const source = a as Record<string, unknown>
  for (const key of COPIED_KEYS) {
    if (!keys.includes(key)) continue
    if (source[key] === undefined) delete target[key]
    else target[key] = jsonCopy(source[key])
  }
  const shift = daysBetween(occurrenceDayOf(a), occurrenceDayOf(b))
  if (keys.includes('steps')) {
    const bySource = new Map(b.steps.filter((s) => s.repeatSourceStepId).map((s) => [s.repeatSourceStepId!, s]))
    const matched = new Set<string>()
    const copies = copySteps(a.steps, (step, index) => {
      const found = bySource.get(step.repeatSourceStepId ?? step.id) ?? b.steps.find((s, i) => !s.repeatSourceStepId && i === index && s.id === `${b.id}:step:${index}`)
      if (found) matched.add(found.id)
      return found?.id ?? `${b.id}:step:${index}:${step.id}`
    }, shift)
    // B's step series stay the same series: the copy's fresh series ids give way to those the
    // matched steps already have, for every step A has in that series.
    const kept = new Map<string, string>()
    a.steps.forEach((step, index) => {
      const previous = b.steps.find((s) => s.id === copies[index]!.id)
      if (step.repeatSeriesId && copies[index]!.repeatSeriesId && previous?.repeatSeriesId && !kept.has(step.repeatSeriesId)) kept.set(step.repeatSeriesId, previous.repeatSeriesId)
    })
    a.steps.forEach((step, index) => {
      const series = step.repeatSeriesId ? kept.get(step.repeatSeriesId) : undefined
      if (series && copies[index]!.repeatSeriesId) copies[index]!.repeatSeriesId = series
    })
    const steps = copies.map((copy) => {
      const previous = b.steps.find((s) => s.id === copy.id)
      if (previous?.isDone) return previous
      copy.progressPercent = previous?.progressPercent ?? 0
      copy.isDone = previous?.isDone ?? false
      copy.completedAt = previous?.completedAt ?? null
      return copy
    })
    b.steps = [...steps, ...b.steps.filter((s) => s.isDone && !matched.has(s.id))]
  }
  if (keys.includes('dueDate') || keys.includes('dueEndDate') || keys.includes('scheduleHasTime')) {
    if (!a.dueDate) Object.assign(b, { dueDate: null, dueEndDate: null })
    else Object.assign(b, { dueDate: shiftBy(a.dueDate, shift), dueEndDate: shiftBy(a.dueEndDate, shift) })
    if (a.scheduleHasTime && a.dueDate) b.scheduleHasTime = true
    else delete b.scheduleHasTime
  }
  if (keys.includes('remindAt')) {
    const from = dayKey(a.dueDate) || occurrenceDayOf(a)
    const to = dayKey(b.dueDate) || occurrenceDayOf(b)
    const moved = shiftBy(a.remindAt, daysBetween(from, to))
    if (moved !== b.remindAt) {
      b.remindAt = moved
      b.reminderFired = false
      b.reminderAcknowledgedAt = null
    }
  }
}

// The schedule and reminder of a template on any day, worked out once: they only move with the day.
export interface DayShape {
  dueDate(day: string): string | null
  dueEndDate(day: string): string | null
  remindAt(day: string): string | null
  timed: boolean
}

const withDay = (tail: string, days: number) => (day: string) => `${days ? addDays(day, days) : day}${tail}`

// Null when the schedule does not move as a whole (no due day, or a custom rule's own start time).
export function dayShape(template: TodoRecord, rule: unknown): DayShape | null {
  const due = dayKey(template.dueDate)
  if (!due || (isCustomRuleText(rule) && parseCustomRule(rule)?.startTime)) return null
  const base = scheduleOnOccurrenceDay(template, rule, due)
  if (!base.dueDate || base.dueDate.slice(0, 10) !== due) return null
  const endDay = base.dueEndDate ? dayKey(base.dueEndDate.slice(0, 10)) : ''
  if (base.dueEndDate && !endDay) return null
  const remind = template.remindAt
  const remindDay = typeof remind === 'string' ? dayKey(remind.slice(0, 10)) : ''
  return {
    dueDate: withDay(base.dueDate.slice(10), 0),
    dueEndDate: base.dueEndDate ? withDay(base.dueEndDate.slice(10), daysBetween(due, endDay)) : () => null,
    remindAt: remindDay ? withDay(remind!.slice(10), daysBetween(due, remindDay)) : () => remind,
    timed: base.scheduleHasTime,
  }
}

// An occurrence of T on day D, as stored or as a projection: only its own fields differ from T.
// Projections are read-only views and share the template's nested values; stored ones own theirs.
function occurrenceOf(template: TodoRecord, day: string, id: string, today: string, now: string, deep = true, shape: DayShape | null = null): TodoRecord {
  const copy = deep ? jsonCopy(template) : { ...template }
  const due = shape ? '' : dayKey(template.dueDate)
  const remindShift = shape ? 0 : due ? daysBetween(due, day) : Math.max(1, daysBetween(today, day))
  const stepDue = shape || !template.steps.length ? dayKey(template.dueDate) : due
  const stepShift = !template.steps.length || !stepDue ? 0 : daysBetween(stepDue, day)
  if (shape) {
    copy.dueDate = shape.dueDate(day)
    copy.dueEndDate = shape.dueEndDate(day)
    if (shape.timed) copy.scheduleHasTime = true
    else if (copy.scheduleHasTime !== undefined) delete copy.scheduleHasTime
  } else {
    Object.assign(copy, scheduleOnOccurrenceDay(template, template.repeatRule, day))
    if (!copy.scheduleHasTime) delete copy.scheduleHasTime
  }
  Object.assign(copy, {
    id,
    isDone: false,
    progressPercent: 0,
    completedAt: null,
    completionTimeChanges: [],
    remindAt: shape ? shape.remindAt(day) : shiftBy(template.remindAt, remindShift),
    reminderFired: false,
    reminderAcknowledgedAt: null,
    repeatParentId: template.id,
    repeatOccurrenceDate: day,
    repeatOccurrenceEdited: false,
    repeatContentVersion: null,
    steps: alignStepPlanTimes(copySteps(template.steps, (_, index) => `${id}:step:${index}`, stepShift)),
    createdAt: now,
    updatedAt: now,
    deletedAt: null,
    isPinned: false,
    pinOrder: 0,
  })
  if (copy.sourceTimelineRecord !== undefined) delete copy.sourceTimelineRecord
  return copy
}

export interface CreateOptions {
  force?: boolean
  sortOrder: number
}

// The stored occurrence of day D made from T, or null when the day is taken, suppressed or (without
// force) still ahead. T gets its occurrence day and series id when missing.
export function createOccurrence(
  template: TodoRecord,
  day: string | null,
  takenDays: ReadonlySet<string>,
  context: SeriesContext,
  options: CreateOptions,
): TodoRecord | null {
  if (!template.repeatOccurrenceDate) template.repeatOccurrenceDate = dayKey(template.dueDate) || null
  const afterWeek = template.repeatRule === AFTER_WEEK
  const target =
    day ?? (afterWeek ? addDays(context.today, 7) : nextOccurrence(template.repeatRule, occurrenceDayOf(template), template.repeatUntil, context.holidays ?? emptyHolidayLookup))
  if (!target) return null
  const series = template.repeatSeriesId
  if (series && (context.suppressed.has(occurrenceId(series, target)) || takenDays.has(target))) return null
  if (!options.force && !afterWeek && target > context.today) return null
  if (!template.repeatSeriesId) template.repeatSeriesId = newId()
  const created = occurrenceOf(template, target, occurrenceId(template.repeatSeriesId, target), context.today, context.now)
  created.sortOrder = options.sortOrder
  return created
}

export function largestSortOrder(todos: readonly TodoRecord[]): number {
  let largest = 0
  for (const todo of todos) if (todo.sortOrder > largest) largest = todo.sortOrder
  return largest
}

function earliestDay(members: readonly TodoRecord[]): string {
  let first = ''
  for (const member of members) {
    const day = occurrenceDayOf(member)
    if (day && (!first || day < first)) first = day
  }
  return first
}

const JUMPS_TO_START = new Set(['daily', 'weekdays', 'statutory-workdays'])

// The day before which the walk from `first` may start to reach `start` without missing a day.
function walkStart(rule: string, first: string, start: string): string {
  if (start <= first) return first
  if (JUMPS_TO_START.has(rule) || rule.startsWith('custom:')) return addDays(start, -1)
  if (rule === 'weekly') return addDays(first, Math.floor(daysBetween(first, start) / 7) * 7)
  return first
}

export interface ProjectionRange {
  from: string
  to: string
}

// Stored to-dos plus the projected occurrences of days F to L.
export function projectSeries(todos: readonly TodoRecord[], range: ProjectionRange, context: SeriesContext): TodoRecord[] {
  const result: TodoRecord[] = []
  const groups = groupSeries(todos)
  const hidden = new Set<TodoRecord>()
  for (const [series, members] of groups) {
    const template = seriesContentFor(members, context.today)
    if (!template || !walksAhead(template.repeatRule)) continue
    const first = earliestDay(members)
    if (!first) continue
    const ahead = (template.repeatAheadCount ?? 0) > 0
    if (!ahead) for (const member of members) if (isGenerated(member) && occurrenceDayOf(member) > context.today && !isOccurrenceEdited(member)) hidden.add(member)
    const horizon = ahead || range.to < context.today ? range.to : context.today
    const span = template.dueDate && template.dueEndDate ? Math.max(0, daysBetween(dayKey(template.dueDate), dayKey(template.dueEndDate))) : 0
    const start = [context.today, addDays(range.from, -span)].sort()[1]!
    if (start > horizon) continue
    const taken = new Set(members.map(occurrenceDayOf))
    const versioned = members.some((member) => member.repeatContentVersion)
    // Each content's schedule is parsed once for the whole walk.
    const shapes = new Map<TodoRecord, DayShape | null>()
    const shapeOf = (content: TodoRecord) => {
      if (!shapes.has(content)) shapes.set(content, dayShape(content, content.repeatRule))
      return shapes.get(content)!
    }
    let day: string | null = walkStart(template.repeatRule, first, start)
    for (let steps = 0; day && day <= horizon && steps < WALK_LIMIT; steps++) {
      if (template.repeatUntil && day > template.repeatUntil) break
      const id = day >= start && !taken.has(day) ? occurrenceId(series, day) : ''
      if (id && !context.suppressed.has(id)) {
        const content = versioned ? seriesContentFor(members, day)! : template
        const projected = occurrenceOf(content, day, id, context.today, content.createdAt, false, shapeOf(content))
        projected.tagIds = [...content.tagIds]
        projected.repeatProjectionSourceId = content.id
        result.push(projected)
      }
      day = nextOccurrence(template.repeatRule, day, template.repeatUntil, context.holidays ?? emptyHolidayLookup)
    }
  }
  const stored = hidden.size ? todos.filter((todo) => !hidden.has(todo)) : [...todos]
  return stored.concat(result)
}

export interface CatchUpResult {
  created: TodoRecord[]
  // The cap or the walk budget was reached: another pass should follow, from series `resume` on.
  more: boolean
  resume: number
}

// Walk steps one pass may spend on series after the first, so that a pass stays short however many
// series there are; a series once started is walked to its end.
export const CATCH_UP_WALK_BUDGET = 80_000

// Creates the missing occurrences up to the earlier of U and today, at most `cap` in this pass,
// starting with the series at index `from` (in order of first appearance).
export function catchUpSeries(
  todos: readonly TodoRecord[],
  through: string,
  context: SeriesContext,
  cap = CATCH_UP_CAP,
  options: { from?: number; budget?: number } = {},
): CatchUpResult {
  const created: TodoRecord[] = []
  const horizon = through < context.today ? through : context.today
  const budget = options.budget ?? CATCH_UP_WALK_BUDGET
  let spent = 0
  let sortOrder = largestSortOrder(todos)
  const groups = [...groupSeries(todos)]
  for (let index = options.from ?? 0; index < groups.length; index++) {
    if (spent >= budget && index > (options.from ?? 0)) return { created, more: true, resume: index }
    const [series, members] = groups[index]!
    const rule = seriesContentFor(members, context.today)?.repeatRule
    if (!walksAhead(rule)) continue
    const taken = new Set(members.map(occurrenceDayOf))
    let day: string | null = earliestDay(members)
    for (let steps = 0; day && day <= horizon && steps < WALK_LIMIT; steps++, spent++) {
      if (created.length >= cap) return { created, more: true, resume: index }
      if (!taken.has(day) && !context.suppressed.has(occurrenceId(series, day))) {
        const content = seriesContentFor(members, day)!
        const made = createOccurrence(content, day, taken, context, { force: false, sortOrder: ++sortOrder })
        if (!made) break
        taken.add(day)
        created.push(made)
      }
      day = nextOccurrence(rule, day, members[0]!.repeatUntil, context.holidays ?? emptyHolidayLookup)
    }
  }
  return { created, more: false, resume: 0 }
}

export interface SeriesSource {
  repeatRule?: string | null
  repeatUntil?: string | null
  repeatSeriesId?: string | null
}

// The days a back-fill creates: produced days from the rule's start up to `backfillUntil` (or
// yesterday), less the days the series has or suppressed. Serves to-do and step series alike.
export function backfillDays(
  template: SeriesSource,
  start: string,
  until: string,
  members: readonly { repeatOccurrenceDate?: unknown; dueDate?: unknown }[],
  context: SeriesContext,
): string[] {
  const last = until < context.today ? until : addDays(context.today, -1)
  const taken = new Set(members.map(occurrenceDayOf))
  const days: string[] = []
  let day: string | null = nextOccurrence(template.repeatRule, addDays(start, -1), template.repeatUntil, context.holidays ?? emptyHolidayLookup)
  for (let steps = 0; day && day <= last && steps < WALK_LIMIT; steps++) {
    if (!taken.has(day) && !context.suppressed.has(occurrenceId(template.repeatSeriesId ?? '', day))) days.push(day)
    day = nextOccurrence(template.repeatRule, day, template.repeatUntil, context.holidays ?? emptyHolidayLookup)
  }
  return days
}

// The members that take the edit of `edited`: open, undeleted, on its occurrence day or later.
export function laterMembers(todos: readonly TodoRecord[], edited: TodoRecord): TodoRecord[] {
  const day = occurrenceDayOf(edited)
  return todos.filter((t) => t !== edited && t.repeatSeriesId === edited.repeatSeriesId && !t.isDone && !t.deletedAt && occurrenceDayOf(t) >= day)
}

// Gives the edited member a new version and carries its content to later members; answers the
// members that changed.
export function propagateEdit(todos: readonly TodoRecord[], edited: TodoRecord, keys: readonly string[], nowIso: string): TodoRecord[] {
  if (!edited.repeatSeriesId || edited.isDone || edited.deletedAt) return []
  const members = todos.filter((t) => t.repeatSeriesId === edited.repeatSeriesId)
  const version = newContentVersion(members, occurrenceDayOf(edited), nowIso)
  edited.repeatContentVersion = version
  const touched: TodoRecord[] = []
  for (const member of laterMembers(todos, edited)) {
    const before = JSON.stringify(member)
    transferContent(edited, member, keys)
    if (JSON.stringify(member) === before) continue
    member.repeatContentVersion = version
    touched.push(member)
  }
  return touched
}

export interface RuleRemoval {
  removed: TodoRecord[]
  suppressed: string[]
  // Later members that stay; they are to lose their reminders.
  cleared: TodoRecord[]
}

// The rule of a series was removed: later members are to lose their reminders, every member its series;
// untouched generated members after today go, their days suppressed.
export function removeSeriesRule(todos: readonly TodoRecord[], series: string, today: string): RuleRemoval {
  const removed: TodoRecord[] = []
  const suppressed: string[] = []
  const cleared: TodoRecord[] = []
  for (const member of todos) {
    if (member.repeatSeriesId !== series) continue
    const day = occurrenceDayOf(member)
    const later = day > today
    if (later && isGenerated(member) && isUntouched(member)) {
      removed.push(member)
      suppressed.push(occurrenceId(series, day))
      continue
    }
    if (later) cleared.push(member)
    Object.assign(member, { repeatRule: null, repeatSeriesId: null, repeatParentId: null, repeatOccurrenceDate: null })
  }
  return { removed, suppressed, cleared }
}

// Generated open occurrences after `repeatUntil`: removed unless a step was completed (then silenced).
export function trimSeries(todos: readonly TodoRecord[]): { removed: TodoRecord[]; silenced: TodoRecord[] } {
  const removed: TodoRecord[] = []
  const silenced: TodoRecord[] = []
  for (const todo of todos) {
    const until = todo.repeatUntil
    if (!todo.repeatSeriesId || !until || !parseDayKey(until) || todo.isDone || !isGenerated(todo)) continue
    if (occurrenceDayOf(todo) <= until) continue
    if (todo.steps.some((step) => step.isDone)) {
      silenced.push(todo)
    } else removed.push(todo)
  }
  return { removed, silenced }
}

export interface UpcomingReminder {
  // The member whose content the occurrence takes.
  source: TodoRecord
  day: string
  at: number
}

const shiftDaysMs = (at: number, days: number) => {
  const date = new Date(at)
  date.setDate(date.getDate() + days)
  return date.getTime()
}

// Every reminder time content C would give its occurrence on day N.
export function reminderCandidates(content: TodoRecord, plans: Record<string, unknown>, day: string): number[] {
  const shift = daysBetween(dayKey(content.dueDate) || occurrenceDayOf(content), day)
  const times: number[] = []
  const add = (at: number | null | undefined) => {
    if (at !== null && at !== undefined && Number.isFinite(at)) times.push(shiftDaysMs(at, shift))
  }
  add(parseTime(content.remindAt)?.getTime())
  for (const [, plan] of todoLevelPlans(plans, content)) add(planTime(plan, content))
  for (const step of content.steps) {
    add(parseTime(step.remindAt)?.getTime())
    for (const reminder of step.advancedReminders ?? []) if (reminder.status !== 'dismissed') add(planTime(reminder, step))
  }
  return times
}

// Not-yet-stored occurrences with a reminder due before their own day: what early creation makes.
export function upcomingReminderOccurrences(todos: readonly TodoRecord[], plans: Record<string, unknown>, context: SeriesContext): UpcomingReminder[] {
  const found: UpcomingReminder[] = []
  const suppressedBySeries = new Map<string, number>()
  for (const id of context.suppressed) {
    const parsed = parseOccurrenceId(id)
    if (parsed) suppressedBySeries.set(parsed.series, (suppressedBySeries.get(parsed.series) ?? 0) + 1)
  }
  const holidays = context.holidays ?? emptyHolidayLookup
  for (const [series, members] of groupSeries(todos)) {
    const template = seriesContentFor(members, context.today)
    if (!template || !walksAhead(template.repeatRule)) continue
    const days = members.map(occurrenceDayOf).filter(Boolean).sort()
    if (!days.length) continue
    const taken = new Set(days)
    const start = days.filter((day) => day <= context.today).pop() ?? days[0]!
    const limit = days.length + (suppressedBySeries.get(series) ?? 0)
    let day = nextOccurrence(template.repeatRule, start, template.repeatUntil, holidays)
    for (let steps = 0; day && steps <= limit; steps++) {
      const content = seriesContentFor(members, day)!
      const times = reminderCandidates(content, plans, day)
      if (!times.length) break
      const at = Math.min(...times)
      if (dayKeyOfDate(new Date(at)) >= day) break
      if (taken.has(day) || context.suppressed.has(occurrenceId(series, day))) {
        day = nextOccurrence(template.repeatRule, day, template.repeatUntil, holidays)
        continue
      }
      if (day > context.today) found.push({ source: content, day, at })
      break
    }
  }
  return found
}

// Whether the rule produces day D.
export const ruleProduces = (rule: unknown, day: string, holidays: HolidayLookup = emptyHolidayLookup) => nextOccurrence(rule, addDays(day, -1), undefined, holidays) === day

// Members a changed rule no longer fits: open, after today, not moved off their day, on a day the
// new rule does not produce.
export function membersToDetach(todos: readonly TodoRecord[], edited: TodoRecord, series: string, today: string, holidays: HolidayLookup = emptyHolidayLookup): TodoRecord[] {
  return todos.filter((member) => {
    if (member === edited || member.repeatSeriesId !== series || member.isDone || member.deletedAt) return false
    const day = occurrenceDayOf(member)
    return day > today && dayKey(member.dueDate) === day && !ruleProduces(edited.repeatRule, day, holidays)
  })
}

// The occurrence after `from` that a calendar move must keep: days whose occurrence is done,
// deleted or suppressed are passed over.
export function followingOccurrenceDay(members: readonly TodoRecord[], rule: unknown, from: string, until: unknown, series: string, context: SeriesContext): string | null {
  const byDay = new Map(members.map((m) => [occurrenceDayOf(m), m]))
  let day = nextOccurrence(rule, from, until, context.holidays ?? emptyHolidayLookup)
  for (let steps = 0; day && steps < CALENDAR_MOVE_STEPS; steps++) {
    const member = byDay.get(day)
    if (!context.suppressed.has(occurrenceId(series, day)) && !member?.isDone && !member?.deletedAt) return day
    day = nextOccurrence(rule, day, until, context.holidays ?? emptyHolidayLookup)
  }
  return null
}

// The version that keeps day D on the series content it had before a member moved away.
export function baselineVersion(day: string, moved: TodoRecord): string {
  return `${day}|${parseVersion(moved.repeatContentVersion)?.time ?? '0001-01-01T00:00:00.000Z'}|${BASELINE_MARK}${day}`
}

// Copied step reminders that follow a calendar rule take their time from the copied step: moving
// them by whole days would put a weekly or monthly moment on the wrong day.
export function alignStepPlanTimes(steps: TodoStep[]): TodoStep[] {
  for (const step of steps)
    for (const reminder of step.advancedReminders ?? []) {
      if (!parseCalendarRule(reminder.calendarRule)) continue
      const at = planTime(reminder, step)
      if (at !== null) reminder.remindAt = localTimeText(new Date(at))
    }
  return steps
}

export const stepOccurrenceId = (series: string, day: string) => `step-occ:${series}:${day}`

// The occurrence of day D (or the next one) of repeating step S of T: S's subtree copied and shifted
// to D. Null when the series ended, the day is ahead (without force) or already has a step.
export function createStepOccurrence(todo: TodoRecord, step: TodoStep, day: string | null, context: SeriesContext, force = false): TodoStep[] | null {
  const series = step.repeatSeriesId
  if (!series || !step.repeatRule) return null
  const afterWeek = step.repeatRule === AFTER_WEEK
  const target = day ?? (afterWeek ? addDays(context.today, 7) : nextOccurrence(step.repeatRule, occurrenceDayOf(step), step.repeatUntil, context.holidays ?? emptyHolidayLookup))
  if (!target || (step.repeatUntil && parseDayKey(step.repeatUntil) && target > step.repeatUntil)) return null
  if (!force && !afterWeek && target > context.today) return null
  const id = stepOccurrenceId(series, target)
  if (todo.steps.some((s) => s.id === id || (s.repeatSeriesId === series && occurrenceDayOf(s) === target))) return null
  const subtree = stepSubtree(todo.steps, step.id)
  const shift = daysBetween(dayKey(step.dueDate) || context.today, target)
  const copies = alignStepPlanTimes(copySteps(subtree, (s, index) => (s.id === step.id ? id : `${id}:child:${index - 1}`), shift))
  const head = copies[0]!
  Object.assign(head, scheduleOnOccurrenceDay({ dueDate: step.dueDate, dueEndDate: step.dueEndDate ?? null, scheduleHasTime: step.scheduleHasTime }, step.repeatRule, target), {
    parentStepId: step.parentStepId ?? null,
    repeatSeriesId: series,
    repeatParentId: step.id,
    repeatOccurrenceDate: target,
    createdAt: context.now,
  })
  if (!head.scheduleHasTime) delete head.scheduleHasTime
  return copies
}

const hasDoneAncestor = (steps: readonly TodoStep[], step: TodoStep) => stepAncestors(steps, step.id).some((s) => s.isDone)

export interface StepCatchUp {
  todo: TodoRecord
  steps: TodoStep[]
}

// Step series of open to-dos continue from their latest step up to the horizon, at most `cap` steps.
export function catchUpStepSeries(todos: readonly TodoRecord[], horizon: string, context: SeriesContext, cap = CATCH_UP_CAP): StepCatchUp[] {
  const found: StepCatchUp[] = []
  let made = 0
  for (const todo of todos) {
    if (todo.isDone || todo.deletedAt || !todo.steps.some((s) => walksAhead(s.repeatRule))) continue
    const working: TodoRecord = { ...todo, steps: [...todo.steps] }
    const latest = new Map<string, TodoStep>()
    for (const step of todo.steps) {
      if (!step.repeatSeriesId || !walksAhead(step.repeatRule)) continue
      const other = latest.get(step.repeatSeriesId)
      if (!other || occurrenceDayOf(step) > occurrenceDayOf(other)) latest.set(step.repeatSeriesId, step)
    }
    const added: TodoStep[] = []
    for (let step of latest.values()) {
      const day = occurrenceDayOf(step)
      if (!day || day > horizon || hasDoneAncestor(todo.steps, step)) continue
      while (made < cap) {
        const next = nextOccurrence(step.repeatRule, occurrenceDayOf(step), step.repeatUntil, context.holidays ?? emptyHolidayLookup)
        if (!next || next > horizon) break
        const copies = createStepOccurrence(working, step, next, context)
        if (!copies) break
        working.steps.push(...copies)
        added.push(...copies)
        step = copies[0]!
        made++
      }
    }
    if (added.length) found.push({ todo, steps: added })
    if (made >= cap) break
  }
  return found
}

// Generated open steps of a step series after its `repeatUntil` go with their subtree, unless a step
// of the subtree was completed: then they are only silenced. Answers whether anything changed; the
// steps that went are added to `removed`.
export function trimStepSeries(todo: TodoRecord, now: string, removed: TodoStep[] = []): boolean {
  let changed = false
  const gone = new Set<string>()
  for (const step of todo.steps) {
    const until = step.repeatUntil
    if (!step.repeatSeriesId || !until || !parseDayKey(until) || step.isDone || !step.id.startsWith('step-occ:')) continue
    if (occurrenceDayOf(step) <= until || gone.has(step.id)) continue
    const subtree = stepSubtree(todo.steps, step.id)
    if (subtree.some((s) => s.isDone)) {
      for (const s of subtree) {
        if (s.remindAt && !s.reminderFired) {
          s.reminderFired = true
          changed = true
        }
        for (const reminder of s.advancedReminders ?? [])
          if (reminder.status === 'scheduled') {
            Object.assign(reminder, { status: 'dismissed', dismissedAt: now })
            changed = true
          }
      }
    } else for (const s of subtree) gone.add(s.id)
  }
  if (gone.size) {
    removed.push(...todo.steps.filter((s) => gone.has(s.id)))
    todo.steps = todo.steps.filter((s) => !gone.has(s.id))
    changed = true
  }
  return changed
}
