import { describe, expect, it } from 'vitest'
import { charCount, cutTitle, normaliseNotesPreviewLines, shortPreview } from './text'

describe('text limits', () => {
  it('cuts titles to 100 code points after trimming', () => {
    const emoji = '😀'.repeat(120)
    expect(Array.from(cutTitle(`  ${emoji} `))).toHaveLength(100)
    expect(charCount('a b😀', { ignoreWhitespace: true })).toBe(3)
  })

  it('previews text with collapsed white space', () => {
    expect(shortPreview(' a \n\n b  c ', 3)).toBe('a b...')
    expect(shortPreview('abc', 3)).toBe('abc')
  })

  const lines: [unknown, number][] = [[5.9, 5], [0, 3], [9, 3], ['4', 3]]
  it.each(lines)('preview lines %j are %i', (value, expected) => {
    expect(normaliseNotesPreviewLines(value)).toBe(expected)
  })
})
