// The JSON text of a snapshot save, built from per-record texts kept between saves: a change
// re-serialises the records it touched, not the account. The text is exactly what
// `JSON.stringify(args)` gives for the same arguments.
//
// Store code still changes records in place, so a kept text is reused only after a walk has checked
// that the record still holds what it held when its text was made (same keys in the same order,
// same values, nested objects the same objects with the same contents). The walk reads values and
// compares them; it costs a fraction of serialising.

// What a value held when its text was made: for an object its keys and values, for an array its
// items; nested objects carry their own mirror.
interface Mirror {
  keys: string[] | null
  values: unknown[]
  nested: (Mirror | null)[]
}

interface Kept {
  text: string
  // The text as it stands inside a JSON string, made when first asked for.
  escaped?: string
  mirror: Mirror
}

const PLAIN_PROTOTYPES = new Set<unknown>([Object.prototype, null])

// Plain data only: anything with its own serialisation (a Date, a toJSON) is serialised every time.
function mirrorOf(value: object): Mirror | null {
  const isArray = Array.isArray(value)
  if (!isArray && !PLAIN_PROTOTYPES.has(Object.getPrototypeOf(value))) return null
  if (!isArray && typeof (value as { toJSON?: unknown }).toJSON === 'function') return null
  const keys: string[] | null = isArray ? null : []
  const values: unknown[] = []
  const nested: (Mirror | null)[] = []
  const take = (item: unknown): boolean => {
    values.push(item)
    if (item !== null && typeof item === 'object') {
      const inner = mirrorOf(item)
      if (!inner) return false
      nested.push(inner)
    } else nested.push(null)
    return true
  }
  if (isArray) {
    for (let i = 0; i < value.length; i++) if (!take(value[i])) return null
  } else {
    for (const key in value) {
      if (!Object.hasOwn(value, key)) return null
      keys!.push(key)
      if (!take((value as Record<string, unknown>)[key])) return null
    }
  }
  return { keys, values, nested }
}

// NaN equals NaN here, and 0 equals -0: JSON writes each pair alike.
function same(item: unknown, was: unknown): boolean {
  return item === was || (item !== item && was !== was)
}

function unchanged(value: object, mirror: Mirror): boolean {
  const { keys, values, nested } = mirror
  if (keys === null) {
    const list = value as unknown[]
    if (!Array.isArray(list) || list.length !== values.length) return false
    for (let i = 0; i < values.length; i++) {
      const item = list[i]
      if (!same(item, values[i])) return false
      if (typeof item === 'object' && item !== null && !unchanged(item, nested[i]!)) return false
    }
    return true
  }
  let at = 0
  for (const key in value) {
    if (keys[at] !== key) return false
    const item = (value as Record<string, unknown>)[key]
    if (!same(item, values[at])) return false
    if (typeof item === 'object' && item !== null && !unchanged(item, nested[at]!)) return false
    at++
  }
  return at === keys.length
}

export interface SavePayloads {
  // The JSON text of `args` (the arguments of `save_snapshot`), reusing the kept record texts.
  text(args: Record<string, unknown>): string
  // The same text written as a JSON string (`JSON.stringify(text(args))`), as the web channel's
  // message carries it, also from kept pieces.
  literal(args: Record<string, unknown>): string
}

// Escaping is character by character, so the escaped whole is the escaped pieces in a row.
const escape = (piece: string): string => JSON.stringify(piece).slice(1, -1)

export function createSavePayloads(): SavePayloads {
  // By record identity: a replaced record's old text goes with it.
  const kept = new WeakMap<object, Kept>()

  // The text of one record, or of one nested setting, as JSON.stringify writes it in place.
  function recordText(value: object, escaped: boolean): string {
    let hit = kept.get(value)
    if (!hit || !unchanged(value, hit.mirror)) {
      const text = JSON.stringify(value)
      const mirror = mirrorOf(value)
      if (!mirror) {
        kept.delete(value)
        return escaped ? escape(text) : text
      }
      hit = { text, mirror }
      kept.set(value, hit)
    }
    if (!escaped) return hit.text
    hit.escaped ??= escape(hit.text)
    return hit.escaped
  }

  // JSON.stringify's text of a value inside an object (undefined: the key is left out) or inside an
  // array (`inArray`: undefined and functions become null).
  function valueText(value: unknown, depth: number, inArray: boolean, escaped: boolean): string | undefined {
    const piece = (text: string) => (escaped ? escape(text) : text)
    if (value !== null && typeof value === 'object') {
      if (depth === 0) return recordText(value, escaped)
      if (Array.isArray(value)) {
        // Concatenation, not join: the engine links long texts instead of copying them, and the
        // whole is copied once, when it is sent.
        let text = '['
        for (let i = 0; i < value.length; i++) text += (i ? ',' : '') + valueText(value[i], depth - 1, true, escaped)!
        return text + ']'
      }
      if (!PLAIN_PROTOTYPES.has(Object.getPrototypeOf(value)) || typeof (value as { toJSON?: unknown }).toJSON === 'function')
        return piece(JSON.stringify(value))
      return objectText(value as Record<string, unknown>, depth - 1, escaped)
    }
    const text = JSON.stringify(value) as string | undefined
    if (text === undefined) return inArray ? 'null' : undefined
    return piece(text)
  }

  function objectText(value: Record<string, unknown>, depth: number, escaped: boolean): string {
    let text = '{'
    for (const key in value) {
      if (!Object.hasOwn(value, key)) continue
      const item = valueText(value[key], depth, false, escaped)
      if (item !== undefined) text += (text.length > 1 ? ',' : '') + (escaped ? escape(JSON.stringify(key)) : JSON.stringify(key)) + ':' + item
    }
    return text + '}'
  }

  function argsText(args: Record<string, unknown>, escaped: boolean): string {
    let text = '{'
    for (const key in args) {
      if (!Object.hasOwn(args, key)) continue
      // The snapshot's lists hold records (depth 1 reaches their items); its settings hold one
      // value per key (also depth 1). Other arguments are serialised whole.
      const whole = key === 'snapshot' ? undefined : (JSON.stringify(args[key]) as string | undefined)
      const item = key === 'snapshot' ? valueText(args[key], 2, false, escaped) : whole !== undefined && escaped ? escape(whole) : whole
      if (item !== undefined) text += (text.length > 1 ? ',' : '') + (escaped ? escape(JSON.stringify(key)) : JSON.stringify(key)) + ':' + item
    }
    return text + '}'
  }

  return {
    text: (args) => argsText(args, false),
    literal: (args) => `"${argsText(args, true)}"`,
  }
}
