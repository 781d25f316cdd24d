import { describe, expect, it } from 'vitest'
import { normaliseTitleFormats, remapTitleFormats, titleFormatsForDisplay, titleFormatsForPart, titleFormatStyle } from './title-formats'

describe('title formats', () => {
  it('clips, merges and splits spans by their marks', () => {
    expect(
      normaliseTitleFormats('abcdef', [
        { from: 0, to: 3, bold: true },
        { from: 3, to: 4, bold: true },
        { from: 2, to: 9, color: '#a1b2c3' },
        { from: 5, to: 5, bold: true },
        { from: 1, to: 2, bold: false },
        { from: 'x', to: 2, bold: true },
      ]),
    ).toEqual([
      { from: 0, to: 2, bold: true },
      { from: 2, to: 4, bold: true, color: '#A1B2C3' },
      { from: 4, to: 6, color: '#A1B2C3' },
    ])
  })

  const edits: [string, string, string, { from: number; to: number }[]][] = [
    ['typing in the middle of a bold span extends it', 'abcd', 'abXcd', [{ from: 0, to: 5 }]],
    ['typing at its very end does not', 'abcd', 'abcdX', [{ from: 0, to: 4 }]],
    ['typing before it shifts it', 'abcd', 'Xabcd', [{ from: 1, to: 5 }]],
    ['deleting inside it shrinks it', 'abcd', 'ad', [{ from: 0, to: 2 }]],
  ]
  it.each(edits)('%s', (_name, before, after, expected) => {
    expect(remapTitleFormats(before, after, [{ from: 0, to: 4, bold: true }])).toEqual(expected.map((s) => ({ ...s, bold: true })))
  })

  it('maps spans of a typed title onto the trimmed title', () => {
    expect(titleFormatsForPart('  粗体字 ', '粗体字', [{ from: 2, to: 4, bold: true }])).toEqual([{ from: 0, to: 2, bold: true }])
  })

  it('places spans onto a shortened display text with collapsed white space', () => {
    expect(titleFormatsForDisplay('a   bold text', '…bold te…', [{ from: 4, to: 8, italic: true }])).toEqual([{ from: 1, to: 5, italic: true }])
  })

  it('styles a span', () => {
    expect(titleFormatStyle({ bold: true, underline: true, color: '#FF0000' })).toEqual({ fontWeight: '700', textDecoration: 'underline', color: '#FF0000' })
  })
})
