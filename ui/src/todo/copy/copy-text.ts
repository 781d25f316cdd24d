// Copying a to-do, or one step with everything under it, as formatted text and as plain text. Every
// label and value goes through the renderer's escaping, so a hostile title or tag name stays text.
import { dayKey, parseTime, todayKey } from '../../model/dates'
import { parseRichNote, type RichNode } from '../../model/rich-note/document'
import { escapeHtml, formatExportTime, priorityOf, renderNoteHtml } from '../../model/rich-note/html'
import type { TagRecord, TodoRecord, TodoStep } from '../../model/records'
import { leafSteps, recordPercent } from '../progress/progress-rules'
import { repeatDisplayLabel } from '../repeat/repeat-label'
import { prepareTodoDocument, type PreparedTodoDocument, type RemarkSources } from '../../export/document'

export const COPY_TEXTS = {
  stepMissing: '该子任务已不存在',
  noClipboard: '当前环境无法写入剪贴板',
  imagesUnsupported: '当前环境不支持图文剪贴板，无法完整复制图片',
  failedTitle: '复制失败',
  external: '外部日程 · 只读',
  done: '已完成',
  open: '未完成',
  unscheduled: '待安排',
  today: '今天',
  noRepeatEnd: '不限期',
  image: '图片',
} as const

// An entry of an external calendar: read-only, with what its source says about it.
export interface ExternalCopyContext {
  sourceName: string
  repeatLabel?: string
  reminderLabels?: readonly string[]
  location?: string
  organizer?: string
  url?: string
}

export interface CopySnapshot {
  tags: readonly TagRecord[]
  todos: readonly TodoRecord[]
  settings: Record<string, unknown>
}

export interface CopyRequest {
  todo: TodoRecord
  snapshot: CopySnapshot
  stepId?: string | null
  external?: ExternalCopyContext | null
  today?: string
}

type Item = TodoRecord | TodoStep

const pad = (n: number) => String(n).padStart(2, '0')
const clock = (d: Date) => `${d.getHours()}:${pad(d.getMinutes())}`
const fullStamp = (d: Date) => `${d.getFullYear()}.${pad(d.getMonth() + 1)}.${pad(d.getDate())} ${clock(d)}`
const monthDay = (key: string) => `${Number(key.slice(5, 7))}月${Number(key.slice(8, 10))}日`

export function copyScheduleText(item: Pick<TodoStep, 'dueDate' | 'dueEndDate' | 'scheduleHasTime'>, today: string): string {
  const start = dayKey(item.dueDate)
  if (!start) return COPY_TEXTS.unscheduled
  const end = dayKey(item.dueEndDate)
  if (item.scheduleHasTime === true) {
    const from = parseTime(item.dueDate)!
    const until = end ? parseTime(item.dueEndDate) : null
    if (!until) return fullStamp(from)
    return `${fullStamp(from)} - ${end === start ? clock(until) : fullStamp(until)}`
  }
  if (end && end !== start) return `${monthDay(start)}—${monthDay(end)}`
  return start === today ? COPY_TEXTS.today : monthDay(start)
}

const text = (value: unknown) => (typeof value === 'string' ? value : '')

interface Walk {
  request: CopyRequest
  prepared: PreparedTodoDocument | null
  included: readonly TodoStep[]
  written: Set<Item>
  today: string
}

function fieldLines(walk: Walk, item: Item, depth: number): [string, string][] {
  const { todo, snapshot, external, stepId } = walk.request
  const isStep = item !== todo
  const tagNames = (item.tagIds ?? []).map((id) => snapshot.tags.find((tag) => tag.id === id)?.name ?? '').filter(Boolean)
  const lists = Array.isArray(snapshot.settings.todoLists) ? (snapshot.settings.todoLists as { id?: unknown; name?: unknown }[]) : []
  const listName = todo.listId ? text(lists.find((list) => list.id === todo.listId)?.name) : ''
  const reminder = external ? (external.reminderLabels ?? []).join('、') : item.remindAt ? formatExportTime(item.remindAt) : ''
  const repeat = external ? (external.repeatLabel ?? '') : repeatDisplayLabel(item.repeatRule)
  // The end of a repeat only says something about a record that repeats.
  const repeatEnd = !external && item.repeatRule ? (item.repeatUntil ? formatExportTime(item.repeatUntil) : COPY_TEXTS.noRepeatEnd) : ''
  const progress = external ? '' : `${recordPercent(item, leafSteps(todo, isStep ? item.id : null, walk.today))}%`
  const lines: [string, string][] = [
    ['状态', external ? COPY_TEXTS.external : item.isDone ? COPY_TEXTS.done : COPY_TEXTS.open],
    ['安排日期', copyScheduleText(item, walk.today)],
    ['优先级', priorityOf(item.priority ?? 0).label],
    ['标签', tagNames.join('、')],
    ['所属清单', listName],
    ['父待办', isStep && depth === 0 && stepId ? todo.title : ''],
    ['提醒', reminder],
    ['重复', repeat],
    ['重复规则截止日期', repeatEnd],
    ['进度', progress],
    ['完成时间', item.completedAt ? formatExportTime(item.completedAt) : ''],
    ['关联', (item.titleReferences ?? []).map((ref) => text(ref.label)).filter(Boolean).join('、')],
  ]
  if (external) lines.push(['来源', external.sourceName], ['地点', external.location ?? ''], ['组织者', external.organizer ?? ''], ['链接', external.url ?? ''])
  return lines.filter(([, value]) => value !== '')
}

function remarkHtml(walk: Walk, item: Item): string {
  const prepared = walk.prepared?.remarks.get(item)
  if (prepared) return renderNoteHtml(prepared, walk.prepared!.images)
  const notes = text(item.notes)
  if (notes.trim() === '') return ''
  return renderNoteHtml(parseRichNote(notes), walk.prepared?.images ?? new Map())
}

function sectionHtml(walk: Walk, item: Item, depth: number): string {
  if (walk.written.has(item)) return ''
  walk.written.add(item)
  const level = Math.min(6, depth + 1)
  let html = `<section><h${level}>${escapeHtml(item.title)}</h${level}>`
  for (const [label, value] of fieldLines(walk, item, depth)) html += `<p><strong>${escapeHtml(label)}：</strong>${escapeHtml(value)}</p>`
  html += remarkHtml(walk, item)
  const parentId = item === walk.request.todo ? null : item.id
  for (const step of walk.included) {
    const parent = step.parentStepId || null
    if (step !== item && parent === parentId) html += sectionHtml(walk, step, depth + 1)
  }
  return `${html}</section>`
}

// The subject and the steps copied with it: a step with all below it, or the to-do with every step.
export function copySubject(todo: TodoRecord, stepId: string | null | undefined): { subject: Item; included: TodoStep[] } {
  if (!stepId) return { subject: todo, included: [...todo.steps] }
  const step = todo.steps.find((s) => s.id === stepId)
  if (!step) throw new Error(COPY_TEXTS.stepMissing)
  const below = new Set<string>([step.id])
  for (let grown = true; grown; ) {
    grown = false
    for (const s of todo.steps)
      if (s.parentStepId && below.has(s.parentStepId) && !below.has(s.id)) {
        below.add(s.id)
        grown = true
      }
  }
  return { subject: step, included: todo.steps.filter((s) => below.has(s.id)) }
}

export function buildCopyHtml(request: CopyRequest, prepared: PreparedTodoDocument | null): string {
  const { subject, included } = copySubject(request.todo, request.stepId)
  const walk: Walk = { request, prepared, included, written: new Set(), today: request.today ?? todayKey() }
  let body = sectionHtml(walk, subject, 0)
  // Steps whose parent is not copied (or that sit in a cycle of parents) still appear once.
  for (const step of included) body += sectionHtml(walk, step, 1)
  return `<html><body>${body}</body></html>`
}

const LINE_ELEMENTS = 'p, h1, h2, h3, h4, h5, h6, li, tr, section'

export function copyPlainText(html: string): string {
  const doc = new DOMParser().parseFromString(html, 'text/html')
  for (const img of [...doc.querySelectorAll('img')]) img.replaceWith(doc.createTextNode(`[${img.getAttribute('alt') || COPY_TEXTS.image}]`))
  for (const el of [...doc.querySelectorAll(LINE_ELEMENTS)]) el.append(doc.createTextNode('\n'))
  return (doc.body.textContent ?? '').replace(/\n{3,}/g, '\n\n').trim()
}

// The page's clipboard, as far as the copy needs it.
export interface CopyClipboardEnv {
  clipboard?: { write?: (items: ClipboardItem[]) => Promise<void>; writeText?: (text: string) => Promise<void> } | null
  ClipboardItem?: typeof ClipboardItem
}

const pageClipboard = (): CopyClipboardEnv => ({
  clipboard: typeof navigator !== 'undefined' ? navigator.clipboard : null,
  ClipboardItem: typeof ClipboardItem !== 'undefined' ? ClipboardItem : undefined,
})

// How a caller with its own plain-text rule writes: that rule, and whether text alone may stand in for
// a document with pictures (their names then stand in for them).
export interface CopyWriteOptions {
  plainText?: (html: string) => string
  textKeepsPictureNames?: boolean
}

// True when formatted text went in, false when only plain text did.
export async function writeCopyToClipboard(html: () => Promise<string>, env: CopyClipboardEnv = pageClipboard(), options: CopyWriteOptions = {}): Promise<boolean> {
  const clipboard = env.clipboard
  const plainText = options.plainText ?? copyPlainText
  if (env.ClipboardItem && typeof clipboard?.write === 'function') {
    const content = html()
    const parts = {
      'text/html': content.then((value) => new Blob([value], { type: 'text/html' })),
      'text/plain': content.then((value) => new Blob([plainText(value)], { type: 'text/plain' })),
    }
    // The failure is reported once, below; the parts only carry it to the clipboard.
    for (const part of Object.values(parts)) part.catch(() => {})
    const item = new env.ClipboardItem(parts)
    try {
      await clipboard.write([item])
    } catch (error) {
      // A failed preparation is the reason to report, not the clipboard's own refusal that follows it.
      await content
      throw error
    }
    return true
  }
  if (typeof clipboard?.writeText !== 'function') throw new Error(COPY_TEXTS.noClipboard)
  const value = await html()
  if (!options.textKeepsPictureNames && /<img[\s>]/i.test(value)) throw new Error(COPY_TEXTS.imagesUnsupported)
  await clipboard.writeText(plainText(value))
  return false
}

export interface CopyOptions {
  env?: CopyClipboardEnv
  sources?: RemarkSources
}

export async function copyTodoToClipboard(request: CopyRequest, options: CopyOptions = {}): Promise<boolean> {
  const { subject, included } = copySubject(request.todo, request.stepId)
  const build = async () => {
    let prepared: PreparedTodoDocument | null = null
    if (!request.external) {
      const tagNames = new Map(request.snapshot.tags.map((tag) => [tag.id, tag.name]))
      const ids = new Set([subject.id, ...included.map((step) => step.id)])
      prepared = await prepareTodoDocument([request.todo], tagNames, request.snapshot.todos, ids, options.sources)
    }
    return buildCopyHtml(request, prepared)
  }
  return writeCopyToClipboard(build, options.env)
}
