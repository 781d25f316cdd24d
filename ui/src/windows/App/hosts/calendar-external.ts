// The main panel's refresh of an account's external calendars when the calendar window asks: each
// visible subscription (or account) is downloaded natively, read here, and handed back under its ticket,
// so a refresh that was overtaken changes nothing. The native side spaces automatic downloads itself and
// tells both windows "external-calendars-changed" when a source changed.
import { externalCalendarAction } from '../../../shell/native-commands'
import { loadIcsReader } from '../../../external-calendars/load-ics-reader'
import { isRecord } from './host-context'

export const EXTERNAL_REFRESH_TEXTS = {
  tooLarge: '日历文件超过 2 MB，请缩小导出范围',
  noEvents: '收到的日历中没有可读取的日程',
} as const
const MAX_TEXT_BYTES = 2097152

export interface CalendarCounts {
  warningCount: number
  eventCount: number
}

// The counts the store keeps with a calendar text; a text that cannot be read throws.
export async function measureCalendarText(text: string): Promise<CalendarCounts> {
  if (new TextEncoder().encode(text).length > MAX_TEXT_BYTES) throw new Error(EXTERNAL_REFRESH_TEXTS.tooLarge)
  const { parseExternalCalendarIcs } = await loadIcsReader()
  const parsed = parseExternalCalendarIcs(text)
  if (parsed.warningCount > 0 && parsed.events.length === 0) throw new Error(EXTERNAL_REFRESH_TEXTS.noEvents)
  return { warningCount: parsed.warningCount, eventCount: parsed.events.length }
}

async function refreshSource(scope: string, id: string): Promise<void> {
  const round = await externalCalendarAction(scope, { kind: 'refresh', id, automatic: true })
  if (!isRecord(round) || typeof round.content !== 'string' || typeof round.ticket !== 'string') return
  const { content, ticket } = round
  let counts: CalendarCounts
  try {
    counts = await measureCalendarText(content)
  } catch (error) {
    // The source keeps its last calendar and says the new one was unreadable.
    await externalCalendarAction(scope, { kind: 'finish', id, ticket }).catch(() => {})
    throw error
  }
  await externalCalendarAction(scope, { kind: 'finish', id, ticket, content, ...counts })
}

// One pass over the scope's visible downloaded sources, one after another; it stops when `current`
// says the account changed. A source's failure is its own (it is stored with the source).
export async function refreshExternalSubscriptions(scope: string, current: () => boolean): Promise<void> {
  const listed = await externalCalendarAction(scope, { kind: 'list' })
  const sources = Array.isArray(listed) ? listed.filter(isRecord) : []
  for (const source of sources) {
    if (!current()) return
    if (source.kind !== 'subscription' || source.visible === false || typeof source.id !== 'string') continue
    await refreshSource(scope, source.id).catch(() => {})
  }
}
