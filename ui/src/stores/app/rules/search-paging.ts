// Paging, selection and file naming of the search page.
export const PAGE_ROWS = 40
export const END_SLACK_PX = 2
export const LOADING_SHOWN_AFTER_MS = 200
export const IDLE_LOAD_TIMEOUT_MS = 450

export function atListEnd(scrollTop: number, clientHeight: number, scrollHeight: number): boolean {
  return scrollHeight - (scrollTop + clientHeight) <= END_SLACK_PX
}

// The rows shown: at least one page, never more than there are.
export const shownCount = (loaded: number, total: number) => Math.min(total, Math.max(PAGE_ROWS, loaded))

export const nextLoadedCount = (loaded: number, total: number) => Math.min(total, Math.max(PAGE_ROWS, loaded) + PAGE_ROWS)

// The selected ids still among the results, in their selection order.
export function keepSelected(selected: readonly string[], resultIds: Iterable<string>): string[] {
  const present = new Set(resultIds)
  return selected.filter((id) => present.has(id))
}

const pad = (n: number, width = 2) => String(n).padStart(width, '0')

// "quorvelle-{tab}-YYYYMMDD-HHMMSS-mmm.{ext}" in local time.
export function exportFileName(tab: 'todo' | 'note', at: Date, extension: string): string {
  const day = `${pad(at.getFullYear(), 4)}${pad(at.getMonth() + 1)}${pad(at.getDate())}`
  const time = `${pad(at.getHours())}${pad(at.getMinutes())}${pad(at.getSeconds())}`
  return `quorvelle-${tab}-${day}-${time}-${pad(at.getMilliseconds(), 3)}.${extension}`
}
