// Find in the to-do's fields: the text cut into plain parts and matches, found without case, left to
// right and not overlapping. The editor window's find panel counts with the same rule.

export interface SearchPart {
  text: string
  // The match's number among this text's matches, or -1 for plain text.
  match: number
}

function matchStarts(text: string, keyword: string): number[] {
  const needle = keyword.toLowerCase()
  if (!needle || !text) return []
  const starts: number[] = []
  for (let at = 0; at + keyword.length <= text.length; ) {
    if (text.slice(at, at + keyword.length).toLowerCase() === needle) {
      starts.push(at)
      at += keyword.length
    } else at++
  }
  return starts
}

export function countSearchMatches(text: string | null | undefined, keyword: string | null | undefined): number {
  return matchStarts(text ?? '', keyword ?? '').length
}

export function searchParts(text: string, keyword: string): SearchPart[] {
  const parts: SearchPart[] = []
  let last = 0
  matchStarts(text, keyword).forEach((start, match) => {
    if (start > last) parts.push({ text: text.slice(last, start), match: -1 })
    parts.push({ text: text.slice(start, start + keyword.length), match })
    last = start + keyword.length
  })
  if (last < text.length || parts.length === 0) parts.push({ text: text.slice(last), match: -1 })
  return parts
}
