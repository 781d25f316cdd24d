// Readers that turn whatever arrived into the value a field needs, never throwing.

export type Loose = Record<string, unknown>

export const isObject = (value: unknown): value is Loose => !!value && typeof value === 'object' && !Array.isArray(value)
export const text = (value: unknown, fallback = ''): string => (typeof value === 'string' ? value : fallback)
export const optText = (value: unknown): string | null => (typeof value === 'string' ? value : null)
export const nonBlank = (value: unknown): value is string => typeof value === 'string' && value.trim() !== ''
export const finite = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value)
export const number = (value: unknown, fallback = 0): number => (finite(value) ? value : fallback)

export function truncatedWithin(value: unknown, low: number, high: number, fallback: number): number {
  if (!finite(value)) return fallback
  return Math.min(high, Math.max(low, Math.trunc(value)))
}

export function uniqueTexts(value: unknown, keep: (id: string) => boolean = () => true): string[] {
  if (!Array.isArray(value) || !value.length) return []
  return [...new Set(value.filter((id): id is string => typeof id === 'string' && id !== '' && keep(id)))]
}

export const records = (value: unknown): Loose[] => (Array.isArray(value) ? value.filter(isObject) : [])

// A JSON copy: what the store sends and what it takes back are plain data.
export function jsonCopy<T>(value: T): T {
  return value === undefined ? value : (JSON.parse(JSON.stringify(value)) as T)
}
