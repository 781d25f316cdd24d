import { describe, expect, it } from 'vitest'
import { evaluateCalculation, evaluateUnitCalculation } from './calculation'

describe('evaluateCalculation', () => {
  it.each([
    ['3*(4+5)', '=27'],
    ['50%+1', '=1.5'],
    ['7%2', '=1'],
    ['2^-1', '=0.5'],
    ['0.1+0.2', '=0.3'],
    ['2**10', '=1024'],
    ['-2^2', '=-4'],
    ['2^3^2', '=512'],
    ['１２×３', null],
    ['12×3', '=36'],
    ['（1＋2）', null],
    ['（1+2）*2', '=6'],
    ['10÷4', '=2.5'],
    ['1e3/8', '=125'],
    ['.5*4', '=2'],
    ['1/3', '=0.333333333333'],
    ['50%', '=0.5'],
    ['  6 - 8  ', '=-2'],
  ])('%s gives %s', (line, expected) => {
    expect(evaluateCalculation(line)).toBe(expected)
  })

  it.each([
    ['10/0', 'division by zero'],
    ['7%0', 'remainder by zero'],
    ['7', 'no operator'],
    ['(7)', 'no operator in parentheses'],
    ['2024-1-5', 'a date'],
    ['2024/12/31', 'a date'],
    ['2024.1.5', 'a date'],
    ['50%+7%2', 'percent mixed with a remainder'],
    ['1+', 'a dangling operator'],
    ['(1+2', 'an open parenthesis'],
    ['1e16+1', 'a number beyond 1e15'],
    ['99999999*99999999', 'a result beyond 1e15'],
    ['10^400', 'an infinite result'],
    ['1+e', 'a letter alone'],
    ['', 'empty'],
    [`1${'+1'.repeat(50)}`, 'over 100 units'],
    [`${'1+'.repeat(40)}1`, 'over 80 tokens'],
    [`${'('.repeat(21)}1+1${')'.repeat(21)}`, 'nesting deeper than 20'],
    ['-'.repeat(30) + '1+1', 'signs nested deeper than 20'],
  ])('%s gives nothing (%s)', (line) => {
    expect(evaluateCalculation(line)).toBeNull()
  })

  it('never throws, whatever it is given', () => {
    for (const line of [null, undefined, 42, {}, '((((', ')', '^', '**', '%%', '1..2+1', '0x10+1', '1e+', 'e5+1', '\u0000'])
      expect(() => evaluateCalculation(line as string)).not.toThrow()
  })
})

describe('evaluateUnitCalculation through evaluateCalculation', () => {
  it.each([
    ['3斤+500g', '=4斤'],
    ['2m*3m', '=6平方米'],
    ['100元*8折', '=80元'],
    ['1kg+500g', '=1.5千克'],
    ['60km/30min', '=2千米/分钟'],
    ['3个*5', '=15个'],
    ['1万元-2000元', '=0.8万元'],
    ['20平米*2', '=40平方米'],
    ['2m*3m*4m', '=24平方米·米'],
    ['6元/(2kg*3h)', '=1元/(千克·小时)'],
    ['200*5%', '=10'],
    ['1.5L+500ml', '=2升'],
    ['kg*3', '=3千克'],
  ])('%s gives %s', (line, expected) => {
    expect(evaluateCalculation(line)).toBe(expected)
  })

  it.each([
    ['5kg+2m', 'different dimensions'],
    ['3斤', 'no operator'],
    ['5kg%', 'percent of a quantity'],
    ['-8折*100元', 'a minus before a discount'],
    ['11折*100', 'a discount beyond 10'],
    ['3元/0', 'division by zero'],
    ['3苹果+2', 'an unknown word'],
    ['3+2', 'no unit (plain arithmetic is the other calculator)'],
  ])('%s gives nothing (%s)', (line) => {
    expect(evaluateUnitCalculation(line)).toBeNull()
  })
})
