// Recognition of schedule, reminder, repeat, priority and tags in a composer's text, what of it applies,
// and the submission details that result. Runs on every keystroke; pure, nothing stored.
import { addDays, dayKeyOfDate, parseDayKey, todayKey } from '../model/dates'
import type { TitleFormatSpan, TitleReference } from '../model/records'
import { CUSTOM_PREFIX, customRuleMatches, nextCustomOccurrence, parseCustomRule } from '../stores/app/rules/repeat'

export type RecognitionKind = 'schedule' | 'reminder' | 'priority' | 'repeat' | 'tag'
const KIND_ORDER: RecognitionKind[] = ['schedule', 'reminder', 'priority', 'repeat', 'tag']

export interface RecognitionItem {
  id: string
  kind: RecognitionKind
  start: number
  end: number
  label: string
  confirm: boolean
  startAt?: string
  endAt?: string
  timed?: boolean
  clockRange?: [number, number]
  at?: string
  anchorId?: string
  value?: 1 | 2 | 3
  rule?: string
  firstDay?: string
  name?: string
}

export interface RecognitionResult {
  items: RecognitionItem[]
  issues: string[]
}

export interface SubmissionDetails {
  title: string
  titleFormats?: TitleFormatSpan[]
  titleReferences?: TitleReference[]
  dueDate: string | null
  dueEndDate: string | null
  scheduleHasTime: boolean
  remindAt: string | null
  priority: number
  repeatRule: string | null
  tagNames: string[]
}

export type Choices = Readonly<Record<string, boolean>>

// Vocabulary, as regular-expression sources.
const NUM = '[零〇一二两三四五六七八九十0-9]{1,3}'
const PERIOD = '凌晨|早上|上午|中午|下午|傍晚|晚上|夜里|半夜'
// Periods in which twelve o'clock is midnight at the end of the day.
const NIGHT = new Set(['晚上', '夜里', '半夜'])
// A start in one of these makes an end clock without a period of its own the first such time after it.
const EVENING = new Set(['傍晚', '晚上', '夜里', '半夜'])
const CLOCK = `(?:(${PERIOD})[ \\t]*)?(?:(\\d{1,2})[:：](\\d{2})(?!\\d)|(${NUM})[点时](?:(半)|(钟)|(整)(?![理顿修合改备编])|(一刻)|(三刻)|(${NUM})分|(\\d{2})(?!\\d))?)`
const WEEKDAY = '[一二三四五六日天]'
const DATE = [
  '20\\d{2}[-/.]\\d{1,2}[-/.]\\d{1,2}',
  `(?:20\\d{2}年|今年|明年|后年|去年)?${NUM}月${NUM}[日号]?`,
  `下个?月${NUM}[日号]`,
  '下个?月底|本月底|这个月底|月底',
  '(?:上周|下周|本周|这周)?周末',
  `(?:上周|下周|本周|这周|周|星期)${WEEKDAY}`,
  '大后天|大前天|今天|明天|后天|前天|今晚|今早|明早|明晚',
  `${NUM}[天周]后`,
].join('|')
const DURATION = `半小时|${NUM}(?:分钟|小时|天)`
const WEEK_LIST = `${WEEKDAY}(?:[、，,/／](?:(?:周|星期)${WEEKDAY}|${WEEKDAY}(?![A-Za-z0-9])))*`
const SEPARATOR = '[ \\t，,、:：;；]'
const CLAUSE_END = /[，,；;。！？!?\r\n]/
const PUNCT_AFTER_TAG = '，,；;。！？!?、'

const ACTION_WORDS = ['准备', '整理', '核对', '检查', '复盘', '回顾', '审阅', '查看', '预习', '复习', '讨论', '汇总', '修改', '开会', '提交', '发送', '交付', '出差', '上课', '值班', '出发', '开始', '结束', '集合', '面试', '接人', '交作业']
const ANCHOR_WORDS = ['开会', '项目会', '会议', '例会', '出发', '集合', '到场', '开场', '上课', '下课', '值班', '面试', '开工', '收工', '截止', '交付', '提交', '发送', '接人', '接孩子', '签到', '打卡', '开始', '结束', '起床', '睡觉']
const TOPIC_BEFORE = ['为', '关于', '根据', '针对', '确认', '核对', '询问', '了解', '讨论', '咨询', '问', '查']
const BARE_VERB = new RegExp(`^(?:先?(?:${ACTION_WORDS.slice(0, 13).join('|')})(?:一下)?|把|将|为|为了|给|替|针对|围绕|根据|按照|关于)$`)
const NOUN_AFTER = /^(?:的[^\s，,；;。！？!?、：:]|(?:项目|团队|部门|客户)?(?:沟通会议|沟通会|会议|例会|培训|活动|面试|考试|预算|报告|汇报|评审|计划|课程)(?:的|资料|材料|纪要|安排|方案))/
const ACTION_START = new RegExp(`^(?:先|再|要|去|需要)?(?:${ACTION_WORDS.join('|')})`)
const NOT_TIME_BEFORE = /(?:第|以下|最后|前|列出|总结|梳理|归纳|纪要的|清单的|提纲的|条款的)[ \t]*$/
const NOT_TIME_AFTER = /^(?:注意事项|建议|要求|事项|原因|要点|内容|问题|意见|说明|措施|原则|结论|风险|想法|经验|材料)/

const sticky = (source: string) => new RegExp(source, 'y')
const DATE_AT = sticky(`(?:${DATE})`)
const CLOCK_AT = sticky(CLOCK)
const LABEL_AT = sticky('(?:(?:安排日期|安排时间|安排|日期)[：:在为]?|时间[：:为])')
const SPACES_AT = sticky('[ \\t]*')
const RANGE_AT = sticky('[ \\t]*[到至\\-–—~～][ \\t]*')
const END_DAY_AT = sticky(`次日|第二天|(?:${DATE})`)
const LINE_LABEL_AT = sticky('\\n(?:安排时间|时间)[：:]?[ \\t]*')

interface Match {
  start: number
  end: number
  text: string
}

function matchAt(re: RegExp, text: string, at: number): (Match & { groups: RegExpExecArray }) | null {
  re.lastIndex = at
  const found = re.exec(text)
  return found ? { start: at, end: at + found[0].length, text: found[0], groups: found } : null
}

const DIGITS: Record<string, number> = { 零: 0, 〇: 0, 一: 1, 二: 2, 两: 2, 三: 3, 四: 4, 五: 5, 六: 6, 七: 7, 八: 8, 九: 9 }

export function readNumeral(text: string): number | null {
  if (/^\d+$/.test(text)) return Number(text)
  if (text === '十') return 10
  const ten = text.indexOf('十')
  if (ten >= 0) {
    if (text.indexOf('十', ten + 1) >= 0 || text.length > 3) return null
    const before = ten === 0 ? 1 : ten === 1 ? DIGITS[text[0]!] : undefined
    const afterText = text.slice(ten + 1)
    const after = afterText === '' ? 0 : afterText.length === 1 ? DIGITS[afterText] : undefined
    if (before === undefined || after === undefined) return null
    return before * 10 + after
  }
  if (text.length === 1 && text in DIGITS) return DIGITS[text]!
  return null
}

const WEEKDAY_NUMBER: Record<string, number> = { 日: 0, 天: 0, 末: 0, 一: 1, 二: 2, 三: 3, 四: 4, 五: 5, 六: 6 }
const pad = (n: number) => String(n).padStart(2, '0')

function validDay(year: number, month: number, day: number): string | null {
  if (!Number.isInteger(year) || month < 1 || month > 12 || day < 1) return null
  const date = new Date(year, month - 1, day)
  return date.getMonth() === month - 1 && date.getDate() === day ? dayKeyOfDate(date) : null
}

const monthEnd = (year: number, month: number) => dayKeyOfDate(new Date(year, month, 0))
const mondayOf = (today: string) => {
  const weekday = parseDayKey(today)!.getDay()
  return addDays(today, -((weekday + 6) % 7))
}
const weekDay = (monday: string, weekday: number) => addDays(monday, (weekday + 6) % 7)

// The day a date phrase names, or null.
export function resolveDatePhrase(phrase: string, today: string): string | null {
  const date = parseDayKey(today)!
  const year = date.getFullYear()
  const month = date.getMonth() + 1
  let m: RegExpExecArray | null
  if ((m = /^(20\d{2})[-/.](\d{1,2})[-/.](\d{1,2})$/.exec(phrase))) return validDay(Number(m[1]), Number(m[2]), Number(m[3]))
  if ((m = new RegExp(`^(20\\d{2}年|今年|明年|后年|去年)?(${NUM})月(${NUM})[日号]?$`).exec(phrase))) {
    const shift: Record<string, number> = { 今年: 0, 明年: 1, 后年: 2, 去年: -1 }
    const y = !m[1] ? year : m[1].endsWith('年') && m[1].length === 5 ? Number(m[1].slice(0, 4)) : year + shift[m[1]]!
    const mm = readNumeral(m[2]!)
    const dd = readNumeral(m[3]!)
    return mm === null || dd === null ? null : validDay(y, mm, dd)
  }
  if ((m = new RegExp(`^下个?月(${NUM})[日号]$`).exec(phrase))) {
    const dd = readNumeral(m[1]!)
    const next = new Date(year, month, 1)
    return dd === null ? null : validDay(next.getFullYear(), next.getMonth() + 1, dd)
  }
  if (/^下个?月底$/.test(phrase)) return monthEnd(year, month + 1)
  if (/^(?:本月底|这个月底|月底)$/.test(phrase)) return monthEnd(year, month)
  const monday = mondayOf(today)
  if ((m = /^(上周|下周|本周|这周|周|星期)?(末|[一二三四五六日天])$/.exec(phrase.replace(/^(上周|下周|本周|这周)?周末$/, '$1末')))) {
    const weekday = WEEKDAY_NUMBER[m[2]!]!
    const prefix = m[1] ?? ''
    if (m[2] === '末' && !prefix) return weekDay(monday, 0)
    if (prefix === '上周') return weekDay(addDays(monday, -7), weekday)
    if (prefix === '下周') return weekDay(addDays(monday, 7), weekday)
    if (prefix === '本周' || prefix === '这周') return weekDay(monday, weekday)
    const day = weekDay(monday, weekday)
    return day < today ? addDays(day, 7) : day
  }
  const relative: Record<string, number> = { 大前天: -3, 前天: -2, 今天: 0, 今晚: 0, 今早: 0, 明天: 1, 明晚: 1, 明早: 1, 后天: 2, 大后天: 3 }
  if (phrase in relative) return addDays(today, relative[phrase]!)
  if ((m = new RegExp(`^(${NUM})([天周])后$`).exec(phrase))) {
    const n = readNumeral(m[1]!)
    if (n === null) return null
    const days = m[2] === '周' ? n * 7 : n
    return days >= 1 && days <= 365 ? addDays(today, days) : null
  }
  return null
}

interface ClockMatch extends Match {
  groups: RegExpExecArray
}

const clockText = (minutes: number) => `${pad(Math.floor(minutes / 60) % 24)}:${pad(minutes % 60)}`

// HH:MM of a clock, read with a default period word when it has none of its own.
export function readClock(clock: ClockMatch, defaultPeriod = ''): string | null {
  const minutes = clockMinutes(clock, defaultPeriod)
  return minutes === null ? null : clockText(minutes)
}

// The clock as minutes after the start of its day; twelve at night and what follows it count from
// 1440, the midnight that ends the day.
function clockMinutes(clock: ClockMatch, defaultPeriod = ''): number | null {
  const g = clock.groups
  const period = g[1] || defaultPeriod
  let hours: number | null
  let minutes: number | null = 0
  if (g[2] !== undefined) {
    hours = Number(g[2])
    minutes = Number(g[3])
  } else {
    hours = readNumeral(g[4]!)
    if (g[5]) minutes = 30
    else if (g[8]) minutes = 15
    else if (g[9]) minutes = 45
    else if (g[10]) minutes = readNumeral(g[10])
    else if (g[11]) minutes = Number(g[11])
  }
  if (hours === null || minutes === null || hours > 23 || minutes > 59) return null
  const lateNight = period === '夜里' || period === '半夜'
  // The night of a day runs on past its midnight: 夜里2点 is two in the morning after it.
  if ((NIGHT.has(period) && (hours === 12 || hours === 0)) || (lateNight && hours < 6)) hours = (hours % 12) + 24
  else if ((period === '下午' || period === '傍晚' || NIGHT.has(period)) && hours < 12) hours += 12
  else if (period === '中午' && hours < 11) hours += 12
  else if (period === '凌晨' && hours === 12) hours = 0
  return hours * 60 + minutes
}

// An end clock without a period of its own after an evening start: the first time on the clock face
// after the start (11 to 1 at night ends at one in the morning).
function firstClockAfter(clock: ClockMatch, start: number): number | null {
  const plain = clockMinutes(clock)
  if (plain === null) return null
  const hours = Math.floor(plain / 60)
  const faces = hours >= 1 && hours <= 12 ? [plain % 720, (plain % 720) + 720] : [plain]
  return faces.flatMap((m) => [m, m + 1440, m + 2880]).sort((a, b) => a - b).find((m) => m > start) ?? null
}

function durationMinutes(text: string): number | null {
  if (text === '半小时') return 30
  const m = new RegExp(`^(${NUM})(分钟|小时|天)$`).exec(text)
  const n = m ? readNumeral(m[1]!) : null
  if (n === null) return null
  return m![2] === '分钟' ? n : m![2] === '小时' ? n * 60 : n * 1440
}

const startsWithAny = (text: string, words: readonly string[]) => words.some((w) => text.startsWith(w))
const endsWithAny = (text: string, words: readonly string[]) => words.some((w) => text.endsWith(w))
const hasPeriodWord = (clock: ClockMatch) => !!clock.groups[1]

// The clause around a span: the text before it since the last clause end, and after it up to the next.
function clauseBefore(text: string, at: number): string {
  let i = at
  while (i > 0 && !CLAUSE_END.test(text[i - 1]!)) i--
  return text.slice(i, at)
}
function clauseAfter(text: string, at: number): string {
  let i = at
  while (i < text.length && !CLAUSE_END.test(text[i]!)) i++
  return text.slice(at, i)
}

// A number with 点 or a colon that is part of something else.
function notATime(text: string, clock: ClockMatch): boolean {
  const before = text.slice(0, clock.start)
  const after = text.slice(clock.end)
  if (/[\d_]$/.test(before) || /\d[.:/：]$/.test(before) || /第[ \t]*$/.test(before)) return true
  if (/[A-Za-z]$/.test(before) && !ACTION_START.test(after) && !ANCHOR_WORDS.some((w) => clauseAfter(text, clock.end).includes(w) || clauseBefore(text, clock.start).includes(w))) return true
  if (clock.text.endsWith('点') && !hasPeriodWord(clock) && (NOT_TIME_BEFORE.test(before) || NOT_TIME_AFTER.test(after))) return true
  return false
}

const LINE_START = new RegExp(`^${SEPARATOR}*$`)
const LINE_START_AFTER_DATE_CLOCK = new RegExp(`^${SEPARATOR}*(?:(?:${DATE})${SEPARATOR}*)?(?:${CLOCK}${SEPARATOR}*)?$`)

function lineBefore(text: string, at: number): string {
  const start = text.lastIndexOf('\n', at - 1) + 1
  return text.slice(start, at)
}

// Free-standing: at the start of its line (after separators, or a date and a clock), or after a clause mark.
function standsFree(text: string, at: number, withDateClock: boolean, marks = /[，,；;\n]$/): boolean {
  const line = lineBefore(text, at)
  if ((withDateClock ? LINE_START_AFTER_DATE_CLOCK : LINE_START).test(line)) return true
  return marks.test(text.slice(0, at).replace(/[ \t]+$/, ''))
}

const chipDay = (day: string) => `${Number(day.slice(5, 7))}月${Number(day.slice(8, 10))}日`

interface Claims {
  spans: [number, number][]
}
const overlaps = (claims: Claims, start: number, end: number) => claims.spans.some(([a, b]) => start < b && a < end)

function globalMatches(source: string, text: string, claims: Claims): (Match & { groups: RegExpExecArray })[] {
  const out: (Match & { groups: RegExpExecArray })[] = []
  const re = new RegExp(source, 'g')
  for (const found of text.matchAll(re)) {
    const start = found.index
    const end = start + found[0].length
    if (!found[0] || overlaps(claims, start, end)) continue
    out.push({ start, end, text: found[0], groups: found as RegExpExecArray })
  }
  return out
}

function scanTags(text: string, claims: Claims): RecognitionItem[] {
  const items: RecognitionItem[] = []
  const seen = new Set<string>()
  const re = new RegExp(`([#＃]|标签(?:[:：][ \\t]*|[ \\t]+))([^\\s${PUNCT_AFTER_TAG}#＃]{1,16})(?=$|[\\s${PUNCT_AFTER_TAG}])`, 'g')
  for (const found of text.matchAll(re)) {
    const start = found.index
    const before = text.slice(0, start)
    if (found[1]!.startsWith('#') || found[1] === '＃') {
      if (/[A-Za-z0-9_/]$/.test(before)) continue
    } else if (!/[:：]/.test(found[1]!) && before && !new RegExp(`[\\s${PUNCT_AFTER_TAG}]$`).test(before)) continue
    const end = start + found[0].length
    if (overlaps(claims, start, end)) continue
    const name = found[2]!
    if (seen.has(name.toLowerCase())) continue
    seen.add(name.toLowerCase())
    claims.spans.push([start, end])
    items.push({ id: `tag-${start}-${end}`, kind: 'tag', start, end, label: `标签 ${name}`, confirm: false, name })
  }
  return items
}

interface ScheduleMatch {
  start: number
  end: number
  label: boolean
  date?: Match
  clock?: ClockMatch
  endDay?: Match
  endClock?: ClockMatch
  ranged: boolean
}

function matchSchedule(text: string, at: number): ScheduleMatch | null {
  let i = at
  const label = matchAt(LABEL_AT, text, i)
  if (label) i = matchAt(SPACES_AT, text, label.end)!.end
  const date = matchAt(DATE_AT, text, i)
  let clock: ClockMatch | null = null
  let end: number
  if (date) {
    end = date.end
    const gap = matchAt(SPACES_AT, text, date.end)!
    clock = matchAt(CLOCK_AT, text, gap.end)
    if (!clock) {
      const lineLabel = matchAt(LINE_LABEL_AT, text, date.end)
      if (lineLabel) clock = matchAt(CLOCK_AT, text, lineLabel.end)
    }
    if (clock) end = clock.end
  } else {
    clock = matchAt(CLOCK_AT, text, i)
    if (!clock) return null
    end = clock.end
  }
  const result: ScheduleMatch = { start: label ? label.start : (date ?? clock)!.start, end, label: !!label, ranged: false }
  if (date) result.date = date
  if (clock) result.clock = clock
  const range = matchAt(RANGE_AT, text, end)
  if (range) {
    const endDay = matchAt(END_DAY_AT, text, range.end)
    if (endDay) {
      result.endDay = endDay
      result.end = endDay.end
      const endClock = matchAt(CLOCK_AT, text, matchAt(SPACES_AT, text, endDay.end)!.end)
      if (endClock) {
        result.endClock = endClock
        result.end = endClock.end
      }
      result.ranged = true
    } else {
      const endClock = matchAt(CLOCK_AT, text, range.end)
      if (endClock) {
        result.endClock = endClock
        result.end = endClock.end
        result.ranged = true
      }
    }
  }
  return result
}

function scanSchedules(text: string): ScheduleMatch[] {
  const found: ScheduleMatch[] = []
  for (let i = 0; i < text.length; ) {
    const match = /\s/.test(text[i]!) ? null : matchSchedule(text, i)
    if (match && match.end > match.start) {
      const clockOnly = !match.date && !match.label
      if (!(clockOnly && notATime(text, match.clock!))) found.push(match)
      i = match.end
    } else i++
  }
  return found
}

// Only separators and recognised items before it on its line.
const atLineStart = (blanked: string, at: number) => LINE_START.test(lineBefore(blanked, at))

function clearlySchedule(text: string, match: ScheduleMatch): boolean {
  if (atLineStart(text, match.start) || match.label) return true
  const before = clauseBefore(text, match.start).trim()
  const after = clauseAfter(text, match.end)
  const afterTrim = after.replace(/^[ \t]+/, '')
  if (endsWithAny(before, TOPIC_BEFORE)) return false
  if (NOUN_AFTER.test(afterTrim) && BARE_VERB.test(before)) return false
  if (match.date) return ACTION_START.test(afterTrim)
  return ANCHOR_WORDS.some((w) => before.includes(w) || after.includes(w)) || ACTION_START.test(afterTrim)
}

interface Context {
  text: string
  today: string
  now: Date
  defaultDateKey: string | null
}

export function recognize(text: string, defaultDateKey: string | null, now: Date, references: readonly { from: number; to: number }[] = []): RecognitionResult {
  const issues: string[] = []
  const issue = (message: string) => {
    if (!issues.includes(message)) issues.push(message)
  }
  if (typeof text !== 'string' || !text.trim()) return { items: [], issues }
  const claims: Claims = { spans: [] }
  let source = text.replace(/[０-９]/g, (d) => String.fromCharCode(d.charCodeAt(0) - 0xfee0))
  for (const range of utf16Ranges(source, references)) {
    source = source.slice(0, range[0]) + '。'.repeat(range[1] - range[0]) + source.slice(range[1])
    claims.spans.push(range)
  }
  const ctx: Context = { text: source, today: todayKey(now), now, defaultDateKey: parseDayKey(defaultDateKey) ? defaultDateKey : null }
  const items: RecognitionItem[] = scanTags(source, claims)

  // Reminder phrases, all claimed at once.
  const reminderForms = [
    { form: 'a', source: `提前(${DURATION})[ \\t]*提醒我?` },
    { form: 'b', source: `(${DURATION})后[ \\t]*提醒我?` },
    { form: 'c', source: `(?:(${DATE})[ \\t]*)?(${CLOCK})[ \\t]*提醒我?` },
    { form: 'd', source: `提醒我?[ \\t：:]*(?:(${DATE})[ \\t]*)?(${CLOCK})` },
  ]
  const reminders: { form: string; match: Match & { groups: RegExpExecArray } }[] = []
  for (const { form, source: re } of reminderForms) {
    for (const match of globalMatches(re, source, claims)) {
      if (reminders.some((r) => match.start < r.match.end && r.match.start < match.end)) continue
      if (form === 'c' && !match.groups[1]) {
        const clockStart = match.start
        const clock = matchAt(CLOCK_AT, source, clockStart) as ClockMatch
        if (notATime(source, clock)) continue
      }
      reminders.push({ form, match })
    }
  }
  for (const r of reminders) claims.spans.push([r.match.start, r.match.end])

  // Repeat phrases.
  const lead = '(?:重复[:：]?[ \\t]*)?'
  const customForms = [
    `${lead}每隔?(${NUM})周(?:的?(?:周|星期)(${WEEK_LIST}))?`,
    `${lead}每周(${WEEK_LIST})`,
    `${lead}每月(${NUM})[日号]`,
    `${lead}每隔(${NUM})[天月]`,
  ]
  const customs: { kind: number; match: Match & { groups: RegExpExecArray } }[] = []
  customForms.forEach((re, kind) => {
    for (const match of globalMatches(re, source, claims)) {
      if (customs.some((c) => match.start < c.match.end && c.match.start < match.end)) continue
      customs.push({ kind, match })
    }
  })
  for (const c of customs) claims.spans.push([c.match.start, c.match.end])
  const simpleRules: Record<string, string> = { 每个法定工作日: 'statutory-workdays', 法定工作日: 'statutory-workdays', 每周工作日: 'weekdays', 每个工作日: 'weekdays', 每天: 'daily', 每周: 'weekly', 每月: 'monthly' }
  const simples = globalMatches(`${lead}(每个法定工作日|法定工作日|每周工作日|每个工作日|每天|每周|每月)`, source, claims)
  for (const s of simples) claims.spans.push([s.start, s.end])
  const repeatCount = customs.length + simples.length
  const phraseOf = (match: Match) => match.text.replace(/^重复[:：]?[ \t]*/, '')
  const repeatConfirm = (match: Match) => !(standsFree(source, match.start, true) || match.text.startsWith('重复'))
  if (repeatCount > 1) issue('有多个重复规则，请核对')
  else if (simples.length === 1) {
    const s = simples[0]!
    items.push({ id: `repeat-${s.start}-${s.end}`, kind: 'repeat', start: s.start, end: s.end, label: `重复 ${phraseOf(s)}`, confirm: repeatConfirm(s), rule: simpleRules[s.groups[1]!]! })
  }

  // Priority.
  const priorities: { value: 1 | 2 | 3; match: Match }[] = []
  const level = (c: string) => (c === '高' ? 3 : c === '中' ? 2 : 1) as 1 | 2 | 3
  for (const match of globalMatches('优先级[ \\t：:为]*([高中低])', source, claims)) priorities.push({ value: level(match.groups[1]!), match })
  for (const [re, group] of [['([高中低])优先级', 1], ['[!！]([高中低])(?=$|[\\s，,；;])', 1]] as const) {
    for (const match of globalMatches(re, source, claims)) {
      if (priorities.some((p) => match.start < p.match.end && p.match.start < match.end)) continue
      priorities.push({ value: level(match.groups[group]!), match })
    }
  }
  for (const match of globalMatches('紧急[:：]', source, claims)) {
    if (!/(?:^|[，,；;\n])[ \t]*$/.test(source.slice(0, match.start))) continue
    if (priorities.some((p) => match.start < p.match.end && p.match.start < match.end)) continue
    priorities.push({ value: 3, match })
  }
  for (const p of priorities) claims.spans.push([p.match.start, p.match.end])
  if (priorities.length > 1) issue('有多个优先级，请核对')
  else if (priorities.length === 1) {
    const { value, match } = priorities[0]!
    items.push({ id: `priority-${match.start}-${match.end}`, kind: 'priority', start: match.start, end: match.end, label: `${['', '低', '中', '高'][value]}优先级`, confirm: false, value })
  }

  // Schedule, over the text with the claimed spans blanked.
  let blanked = source
  for (const [a, b] of claims.spans) blanked = blanked.slice(0, a) + ' '.repeat(b - a) + blanked.slice(b)
  const schedule = scheduleItem(ctx, blanked, customs, issue)

  // Custom repeat.
  let repeat: RecognitionItem | null = null
  if (customs.length === 1 && simples.length === 0) repeat = customRepeatItem(ctx, customs[0]!, schedule, phraseOf, repeatConfirm, issue)
  if (schedule?.item) items.push(schedule.item)
  if (repeat) items.push(repeat)

  // Reminder.
  if (reminders.length > 1) issue('有多个提醒时间，请核对')
  else if (reminders.length === 1) {
    const reminder = reminderItem(ctx, blanked, reminders[0]!, schedule?.item ?? null, repeat, issue)
    if (reminder) items.push(reminder)
  }
  if (items.some((i) => i.kind === 'repeat' && !i.firstDay) && !schedule?.item && !ctx.defaultDateKey) issue('重复待办需要先安排日期')

  items.sort((a, b) => KIND_ORDER.indexOf(a.kind) - KIND_ORDER.indexOf(b.kind) || a.start - b.start)
  return { items, issues }
}

interface ScheduleOutcome {
  item: RecognitionItem | null
  fromRepeat: boolean
  datesFound: boolean
}

function scheduleItem(
  ctx: Context,
  blanked: string,
  customs: { kind: number; match: Match & { groups: RegExpExecArray } }[],
  issue: (message: string) => void,
): ScheduleOutcome | null {
  let matches = scanSchedules(blanked)
  if (!matches.length) return null
  if (matches.length > 1) {
    let previousEnd = 0
    const survivors = matches.filter((match) => {
      const keep = (() => {
        if (match.ranged || match.label) return true
        const after = blanked.slice(match.end).replace(/^[ \t]+/, '')
        if (!NOUN_AFTER.test(after)) return true
        const since = blanked.slice(previousEnd, match.start)
        const lastEnd = Math.max(...[...since].map((c, i) => (CLAUSE_END.test(c) ? i + 1 : -1)), 0)
        const before = since.slice(lastEnd).trim()
        if (BARE_VERB.test(before)) return false
        return !(atLineStart(blanked, match.start) && after.startsWith('的'))
      })()
      previousEnd = match.end
      return keep
    })
    if (survivors.length === 1) {
      const only = survivors[0]!
      const afterClauseEnd = /[，,；;。！？!?\r\n][ \t]*$/.test(blanked.slice(0, only.start))
      if (clearlySchedule(blanked, only) || (afterClauseEnd && ACTION_START.test(blanked.slice(only.end).replace(/^[ \t]+/, '')))) matches = survivors
    }
  }
  let clockSpan: [number, number] | undefined
  if (matches.length === 2) {
    const [a, b] = matches as [ScheduleMatch, ScheduleMatch]
    const dateOnly = (m: ScheduleMatch) => !!m.date && !m.clock && !m.ranged
    const clockOnly = (m: ScheduleMatch) => !m.date && !!m.clock && !m.ranged && !m.label
    const between = blanked.slice(a.end, b.start)
    let combined: ScheduleMatch | null = null
    if ((dateOnly(a) && clockOnly(b)) || (clockOnly(a) && dateOnly(b))) {
      const noClauseEnd = ![...between].some((c) => CLAUSE_END.test(c))
      const commaThenClock =
        dateOnly(a) && /[，,][ \t]*$/.test(between) && !/[；;。！？!?\n]/.test(between) && /^[\s，,；;。！？!?、]*$/.test(blanked.slice(b.end))
      if (noClauseEnd || commaThenClock) {
        const [date, clock] = dateOnly(a) ? [a, b] : [b, a]
        combined = { ...date, clock: clock.clock!, start: date.start, end: date.end }
        clockSpan = [clock.start, clock.end]
      }
    }
    if (combined) matches = [combined]
  }
  if (matches.length > 1) {
    issue('有多个日期或时段，请核对安排时间')
    return { item: null, fromRepeat: false, datesFound: true }
  }
  const match = matches[0]!
  const unclear = () => {
    issue('安排日期或时段无法确定，请核对')
    return { item: null, fromRepeat: false, datesFound: true }
  }
  let day: string | null
  let fromRepeat = false
  if (match.date) day = resolveDatePhrase(match.date.text, ctx.today)
  else {
    const leading = customs.length === 1 && atLineStart(blanked, customs[0]!.match.start) ? firstCustomDay(ctx, customs[0]!, null, true) : null
    day = leading ?? ctx.defaultDateKey
    fromRepeat = !!leading
    if (!day && match.clock) {
      const clock = readClock(match.clock)
      if (clock) {
        issue(`已识别 ${clock}，请补充安排日期`)
        return { item: null, fromRepeat: false, datesFound: true }
      }
    }
  }
  if (!day) return unclear()
  const evening = match.date?.text.includes('晚') ? '晚上' : ''
  const startPeriod = match.clock?.groups[1] || evening
  let startMinutes = match.clock ? clockMinutes(match.clock, evening) : null
  if (match.clock && startMinutes === null) return unclear()
  if (match.endClock && !match.clock) return unclear()
  // Twelve at night belongs to the next day's date.
  const nextDayStart = startMinutes !== null && startMinutes >= 1440
  if (nextDayStart) {
    day = addDays(day, 1)
    startMinutes! -= 1440
  }
  const startClock = startMinutes === null ? null : clockText(startMinutes)
  let endDay: string | null = null
  let endClock: string | null = null
  let nextDayEnd = false
  if (match.endDay) {
    const word = match.endDay.text
    endDay = word === '次日' || word === '第二天' ? addDays(day, 1) : resolveDatePhrase(word, ctx.today)
    if (!endDay) return unclear()
    const end = match.endClock ? clockMinutes(match.endClock, word.includes('晚') ? '晚上' : '') : null
    if (end !== null) {
      endDay = addDays(endDay, Math.floor(end / 1440))
      endClock = clockText(end)
    }
  } else if (match.endClock && startMinutes !== null) {
    const ownPeriod = !!match.endClock.groups[1]
    let end = !ownPeriod && EVENING.has(startPeriod) ? firstClockAfter(match.endClock, startMinutes) : clockMinutes(match.endClock, startPeriod)
    if (end !== null && end < startMinutes) end += 1440
    if (end !== null) {
      endDay = addDays(day, Math.floor(end / 1440))
      endClock = clockText(end)
      nextDayEnd = end >= 1440
    }
  }
  if (match.endClock && !endClock) return unclear()
  if (match.clock && match.endDay && !match.endClock && match.ranged) return unclear()
  const startAt = `${day}T${startClock ?? '00:00'}:00`
  const endAt = endDay ? `${endDay}T${endClock ?? '00:00'}:00` : undefined
  if (endDay && endDay < day) return unclear()
  if (endAt && startClock && endAt <= startAt) return unclear()
  let confirm = nextDayEnd || nextDayStart || !clearlySchedule(blanked, match)
  if (match.date && /^(?:\d{1,3}|[零〇一二两三四五六七八九十]{1,3})月/.test(match.date.text) && day < ctx.today) confirm = true
  let start = match.start
  if (!match.label) {
    const before = ctx.text.slice(0, start)
    const prefix = /([正现实存就仍再需应])?([在于])[ \t]*$/.exec(before)
    if (prefix && !prefix[1]) start -= prefix[0].length
  }
  let label = `安排 ${chipDay(day)}${startClock ? ` ${startClock}` : ''}`
  if (endDay && (endClock || endDay !== day)) label += `–${endDay !== day ? chipDay(endDay) + (endClock ? ' ' : '') : ''}${endClock ?? ''}`
  const item: RecognitionItem = {
    id: `schedule-${start}-${match.end}`,
    kind: 'schedule',
    start,
    end: match.end,
    label,
    confirm,
    startAt,
    timed: !!startClock,
  }
  if (endAt) item.endAt = endAt
  if (clockSpan) item.clockRange = clockSpan
  return { item, fromRepeat, datesFound: true }
}

const WEEKDAY_CHAR = /[一二三四五六日天]/g

function customRuleText(custom: { kind: number; match: Match & { groups: RegExpExecArray } }, start: string): string | null {
  const g = custom.match.groups
  const base = { scope: 'yearly', year: Number(start.slice(0, 4)), months: [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12], lastDay: false, skipHolidays: false, start }
  const weekdays = (list: string | undefined) => [...new Set((list ?? '').match(WEEKDAY_CHAR)?.map((c) => WEEKDAY_NUMBER[c]!) ?? [])].sort()
  let rule: Record<string, unknown>
  if (custom.kind === 0) {
    const n = readNumeral(g[1]!)
    if (n === null || n < 1 || n > 52) return null
    const days = g[2] ? weekdays(g[2]) : [parseDayKey(start)!.getDay()]
    rule = { ...base, mode: 'weekdays', weekdays: days, dates: [], ...(n > 1 ? { weekInterval: n } : {}) }
  } else if (custom.kind === 1) rule = { ...base, mode: 'weekdays', weekdays: weekdays(g[1]), dates: [] }
  else if (custom.kind === 2) {
    const d = readNumeral(g[1]!)
    if (d === null || d < 1 || d > 31) return null
    rule = { ...base, mode: 'dates', weekdays: [], dates: [d] }
  } else return null
  return CUSTOM_PREFIX + JSON.stringify(rule)
}

function firstCustomDay(ctx: Context, custom: { kind: number; match: Match & { groups: RegExpExecArray } }, scheduleDay: string | null, forSchedule = false): string | null {
  const start = (forSchedule ? null : scheduleDay) ?? ctx.defaultDateKey ?? ctx.today
  const text = customRuleText(custom, start)
  const rule = text ? parseCustomRule(text) : null
  return rule ? nextCustomOccurrence(rule, start, { inclusive: true }) : null
}

function customRepeatItem(
  ctx: Context,
  custom: { kind: number; match: Match & { groups: RegExpExecArray } },
  schedule: ScheduleOutcome | null,
  phraseOf: (m: Match) => string,
  repeatConfirm: (m: Match) => boolean,
  issue: (message: string) => void,
): RecognitionItem | null {
  const scheduleDay = schedule?.item && !schedule.fromRepeat ? schedule.item.startAt!.slice(0, 10) : null
  const start = scheduleDay ?? ctx.defaultDateKey ?? ctx.today
  const text = customRuleText(custom, start)
  const rule = text ? parseCustomRule(text) : null
  const firstDay = rule ? nextCustomOccurrence(rule, start, { inclusive: true }) : null
  if (!text || !rule || !firstDay) {
    issue('此重复规则请在待办详情中设置')
    return null
  }
  const occurrenceDay = schedule?.item?.startAt?.slice(0, 10)
  if ((occurrenceDay && !customRuleMatches(rule, occurrenceDay)) || (schedule?.datesFound && !schedule.item)) {
    issue('安排日期与重复规则不一致，请核对')
    return null
  }
  const { match } = custom
  return {
    id: `repeat-${match.start}-${match.end}`,
    kind: 'repeat',
    start: match.start,
    end: match.end,
    label: `重复 ${phraseOf(match)}${schedule?.item ? '' : ` · 首次 ${chipDay(firstDay)}`}`,
    confirm: repeatConfirm(match) || !!schedule?.item?.confirm,
    rule: text,
    firstDay,
  }
}

const momentText = (date: Date) =>
  `${dayKeyOfDate(date)}T${pad(date.getHours())}:${pad(date.getMinutes())}:${pad(date.getSeconds())}.${String(date.getMilliseconds()).padStart(3, '0')}`
const localMoment = (day: string, clock: string) => {
  const date = parseDayKey(day)!
  date.setHours(Number(clock.slice(0, 2)), Number(clock.slice(3, 5)), 0, 0)
  return date
}

function reminderItem(
  ctx: Context,
  blanked: string,
  reminder: { form: string; match: Match & { groups: RegExpExecArray } },
  schedule: RecognitionItem | null,
  repeat: RecognitionItem | null,
  issue: (message: string) => void,
): RecognitionItem | null {
  const { form, match } = reminder
  const baseDay = schedule?.startAt?.slice(0, 10) ?? repeat?.firstDay ?? null
  let moment: Date | null = null
  let anchorId: string | undefined
  if (form === 'a') {
    const minutes = durationMinutes(match.groups[1]!)
    if (schedule?.timed && minutes !== null) {
      moment = new Date(localMoment(schedule.startAt!.slice(0, 10), schedule.startAt!.slice(11, 16)).getTime() - minutes * 60_000)
      anchorId = schedule.id
    } else if (minutes !== null && minutes % 1440 === 0 && /天$/.test(match.groups[1]!) && baseDay) {
      moment = localMoment(addDays(baseDay, -minutes / 1440), '08:30')
      anchorId = (schedule ?? repeat)!.id
    } else {
      issue('提前提醒需要先确定安排时刻')
      return null
    }
  } else if (form === 'b') {
    const minutes = durationMinutes(match.groups[1]!)
    if (minutes !== null) moment = new Date(ctx.now.getTime() + minutes * 60_000)
  } else {
    const phrase = match.groups[1]
    const clockAt = match.start + match.text.search(new RegExp(CLOCK.replace(/\((?!\?)/g, '(?:')))
    const clockMatch = matchAt(CLOCK_AT, ctx.text, phrase ? ctx.text.indexOf(match.groups[2]!, match.start) : clockAt) as ClockMatch | null
    const day = phrase ? resolveDatePhrase(phrase, ctx.today) : baseDay ?? ctx.defaultDateKey ?? ctx.today
    const minutes = clockMatch ? clockMinutes(clockMatch, phrase?.includes('晚') ? '晚上' : '') : null
    if (day && minutes !== null) moment = localMoment(addDays(day, Math.floor(minutes / 1440)), clockText(minutes))
    if (!phrase && baseDay) anchorId = (schedule ?? repeat)!.id
  }
  if (!moment || Number.isNaN(moment.getTime())) {
    issue('提醒时间无法确定，请核对')
    return null
  }
  if (moment.getTime() <= ctx.now.getTime()) {
    issue('提醒时间已过，请核对')
    return null
  }
  const at = momentText(moment)
  const item: RecognitionItem = {
    id: `reminder-${match.start}-${match.end}`,
    kind: 'reminder',
    start: match.start,
    end: match.end,
    label: `提醒 ${chipDay(at.slice(0, 10))} ${at.slice(11, 16)}`,
    confirm: form !== 'a' && !standsFree(blanked, match.start, false, /[，,；;。\n]$/),
    at,
  }
  if (anchorId) item.anchorId = anchorId
  return item
}

// Code-point ranges of the title as UTF-16 ranges of the text.
function utf16Ranges(text: string, ranges: readonly { from: number; to: number }[]): [number, number][] {
  const offsets: number[] = [0]
  for (const point of text) offsets.push(offsets[offsets.length - 1]! + point.length)
  const out: [number, number][] = []
  for (const range of ranges ?? []) {
    if (!Number.isInteger(range?.from) || !Number.isInteger(range?.to) || range.from < 0 || range.to > offsets.length - 1 || range.from >= range.to) continue
    out.push([offsets[range.from]!, offsets[range.to]!])
  }
  return out
}

export function adoptedItems(items: readonly RecognitionItem[], defaultDateKey: string | null, choices: Choices = {}): RecognitionItem[] {
  const wanted = items.filter((item) => choices[item.id] ?? !item.confirm)
  const schedule = items.find((i) => i.kind === 'schedule')
  const scheduleAdopted = !!schedule && wanted.includes(schedule)
  const applying = wanted.filter((item) => {
    if (item.kind !== 'repeat') return true
    if (item.firstDay && schedule) return scheduleAdopted
    return !!item.firstDay || !!defaultDateKey || scheduleAdopted
  })
  return applying.filter((item) => item.kind !== 'reminder' || !item.anchorId || applying.some((other) => other.id === item.anchorId))
}

export function applyRecognition(
  text: string,
  items: readonly RecognitionItem[],
  defaultDateKey: string | null,
  choices: Choices = {},
  keepOriginalTitle = false,
  references: readonly TitleReference[] = [],
  formats: readonly TitleFormatSpan[] = [],
): SubmissionDetails {
  const adopted = adoptedItems(items, defaultDateKey, choices)
  const schedule = adopted.find((i) => i.kind === 'schedule')
  const repeat = adopted.find((i) => i.kind === 'repeat')
  const reminder = adopted.find((i) => i.kind === 'reminder')
  const priority = adopted.find((i) => i.kind === 'priority')
  const dueDay = schedule ? null : repeat?.firstDay ?? (parseDayKey(defaultDateKey) ? defaultDateKey : null)
  const details: SubmissionDetails = {
    title: '',
    dueDate: schedule?.startAt ?? (dueDay && adopted.length ? `${dueDay}T00:00:00` : null),
    dueEndDate: schedule?.endAt ?? null,
    scheduleHasTime: schedule?.timed ?? false,
    remindAt: reminder?.at ?? null,
    priority: priority?.value ?? 0,
    repeatRule: repeat?.rule ?? null,
    tagNames: adopted.filter((i) => i.kind === 'tag').map((i) => i.name!),
  }
  const protectedRanges = utf16Ranges(text, references)
  const keep = new Array<boolean>(text.length).fill(true)
  const inReference = (at: number) => protectedRanges.some(([a, b]) => at >= a && at < b)
  const cut = (from: number, to: number) => {
    for (let i = from; i < to; i++) if (!inReference(i)) keep[i] = false
  }
  if (!keepOriginalTitle) {
    const spans: [number, number][] = []
    for (const item of adopted) {
      spans.push([item.start, item.end])
      if (item.clockRange) spans.push(item.clockRange)
    }
    spans.sort((a, b) => b[0] - a[0])
    for (const [start, end] of spans) {
      cut(start, end)
      const before = text.slice(0, start)
      let after = end
      if (/[，,、；;][ \t]*$/.test(before)) {
        const mark = /^[ \t]*[，,、；;][ \t]*/.exec(text.slice(end))
        if (mark) after = end + mark[0].length
      } else if (/[ \t]$/.test(before)) {
        after = end + /^[ \t]*/.exec(text.slice(end))![0].length
      }
      let stop = end
      while (stop < after && !inReference(stop)) stop++
      cut(end, stop)
    }
  }
  for (let i = 0; i + 1 < text.length; i++) if (text[i] === '\r' && text[i + 1] === '\n' && !inReference(i)) keep[i] = false
  // Trim the first line's start and the last line's end, never past a reference.
  const TRIMMED = /[\s，,、；;：:]/
  const kept = () => [...keep.keys()].filter((i) => keep[i])
  let order = kept()
  const firstBreak = order.findIndex((i) => text[i] === '\n')
  for (const i of order.slice(0, firstBreak < 0 ? order.length : firstBreak)) {
    if (!TRIMMED.test(text[i]!) || inReference(i)) break
    keep[i] = false
  }
  order = kept()
  for (let j = order.length - 1; j >= 0; j--) {
    const i = order[j]!
    if (text[i] === '\n' && j !== order.length - 1) break
    if (!TRIMMED.test(text[i]!) || inReference(i)) break
    keep[i] = false
  }
  let title = ''
  for (let i = 0; i < text.length; i++) if (keep[i]) title += text[i]
  const lead = title.length - title.trimStart().length
  for (let i = 0, seen = 0; i < text.length && seen < lead; i++) if (keep[i] && !inReference(i)) (keep[i] = false), seen++
  title = title.trim()
  details.title = title
  const mapPoints = shiftedPoints(text, keep)
  const movedRefs = references
    .map((r) => ({ ...r, from: mapPoints(r.from), to: mapPoints(r.to) }))
    .filter((r) => r.to > r.from)
  const movedFormats = formats.map((f) => ({ ...f, from: mapPoints(f.from), to: mapPoints(f.to) })).filter((f) => f.to > f.from)
  if (movedFormats.length) details.titleFormats = movedFormats
  if (movedRefs.length) details.titleReferences = movedRefs
  return details
}

// Where a code-point offset of the text lands once the cut units are gone.
function shiftedPoints(text: string, keep: readonly boolean[]): (point: number) => number {
  const newOffsets: number[] = [0]
  let unit = 0
  for (const point of text) {
    let kept = true
    for (let k = 0; k < point.length; k++) kept &&= keep[unit + k]!
    newOffsets.push(newOffsets[newOffsets.length - 1]! + (kept ? 1 : 0))
    unit += point.length
  }
  return (point: number) => newOffsets[Math.max(0, Math.min(point, newOffsets.length - 1))]!
}
