// Lines of the update history: summaries, "【kind】text" lines and plain lines.

export interface ReleaseNoteLine {
  kind: string
  text: string
  summary?: true
}

const SUMMARY = /^提要\s*[:：]/
const KINDED = /^【([^】]{1,12})】([\s\S]*)$/

export function parseReleaseNoteLine(raw: string): ReleaseNoteLine {
  const line = raw.trim()
  if (SUMMARY.test(line)) return { kind: '', text: line, summary: true }
  const match = KINDED.exec(line)
  if (match) {
    const kind = match[1]!.trim()
    const text = match[2]!.trim()
    if (text && kind) return { kind, text }
    return { kind: '', text: line }
  }
  return { kind: '', text: line }
}

export function parseReleaseNoteLines(lines: readonly string[]): ReleaseNoteLine[] {
  return lines.map(parseReleaseNoteLine).filter((entry) => entry.text !== '')
}
