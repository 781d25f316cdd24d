import { describe, expect, it } from 'vitest'
import { parseReleaseNoteLine, parseReleaseNoteLines } from './release-notes'

describe('release-note lines', () => {
  const lines: [string, object][] = [
    ['【新增】 日历可以固定到桌面 ', { kind: '新增', text: '日历可以固定到桌面' }],
    ['【】空的类别', { kind: '', text: '【】空的类别' }],
    ['【修复】', { kind: '', text: '【修复】' }],
    ['【这是一个超过十二个字符的类别名称】文字', { kind: '', text: '【这是一个超过十二个字符的类别名称】文字' }],
    ['提要：本次更新', { kind: '', text: '提要：本次更新', summary: true }],
    ['提要 : plain colon', { kind: '', text: '提要 : plain colon', summary: true }],
    ['  普通一行 ', { kind: '', text: '普通一行' }],
  ]
  it.each(lines)('%j', (line, expected) => {
    expect(parseReleaseNoteLine(line)).toEqual(expected)
  })

  it('drops empty lines from a list', () => {
    expect(parseReleaseNoteLines(['', '  ', '一行'])).toEqual([{ kind: '', text: '一行' }])
  })
})
