// To-dos made from a timeline entry or from a note editor selection: the schedule a dialog hands in,
// the source mark put on the selected note text, the remark sent with the new to-do and the checks
// on the further objects to link.
import { parseDayKey } from '../../../model/dates'
import { parseRichNote, rebuildRemark, remarkPlainText, serialiseRichNote, type RichNode } from '../../../model/remark'
import { isValidTimedPair } from '../../../model/schedule'
import { ASSOCIATION_TEXTS, isValidObject, type AssociationObject } from './associations'
import { DEFAULT_LIST_ID } from './defaults'

export const SOURCE_TODO_TEXTS = {
  readOnly: '当前无法新建待办',
  noteNotEditable: '当前便签不可编辑',
  entryMissing: '找不到这条时间轴记录，可能已删除',
  recordTodoTrashed: '该记录的待办已移入回收站，可恢复后继续使用',
  listDeleted: '所选清单已删除，请重新选择',
  invalidSchedule: '请选择有效的安排日期和时间',
  recordCreateFailed: '未能生成待办，请检查标题后重试',
  accountSwitched: '账号已切换，请重新打开便签',
  notSaved: '待办尚未保存，请稍后重试',
  editorUnavailable: '当前无法创建待办',
  invalidTarget: '请选择有效的关联对象',
  entryHasTodo: '该记录已有生成的待办，请从记录打开或到回收站恢复',
  editorCreateFailed: '未能创建待办，请检查标题和安排日期',
  dataSwitched: '数据已切换，请重新打开便签',
} as const

export const FURTHER_TARGET_LIMIT = 50
export const TODO_SOURCE_MARK = 'todoSource'

export interface TextSelection {
  from: number
  to: number
  text: string
}

// The stored schedule of a dialog's `dueDate`: a value with "T" is a time (minutes get ":00"),
// otherwise a day; no value means no schedule; null when the value is not a valid day or time.
export function dialogSchedule(value: unknown): { dueDate: string | null; scheduleHasTime: boolean } | null {
  if (value === null || value === undefined || value === '') return { dueDate: null, scheduleHasTime: false }
  if (typeof value !== 'string') return null
  if (value.includes('T')) {
    const time = value.length === 16 ? `${value}:00` : value
    return isValidTimedPair(time, null) ? { dueDate: time, scheduleHasTime: true } : null
  }
  return /^\d{4}-\d{2}-\d{2}$/.test(value) && parseDayKey(value) ? { dueDate: `${value}T00:00:00`, scheduleHasTime: false } : null
}

// A list id a dialog chose: none picks the board's default, otherwise it must name a list.
export function listChoiceExists(listId: unknown, lists: unknown): boolean {
  if (listId === undefined || listId === null || listId === '' || listId === DEFAULT_LIST_ID) return true
  return typeof listId === 'string' && Array.isArray(lists) && lists.some((list) => !!list && typeof list === 'object' && (list as { id?: unknown }).id === listId)
}

// The check text for the further objects of a note editor's to-do, or '' when they may be linked.
export function furtherTargetsError(targets: unknown): string {
  if (targets === undefined || targets === null) return ''
  if (!Array.isArray(targets)) return SOURCE_TODO_TEXTS.invalidTarget
  if (targets.length > FURTHER_TARGET_LIMIT) return ASSOCIATION_TEXTS.tooMany
  return targets.every((t) => isValidObject(t)) ? '' : SOURCE_TODO_TEXTS.invalidTarget
}

export const furtherTargets = (targets: unknown): AssociationObject[] => (Array.isArray(targets) ? (targets as AssociationObject[]) : [])

// The remark draft content for a new to-do: the document itself when its text is the to-do's notes,
// otherwise the notes with the document's images and files; null when it is no remark document.
export function remarkDraftContent(remark: unknown, notes: string): string | null {
  const doc = parseRichNote(remark)
  if (!doc) return null
  if (remarkPlainText(remark) === notes.trim()) return remark as string
  return serialiseRichNote(rebuildRemark(notes, doc))
}

// Nodes that take one position and hold no text of their own.
const LEAVES = new Set(['noteImage', 'noteReference', 'editorFile', 'hardBreak', 'horizontalRule'])
const isSourceMark = (mark: unknown) => !!mark && typeof mark === 'object' && (mark as { type?: unknown }).type === TODO_SOURCE_MARK
const withoutSpace = (text: string) => text.replace(/\s+/g, '')

// The note document with the selected text marked as the source of `todoId`, an earlier such mark on
// that text replaced; null when the selection does not read the text it claims or marks nothing.
export function markSelectionSource(doc: RichNode, selection: TextSelection, todoId: string): RichNode | null {
  const { from, to } = selection
  if (!Number.isInteger(from) || !Number.isInteger(to) || from < 0 || to <= from || typeof selection.text !== 'string') return null
  let position = 0
  let marked = ''
  const mark = { type: TODO_SOURCE_MARK, attrs: { todoId } }

  const splitText = (node: RichNode): RichNode[] => {
    const text = node.text ?? ''
    const start = position
    position += text.length
    const a = Math.max(from, start) - start
    const b = Math.min(to, position) - start
    if (a >= b) return [node]
    marked += text.slice(a, b)
    const segment = (part: string, marks?: unknown[]): RichNode[] => {
      if (!part) return []
      const copy: RichNode = { ...node, text: part }
      if (marks && marks.length) copy.marks = marks
      else delete copy.marks
      return [copy]
    }
    const others = (node.marks ?? []).filter((m) => !isSourceMark(m))
    return [...segment(text.slice(0, a), node.marks), ...segment(text.slice(a, b), [...others, mark]), ...segment(text.slice(b), node.marks)]
  }

  const walkChildren = (children: RichNode[]): RichNode[] =>
    children.flatMap((child) => {
      if (!child || typeof child !== 'object') return [child]
      if (child.type === 'text') return splitText(child)
      if (LEAVES.has(child.type)) {
        position += 1
        return [child]
      }
      position += 1
      const next: RichNode = Array.isArray(child.content) ? { ...child, content: walkChildren(child.content) } : { ...child }
      position += 1
      return [next]
    })

  const result: RichNode = { ...doc, content: walkChildren(Array.isArray(doc.content) ? doc.content : []) }
  if (!marked || withoutSpace(marked) !== withoutSpace(selection.text)) return null
  return result
}
