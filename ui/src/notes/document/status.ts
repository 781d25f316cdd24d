// The note view's small texts: save state, title checks, character count and new tags.
import { isTimelineNote, richNotePlainText, timelinePlainText } from '../../model/rich-note/timeline'
import { codePoints } from '../../model/text'

export const DOCUMENT_TEXTS = {
  readOnly: '当前便签不可编辑',
  outsideDesktop: '请在桌面客户端中打开独立便签',
  unknownRecord: '找不到这条时间轴记录',
  notSaved: '当前便签尚未保存',
  titleBlank: '请输入便签名称',
  titleLong: '名称最多 20 个字符',
  titleTaken: '已有同名页签，请换一个名称',
  tagLong: '标签名称最多 20 个字符',
  tagFailed: '无法创建标签，请换一个名称',
  todoOutside: '请在桌面Quorvelle中打开待办详情',
  lockedText: '这条便签已设置隐私锁',
} as const

export const TAG_COLORS = [
  '#E8734A', '#C98A32', '#5B8C5A', '#4D7FA8', '#7A68A6', '#B65F76', '#697483', '#C34C43', '#D46B35', '#B49A26', '#73943D',
  '#348471', '#388DA4', '#426AC0', '#6554B2', '#985EA2', '#C05988', '#8E6951', '#A87965', '#638B95', '#515B6B',
] as const

const TITLE_LIMIT = 20
const TAG_LIMIT = 20

export interface SaveState {
  readOnly: boolean
  error: string
  pending: boolean
  savedAt: number | null
}

const sameDay = (a: Date, b: Date) => a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate()

export function noteSaveStatusText(state: SaveState, now: Date = new Date()): string {
  if (state.readOnly) return '只读'
  if (state.error && state.pending) return '保存失败，正在重试'
  if (state.pending) return '保存中...'
  if (state.savedAt !== null && sameDay(new Date(state.savedAt), now))
    return `已保存 ${new Date(state.savedAt).toLocaleTimeString('zh-CN', { hour12: false, hour: '2-digit', minute: '2-digit', second: '2-digit' })}`
  return '已加载最新内容'
}

// The rename's refusal before the store is asked; the store's own refusal is a taken name.
export function titleError(title: string): string {
  const trimmed = title.trim()
  if (!trimmed) return DOCUMENT_TEXTS.titleBlank
  if (codePoints(trimmed).length > TITLE_LIMIT) return DOCUMENT_TEXTS.titleLong
  return ''
}

export function characterCount(content: string): number {
  const text = isTimelineNote(content) ? timelinePlainText(content) : richNotePlainText(content)
  return codePoints(text.replace(/\s+/gu, '')).length
}

export const nextTagColor = (existing: number) => TAG_COLORS[existing % TAG_COLORS.length]!

export type TagChoice = { kind: 'select'; id: string } | { kind: 'create'; name: string; color: string } | { kind: 'error'; message: string }

export function tagChoice(name: string, tags: readonly { id: string; name: string }[]): TagChoice {
  const trimmed = name.trim()
  const same = tags.find((t) => t.name.trim().toLocaleLowerCase() === trimmed.toLocaleLowerCase())
  if (same) return { kind: 'select', id: same.id }
  if (!trimmed) return { kind: 'error', message: DOCUMENT_TEXTS.tagFailed }
  if (codePoints(trimmed).length > TAG_LIMIT) return { kind: 'error', message: DOCUMENT_TEXTS.tagLong }
  return { kind: 'create', name: trimmed, color: nextTagColor(tags.length) }
}
