// The JSON text of a snapshot save, built from per-record texts kept between saves: a change
// re-serialises the records it touched, not the account. The text is exactly what
// `JSON.stringify(args)` gives for the same arguments.
//
// Store code may change records in place, even on the raw working copy, so a kept text is reused
// only after a walk has checked that the record still holds what it held when its text was made
// (same keys in the same order, same values, nested objects the same objects with the same
// contents). The walk only reads and compares; it costs a small fraction of serialising. It reads
// every record at every save, so what it compares against is kept small: records of one shape share
// one list of keys, and only the values are kept per record.

import { toRaw } from 'vue'

// What a record held when its text was made, in one flat list, depth first: for an object its key
// count, then each key and its value; for an array its length, then each item; a nested object or
// array follows its own entry.
type Tape = unknown[]

interface Kept {
  // Each made when its road first asks for it: the plain text, and the text as it stands inside a
  // JSON string (the desktop bridge sends only that one).
  text?: string
  escaped?: string
  // An object record's own keys in order (shared with the records of the same shape) and the value
  // under each; null for a record that is an array, whose whole content is then in `nested`.
  keys: readonly string[] | null
  values: unknown[]
  // What the record's nested objects and arrays held, one after the other.
  nested: Tape
}

const NO_VALUES: unknown[] = []

const PLAIN_PROTOTYPES = new Set<unknown>([Object.prototype, null])

const serialisedWhole = (value: object): boolean =>
  !Array.isArray(value) && (!PLAIN_PROTOTYPES.has(Object.getPrototypeOf(value)) || typeof (value as { toJSON?: unknown }).toJSON === 'function')

// Plain data only: anything with its own serialisation (a Date, a toJSON) makes the record
// serialised every time.
function record(value: object, tape: Tape): boolean {
  if (Array.isArray(value)) {
    tape.push(value.length)
    for (let i = 0; i < value.length; i++) {
      const item: unknown = value[i]
      tape.push(item)
      if (item !== null && typeof item === 'object' && !record(item, tape)) return false
    }
    return true
  }
  if (serialisedWhole(value)) return false
  const countAt = tape.length
  tape.push(0)
  let count = 0
  for (const key in value) {
    if (!Object.hasOwn(value, key)) return false
    const item: unknown = (value as Record<string, unknown>)[key]
    tape.push(key, item)
    count++
    if (item !== null && typeof item === 'object' && !record(item, tape)) return false
  }
  tape[countAt] = count
  return true
}

// Walks `value` against its tape from `at`: where the walk ends in the tape, or -1 once something
// differs. NaN equals NaN here, and 0 equals -0: JSON writes each pair alike.
function matches(value: object, tape: Tape, at: number): number {
  if (Array.isArray(value)) {
    const length = value.length
    if (tape[at++] !== length) return -1
    for (let i = 0; i < length; i++) {
      const item: unknown = value[i]
      const was = tape[at++]
      if (item !== was && (item === item || was === was)) return -1
      if (item !== null && typeof item === 'object' && (at = matches(item, tape, at)) < 0) return -1
    }
    return at
  }
  const count = tape[at++] as number
  let seen = 0
  for (const key in value) {
    if (++seen > count || tape[at] !== key) return -1
    const item: unknown = (value as Record<string, unknown>)[key]
    const was = tape[at + 1]
    at += 2
    if (item !== was && (item === item || was === was)) return -1
    if (item !== null && typeof item === 'object' && (at = matches(item, tape, at)) < 0) return -1
  }
  return seen === count ? at : -1
}

function unchanged(value: object, hit: Kept): boolean {
  const { keys, values, nested } = hit
  if (keys === null) return matches(value, nested, 0) === nested.length
  const count = keys.length
  let i = 0
  let at = 0
  for (const key in value) {
    if (i >= count || keys[i] !== key) return false
    const item: unknown = (value as Record<string, unknown>)[key]
    const was = values[i++]
    if (item !== was && (item === item || was === was)) return false
    if (item !== null && typeof item === 'object' && (at = matches(item, nested, at)) < 0) return false
  }
  return i === count && at === nested.length
}

export interface SavePayloads {
  // The JSON text of `args` (the arguments of `save_snapshot`), reusing the kept record texts.
  text(args: Record<string, unknown>): string
  // The same text written as a JSON string (`JSON.stringify(text(args))`), as the web channel's
  // message carries it, also from kept pieces.
  literal(args: Record<string, unknown>): string
  // Makes the texts of `snapshot`'s records ahead for one road, in slices of idle time, so that the
  // first save after a load costs what a later one does. A save before the end builds the rest
  // itself. A later call, or `stopPriming`, drops what is left.
  prime(snapshot: object, priming: Priming): void
  stopPriming(): void
}

export interface IdleDeadline {
  timeRemaining(): number
}

export interface Priming {
  road: 'text' | 'literal'
  idle(run: (deadline: IdleDeadline) => void): void
  // Given: the first slice waits for the next frame to be drawn (the engine counts the wait for
  // the board's first frame as idle too).
  frame?(run: () => void): void
}

// Records made between two looks at the deadline: one record takes microseconds.
const PRIMED_PER_LOOK = 32

// Escaping is character by character, so the escaped whole is the escaped pieces in a row.
const escape = (piece: string): string => JSON.stringify(piece).slice(1, -1)
const piece = (text: string, escaped: boolean): string => (escaped ? escape(text) : text)

// A list's pieces as they were last put together, so an untouched list is not joined again.
interface KeptList {
  pieces: string[]
  text: string
}

export function createSavePayloads(): SavePayloads {
  // By record identity: a replaced record's old text goes with it.
  const kept = new WeakMap<object, Kept>()
  const lists = [new WeakMap<unknown[], KeptList>(), new WeakMap<unknown[], KeptList>()]
  // The keys of the record kept last: the next record of a list has the same ones as a rule.
  let lastKeys: readonly string[] = []

  // What `value` holds now, to compare it with later; null where the record has its own
  // serialisation somewhere (it is then serialised every time).
  function keep(value: object): Kept | null {
    if (Array.isArray(value)) {
      const nested: Tape = []
      return record(value, nested) ? { keys: null, values: NO_VALUES, nested } : null
    }
    if (serialisedWhole(value)) return null
    const keys: string[] = []
    const values: unknown[] = []
    const nested: Tape = []
    for (const key in value) {
      if (!Object.hasOwn(value, key)) return null
      const item: unknown = (value as Record<string, unknown>)[key]
      keys.push(key)
      values.push(item)
      if (item !== null && typeof item === 'object' && !record(item, nested)) return null
    }
    let same = keys.length === lastKeys.length
    for (let i = 0; same && i < keys.length; i++) same = keys[i] === lastKeys[i]
    if (!same) lastKeys = keys
    return { keys: lastKeys, values, nested }
  }

  // The text of one record of a list, as JSON.stringify writes it in place (undefined where a
  // toJSON answers nothing).
  function recordText(item: object, escaped: boolean): string | undefined {
    // A reactive view of a record reads slowly; its plain data is the record's own.
    const value = toRaw(item)
    let hit = kept.get(value)
    if (hit && !unchanged(value, hit)) hit = undefined
    if (!hit) {
      const made = keep(value)
      if (!made) {
        kept.delete(value)
        // Serialised as it is read (a reactive view unwraps what it holds).
        const text = JSON.stringify(item) as string | undefined
        return text === undefined ? undefined : piece(text, escaped)
      }
      const text = JSON.stringify(value)
      if (escaped) made.escaped = escape(text)
      else made.text = text
      kept.set(value, made)
      return escaped ? made.escaped! : made.text!
    }
    const ready = escaped ? hit.escaped : hit.text
    if (ready !== undefined) return ready
    return escaped ? (hit.escaped = escape(JSON.stringify(value))) : (hit.text = JSON.stringify(value))
  }

  // A list of records: each record's kept text, joined again only where a piece differs from the
  // last join. The pieces themselves are compared, not whether this call made any anew: priming may
  // have remade a changed record's text since that join. A kept text compares as one pointer.
  function listText(list: unknown[], escaped: boolean): string {
    const keptLists = lists[escaped ? 1 : 0]!
    const was = keptLists.get(list)
    const length = list.length
    let reused = was !== undefined && was.pieces.length === length
    const pieces: string[] = new Array(length)
    for (let i = 0; i < length; i++) {
      const item = list[i]
      const text = item !== null && typeof item === 'object' ? (recordText(item, escaped) ?? 'null') : valueText(item, 0, true, escaped)!
      pieces[i] = text
      if (reused && text !== was!.pieces[i]) reused = false
    }
    if (reused) return was!.text
    // Concatenation, not join: the engine links the pieces instead of copying them, and the
    // whole is copied once, by the transport.
    let text = '['
    for (let i = 0; i < length; i++) text += (i ? ',' : '') + pieces[i]
    text += ']'
    keptLists.set(list, { pieces, text })
    return text
  }

  // JSON.stringify's text of a value inside an object (undefined: the key is left out) or inside an
  // array (`inArray`: undefined and functions become null).
  function valueText(value: unknown, depth: number, inArray: boolean, escaped: boolean): string | undefined {
    if (value !== null && typeof value === 'object') {
      if (depth === 0) {
        if (inArray) return recordText(value, escaped) ?? 'null'
        // A setting is serialised whole (settings are small): the walk over records then meets
        // only the records' few shapes, which keeps it fast. Settings are reached through a
        // reactive view, which reads slowly; its plain data serialises alike unless it holds refs
        // (the view unwraps them).
        const plain = toRaw(value)
        if (plain !== value && record(plain, [])) value = plain
      } else if (Array.isArray(value)) {
        if (depth === 1) return listText(value, escaped)
        let text = '['
        for (let i = 0; i < value.length; i++) text += (i ? ',' : '') + valueText(value[i], depth - 1, true, escaped)!
        return text + ']'
      } else if (!serialisedWhole(value)) return objectText(value as Record<string, unknown>, depth - 1, escaped)
    }
    const text = JSON.stringify(value) as string | undefined
    if (text === undefined) return inArray ? 'null' : undefined
    return piece(text, escaped)
  }

  function objectText(value: Record<string, unknown>, depth: number, escaped: boolean): string {
    let text = '{'
    for (const key in value) {
      if (!Object.hasOwn(value, key)) continue
      const item = valueText(value[key], depth, false, escaped)
      if (item !== undefined) text += (text.length > 1 ? ',' : '') + piece(JSON.stringify(key), escaped) + ':' + item
    }
    return text + '}'
  }

  function argsText(args: Record<string, unknown>, escaped: boolean): string {
    let text = '{'
    for (const key in args) {
      if (!Object.hasOwn(args, key)) continue
      // The snapshot's lists hold records (depth 1 reaches their items); its settings and other
      // objects are put together key by key (also depth 1). Other arguments are serialised whole.
      const whole = key === 'snapshot' ? undefined : (JSON.stringify(args[key]) as string | undefined)
      const item = key === 'snapshot' ? valueText(args[key], 2, false, escaped) : whole !== undefined ? piece(whole, escaped) : undefined
      if (item !== undefined) text += (text.length > 1 ? ',' : '') + piece(JSON.stringify(key), escaped) + ':' + item
    }
    return text + '}'
  }

  // Bumped by every prime and stop: a slice of an older priming finds it moved and ends.
  let priming = 0

  function prime(snapshot: object, how: Priming): void {
    const run = ++priming
    const escaped = how.road === 'literal'
    const plain = toRaw(snapshot) as Record<string, unknown>
    const waiting: unknown[][] = []
    for (const key in plain) {
      const list = Object.hasOwn(plain, key) ? plain[key] : undefined
      if (Array.isArray(list)) waiting.push(toRaw(list))
    }
    let listAt = 0
    let itemAt = 0
    const slice = (deadline: IdleDeadline) => {
      if (run !== priming) return
      for (let made = 0; listAt < waiting.length; ) {
        const list = waiting[listAt]!
        if (itemAt >= list.length) {
          listAt++
          itemAt = 0
          continue
        }
        const item = list[itemAt++]
        if (item !== null && typeof item === 'object') recordText(item, escaped)
        if (++made % PRIMED_PER_LOOK === 0 && deadline.timeRemaining() < 2) break
      }
      if (listAt < waiting.length) how.idle(slice)
    }
    if (how.frame) how.frame(() => how.idle(slice))
    else how.idle(slice)
  }

  return {
    text: (args) => argsText(args, false),
    literal: (args) => `"${argsText(args, true)}"`,
    prime,
    stopPriming: () => void ++priming,
  }
}
