// The week report: its day headings, the step tree it shows, and the document it copies (HTML with a
// plain-text alternative) for one day or the whole week.
import { ref, type Ref } from 'vue'
import { parseDayKey, todayKey, WEEKDAY_LABELS } from '../../model/dates'
import { parseRichNote } from '../../model/rich-note/document'
import { escapeHtml, renderNoteHtml } from '../../model/rich-note/html'
import type { TodoRecord, TodoStep } from '../../model/records'
import { orderSteps, stepDescendants } from '../../stores/app/rules/steps'
import { prepareTodoDocument, type PreparedTodoDocument, type RemarkSources } from '../../export/document'
import { writeCopyToClipboard, type CopyClipboardEnv } from '../copy/copy-text'

export const WEEK_REPORT_TEXTS = {
  title: '本周待办归纳',
  close: '关闭周报',
  closeTip: '关闭',
  empty: '本周暂无待办',
  open: '未完成',
  completed: '已完成',
  copyDay: '复制当天',
  copyWeek: '复制内容',
  footer: '复制后可粘贴到文档或聊天中继续整理',
  dayTitle: '待办归纳 · ',
  weekTitle: '待办周归纳 · ',
  copied: '复制成功',
  dayCopied: '当天图文归纳已复制，附件保留文件名',
  weekCopied: '图文周报已复制，附件保留文件名',
  textOnly: '当前环境仅支持复制文字，已保留附件文件名',
  failed: '复制失败',
  image: '图片',
} as const

const MAX_TREE_DEPTH = 3

export function weekdayLetter(day: string): string {
  const date = parseDayKey(day)
  return date ? WEEKDAY_LABELS[date.getDay()]! : ''
}

// 周三 · 5月8日
export function dayHeading(day: string): string {
  const date = parseDayKey(day)
  return date ? `周${weekdayLetter(day)} · ${date.getMonth() + 1}月${date.getDate()}日` : day
}

// 周三 · 2024-05-08
export const copyGroupLabel = (day: string) => `周${weekdayLetter(day)} · ${day}`

// A listed entry: a to-do, or a step with its own schedule standing as a row of its own. The store's
// rows name their to-do either by the to-do itself or by its id.
export interface WeekEntry extends TodoRecord {
  viewOwner?: TodoRecord
  viewStepId?: string
  ownerTodoId?: string
  stepId?: string
}

export interface WeekGroup {
  key: string
  openTodos: readonly WeekEntry[]
  completedTodos: readonly WeekEntry[]
}

export interface CopyGroup {
  label: string
  openTodos: readonly WeekEntry[]
  completedTodos: readonly WeekEntry[]
}

export const hasEntries = (group: { openTodos: readonly unknown[]; completedTodos: readonly unknown[] }) => group.openTodos.length > 0 || group.completedTodos.length > 0

export const copyGroupOf = (group: WeekGroup): CopyGroup => ({ label: copyGroupLabel(group.key), openTodos: group.openTodos, completedTodos: group.completedTodos })

// Where an entry's remark, pictures and steps live: the to-do itself, or for a step row the step in
// its to-do, with the step's descendants as its steps.
export interface RemarkOwner {
  todo: TodoRecord
  stepId: string | null
  record: TodoRecord | TodoStep
  steps: readonly TodoStep[]
}

export type TodoLookup = (id: string) => TodoRecord | null | undefined

export function remarkOwner(entry: WeekEntry, lookup: TodoLookup): RemarkOwner {
  const stepId = entry.viewStepId ?? entry.stepId ?? null
  const todo = entry.viewOwner ?? (entry.ownerTodoId ? lookup(entry.ownerTodoId) : null) ?? null
  const step = stepId && todo ? todo.steps.find((s) => s.id === stepId) : undefined
  if (!todo || !step) return { todo: entry, stepId: null, record: entry, steps: entry.steps ?? [] }
  const steps = entry.steps?.length ? entry.steps : stepDescendants(todo.steps, step.id)
  return { todo, stepId: step.id, record: step, steps }
}

export const lookupIn = (todos: readonly TodoRecord[]): TodoLookup => {
  const byId = new Map(todos.map((todo) => [todo.id, todo]))
  return (id) => byId.get(id)
}

// The hover preview of truncated titles; the main panel brings the controller and its card.
export interface WeekReportHover {
  enter(event: PointerEvent, todo: TodoRecord, stepId?: string | null): void
  focus(event: FocusEvent, todo: TodoRecord, stepId?: string | null, anchor?: Element | null): void
  leave(): void
  hide(): void
}

export interface StepNode {
  step: TodoStep
  depth: number
  children: StepNode[]
}

// The steps in the list's order, each once: under its parent while the parent sits above the deepest
// level, otherwise at the top.
export function weekReportStepTree(steps: readonly TodoStep[], sortMode: unknown, completedLast = true, day: string = todayKey()): StepNode[] {
  const roots: StepNode[] = []
  const placed = new Map<string, StepNode>()
  for (const step of orderSteps(steps, { mode: sortMode, completedLast, day })) {
    if (placed.has(step.id)) continue
    const parent = step.parentStepId ? placed.get(step.parentStepId) : undefined
    const node: StepNode = { step, depth: parent && parent.depth < MAX_TREE_DEPTH ? parent.depth + 1 : 0, children: [] }
    if (parent && parent.depth < MAX_TREE_DEPTH) parent.children.push(node)
    else roots.push(node)
    placed.set(step.id, node)
  }
  return roots
}

export interface WeekReportOptions {
  sources?: RemarkSources
  lookup?: TodoLookup
  day?: string
}

type Item = TodoRecord | TodoStep

function remarkHtml(prepared: PreparedTodoDocument, record: Item, notes: unknown): string {
  const doc = prepared.remarks.get(record)
  if (doc) return renderNoteHtml(doc, prepared.images)
  const text = typeof notes === 'string' ? notes : ''
  return text.trim() === '' ? '' : renderNoteHtml(parseRichNote(text), prepared.images)
}

export interface WeekReportDocument {
  html: string
  text: string
}

export async function weekReportDocument(
  title: string,
  groups: readonly CopyGroup[],
  allTodos: readonly TodoRecord[],
  sortMode: unknown,
  completedLast: boolean,
  options: WeekReportOptions = {},
): Promise<WeekReportDocument> {
  const lookup = options.lookup ?? lookupIn(allTodos)
  const day = options.day ?? todayKey()
  const shown = groups.filter(hasEntries)
  const owners = new Map<WeekEntry, RemarkOwner>()
  const todos = new Set<TodoRecord>()
  const ids = new Set<string>()
  for (const group of shown)
    for (const entry of [...group.openTodos, ...group.completedTodos]) {
      const owner = remarkOwner(entry, lookup)
      owners.set(entry, owner)
      todos.add(owner.todo)
      ids.add(owner.stepId ?? owner.todo.id)
      for (const step of owner.steps) ids.add(step.id)
    }
  const prepared = todos.size ? await prepareTodoDocument([...todos], new Map(), allTodos, ids, options.sources) : { html: '', imageCount: 0, remarks: new Map(), images: new Map() }

  const article = (entry: WeekEntry) => {
    const owner = owners.get(entry)!
    let html = `<article><h4>${escapeHtml(entry.title)}</h4>${remarkHtml(prepared, owner.record, entry.notes)}`
    if (owner.steps.length) {
      html += '<ul>'
      for (const step of orderSteps(owner.steps, { mode: sortMode, completedLast, day }))
        html += `<li>${step.isDone ? '☑' : '☐'} ${escapeHtml(step.title)}${remarkHtml(prepared, step, step.notes)}</li>`
      html += '</ul>'
    }
    return `${html}</article>`
  }
  let html = `<html><body><h1>${escapeHtml(title)}</h1>`
  for (const group of shown) {
    html += `<section><h2>${escapeHtml(group.label)}</h2>`
    for (const [heading, list] of [
      [WEEK_REPORT_TEXTS.open, group.openTodos],
      [WEEK_REPORT_TEXTS.completed, group.completedTodos],
    ] as const) {
      if (!list.length) continue
      html += `<h3>${heading}</h3>`
      for (const entry of list) html += article(entry)
    }
    html += '</section>'
  }
  html += '</body></html>'
  return { html, text: weekReportText(html) }
}

const LINE_ELEMENTS = 'p, h1, h2, h3, h4, h5, h6, li'

// The text of the document: pictures by their names in brackets, a line for each paragraph, heading
// and list item.
export function weekReportText(html: string): string {
  const doc = new DOMParser().parseFromString(html, 'text/html')
  for (const img of [...doc.querySelectorAll('img')]) img.replaceWith(doc.createTextNode(`[${img.getAttribute('alt') || WEEK_REPORT_TEXTS.image}]`))
  for (const el of [...doc.querySelectorAll(LINE_ELEMENTS)]) el.append(doc.createTextNode('\n'))
  return doc.body.textContent ?? ''
}

export interface WeekReportCopyOptions extends WeekReportOptions {
  env?: CopyClipboardEnv
}

// True when both forms went in as one item, false when the platform took the text alone.
export async function copyWeekReport(
  title: string,
  groups: readonly CopyGroup[],
  allTodos: readonly TodoRecord[],
  sortMode: unknown,
  completedLast: boolean,
  options: WeekReportCopyOptions = {},
): Promise<boolean> {
  let text = ''
  const build = async () => {
    const doc = await weekReportDocument(title, groups, allTodos, sortMode, completedLast, options)
    text = doc.text
    return doc.html
  }
  return writeCopyToClipboard(build, options.env, { plainText: () => text, textKeepsPictureNames: true })
}

// What the copy actions read: the week's groups and range, the stored to-dos and the list settings.
export interface WeekReportSource {
  groups(): readonly WeekGroup[]
  rangeLabel(): string
  todos(): readonly TodoRecord[]
  settings(): Record<string, unknown>
  lookup?: TodoLookup
}

export interface WeekReportCopier {
  busy: Ref<boolean>
  copyDay(day: string): Promise<void>
  copyWeek(): Promise<void>
}

export type Notify = (title: string, message: string) => void

const messageOf = (error: unknown) => (error instanceof Error ? error.message : String(error))

// One copy at a time; the outcome goes to the panel's notice.
export function useWeekReportCopy(source: WeekReportSource, notify: Notify, options: Omit<WeekReportCopyOptions, 'lookup'> = {}): WeekReportCopier {
  const busy = ref(false)
  async function run(title: string, groups: CopyGroup[], richMessage: string): Promise<void> {
    if (busy.value) return
    busy.value = true
    try {
      const settings = source.settings()
      const rich = await copyWeekReport(title, groups, source.todos(), settings.todoListSortMode, settings.completedSubtasksLast === true, { ...options, lookup: source.lookup })
      notify(WEEK_REPORT_TEXTS.copied, rich ? richMessage : WEEK_REPORT_TEXTS.textOnly)
    } catch (error) {
      notify(WEEK_REPORT_TEXTS.failed, messageOf(error))
    } finally {
      busy.value = false
    }
  }
  return {
    busy,
    copyDay(day) {
      const group = source.groups().find((g) => g.key === day)
      return run(`${WEEK_REPORT_TEXTS.dayTitle}${day}`, group ? [copyGroupOf(group)] : [], WEEK_REPORT_TEXTS.dayCopied)
    },
    copyWeek() {
      return run(`${WEEK_REPORT_TEXTS.weekTitle}${source.rangeLabel()}`, source.groups().map(copyGroupOf), WEEK_REPORT_TEXTS.weekCopied)
    },
  }
}
