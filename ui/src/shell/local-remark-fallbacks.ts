// A plain browser's answers to the local remark commands, kept in the to-do database's `remarks` store,
// and the scan for the note links of old remarks that the native side runs over its own table.
import type { FallbackTable } from '../native/browser-bridge'
import { isObject, readRichDocument, type RichNode } from '../model/rich-note/document'
import { isValidReferenceAttrs } from '../model/rich-note/references'
import { defaultIndexedDb, LOCAL_TODO_DB_FAILED, openLocalTodoDb, REMARKS_STORE, withLocalStore } from './local-todo-db'

export type LegacyTarget = { kind: 'todo'; id: string } | { kind: 'note'; id: string; entryId: string | null }

export interface LegacyAssociation {
  todoId: string
  targets: LegacyTarget[]
}

interface StoredRemark {
  id: string
  content: string
}

const NOTE_REFERENCE_WORD = '"noteReference"'

export const remarkKey = (todoId: string, stepId: string | null | undefined) => JSON.stringify([todoId, stepId ?? ''])

// The targets of a document's valid note references, depth first in document order.
export function legacyReferenceTargets(document: RichNode): LegacyTarget[] {
  const targets: LegacyTarget[] = []
  const stack: unknown[] = [document]
  while (stack.length) {
    const node = stack.pop()
    if (!isObject(node)) continue
    if (node.type === 'noteReference' && isValidReferenceAttrs(node.attrs)) {
      const { noteId, kind, entryId } = node.attrs
      targets.push(kind === 'todo' ? { kind: 'todo', id: noteId } : { kind: 'note', id: noteId, entryId: entryId ?? null })
    }
    if (Array.isArray(node.content)) for (let i = node.content.length - 1; i >= 0; i--) stack.push(node.content[i])
  }
  return targets
}

// The links of every to-do's own remark among `remarks`, in the order given.
export function scanLegacyRemarks(remarks: readonly unknown[]): LegacyAssociation[] {
  const found: LegacyAssociation[] = []
  for (const remark of remarks) {
    if (!isObject(remark) || typeof remark.id !== 'string' || typeof remark.content !== 'string' || !remark.content.includes(NOTE_REFERENCE_WORD)) continue
    let key: unknown
    try {
      key = JSON.parse(remark.id)
    } catch {
      continue
    }
    if (!Array.isArray(key) || typeof key[0] !== 'string' || key[1] !== '') continue
    const document = readRichDocument(remark.content)
    const targets = document ? legacyReferenceTargets(document) : []
    if (targets.length) found.push({ todoId: key[0], targets })
  }
  return found
}

const text = (value: unknown) => (typeof value === 'string' ? value : '')

export interface LocalRemarkFallbackOptions {
  factory?: IDBFactory | null
}

export function createLocalRemarkFallbacks(options: LocalRemarkFallbackOptions = {}): FallbackTable {
  const factory = 'factory' in options ? (options.factory ?? null) : defaultIndexedDb()
  let opened: Promise<IDBDatabase | null> | null = null
  // One connection for the page; a failed open is tried again on the next call.
  const database = () => {
    opened ??= openLocalTodoDb(factory).catch((error: unknown) => {
      opened = null
      throw error
    })
    return opened
  }
  return {
    load_todo_local_remark: async ({ todoId, stepId }) => {
      const db = await database()
      if (!db) return null
      const stored = await withLocalStore<StoredRemark | undefined>(db, REMARKS_STORE, 'readonly', (remarks) => remarks.get(remarkKey(text(todoId), text(stepId))))
      return typeof stored?.content === 'string' ? stored.content : null
    },
    save_todo_local_remark: async ({ todoId, stepId, content }) => {
      const db = await database()
      if (!db) throw new Error(LOCAL_TODO_DB_FAILED)
      const record: StoredRemark = { id: remarkKey(text(todoId), text(stepId)), content: text(content) }
      await withLocalStore(db, REMARKS_STORE, 'readwrite', (remarks) => remarks.put(record))
      return null
    },
    load_legacy_todo_associations: async () => {
      const db = await database()
      if (!db) return []
      return scanLegacyRemarks(await withLocalStore<unknown[]>(db, REMARKS_STORE, 'readonly', (remarks) => remarks.getAll()))
    },
  }
}
