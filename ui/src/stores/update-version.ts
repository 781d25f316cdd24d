// Version order of the page's release checks: three numbers, an optional fourth, an optional
// pre-release and a build part that does not count.
export const VERSION_INVALID = '版本号格式不正确'
export const CURRENT_VERSION = '1.1.1'

const NUMBER = '(0|[1-9]\\d*)'
const IDENT = '[0-9A-Za-z-]+'
const VERSION = new RegExp(`^${NUMBER}\\.${NUMBER}\\.${NUMBER}(?:\\.${NUMBER})?(?:-(${IDENT}(?:\\.${IDENT})*))?(?:\\+${IDENT}(?:\\.${IDENT})*)?$`)

interface Parsed {
  numbers: bigint[]
  pre: string[]
}

function parse(text: string): Parsed {
  const match = VERSION.exec(text)
  if (!match) throw new Error(VERSION_INVALID)
  const numbers = [match[1], match[2], match[3], match[4] ?? '0'].map((n) => BigInt(n!))
  return { numbers, pre: match[5] ? match[5].split('.') : [] }
}

const NUMERIC = /^\d+$/

function compareIdent(a: string, b: string): number {
  const an = NUMERIC.test(a)
  const bn = NUMERIC.test(b)
  if (an && bn) {
    const x = BigInt(a)
    const y = BigInt(b)
    return x < y ? -1 : x > y ? 1 : 0
  }
  if (an) return -1
  if (bn) return 1
  return a < b ? -1 : a > b ? 1 : 0
}

// Negative, zero or positive as `a` is lower than, equal to or higher than `b`; throws "版本号格式不正确".
export function compareVersions(a: string, b: string): number {
  const x = parse(a)
  const y = parse(b)
  for (let i = 0; i < 4; i += 1) {
    if (x.numbers[i]! !== y.numbers[i]!) return x.numbers[i]! < y.numbers[i]! ? -1 : 1
  }
  if (!x.pre.length || !y.pre.length) return x.pre.length === y.pre.length ? 0 : x.pre.length ? -1 : 1
  for (let i = 0; i < Math.min(x.pre.length, y.pre.length); i += 1) {
    const order = compareIdent(x.pre[i]!, y.pre[i]!)
    if (order) return order
  }
  return x.pre.length - y.pre.length
}

// True when `a` is lower; false also when either cannot be read.
export function isLower(a: string, b: string): boolean {
  try {
    return compareVersions(a, b) < 0
  } catch {
    return false
  }
}

// Whole KiB below 1 MiB, then MiB with one decimal.
export function formatSize(bytes: number): string {
  if (bytes < 1048576) return `${Math.floor(bytes / 1024)} KB`
  return `${(bytes / 1048576).toFixed(1)} MB`
}
