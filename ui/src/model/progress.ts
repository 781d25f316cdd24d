// Progress styles and the percentages a user types or the store keeps.

export const PROGRESS_STYLES = [
  { id: 'ring', label: '完成圈细环' },
  { id: 'water', label: '水位完成圈' },
  { id: 'line', label: '进度条' },
  { id: 'capsule', label: '百分比胶囊' },
] as const

export type ProgressStyle = (typeof PROGRESS_STYLES)[number]['id']

export const PROGRESS_INPUT_ERROR = '请输入 0–100 之间的整数'

export function normaliseProgressStyle(value: unknown): ProgressStyle {
  if (value === 'segments') return 'line'
  return PROGRESS_STYLES.some((style) => style.id === value) ? (value as ProgressStyle) : 'ring'
}

// The stored percentage: a finite number truncated into 0 to 99.
export function normaliseProgressPercent(value: unknown): number {
  if (typeof value !== 'number' || !Number.isFinite(value)) return 0
  return Math.min(99, Math.max(0, Math.trunc(value)))
}

// A percentage typed by the user: an integer 0 to 100, or the refusal text.
export function progressInputError(value: unknown): string | null {
  return Number.isInteger(value) && (value as number) >= 0 && (value as number) <= 100 ? null : PROGRESS_INPUT_ERROR
}
