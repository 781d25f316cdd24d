// How many tag chips fit a row: all when they fit, else as many as leave room for the overflow chip.
export const CHIP_GAP = 2

export function fittingChipCount(chipWidths: readonly number[], overflowWidth: number, available: number): number {
  const total = chipWidths.reduce((sum, width) => sum + width, 0) + CHIP_GAP * Math.max(0, chipWidths.length - 1)
  if (chipWidths.every((width) => width > 0) && total <= available) return chipWidths.length
  let used = 0
  let count = 0
  for (const width of chipWidths) {
    const next = used + (count > 0 ? CHIP_GAP : 0) + width
    if (next + CHIP_GAP + overflowWidth > available) break
    used = next
    count++
  }
  return count
}

// A name cut into plain and highlighted pieces, matching the keyword without regard to case.
export function highlightParts(name: string, keyword: string | null | undefined): { text: string; mark: boolean }[] {
  const needle = keyword?.trim().toLowerCase() ?? ''
  if (!needle) return [{ text: name, mark: false }]
  const parts: { text: string; mark: boolean }[] = []
  const lower = name.toLowerCase()
  let at = 0
  for (let found = lower.indexOf(needle); found >= 0; found = lower.indexOf(needle, at)) {
    if (found > at) parts.push({ text: name.slice(at, found), mark: false })
    parts.push({ text: name.slice(found, found + needle.length), mark: true })
    at = found + needle.length
  }
  if (at < name.length) parts.push({ text: name.slice(at), mark: false })
  return parts
}
