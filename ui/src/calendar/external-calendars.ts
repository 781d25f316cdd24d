// The calendar window's external calendars: the cached feeds of an account, parsed once per version of
// their source. The calendar window puts the sync client's reader here; without it nothing is read.
export interface ExternalCalendarSource {
  id: string
  updatedAt?: unknown
  [key: string]: unknown
}

export interface CalendarFeed {
  source: ExternalCalendarSource
  content: string
}

export interface ExternalExpansion {
  occurrences: unknown[]
  warningCount: number
}

export type ExpandCalendar = (firstDay: string, lastDay: string) => ExternalExpansion

export interface ExternalCalendar {
  source: ExternalCalendarSource
  expand: ExpandCalendar
}

export interface ExternalCalendarReader {
  read(scope: string): Promise<CalendarFeed[]>
  // Throws on content it cannot read.
  parse(content: string): ExpandCalendar
}

export const EXTERNAL_TEXTS = {
  timeout: '外部日历读取超时，请在「日历同步」中刷新重试',
  damaged: '部分外部日历缓存无法读取，请在「日历同步」中刷新或重新导入',
  unreadable: '外部日历暂时无法读取',
} as const

const noFeeds: ExternalCalendarReader = {
  read: async () => [],
  parse: () => {
    throw new Error(EXTERNAL_TEXTS.unreadable)
  },
}
let reader = noFeeds

// The calendar window (and tests) put their reader here; without one nothing is read.
export function setExternalCalendarReader(next?: ExternalCalendarReader): void {
  reader = next ?? noFeeds
}

// Reads the scope's feeds; a source whose `updatedAt` did not change keeps its parsed form.
export async function loadExternalCalendars(scope: string, previous: readonly ExternalCalendar[]): Promise<{ calendars: ExternalCalendar[]; damaged: boolean }> {
  const feeds = await reader.read(scope)
  const known = new Map(previous.map((calendar) => [calendar.source.id, calendar]))
  const calendars: ExternalCalendar[] = []
  let damaged = false
  for (const feed of Array.isArray(feeds) ? feeds : []) {
    const source = feed?.source
    if (!source || typeof source.id !== 'string') {
      damaged = true
      continue
    }
    const kept = known.get(source.id)
    if (kept && kept.source.updatedAt === source.updatedAt && source.updatedAt !== undefined) {
      calendars.push({ source, expand: kept.expand })
      continue
    }
    try {
      calendars.push({ source, expand: reader.parse(typeof feed.content === 'string' ? feed.content : '') })
    } catch {
      damaged = true
    }
  }
  return { calendars, damaged }
}

// The load against a limit: past it the caller is told to refresh from the sync page.
export function withinLimit<T>(work: Promise<T>, limitMs: number): Promise<T> {
  let timer: ReturnType<typeof setTimeout> | null = null
  const limit = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(new Error(EXTERNAL_TEXTS.timeout)), limitMs)
  })
  return Promise.race([work, limit]).finally(() => {
    if (timer) clearTimeout(timer)
  })
}
