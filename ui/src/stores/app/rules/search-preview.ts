// What a result row shows of its text: the marked keyword, a preview window around the first match
// and titles shortened around it. Positions count code points.
export const PREVIEW_LEAD = 12
export const TITLE_WINDOW = 18
export const CUT_MARK = '…'

export interface Segment {
  text: string
  hit: boolean
}

// The text cut into plain and matching parts (every case-insensitive occurrence, taken literally).
export function markSegments(text: string, keyword: string): Segment[] {
  const key = keyword.trim().toLowerCase()
  if (!key || !text) return text ? [{ text, hit: false }] : []
  const lower = text.toLowerCase()
  // Lower-casing may change lengths (rarely): then nothing is marked rather than the wrong part.
  if (lower.length !== text.length) return [{ text, hit: false }]
  const out: Segment[] = []
  let at = 0
  for (let found = lower.indexOf(key); found !== -1; found = lower.indexOf(key, found + key.length)) {
    if (found > at) out.push({ text: text.slice(at, found), hit: false })
    out.push({ text: text.slice(found, found + key.length), hit: true })
    at = found + key.length
  }
  if (at < text.length) out.push({ text: text.slice(at), hit: false })
  return out
}

function firstMatch(points: readonly string[], key: string): number {
  const lower = points.map((p) => p.toLowerCase())
  const keyPoints = Array.from(key)
  outer: for (let i = 0; i + keyPoints.length <= lower.length; i++) {
    for (let j = 0; j < keyPoints.length; j++) if (lower[i + j] !== keyPoints[j]) continue outer
    return i
  }
  return -1
}

// A summary with white space collapsed, starting `PREVIEW_LEAD` characters before the first match, "…"
// in front when cut.
export function previewWindow(summary: string, keyword: string): string {
  const text = summary.replace(/\s+/g, ' ').trim()
  const key = keyword.trim().toLowerCase()
  if (!key) return text
  const points = Array.from(text)
  const at = firstMatch(points, key)
  if (at <= PREVIEW_LEAD) return text
  return CUT_MARK + points.slice(at - PREVIEW_LEAD).join('')
}

// A title of at most `TITLE_WINDOW` characters around its first match, "…" where cut.
export function shortenAround(title: string, keyword: string): string {
  const points = Array.from(title)
  if (points.length <= TITLE_WINDOW) return title
  const key = keyword.trim().toLowerCase()
  const at = key ? firstMatch(points, key) : -1
  const keyLength = Array.from(key).length
  let start = at < 0 ? 0 : Math.max(0, at - Math.floor((TITLE_WINDOW - keyLength) / 2))
  start = Math.min(start, points.length - TITLE_WINDOW)
  const end = start + TITLE_WINDOW
  return (start > 0 ? CUT_MARK : '') + points.slice(start, end).join('') + (end < points.length ? CUT_MARK : '')
}

const pad2 = (n: number) => String(n).padStart(2, '0')

// The scheduled reminders of a to-do, earliest first, each as "YYYY-MM-DD HH:mm 提醒".
export function reminderLabels(todo: { remindAt: string | null; reminderFired: boolean }, advanced: readonly { remindAt: string; status: string }[], parse: (value: unknown) => Date | null): string[] {
  const times = [...(todo.remindAt && !todo.reminderFired ? [todo.remindAt] : []), ...advanced.filter((r) => r.status === 'scheduled').map((r) => r.remindAt)]
    .map((value) => parse(value))
    .filter((at): at is Date => at !== null)
    .sort((a, b) => a.getTime() - b.getTime())
  return times.map((at) => `${at.getFullYear()}-${pad2(at.getMonth() + 1)}-${pad2(at.getDate())} ${pad2(at.getHours())}:${pad2(at.getMinutes())} 提醒`)
}
