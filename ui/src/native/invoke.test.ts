import { describe, expect, it } from 'vitest'
import { errorText } from './invoke'

describe('errorText', () => {
  const cases: [string, unknown, string][] = [
    ['a command error text', '数据存储暂时不可用', '数据存储暂时不可用'],
    ['an Error', new Error('chunk failed'), 'chunk failed'],
    ['an error object', { code: 'X' }, '{"code":"X"}'],
    ['a number', 7, '7'],
    ['nothing', undefined, ''],
  ]
  it.each(cases)('%s', (_name, error, expected) => {
    expect(errorText(error)).toBe(expected)
  })
})
