// The tab strip's rules without the page: which tabs fit, what they read, where a drop goes, how a
// width drag ends and which entries a tab's menu offers. The components only measure and draw.
import type { CategoryRecord } from '../../../model/records'
import { normaliseCountOption } from '../../../shell/reading'
import { isTimelineDocument } from '../../../stores/app/rules/timeline'

export type RailMode = 'rail' | 'left-rail' | 'top-rail' | 'right-hidden' | 'left-hidden' | 'top-hidden'
const DOCK_MODES: readonly RailMode[] = ['rail', 'left-rail', 'top-rail', 'right-hidden', 'left-hidden', 'top-hidden']

export const normaliseDockMode = (value: unknown): RailMode => (DOCK_MODES.includes(value as RailMode) ? (value as RailMode) : 'rail')
export const isRailMode = (mode: RailMode) => mode === 'rail' || mode === 'left-rail' || mode === 'top-rail'
export const isSideRailMode = (mode: RailMode) => mode === 'rail' || mode === 'left-rail'
export const isLeftMode = (mode: RailMode) => mode === 'left-rail' || mode === 'left-hidden'

export const TODO_KEY = 'todo'
export const LIBRARY_KEY = 'library'
export const ADD_KEY = 'add'

export type RailTabKind = 'note' | 'list' | 'group'

export interface RailTab {
  key: string
  kind: RailTabKind
  id: string
  title: string
  pinned: boolean
  timeline: boolean
  protected: boolean
  locked: boolean
}

export function railTabKind(key: string): RailTabKind | null {
  const kind = key.slice(0, key.indexOf(':'))
  return kind === 'note' || kind === 'list' || kind === 'group' ? kind : null
}

// Strip layout.

export const MIN_RAIL_WIDTH = 42
export const MAX_RAIL_WIDTH = 144
export const DEFAULT_TAB_HEIGHT = 36
export const DEFAULT_TAB_GAP = 6
// The room under the tab list that the panel keeps before it is measured.
export const UNMEASURED_RESERVE = 130

const finite = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value)
const clamp = (value: number, low: number, high: number) => Math.min(high, Math.max(low, value))

export const clampRailWidth = (width: number) => clamp(Math.round(width), MIN_RAIL_WIDTH, MAX_RAIL_WIDTH)

// The note tab slots: the tab count less the to-do tab, the add button and the library when shown.
export function noteTabSlots(railTabCount: unknown, libraryHidden: boolean): number {
  return Math.max(0, normaliseCountOption(railTabCount) - (libraryHidden ? 2 : 3))
}

// Whole tabs only: a list with room for five and a half tabs shows five.
export function fittingTabs(available: number, tabHeight: number, gap: number, most: number): { count: number; height: number } {
  if (!(available >= tabHeight) || most <= 0 || tabHeight <= 0) return { count: 0, height: 0 }
  const count = Math.max(0, Math.min(most, Math.floor((available + gap + 0.01) / (tabHeight + gap))))
  return { count, height: count ? count * (tabHeight + gap) - gap : 0 }
}

export interface RailWidthSettings {
  sideRailWidth?: unknown
  sideRailWidthMode?: unknown
  sideRailContentWidth?: unknown
}

export interface RailWidthModel {
  adjustable: boolean
  contentMode: boolean
  customWidth: boolean
  width: number
  contentMaximum: number
}

export function railWidthModel(settings: RailWidthSettings, mode: RailMode, canResize: boolean, metricsWidth: number): RailWidthModel {
  const adjustable = canResize && isSideRailMode(mode)
  const contentMode = adjustable && settings.sideRailWidthMode === 'content'
  const stored = finite(settings.sideRailWidth) ? settings.sideRailWidth : null
  return {
    adjustable,
    contentMode,
    customWidth: adjustable && (contentMode || stored !== null),
    width: clampRailWidth(stored ?? metricsWidth),
    contentMaximum: finite(settings.sideRailContentWidth) ? clampRailWidth(settings.sideRailContentWidth) : MAX_RAIL_WIDTH,
  }
}

// Top rail: the fixed part (to-do tab, add button, gaps and the library button) and the note tabs that fit.
export function topRailLibraryWidth(scale: number, font: number): number {
  return Math.max(32 * scale, 3 * font + 12 * scale)
}

export function topRailFixedWidth(scale: number, font: number, libraryShown: boolean, hasNotes: boolean): number {
  const k = (libraryShown ? 2 : 1) + (hasNotes ? 1 : 0)
  return (96 + k * 6) * scale + (libraryShown ? topRailLibraryWidth(scale, font) : 0)
}

export function topRailNotes(widths: readonly number[], windowWidth: number, fixed: number, gap: number): { count: number; width: number } {
  const room = windowWidth - fixed - 2
  let width = 0
  let count = 0
  for (const tab of widths) {
    const next = width + (count ? gap : 0) + tab
    if (next > room) break
    width = next
    count++
  }
  return { count, width }
}

export const TOP_RAIL_MIN_WIDTH = 480
export const TOP_RAIL_MAX_WIDTH = 640

export function topRailFitWidth(contentWidth: number): number {
  return clamp(Math.ceil(contentWidth), TOP_RAIL_MIN_WIDTH, TOP_RAIL_MAX_WIDTH)
}

// The strip's left margin: the stored offset (flush right for the anchor `right`), kept in the window.
export function topRailOffset(stored: unknown, anchor: unknown, windowWidth: number, stripWidth: number): number {
  const room = windowWidth - stripWidth
  const wanted = finite(stored) ? stored : anchor === 'right' ? room : 0
  return Math.max(0, Math.min(wanted, room))
}

// Titles and labels.

export const TITLE_SHOWN_CHARS = 4
export const ELLIPSIS = '...'

const chars = (text: string) => [...text.trim()]

// A fixed-width side rail cuts note and group titles to four characters; list tabs and wider rails
// show the whole title.
export function tabLabel(title: string, kind: RailTabKind | 'todo', fixedSide: boolean): string {
  const shown = chars(title)
  if (!fixedSide || kind === 'list' || shown.length <= TITLE_SHOWN_CHARS) return shown.join('')
  return shown.slice(0, TITLE_SHOWN_CHARS).join('') + ELLIPSIS
}

export function titleLengthClass(title: string): string {
  const length = chars(title).length
  if (length > TITLE_SHOWN_CHARS) return 'is-long-title'
  return length >= 1 && length <= 3 ? 'is-short-title' : ''
}

export function tabAccessibleName(tab: Pick<RailTab, 'kind' | 'title' | 'timeline' | 'locked'>, badgeDescription = ''): string {
  const name =
    tab.kind === 'group'
      ? `${tab.title}，便签分组${tab.locked ? '，已锁定' : ''}`
      : tab.kind === 'list'
        ? `${tab.title}，清单`
        : tab.timeline
          ? `${tab.title}，时间轴便签`
          : tab.title
  return badgeDescription ? `${name}，${badgeDescription}` : name
}

export function tabShortcuts(horizontal: boolean, contentMode: boolean): string {
  const move = horizontal ? 'Alt+Shift+ArrowLeft Alt+Shift+ArrowRight' : 'Alt+Shift+ArrowUp Alt+Shift+ArrowDown'
  return contentMode ? `${move} Alt+ArrowLeft Alt+ArrowRight` : move
}

// Message badges.

export const BADGE_MAXIMUM = 99

export function badgeCount(count: unknown): number {
  return finite(count) ? Math.max(0, Math.trunc(count)) : 0
}

export const badgeText = (count: number) => String(Math.min(BADGE_MAXIMUM, count))
export const badgeDescription = (count: number, description?: string) => description || `${count} 条待处理消息`

export interface RailBadge {
  count: number
  description: string
}

export interface RailCounts {
  lists: Record<string, number>
  notes: Record<string, number>
  todoFallback: number
  noteFallback: number
}

const TODO_REMINDERS = '{n} 条待办提醒'
const TIMELINE_REMINDERS = '{n} 条时间轴提醒'
const FEEDBACK_REPLIES = '{n} 条反馈新回复'
const part = (template: string, n: number) => (n > 0 ? template.replace('{n}', String(n)) : '')

// The to-do tab carries what no visible tab shows, and the unread feedback replies.
export function railBadges(counts: RailCounts, feedbackReplies: number): { todo: RailBadge; tabs: Record<string, RailBadge> } {
  const tabs: Record<string, RailBadge> = {}
  for (const [id, n] of Object.entries(counts.lists)) if (n > 0) tabs[`list:${id}`] = { count: n, description: part(TODO_REMINDERS, n) }
  for (const [id, n] of Object.entries(counts.notes)) if (n > 0) tabs[`note:${id}`] = { count: n, description: part(TIMELINE_REMINDERS, n) }
  const replies = badgeCount(feedbackReplies)
  const description = [part(TODO_REMINDERS, counts.todoFallback), part(TIMELINE_REMINDERS, counts.noteFallback), part(FEEDBACK_REPLIES, replies)]
    .filter(Boolean)
    .join(' · ')
  return { todo: { count: counts.todoFallback + counts.noteFallback + replies, description }, tabs }
}

// Reordering.

// Only onto another item, and between two notes only within the same pinned group.
export function dropAllowed(dragged: Pick<RailTab, 'key' | 'kind' | 'pinned'>, target: Pick<RailTab, 'key' | 'kind' | 'pinned'>): boolean {
  if (dragged.key === target.key) return false
  return !(dragged.kind === 'note' && target.kind === 'note' && dragged.pinned !== target.pinned)
}

export interface Box {
  left: number
  top: number
  width: number
  height: number
}

export type Placement = 'before' | 'after'

export function dropPlacement(point: { x: number; y: number }, target: Box, horizontal: boolean): Placement {
  return horizontal ? (point.x < target.left + target.width / 2 ? 'before' : 'after') : point.y < target.top + target.height / 2 ? 'before' : 'after'
}

// Top rail: a vertical line 3 px outside the target, 2 px taller; side rail: a line 3 px above or below, inset 4 px.
export function dropLine(target: Box, placement: Placement, horizontal: boolean): Box {
  if (horizontal) {
    const x = placement === 'before' ? target.left - 3 : target.left + target.width + 3
    return { left: x - 1, top: target.top - 1, width: 2, height: target.height + 2 }
  }
  const y = placement === 'before' ? target.top - 3 : target.top + target.height + 3
  return { left: target.left + 4, top: y - 1, width: Math.max(0, target.width - 8), height: 2 }
}

// Within this many px of either end the list scrolls by 8 px per move while dragging.
export const edgeScrollZone = (listSize: number) => Math.min(20, listSize / 3)

export function edgeScrollStep(pointer: number, start: number, size: number): number {
  const zone = edgeScrollZone(size)
  if (pointer < start + zone) return -8
  if (pointer > start + size - zone) return 8
  return 0
}

// Tab width.

export const WIDTH_DRAG_START_PX = 5
export const WIDTH_DRAG_MIN_MOVE_PX = 2
export const WIDTH_KEY_STEP_PX = 4

export interface WidthMaximumInput {
  contentMode: boolean
  contentMaximum: number
  inProgram: boolean
  startWidth: number
  availableWidth: number
  panelWidth: number
}

export function widthDragMaximum(input: WidthMaximumInput): number {
  if (input.contentMode) return input.contentMaximum
  if (!input.inProgram) return MAX_RAIL_WIDTH
  return Math.min(MAX_RAIL_WIDTH, Math.floor(input.startWidth + Math.max(0, input.availableWidth - input.panelWidth)))
}

export type WidthDragState = 'pending' | 'dragging' | 'abandoned'

export interface WidthDragStep {
  state: WidthDragState
  // The width to show, or null for no change.
  width: number | null
}

// One pointer position of a width drag, from the movement since the press.
export function widthDragStep(state: WidthDragState, start: number, maximum: number, direction: 1 | -1, dx: number, dy: number): WidthDragStep {
  if (state === 'abandoned') return { state, width: null }
  let next: WidthDragState = state
  if (state === 'pending') {
    if (Math.max(Math.abs(dx), Math.abs(dy)) <= WIDTH_DRAG_START_PX) return { state, width: null }
    if (Math.abs(dy) >= Math.abs(dx)) return { state: 'abandoned', width: null }
    next = 'dragging'
  }
  if (Math.abs(dx) < WIDTH_DRAG_MIN_MOVE_PX) return { state: next, width: null }
  const width = clampRailWidth(Math.min(maximum, start + dx * direction))
  return { state: next, width: width === Math.round(start) ? null : width }
}

// Home, End and the arrows on the width handle; ArrowRight widens a left-docked panel.
export function widthKeyStep(key: string, current: number, maximum: number, leftDocked: boolean): number | null {
  const widen = leftDocked ? 'ArrowRight' : 'ArrowLeft'
  const narrow = leftDocked ? 'ArrowLeft' : 'ArrowRight'
  let next: number
  if (key === 'Home') next = MIN_RAIL_WIDTH
  else if (key === 'End') next = maximum
  else if (key === widen) next = current + WIDTH_KEY_STEP_PX
  else if (key === narrow) next = current - WIDTH_KEY_STEP_PX
  else return null
  return clamp(Math.round(next), MIN_RAIL_WIDTH, Math.max(MIN_RAIL_WIDTH, maximum))
}

// A colour as the native preview wants it: red + green × 256 + blue × 65536.
export function packedColour(css: string): number {
  const rgb = /rgba?\(\s*(\d+)[,\s]+(\d+)[,\s]+(\d+)/.exec(css)
  if (rgb) return Number(rgb[1]) + Number(rgb[2]) * 256 + Number(rgb[3]) * 65536
  const hex = /^#([0-9a-f]{6})$/i.exec(css.trim())
  if (!hex) return 0
  const value = parseInt(hex[1]!, 16)
  return ((value >> 16) & 255) + ((value >> 8) & 255) * 256 + (value & 255) * 65536
}

// Context menus.

export type MenuTarget = 'todo' | 'library' | 'add' | RailTabKind

export interface RailMenuEntry {
  id: string
  label: string
  disabled?: boolean
  tooltip?: string
  danger?: boolean
  separated?: boolean
}

export interface RailMenuContext {
  target: MenuTarget
  tab?: RailTab
  libraryHidden: boolean
  expanded: boolean
  // "恢复自动宽度" in content mode, "恢复默认宽度" in fixed mode, or null when the width is not reset.
  widthReset: 'auto' | 'default' | null
  // Whether the privacy lock and the group actions dialog are there to carry the entries out.
  privacyAvailable: boolean
  groupActionsAvailable: boolean
  groupHasActiveNote: boolean
  groupProtectsNote: boolean
  allNotesProtected: boolean
}

export const RAIL_MENU_TEXTS = {
  hideLibrary: '隐藏便签库',
  showLibrary: '显示便签库',
  lock: '加隐私锁',
  unprotect: '取消隐私锁',
  rename: '重命名',
  archive: '归档',
  remove: '删除',
  removeGroupTab: '取消页签',
  removeListTab: '取消清单页签',
  editList: '编辑清单信息',
  resetAuto: '恢复自动宽度',
  resetDefault: '恢复默认宽度',
  unlockNote: '解锁便签',
  lockNow: '立即锁定',
  pin: '置顶',
  unpin: '取消置顶',
  hideNote: '收起到便签库',
  groupProtects: '该便签由分组保护',
  allProtected: '请先将保护范围改为指定便签',
} as const

export function railMenuEntries(ctx: RailMenuContext): RailMenuEntry[] {
  const t = RAIL_MENU_TEXTS
  const entries: RailMenuEntry[] = []
  const tab = ctx.tab
  if (ctx.target === 'library') entries.push({ id: 'hide-library', label: t.hideLibrary })
  if (ctx.libraryHidden) entries.push({ id: 'show-library', label: t.showLibrary })
  if (ctx.target === 'group' && tab) {
    if (ctx.privacyAvailable) entries.push(tab.protected ? { id: 'unprotect', label: t.unprotect } : { id: 'protect', label: t.lock })
    if (ctx.groupActionsAvailable) {
      entries.push({ id: 'group-rename', label: t.rename })
      entries.push({ id: 'group-archive', label: t.archive, disabled: !ctx.groupHasActiveNote })
      entries.push({ id: 'group-delete', label: t.remove, danger: true })
    }
    entries.push({ id: 'remove-group-tab', label: t.removeGroupTab })
  }
  if (ctx.target === 'list') {
    entries.push({ id: 'remove-list-tab', label: t.removeListTab })
    entries.push({ id: 'edit-list', label: t.editList })
  }
  if (ctx.widthReset === 'auto') entries.push({ id: 'reset-width', label: t.resetAuto })
  else if (ctx.widthReset === 'default') entries.push({ id: 'reset-width', label: t.resetDefault })
  if (ctx.target === 'todo') entries.push({ id: 'rename', label: t.rename })
  if (ctx.target === 'note' && tab) {
    entries.push({ id: 'rename', label: t.rename })
    if (ctx.privacyAvailable) {
      if (tab.protected && tab.locked) entries.push({ id: 'unlock', label: t.unlockNote })
      else if (tab.protected) entries.push({ id: 'lock-now', label: t.lockNow })
      else entries.push({ id: 'protect', label: t.lock })
      if (tab.protected) {
        const tooltip = ctx.groupProtectsNote ? t.groupProtects : ctx.allNotesProtected ? t.allProtected : undefined
        entries.push({ id: 'unprotect', label: t.unprotect, disabled: tooltip !== undefined, ...(tooltip ? { tooltip } : {}) })
      }
    }
    if (ctx.expanded) entries.push({ id: 'pin', label: tab.pinned ? t.unpin : t.pin })
    entries.push({ id: 'hide-note', label: t.hideNote })
    entries.push({ id: 'archive', label: t.archive })
    entries.push({ id: 'delete', label: t.remove, danger: true, separated: true })
  }
  return entries
}

export interface MenuPlacementInput {
  anchor: Box
  menuWidth: number
  menuHeight: number
  windowWidth: number
  windowHeight: number
  horizontal: boolean
  leftDocked: boolean
}

const MENU_MARGIN = 6

export function placeRailMenu(input: MenuPlacementInput): { left: number; top: number } {
  const w = Math.min(input.menuWidth || 150, input.windowWidth - 12)
  const h = Math.min(input.menuHeight, input.windowHeight - 12)
  const a = input.anchor
  const bottomLimit = input.windowHeight - MENU_MARGIN
  let left: number
  let top: number
  if (input.horizontal) {
    top = a.top + a.height + 4
    left = a.left + w <= input.windowWidth - MENU_MARGIN ? a.left : a.left + a.width - w
    if (top + h > bottomLimit) top = a.top - 4 - h
  } else {
    left = input.leftDocked ? a.left - w - 4 : a.left + a.width + 4
    top = Math.max(MENU_MARGIN, a.top)
    if (top + h > bottomLimit) top = input.windowHeight - h - MENU_MARGIN
  }
  left = Math.max(MENU_MARGIN, Math.min(left, input.windowWidth - MENU_MARGIN - w))
  return { left, top: Math.max(MENU_MARGIN, top) }
}

// Moving the collapsed strip: a press held 400 ms on the to-do tab arms the move; a shorter press is a click.
export const STRIP_HOLD_MS = 400
export const POINTER_SLOP_PX = 6
export const MOVE_STEP_PX = 40

// Panning the list and holding a tab to drag it.
export const PAN_WINDOW_MS = 220
export const HOLD_TO_DRAG_MS = 220
export const HOLD_CANCEL_PX = 14
export const PAN_CLICK_SUPPRESS_MS = 300
export const DROP_CLICK_SUPPRESS_MS = 80
export const WINDOWED_ITEMS_ABOVE = 80
export const WINDOW_OVERSCAN = 3

// The store's rail keys as tabs; a key whose note, list or group is gone is left out.
// A note's tab reads its note when asked: with thousands of tabs and a window of them drawn, only
// the drawn tabs follow their notes' fields.
export interface RailNote {
  title: string
  railPinOrder?: unknown
  privacyProtected?: boolean
  privacyLocked?: boolean
  content?: unknown
}

export interface RailSources {
  // By id, the first note of each id.
  notes: ReadonlyMap<string, RailNote>
  lists: readonly { id: string; name?: unknown }[]
  groups: readonly { id: string; name: string }[]
  groupProtected(id: string): boolean
  groupLocked(id: string): boolean
}

// By id, the first of each id as `find` would answer it.
function byId<T extends { id: string }>(list: readonly T[]): Map<string, T> {
  const map = new Map<string, T>()
  for (const item of list) if (!map.has(item.id)) map.set(item.id, item)
  return map
}

// The getters live on the prototype: thousands of tabs are made at start.
class NoteTab implements RailTab {
  readonly kind = 'note' as const
  constructor(
    readonly key: string,
    readonly id: string,
    private readonly note: RailNote,
  ) {}
  get title() {
    return this.note.title
  }
  get pinned() {
    return typeof this.note.railPinOrder === 'number' && this.note.railPinOrder > 0
  }
  get timeline() {
    return isTimelineDocument(this.note.content)
  }
  get protected() {
    return this.note.privacyProtected === true
  }
  get locked() {
    return this.note.privacyProtected === true && this.note.privacyLocked === true
  }
}

export function railTabs(keys: readonly string[], sources: RailSources): RailTab[] {
  const tabs: RailTab[] = []
  const notes = sources.notes
  const lists = byId(sources.lists)
  const groups = byId(sources.groups)
  for (const key of keys) {
    const kind = railTabKind(key)
    const id = key.slice(key.indexOf(':') + 1)
    const base = { key, id, pinned: false, timeline: false, protected: false, locked: false }
    if (kind === 'note') {
      const note = notes.get(id)
      if (note) tabs.push(new NoteTab(key, id, note))
    } else if (kind === 'list') {
      const list = lists.get(id)
      if (list) tabs.push({ ...base, kind, title: typeof list.name === 'string' ? list.name : '' })
    } else if (kind === 'group') {
      const group = groups.get(id)
      if (group) tabs.push({ ...base, kind, title: group.name, protected: sources.groupProtected(id), locked: sources.groupLocked(id) })
    }
  }
  return tabs
}

export const RAIL_REGION_EVENT = 'tivelark-rail-region-change'

export type RailExpandTarget = 'add' | 'notes'

// The rail's own dialogs: renaming a note or the to-do tab, and moving a note to the trash.
export type RailDialog =
  | { kind: 'rename'; what: 'note' | 'todo'; category: CategoryRecord; wideLabels: boolean }
  | { kind: 'delete'; category: CategoryRecord }

// A long list renders only the tabs in view and 3 on each side (and those it must keep, such as the
// dragged tab), with spacers before and after that keep the scroll extent.
export interface RenderWindow {
  start: number
  end: number
  before: number
  after: number
}

export function renderWindow(sizes: readonly number[], gap: number, scroll: number, viewport: number, keep: readonly number[] = []): RenderWindow {
  const n = sizes.length
  if (n <= WINDOWED_ITEMS_ABOVE) return { start: 0, end: n, before: 0, after: 0 }
  const offsets: number[] = []
  let at = 0
  for (const size of sizes) {
    offsets.push(at)
    at += size + gap
  }
  const total = n ? at - gap : 0
  let first = 0
  while (first < n - 1 && offsets[first]! + sizes[first]! <= scroll) first++
  let last = first
  while (last < n - 1 && offsets[last + 1]! < scroll + viewport) last++
  let start = Math.max(0, first - WINDOW_OVERSCAN)
  let end = Math.min(n, last + 1 + WINDOW_OVERSCAN)
  for (const index of keep) {
    if (index < 0 || index >= n) continue
    start = Math.min(start, index)
    end = Math.max(end, index + 1)
  }
  return {
    start,
    end,
    before: start > 0 ? offsets[start]! - gap : 0,
    after: end < n ? total - (offsets[end - 1]! + sizes[end - 1]!) - gap : 0,
  }
}
