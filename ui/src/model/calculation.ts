// The small calculator of the composers: an arithmetic expression, with or without units, at the end of
// what was typed, and its result ("=" and the value) or nothing. Nothing here throws.
const MAX_UNITS = 100
const MAX_TOKENS = 80
const MAX_DEPTH = 20
const MAX_SIZE = 1e15

const NUMBER = /(?:\d+(?:\.\d*)?|\.\d+)(?:[eE][+-]?\d+)?/y
const DATE = /^\d{4}[-/.]\d{1,2}[-/.]\d{1,2}$/
const PLAIN = /^[\d.eE+\-*/%^()\s]*$/

class Refused extends Error {}
const refuse = (): never => {
  throw new Refused()
}

// 12 significant digits in the shortest form.
const written = (value: number) => String(Number(value.toPrecision(12)))

export function normaliseCalculation(line: string): string {
  return line
    .trim()
    .replace(/[×＊]/g, '*')
    .replace(/[÷／]/g, '/')
    .replace(/（/g, '(')
    .replace(/）/g, ')')
    .replace(/−/g, '-')
    .replace(/％/g, '%')
}

type Token = { kind: 'number'; value: number } | { kind: 'op'; text: string } | { kind: 'unit'; unit: Unit }

function readNumber(text: string, at: number): [number, number] | null {
  NUMBER.lastIndex = at
  const match = NUMBER.exec(text)
  if (!match) return null
  const value = Number(match[0])
  if (!Number.isFinite(value) || Math.abs(value) > MAX_SIZE) refuse()
  return [value, at + match[0].length]
}

class Cursor {
  at = 0
  depth = 0
  constructor(readonly tokens: Token[]) {}
  peek(): Token | undefined {
    return this.tokens[this.at]
  }
  isOp(...texts: string[]): boolean {
    const token = this.peek()
    return token?.kind === 'op' && texts.includes(token.text)
  }
  take(): Token {
    return this.tokens[this.at++] ?? refuse()
  }
  enter(): void {
    if (++this.depth > MAX_DEPTH) refuse()
  }
  leave(): void {
    this.depth--
  }
}

// Tokens of a line: numbers, else what `other` reads at that place (its token and length), skipping whitespace.
function tokensOf(text: string, other: (at: number) => [Token, number] | null): Token[] {
  const tokens: Token[] = []
  let at = 0
  while (at < text.length) {
    if (/\s/.test(text[at]!)) {
      at++
      continue
    }
    const number = readNumber(text, at)
    const read = number ? null : other(at)
    if (number) {
      tokens.push({ kind: 'number', value: number[0] })
      at = number[1]
    } else if (read) {
      tokens.push(read[0])
      at += read[1]
    } else return refuse()
    if (tokens.length > MAX_TOKENS) refuse()
  }
  return tokens
}

// Plain arithmetic.
const plainTokens = (text: string) =>
  tokensOf(text, (at): [Token, number] | null => {
    if (text.startsWith('**', at)) return [{ kind: 'op', text: '**' }, 2]
    return '+-*/%^()'.includes(text[at]!) ? [{ kind: 'op', text: text[at]! }, 1] : null
  })

function evaluatePlain(tokens: Token[]): number {
  const cursor = new Cursor(tokens)
  let applied = 0
  let percent = false
  let remainder = false
  const sum = (): number => {
    cursor.enter()
    let value = product()
    while (cursor.isOp('+', '-')) {
      const op = (cursor.take() as { text: string }).text
      const right = product()
      value = op === '+' ? value + right : value - right
      applied++
    }
    cursor.leave()
    return value
  }
  const product = (): number => {
    let value = signed()
    while (cursor.isOp('*', '/', '%')) {
      const op = (cursor.take() as { text: string }).text
      const right = signed()
      if (op === '*') value *= right
      else {
        if (right === 0) refuse()
        if (op === '%') remainder = true
        value = op === '/' ? value / right : value % right
      }
      applied++
    }
    return value
  }
  const signed = (): number => {
    if (cursor.isOp('+', '-')) {
      const op = (cursor.take() as { text: string }).text
      cursor.enter()
      const value = signed()
      cursor.leave()
      return op === '-' ? -value : value
    }
    return power()
  }
  const power = (): number => {
    const base = primary()
    if (!cursor.isOp('^', '**')) return base
    cursor.take()
    cursor.enter()
    const exponent = signed()
    cursor.leave()
    applied++
    return base ** exponent
  }
  const primary = (): number => {
    const token = cursor.take()
    let value: number
    if (token.kind === 'number') value = token.value
    else if (token.kind === 'op' && token.text === '(') {
      value = sum()
      if (!cursor.isOp(')')) refuse()
      cursor.take()
    } else return refuse()
    if (cursor.isOp('%')) {
      const next = cursor.tokens[cursor.at + 1]
      if (!(next?.kind === 'number' || (next?.kind === 'op' && next.text === '('))) {
        cursor.take()
        value /= 100
        percent = true
        applied++
      }
    }
    return value
  }
  const value = sum()
  if (cursor.peek()) refuse()
  if (!applied || (percent && remainder)) refuse()
  return value
}

function finished(value: number, units = ''): string | null {
  if (!Number.isFinite(value) || Math.abs(value) > MAX_SIZE) return null
  return `=${written(value)}${units}`
}

export function evaluateCalculation(line: unknown): string | null {
  if (typeof line !== 'string') return null
  const text = normaliseCalculation(line)
  if (!text || text.length > MAX_UNITS) return null
  if (!PLAIN.test(text)) return evaluateUnitCalculation(text)
  if (DATE.test(text)) return null
  try {
    return finished(evaluatePlain(plainTokens(text)))
  } catch (error) {
    if (error instanceof Refused) return null
    throw error
  }
}

// Units: each word with its dimension and its scale to the dimension's base unit.
interface Unit {
  word: string
  name: string
  dimension: string
  scale: number
}

const UNIT_GROUPS: [dimension: string, scale: number, words: string[]][] = [
  ['mass', 1e6, ['吨', 't']],
  ['mass', 1000, ['千克', '公斤', 'kg']],
  ['mass', 1, ['克', 'g']],
  ['mass', 500, ['斤']],
  ['mass', 50, ['两']],
  ['mass', 0.001, ['毫克', 'mg']],
  ['length', 1, ['米', 'm']],
  ['length', 0.01, ['厘米', 'cm']],
  ['length', 0.001, ['毫米', 'mm']],
  ['length', 1000, ['千米', '公里', 'km']],
  ['area', 1, ['平方米', '平米', 'm²', '㎡']],
  ['area', 0.0001, ['平方厘米', 'cm²']],
  ['area', 2000 / 3, ['亩']],
  ['area', 10_000, ['公顷']],
  ['volume', 1, ['立方米', '方', 'm³', 'm3']],
  ['volume', 0.001, ['升', 'L', 'l']],
  ['volume', 0.000001, ['毫升', 'mL', 'ml']],
  ['volume', 0.000001, ['立方厘米', 'cm³', 'cm3']],
  ['money', 1, ['元', '人民币', '¥', '￥']],
  ['money', 10_000, ['万元']],
  ['money', 0.1, ['角']],
  ['money', 0.01, ['分']],
  ['time', 3600, ['小时', '时', 'h']],
  ['time', 60, ['分钟', 'min']],
  ['time', 1, ['秒', 's']],
  ['time', 86_400, ['天']],
  ...['个', '件', '箱', '台', '人', '套', '袋', '张', '次'].map((word): [string, number, string[]] => [`count:${word}`, 1, [word]]),
]

const UNITS: Unit[] = UNIT_GROUPS.flatMap(([dimension, scale, words]) => words.map((word) => ({ word, name: words[0]!, dimension, scale })))
// Longest first, so that the longest word at a place wins.
const UNITS_BY_LENGTH = [...UNITS].sort((a, b) => b.word.length - a.word.length)
const SQUARE_METRE = UNITS.find((unit) => unit.word === '平方米')!

type Dimensions = Record<string, number>
interface Quantity {
  value: number
  dims: Dimensions
  discount: boolean
}

const unitTokens = (text: string) =>
  tokensOf(text, (at): [Token, number] | null => {
    const unit = UNITS_BY_LENGTH.find((candidate) => text.startsWith(candidate.word, at))
    if (unit) return [{ kind: 'unit', unit }, unit.word.length]
    const char = text[at]!
    if ('+-*/()%折'.includes(char)) return [{ kind: 'op', text: char }, 1]
    return char === '％' ? [{ kind: 'op', text: '%' }, 1] : null
  })

const sameDimensions = (a: Dimensions, b: Dimensions) => {
  const keys = new Set([...Object.keys(a), ...Object.keys(b)])
  return [...keys].every((key) => (a[key] ?? 0) === (b[key] ?? 0))
}
const dimensionless = (q: Quantity) => Object.values(q.dims).every((exponent) => exponent === 0)

function combine(a: Dimensions, b: Dimensions, sign: 1 | -1): Dimensions {
  const out: Dimensions = { ...a }
  for (const [key, exponent] of Object.entries(b)) out[key] = (out[key] ?? 0) + sign * exponent
  while ((out.length ?? 0) >= 2) {
    out.length! -= 2
    out.area = (out.area ?? 0) + 1
  }
  for (const key of Object.keys(out)) if (out[key] === 0) delete out[key]
  return out
}

function evaluateUnits(tokens: Token[]): string {
  const cursor = new Cursor(tokens)
  const firstUnit = new Map<string, Unit>()
  let applied = false
  let marked = false
  for (const token of tokens) {
    if (token.kind !== 'unit') continue
    marked = true
    if (!firstUnit.has(token.unit.dimension)) firstUnit.set(token.unit.dimension, token.unit)
  }
  const sum = (): Quantity => {
    cursor.enter()
    let left = product()
    while (cursor.isOp('+', '-')) {
      const op = (cursor.take() as { text: string }).text
      const right = product()
      if (!sameDimensions(left.dims, right.dims)) refuse()
      left = { value: op === '+' ? left.value + right.value : left.value - right.value, dims: left.dims, discount: false }
      applied = true
    }
    cursor.leave()
    return left
  }
  const product = (): Quantity => {
    let left = signed()
    while (cursor.isOp('*', '/')) {
      const op = (cursor.take() as { text: string }).text
      const right = signed()
      if (op === '/' && right.value === 0) refuse()
      left = {
        value: op === '*' ? left.value * right.value : left.value / right.value,
        dims: combine(left.dims, right.dims, op === '*' ? 1 : -1),
        discount: false,
      }
      applied = true
    }
    return left
  }
  const signed = (): Quantity => {
    if (cursor.isOp('+', '-')) {
      const op = (cursor.take() as { text: string }).text
      cursor.enter()
      const inner = signed()
      cursor.leave()
      if (op === '-' && inner.discount) refuse()
      return op === '-' ? { ...inner, value: -inner.value } : inner
    }
    return primary()
  }
  const primary = (): Quantity => {
    const token = cursor.take()
    let quantity: Quantity
    if (token.kind === 'op' && token.text === '(') {
      quantity = sum()
      if (!cursor.isOp(')')) refuse()
      cursor.take()
    } else if (token.kind === 'unit') {
      quantity = { value: token.unit.scale, dims: { [token.unit.dimension]: 1 }, discount: false }
    } else if (token.kind === 'number') {
      const unit = cursor.peek()
      if (unit?.kind === 'unit') {
        cursor.take()
        quantity = { value: token.value * unit.unit.scale, dims: { [unit.unit.dimension]: 1 }, discount: false }
      } else quantity = { value: token.value, dims: {}, discount: false }
    } else return refuse()
    if (cursor.isOp('%', '折')) {
      const op = (cursor.take() as { text: string }).text
      if (!dimensionless(quantity)) refuse()
      if (op === '折' && (quantity.value < 0 || quantity.value > 10)) refuse()
      quantity = { value: quantity.value / (op === '%' ? 100 : 10), dims: {}, discount: op === '折' }
      applied = true
      marked = true
    }
    return quantity
  }
  const result = sum()
  if (cursor.peek() || !applied || !marked) refuse()
  let value = result.value
  const positive: string[] = []
  const negative: string[] = []
  for (const [dimension, exponent] of Object.entries(result.dims)) {
    const unit = firstUnit.get(dimension) ?? (dimension === 'area' ? SQUARE_METRE : refuse())
    value /= unit.scale ** exponent
    const size = Math.abs(exponent)
    const shown = unit.name + (size > 1 ? `^${size}` : '')
    ;(exponent > 0 ? positive : negative).push(shown)
  }
  let units = positive.join('·')
  if (negative.length) units += '/' + (negative.length > 1 ? `(${negative.join('·')})` : negative[0])
  return finished(value, units) ?? refuse()
}

export function evaluateUnitCalculation(line: unknown): string | null {
  if (typeof line !== 'string' || !line || line.length > MAX_UNITS) return null
  try {
    return evaluateUnits(unitTokens(line))
  } catch (error) {
    if (error instanceof Refused) return null
    throw error
  }
}
