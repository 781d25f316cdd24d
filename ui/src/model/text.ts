// Length limits of titles and notes, counted in code points.

export const TITLE_LIMIT = 100
export const NOTES_LIMIT = 5000
export const NOTES_PREVIEW_CHOICES = [1, 2, 3, 4, 5, 6, 7, 8] as const

export const codePoints = (text: string): string[] => Array.from(text)

export function cutText(text: unknown, limit: number): string {
  if (typeof text !== 'string') return ''
  if (text.length <= limit) return text
  const points = codePoints(text)
  return points.length <= limit ? text : points.slice(0, limit).join('')
}

export const cutTitle = (title: unknown): string => cutText(typeof title === 'string' ? title.trim() : '', TITLE_LIMIT)
export const cutNotes = (notes: unknown): string => cutText(notes, NOTES_LIMIT)

export function shortPreview(text: unknown, limit: number): string {
  const flat = (typeof text === 'string' ? text : '').replace(/\s+/g, ' ').trim()
  const points = codePoints(flat)
  return points.length > limit ? `${points.slice(0, limit).join('')}...` : flat
}

export function charCount(text: unknown, options: { ignoreWhitespace?: boolean } = {}): number {
  if (typeof text !== 'string') return 0
  return codePoints(options.ignoreWhitespace ? text.replace(/\s+/g, '') : text).length
}

export function normaliseNotesPreviewLines(value: unknown): number {
  if (typeof value !== 'number' || !Number.isFinite(value)) return 3
  const lines = Math.trunc(value)
  return lines >= 1 && lines <= 8 ? lines : 3
}
