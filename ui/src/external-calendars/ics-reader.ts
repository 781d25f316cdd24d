// Reads external calendar texts: checks and parses a text into series by UID, and expands series into the
// occurrences of a range of days. ical.js does the syntax, the VTIMEZONE arithmetic and the rule
// iteration; the limits and how faults, exceptions and duplicates are resolved are ours. A fault inside
// one event or series is counted in `warningCount`, never thrown.
import ICAL from 'ical.js'

type Component = InstanceType<typeof ICAL.Component>
type Time = InstanceType<typeof ICAL.Time>
type Recur = InstanceType<typeof ICAL.Recur>
type Duration = InstanceType<typeof ICAL.Duration>
const partsOf = (recur: Recur) => recur.parts as Record<string, (number | string)[] | undefined>

export const MAX_TEXT = 2097152
export const MAX_EVENTS = 5000
export const MAX_UID = 1024
export const MAX_ZONE_PARTS = 80
export const MAX_SERIES_STEPS = 20000
export const MAX_EXPANSION_STEPS = 65000
export const MAX_RANGE_DAYS = 366
const MAX_TITLE = 512
const MAX_TEXT_FIELD = 20000
const MAX_REMINDER = 256
const MAX_REMINDERS = 16
const MAX_RULE_LABELS = 8

export interface DisplayProperties {
  priority?: number
  reminderLabels?: string[]
  repeatLabel?: string
}

// One start, wall-clock or date, with how to turn it into an instant.
interface Moment {
  time: Time
  zone: ZoneReader
}

export interface ParsedEvent {
  component: Component
  uid: string
  title?: string
  start?: Moment
  end?: Moment
  original?: Moment
  cancelled: boolean
  recurring: boolean
  additional: { start: Moment; end?: Moment }[]
  excluded: Set<string>
  properties: DisplayProperties
  sequence: number
  stamp: string
}

export interface Series {
  master?: ParsedEvent
  exceptions: Map<string, ParsedEvent>
}

export interface ParseResult {
  events: Series[]
  warningCount: number
}

export interface Occurrence extends DisplayProperties {
  id: string
  title: string
  allDay: boolean
  startDay: string
  endDay: string
  startsAt?: string
  endsAt?: string
  description?: string
  location?: string
  organizer?: string
  url?: string
}

export interface ExpansionResult {
  occurrences: Occurrence[]
  warningCount: number
}

class EventFault extends Error {}
const fault = (message: string): never => {
  throw new EventFault(message)
}

// ---- time zones

// The instant in milliseconds of a wall-clock time.
type ZoneReader = (time: Time) => number

const utcReader: ZoneReader = (time) => Date.UTC(time.year, time.month - 1, time.day, time.hour, time.minute, time.second)
const floatingReader: ZoneReader = (time) => new Date(time.year, time.month - 1, time.day, time.hour, time.minute, time.second).getTime()

// "GMT+08:00" and the like; a bare "GMT" is 0. Minutes east of UTC.
function offsetMinutes(format: Intl.DateTimeFormat, instant: number): number {
  const part = format.formatToParts(new Date(instant)).find((p) => p.type === 'timeZoneName')?.value ?? 'GMT'
  const match = /^GMT(?:([+-])(\d{2}):(\d{2})(?::(\d{2}))?)?$/.exec(part)
  if (!match || !match[1]) return 0
  const sign = match[1] === '-' ? -1 : 1
  return sign * (Number(match[2]) * 60 + Number(match[3]) + Number(match[4] ?? 0) / 60)
}

function platformReader(name: string): ZoneReader {
  let format: Intl.DateTimeFormat
  try {
    format = new Intl.DateTimeFormat('en-US', { timeZone: name, timeZoneName: 'longOffset' })
  } catch {
    return fault('无法识别日历时区')
  }
  // Calendars repeat the same wall-clock times; each is asked of the platform once.
  const known = new Map<number, number>()
  return (time) => {
    const wall = utcReader(time)
    const cached = known.get(wall)
    if (cached !== undefined) return cached
    // The offset a day either side; the one that maps the wall-clock time back onto itself wins.
    const before = offsetMinutes(format, wall - 86400000)
    const after = offsetMinutes(format, wall + 86400000)
    const fits = (offset: number) => offsetMinutes(format, wall - offset * 60000) === offset
    const offset = fits(before) || !fits(after) ? before : after
    const instant = wall - offset * 60000
    if (known.size >= 8192) known.clear()
    known.set(wall, instant)
    return instant
  }
}

function zoneFromComponent(component: Component): ZoneReader {
  const parts = component.getAllSubcomponents()
  if (parts.length > MAX_ZONE_PARTS) fault('不支持的时区规则')
  for (const part of parts) {
    for (const rule of part.getAllProperties('rrule')) {
      const recur = rule.getFirstValue() as Recur
      const single = (key: string) => (partsOf(recur)[key]?.length ?? 0) <= 1
      if (recur.freq !== 'YEARLY' || !single('BYHOUR') || !single('BYMINUTE') || !single('BYSECOND')) fault('不支持的时区规则')
    }
  }
  const zone = new ICAL.Timezone(component)
  return (time) => {
    const copy = time.clone()
    copy.zone = zone
    return copy.toUnixTime() * 1000
  }
}

// Each TZID is resolved once; a failure is kept and fails every event that names it.
class ZoneResolver {
  private readonly components = new Map<string, Component>()
  private readonly resolved = new Map<string, ZoneReader | EventFault>()

  constructor(calendar: Component) {
    for (const zone of calendar.getAllSubcomponents('vtimezone')) {
      const id = zone.getFirstPropertyValue('tzid')
      if (typeof id === 'string') this.components.set(id, zone)
    }
  }

  reader(tzid: string | null | undefined, time: Time): ZoneReader {
    if (time.isDate) return utcReader
    if (time.zone?.tzid === 'UTC' || time.zone === ICAL.Timezone.utcTimezone) return utcReader
    if (!tzid) return floatingReader
    let found = this.resolved.get(tzid)
    if (!found) {
      try {
        const component = this.components.get(tzid)
        found = component ? zoneFromComponent(component) : platformReader(tzid)
      } catch (error) {
        found = error instanceof EventFault ? error : new EventFault('不支持的时区规则')
      }
      this.resolved.set(tzid, found)
    }
    if (found instanceof EventFault) throw found
    return found
  }
}

// ---- keys and days

const pad = (n: number, width = 2) => String(n).padStart(width, '0')
const dayText = (year: number, month: number, day: number) => `${pad(year, 4)}-${pad(month)}-${pad(day)}`
const instantOf = (m: Moment) => m.zone(m.time)
const keyOf = (m: Moment) => (m.time.isDate ? dayText(m.time.year, m.time.month, m.time.day) : String(instantOf(m)))
function localDay(instant: number): string {
  const d = new Date(instant)
  return dayText(d.getFullYear(), d.getMonth() + 1, d.getDate())
}

// ---- labels

const WEEKDAYS: Record<string, string> = { SU: '周日', MO: '周一', TU: '周二', WE: '周三', TH: '周四', FR: '周五', SA: '周六' }
const FREQUENCIES: Record<string, [string, string]> = { DAILY: ['每天', '天'], WEEKLY: ['每周', '周'], MONTHLY: ['每月', '个月'], YEARLY: ['每年', '年'] }

function ordinal(n: number): string {
  if (n === -1) return '最后一个'
  return n < 0 ? `倒数第${-n}个` : `第${n}个`
}

export function repeatRuleLabel(recur: Recur): string {
  const words = FREQUENCIES[recur.freq]
  if (!words) return '按来源规则重复'
  const parts: string[] = [(recur.interval ?? 1) === 1 ? words[0] : `每${recur.interval}${words[1]}`]
  const by = (key: string) => partsOf(recur)[key] ?? []
  if (by('BYMONTH').length) parts.push(by('BYMONTH').map((m) => `${m}月`).join('、'))
  if (by('BYMONTHDAY').length)
    parts.push(by('BYMONTHDAY').map((d) => (Number(d) === -1 ? '月末' : Number(d) < 0 ? `倒数第${-Number(d)}天` : `${d}日`)).join('、'))
  if (by('BYDAY').length) {
    const days = by('BYDAY')
      .map((value) => {
        const match = /^([+-]?\d+)?([A-Z]{2})$/.exec(String(value))
        if (!match) return String(value)
        return `${match[1] ? ordinal(Number(match[1])) : ''}${WEEKDAYS[match[2]!] ?? match[2]}`
      })
      .join('、')
    parts.push(by('BYSETPOS').length ? `${by('BYSETPOS').map((p) => ordinal(Number(p))).join('、')}（${days}）` : days)
  }
  if (by('BYYEARDAY').length || by('BYWEEKNO').length) parts.push('按来源指定日期')
  if (recur.count) parts.push(`共${recur.count}次`)
  if (recur.until) parts.push(`截至${dayText(recur.until.year, recur.until.month, recur.until.day)}`)
  return parts.join('，')
}

function durationText(seconds: number): string {
  const parts: string[] = []
  const units: [number, string][] = [[86400, '天'], [3600, '小时'], [60, '分钟'], [1, '秒']]
  for (const [size, word] of units) {
    const count = Math.floor(seconds / size)
    if (count > 0) parts.push(`${count}${word}`)
    seconds -= count * size
  }
  return parts.length ? parts.join('') : '0分钟'
}

function reminderLabel(alarm: Component, zones: ZoneResolver): string | undefined {
  const trigger = alarm.getFirstProperty('trigger')
  const action = alarm.getFirstPropertyValue('action')
  if (!trigger || (typeof action === 'string' && action.toUpperCase() === 'NONE')) return undefined
  const value = trigger.getFirstValue() as Duration | Time
  let label: string
  if (value instanceof ICAL.Duration) {
    const seconds = value.toSeconds()
    const anchor = String(trigger.getParameter('related') ?? '').toUpperCase() === 'END' ? '结束' : '开始'
    label = seconds === 0 ? `${anchor}时` : `${anchor}${seconds < 0 ? '前' : '后'}${durationText(Math.abs(seconds))}`
  } else if (value instanceof ICAL.Time) {
    const instant = zones.reader(trigger.getParameter('tzid') as string | undefined, value)(value)
    const d = new Date(instant)
    label = `${localDay(instant)} ${pad(d.getHours())}:${pad(d.getMinutes())}`
  } else {
    return undefined
  }
  const repeat = alarm.getFirstPropertyValue('repeat')
  const every = alarm.getFirstPropertyValue('duration')
  if (typeof repeat === 'number' && repeat > 0 && every instanceof ICAL.Duration && every.toSeconds() > 0)
    label += `；每隔${durationText(every.toSeconds())}再提醒，共${repeat}次`
  return label.slice(0, MAX_REMINDER)
}

function displayProperties(event: Component, zones: ZoneResolver): DisplayProperties {
  const out: DisplayProperties = {}
  const priority = event.getFirstPropertyValue('priority')
  if (typeof priority === 'number' && Number.isInteger(priority) && priority >= 0 && priority <= 9)
    out.priority = priority === 0 ? 0 : priority <= 4 ? 3 : priority === 5 ? 2 : 1
  const alarms = event.getAllSubcomponents('valarm')
  const labels: string[] = []
  for (const alarm of alarms.slice(0, MAX_REMINDERS)) {
    const label = reminderLabel(alarm, zones)
    if (label && !labels.includes(label)) labels.push(label)
  }
  if (alarms.length > MAX_REMINDERS) labels.push('更多提醒请在来源应用查看')
  if (labels.length) out.reminderLabels = labels
  const rules = event.getAllProperties('rrule')
  if (rules.length) out.repeatLabel = rules.slice(0, MAX_RULE_LABELS).map((r) => repeatRuleLabel(r.getFirstValue() as Recur)).join('；').slice(0, MAX_TITLE)
  else if (event.hasProperty('rdate')) out.repeatLabel = '按指定日期重复'
  return out
}

// ---- descriptions

const DECORATION = /^[-_=~*\u2500-\u257f\u2010-\u2015]{3,}$/
const DOTTED = /^[-_=~*\u2500-\u257f\u2010-\u2015.·•]{6,}$/

export function normalisePlainText(text: string): string {
  const lines = text.replace(/\r\n?/g, '\n').replace(/^\ufeff/, '').split('\n').map((line) => line.replace(/[\t \u00a0]+$/, ''))
  const kept: string[] = []
  for (const line of lines) {
    const bare = line.replace(/\s/g, '')
    if (bare && (DECORATION.test(bare) || (/[.·•]/.test(bare) && DOTTED.test(bare)))) continue
    if (line === '' && kept.at(-1) === '') continue
    kept.push(line)
  }
  if (kept.at(-1) === '') kept.pop()
  return kept.join('\n')
}

const ENTITIES: Record<string, string> = {
  amp: '&', lt: '<', gt: '>', quot: '"', apos: "'", nbsp: '\u00a0', ensp: '\u2002', emsp: '\u2003', thinsp: '\u2009',
  ndash: '–', mdash: '—', hellip: '…', bull: '•', middot: '·',
}

function decodeEntities(text: string): string {
  return text.replace(/&(#x[0-9a-f]+|#\d+|[a-z]+);/gi, (whole, name: string) => {
    if (name[0] === '#') {
      const code = name[1] === 'x' || name[1] === 'X' ? parseInt(name.slice(2), 16) : parseInt(name.slice(1), 10)
      return Number.isInteger(code) && code >= 0 && code <= 0x10ffff && !(code >= 0xd800 && code <= 0xdfff) ? String.fromCodePoint(code) : whole
    }
    return ENTITIES[name.toLowerCase()] ?? whole
  })
}

export function htmlToText(html: string): string {
  let text = html
    .replace(/<!--[\s\S]*?-->/g, '')
    .replace(/<(script|style|head)\b[^>]*>[\s\S]*?<\/\1\s*>/gi, '')
    .replace(/<a\b[^>]*?href\s*=\s*("([^"]*)"|'([^']*)'|([^\s>]+))[^>]*>([\s\S]*?)<\/a\s*>/gi, (_w, _q, dq, sq, bare, inner: string) => {
      const href = decodeEntities(String(dq ?? sq ?? bare ?? ''))
      const label = inner.replace(/<[^>]*>/g, '')
      if (!label.trim()) return href
      return /^(https?:\/\/|mailto:|tel:)/i.test(href) && !decodeEntities(label).includes(href) ? `${label} (${href})` : label
    })
    .replace(/<(br|hr)\b[^>]*>/gi, '\n')
    .replace(/<\/(p|div|li|tr|h[1-6]|section|table)\s*>/gi, '\n')
    .replace(/<\/(td|th)\s*>/gi, '\t')
    .replace(/<[^>]*>/g, '')
  text = decodeEntities(text)
  return normalisePlainText(text)
}

const HTML_TAG = /<(html|body|p|div|br|hr|span|a|table|ul|ol|li)\b[^>]*>/i

function descriptionOf(own: Component, master: Component | undefined): string | undefined {
  const source = own.hasProperty('description') || own.hasProperty('x-alt-desc') || !master ? own : master
  const description = source.getFirstProperty('description')
  const value = description?.getFirstValue()
  if (typeof value === 'string') {
    const html = String(description!.getParameter('fmttype') ?? '').toLowerCase() === 'text/html' || HTML_TAG.test(value)
    const text = (html ? htmlToText(value) : normalisePlainText(value)).slice(0, MAX_TEXT_FIELD)
    if (text) return text
    return undefined
  }
  const alternative = source.getFirstPropertyValue('x-alt-desc')
  if (typeof alternative === 'string') {
    const text = htmlToText(alternative).slice(0, MAX_TEXT_FIELD)
    return text || undefined
  }
  return undefined
}

function fieldOf(own: Component, master: Component | undefined, name: string): string | undefined {
  for (const source of master ? [own, master] : [own]) {
    const property = source.getFirstProperty(name)
    if (!property) continue
    const value = name === 'organizer' ? (property.getParameter('cn') ?? property.getFirstValue()) : property.getFirstValue()
    if (typeof value === 'string' && value.trim()) return value.slice(0, MAX_TEXT_FIELD)
  }
  return undefined
}

// ---- parsing

function momentOf(component: Component, name: string, zones: ZoneResolver): Moment | undefined {
  const property = component.getFirstProperty(name)
  if (!property) return undefined
  const value = property.getFirstValue()
  if (!(value instanceof ICAL.Time)) return undefined
  return { time: value, zone: zones.reader(property.getParameter('tzid') as string | undefined, value) }
}

// The start moved by a duration: weeks and days on the wall-clock date, the rest as elapsed time.
function plusDuration(start: Moment, duration: Duration): Moment {
  const sign = duration.isNegative ? -1 : 1
  const time = start.time.clone()
  time.adjust(sign * (duration.weeks * 7 + duration.days), 0, 0, 0)
  const moved = { time, zone: start.zone }
  const elapsed = sign * (duration.hours * 3600 + duration.minutes * 60 + duration.seconds)
  if (!elapsed) return moved
  const instant = instantOf(moved) + elapsed * 1000
  return fixedMoment(instant)
}

// A moment pinned to an instant (UTC wall-clock).
function fixedMoment(instant: number): Moment {
  const d = new Date(instant)
  const time = ICAL.Time.fromData({ year: d.getUTCFullYear(), month: d.getUTCMonth() + 1, day: d.getUTCDate(), hour: d.getUTCHours(), minute: d.getUTCMinutes(), second: d.getUTCSeconds(), isDate: false })
  return { time, zone: utcReader }
}

function plusDays(start: Moment, days: number): Moment {
  const time = start.time.clone()
  time.adjust(days, 0, 0, 0)
  return { time, zone: start.zone }
}

const sameKind = (a: Moment, b: Moment) => a.time.isDate === b.time.isDate
const notBefore = (end: Moment, start: Moment) =>
  start.time.isDate ? end.time.compareDateOnlyTz(start.time, ICAL.Timezone.utcTimezone) >= 0 : instantOf(end) >= instantOf(start)

function parseEvent(event: Component, uid: string, calendarCancelled: boolean, zones: ZoneResolver): ParsedEvent {
  const recurrence = event.getFirstProperty('recurrence-id')
  if (recurrence?.getParameter('range')) fault('不支持批量改期的重复事件')
  const summary = event.getFirstPropertyValue('summary')
  const status = event.getFirstPropertyValue('status')
  const sequence = event.getFirstPropertyValue('sequence')
  const stamp = event.getFirstProperty('dtstamp')
  const parsed: ParsedEvent = {
    component: event,
    uid,
    title: typeof summary === 'string' ? summary.replace(/[\t\r\n]+/g, ' ').trim().slice(0, MAX_TITLE) : undefined,
    original: recurrence ? momentOf(event, 'recurrence-id', zones) : undefined,
    cancelled: calendarCancelled || (typeof status === 'string' && status.toUpperCase() === 'CANCELLED'),
    recurring: event.hasProperty('rrule'),
    additional: [],
    excluded: new Set(),
    properties: displayProperties(event, zones),
    sequence: typeof sequence === 'number' ? sequence : 0,
    stamp: stamp ? String(stamp.toICALString().split(':').slice(1).join(':')) : '',
  }
  if (parsed.cancelled) return parsed

  const start = momentOf(event, 'dtstart', zones)
  let end: Moment | undefined
  const duration = event.getFirstPropertyValue('duration')
  if (event.hasProperty('duration')) {
    if (!start || event.hasProperty('dtend') || !(duration instanceof ICAL.Duration) || duration.isNegative) fault('无效的事件时长')
    const d = duration as Duration
    if (start!.time.isDate && (d.hours || d.minutes || d.seconds)) fault('无效的事件时长')
    end = plusDuration(start!, d)
  } else {
    end = momentOf(event, 'dtend', zones) ?? (start ? (start.time.isDate ? plusDays(start, 1) : start) : undefined)
  }
  if (!start || !end || !sameKind(start, end) || !notBefore(end, start)) fault('无效的事件日期')
  parsed.start = start
  parsed.end = end

  for (const rule of event.getAllProperties('rrule')) {
    const recur = rule.getFirstValue() as Recur
    const has = (key: string) => (partsOf(recur)[key]?.length ?? 0) > 0
    if (!['DAILY', 'WEEKLY', 'MONTHLY', 'YEARLY'].includes(recur.freq) || has('BYHOUR') || has('BYMINUTE') || has('BYSECOND') || (recur.interval ?? 1) < 1)
      fault('不支持的重复规则')
  }
  if (event.hasProperty('exrule')) fault('不支持旧版排除规则')

  for (const property of event.getAllProperties('rdate')) {
    const tzid = property.getParameter('tzid') as string | undefined
    for (const value of property.getValues()) {
      if (value instanceof ICAL.Time && value.isDate === start!.time.isDate) {
        parsed.additional.push({ start: { time: value, zone: zones.reader(tzid, value) } })
      } else if (value instanceof ICAL.Period && !start!.time.isDate) {
        const first: Moment = { time: value.start, zone: zones.reader(tzid, value.start) }
        const last = value.duration && value.duration.toSeconds() >= 0 ? plusDuration(first, value.duration) : value.end ? { time: value.end, zone: zones.reader(tzid, value.end) } : undefined
        if (!last || !notBefore(last, first)) fault('无效的额外重复日期')
        parsed.additional.push({ start: first, end: last })
      } else {
        fault('无效的额外重复日期')
      }
    }
  }
  for (const property of event.getAllProperties('exdate')) {
    const tzid = property.getParameter('tzid') as string | undefined
    for (const value of property.getValues()) {
      if (!(value instanceof ICAL.Time)) fault('无效的排除日期')
      parsed.excluded.add(keyOf({ time: value as Time, zone: zones.reader(tzid, value as Time) }))
    }
  }
  event.removeAllProperties('rdate')
  event.removeAllProperties('exdate')
  return parsed
}

const newer = (candidate: ParsedEvent, stored: ParsedEvent) =>
  candidate.sequence !== stored.sequence ? candidate.sequence > stored.sequence : candidate.stamp >= stored.stamp

function utf8Length(text: string): number {
  return new TextEncoder().encode(text).length
}

export function parseExternalCalendarIcs(text: string): ParseResult {
  if (text.length > MAX_TEXT || (text.length > MAX_TEXT / 3 && utf8Length(text) > MAX_TEXT)) throw new Error('日历内容过大，最多支持 2 MB')
  const trimmed = text.replace(/^\ufeff/, '').trim()
  if (!/^BEGIN:VCALENDAR\r?\n/i.test(trimmed) || !/\r?\nEND:VCALENDAR$/i.test(trimmed)) throw new Error('内容不是有效的 iCalendar 日历')
  let calendar: Component
  try {
    const parsed = ICAL.parse(trimmed) as unknown
    // Two calendars in one text come back as a list of them.
    if (!Array.isArray(parsed) || typeof parsed[0] !== 'string' || String(parsed[0]).toLowerCase() !== 'vcalendar') throw new Error('not one calendar')
    calendar = new ICAL.Component(parsed as never)
  } catch {
    throw new Error('无法读取日历格式，请检查 ICS 内容')
  }
  const zones = new ZoneResolver(calendar)
  const events = calendar.getAllSubcomponents('vevent')
  if (events.length > MAX_EVENTS) throw new Error('单个日历最多支持读取 5000 项日程记录')
  const method = calendar.getFirstPropertyValue('method')
  const calendarCancelled = typeof method === 'string' && method.toUpperCase() === 'CANCEL'

  const series = new Map<string, Series>()
  const failed = new Set<string>()
  let warningCount = 0
  for (const event of events) {
    const uid = event.getFirstPropertyValue('uid')
    if (typeof uid !== 'string' || !uid.trim() || uid.length > MAX_UID) {
      warningCount++
      continue
    }
    if (failed.has(uid)) continue
    let parsed: ParsedEvent
    try {
      parsed = parseEvent(event, uid, calendarCancelled, zones)
    } catch {
      failed.add(uid)
      series.delete(uid)
      warningCount++
      continue
    }
    let entry = series.get(uid)
    if (!entry) {
      entry = { exceptions: new Map() }
      series.set(uid, entry)
    }
    if (event.hasProperty('recurrence-id')) {
      if (!parsed.original) {
        failed.add(uid)
        series.delete(uid)
        warningCount++
        continue
      }
      const key = keyOf(parsed.original)
      const stored = entry.exceptions.get(key)
      if (!stored || newer(parsed, stored)) entry.exceptions.set(key, parsed)
    } else if (!entry.master || newer(parsed, entry.master)) {
      entry.master = parsed
    }
  }
  return { events: [...series.values()], warningCount }
}

// ---- expansion

const DAY = /^(\d{4})-(\d{2})-(\d{2})$/

function readDay(text: string): Date | undefined {
  const match = DAY.exec(text)
  if (!match) return undefined
  const date = new Date(Number(match[1]), Number(match[2]) - 1, Number(match[3]))
  return dayText(date.getFullYear(), date.getMonth() + 1, date.getDate()) === text ? date : undefined
}

function previousDay(time: Time): string {
  const d = time.clone()
  d.adjust(-1, 0, 0, 0)
  return dayText(d.year, d.month, d.day)
}

export function expandExternalCalendarWithWarnings(parsed: ParseResult, firstDay: string, lastDay: string): ExpansionResult {
  const first = readDay(firstDay)
  const last = readDay(lastDay)
  const spanDays = first && last ? Math.round((Date.UTC(last.getFullYear(), last.getMonth(), last.getDate()) - Date.UTC(first.getFullYear(), first.getMonth(), first.getDate())) / 86400000) : -1
  if (!first || !last || spanDays < 0 || spanDays > MAX_RANGE_DAYS) throw new Error('日历读取日期范围无效')
  const rangeEnd = new Date(last.getFullYear(), last.getMonth(), last.getDate() + 1).getTime()

  const occurrences: Occurrence[] = []
  let warningCount = 0
  let expansionSteps = 0
  for (const series of parsed.events) {
    const master = series.master
    if (master?.cancelled) continue
    const found: Occurrence[] = []
    const emitted = new Set<string>()
    const emit = (event: ParsedEvent, key: string, start: Moment, end: Moment) => {
      if (emitted.has(key)) return
      emitted.add(key)
      const occurrence = occurrenceOf(event, master, key, start, end)
      if (occurrence.startDay <= lastDay && occurrence.endDay >= firstDay) found.push(occurrence)
    }
    try {
      for (const [key, exception] of series.exceptions) {
        if (exception.cancelled) {
          emitted.add(key)
          continue
        }
        if (exception.start && exception.end) emit(exception, key, exception.start, exception.end)
      }
      if (master?.start && master.end) {
        const start = master.start
        const end = master.end
        const lengthDays = start.time.isDate ? Math.round((utcReader(end.time) - utcReader(start.time)) / 86400000) : 0
        const lengthMs = instantOf(end) - instantOf(start)
        const duration = master.component.getFirstPropertyValue('duration')
        const excludedDates = new Set([...master.excluded].filter((key) => DAY.test(key)))
        const endFor = (candidate: Moment, own?: Moment): Moment => {
          if (own) return own
          if (duration instanceof ICAL.Duration) return plusDuration(candidate, duration)
          if (candidate.time.isDate) return plusDays(candidate, lengthDays)
          return fixedMoment(instantOf(candidate) + lengthMs)
        }
        const consider = (candidate: Moment, own?: Moment) => {
          const key = keyOf(candidate)
          if (series.exceptions.has(key) || master.excluded.has(key) || emitted.has(key)) return
          if (!candidate.time.isDate && excludedDates.has(dayText(candidate.time.year, candidate.time.month, candidate.time.day))) return
          emit(master, key, candidate, endFor(candidate, own))
        }
        for (const extra of master.additional) consider(extra.start, extra.end)
        if (master.recurring) {
          const rules = master.component.getAllProperties('rrule').map((r) => (r.getFirstValue() as Recur).iterator(start.time))
          let seriesSteps = 0
          for (const iterator of rules) {
            for (;;) {
              if (++seriesSteps > MAX_SERIES_STEPS || ++expansionSteps > MAX_EXPANSION_STEPS) fault('重复事件超出展开范围')
              const next = iterator.next()
              if (!next) break
              const candidate: Moment = { time: next, zone: start.zone }
              if (next.isDate ? dayText(next.year, next.month, next.day) > lastDay : instantOf(candidate) >= rangeEnd) break
              consider(candidate)
            }
          }
        } else {
          consider(start, end)
        }
      }
    } catch {
      warningCount++
      continue
    }
    occurrences.push(...found)
  }
  const collator = new Intl.Collator('zh-CN')
  occurrences.sort(
    (a, b) =>
      a.startDay.localeCompare(b.startDay) ||
      Number(b.allDay) - Number(a.allDay) ||
      (a.startsAt ?? '').localeCompare(b.startsAt ?? '') ||
      collator.compare(a.title, b.title),
  )
  return { occurrences, warningCount }
}

function occurrenceOf(event: ParsedEvent, master: ParsedEvent | undefined, key: string, start: Moment, end: Moment): Occurrence {
  const allDay = start.time.isDate
  let startDay: string
  let endDay: string
  let startsAt: string | undefined
  let endsAt: string | undefined
  if (allDay) {
    startDay = dayText(start.time.year, start.time.month, start.time.day)
    endDay = previousDay(end.time)
  } else {
    const from = instantOf(start)
    const to = instantOf(end)
    startDay = localDay(from)
    endDay = localDay(Math.max(from, to - 1))
    startsAt = new Date(from).toISOString()
    endsAt = new Date(to).toISOString()
  }
  if (endDay < startDay) endDay = startDay
  const own = event.component
  const base = master && master !== event ? master.component : undefined
  const occurrence: Occurrence = {
    ...(master?.properties ?? {}),
    ...event.properties,
    id: JSON.stringify([event.uid, key]),
    title: event.title || master?.title || '未命名日程',
    allDay,
    startDay,
    endDay,
  }
  if (startsAt) occurrence.startsAt = startsAt
  if (endsAt) occurrence.endsAt = endsAt
  const description = descriptionOf(own, base)
  if (description) occurrence.description = description
  for (const name of ['location', 'organizer', 'url'] as const) {
    const value = fieldOf(own, base, name)
    if (value) occurrence[name] = value
  }
  return occurrence
}
