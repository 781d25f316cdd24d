// A long paste (a list, or more than a title holds) turned into a reviewed batch of to-dos.
import { adoptedItems, applyRecognition, recognize, type SubmissionDetails } from './recognition'

export const PASTE_LIMIT = 204_000
export const PASTE_ITEMS_LIMIT = 20
export const PASTE_TITLE_LIMIT = 100
export const PASTE_NOTES_LIMIT = 5000

export interface PastedTodo {
  todo: SubmissionDetails & { notes?: string }
  title: string
  details: string[]
}

export type PasteReview = null | { error: string } | { items: PastedTodo[] }

const MARKER = /^(?:\d{1,2}[.、)）](?!\d)\s*|[-*•●·]\s+)(?=\S)/
const points = (text: string) => Array.from(text)

function listItems(text: string): string[] | null {
  const lines = text.split('\n')
  if (!MARKER.test(lines[0]!)) return null
  const items: string[] = []
  for (const line of lines) {
    const marker = MARKER.exec(line)
    if (marker) items.push(line.slice(marker[0].length))
    else items[items.length - 1] += `\n${line}`
  }
  return items.map((item) => item.trim())
}

export function splitPastedTodos(
  fullText: string,
  defaultDateKey: string | null,
  allowList: boolean,
  now: Date,
  options: { recognitionCancelled?: boolean; keepOriginalTitle?: boolean } = {},
): PasteReview {
  if (typeof fullText !== 'string') return null
  const text = fullText.replace(/\r\n?/g, '\n').trim()
  if (text.length > PASTE_LIMIT) return { error: '粘贴内容过长，请分成几段后再粘贴。' }
  const items = (allowList && listItems(text)) || null
  if ((!items || items.length <= 1) && points(text).length <= PASTE_TITLE_LIMIT) return null
  if (items && items.length > PASTE_ITEMS_LIMIT) return { error: `一次最多识别 ${PASTE_ITEMS_LIMIT} 条待办，请分批粘贴。` }
  const pieces = items && items.length >= 2 ? items : [text]
  const out: PastedTodo[] = []
  for (const piece of pieces) {
    let candidate = piece
    let rest = ''
    if (points(piece).length > PASTE_TITLE_LIMIT) {
      const lineEnd = piece.indexOf('\n')
      if (lineEnd >= 0) {
        candidate = piece.slice(0, lineEnd)
        rest = piece.slice(lineEnd + 1)
      }
    }
    const result = options.recognitionCancelled ? { items: [], issues: [] } : recognize(candidate, defaultDateKey, now)
    const adopted = adoptedItems(result.items, defaultDateKey)
    let todo: SubmissionDetails = applyRecognition(candidate, adopted, defaultDateKey, {}, !!options.keepOriginalTitle)
    let details = adopted.map((item) => item.label)
    if (!todo.title) {
      todo = applyRecognition(candidate, [], defaultDateKey)
      details = []
    }
    const titlePoints = points(todo.title)
    const title = titlePoints.slice(0, PASTE_TITLE_LIMIT).join('').replace(/\s+$/, '')
    const notes = [titlePoints.slice(PASTE_TITLE_LIMIT).join(''), rest].filter(Boolean).join('\n')
    if (points(notes).length > PASTE_NOTES_LIMIT) return { error: `单条待办的详情备注最多 ${PASTE_NOTES_LIMIT} 字，请分段粘贴。` }
    const entry: PastedTodo = { todo: { ...todo, title }, title, details }
    if (notes) {
      entry.todo.notes = notes
      details.push(`详情备注 ${points(notes).length} 字`)
    }
    if (result.issues.length || adopted.length < result.items.length) details.push('未确认的信息保留为文字')
    out.push(entry)
  }
  return { items: out }
}
