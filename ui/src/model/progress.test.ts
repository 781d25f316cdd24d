import { describe, expect, it } from 'vitest'
import { normaliseProgressPercent, normaliseProgressStyle, progressInputError } from './progress'

describe('progress values', () => {
  const styles: [unknown, string][] = [['segments', 'line'], ['water', 'water'], ['pie', 'ring'], [null, 'ring']]
  it.each(styles)('style %j is %s', (value, style) => {
    expect(normaliseProgressStyle(value)).toBe(style)
  })

  it('keeps stored percentages within 0 to 99 and typed ones within 0 to 100', () => {
    expect([normaliseProgressPercent(100), normaliseProgressPercent(-1), normaliseProgressPercent(42.9), normaliseProgressPercent('5')]).toEqual([99, 0, 42, 0])
    expect([progressInputError(100), progressInputError(0), progressInputError(50.5), progressInputError(-1)]).toEqual([null, null, '请输入 0–100 之间的整数', '请输入 0–100 之间的整数'])
  })
})
