// The detail form's limits, fixed texts and the small formatters of its rows.
import { parseTime } from '../../model/dates'

export const QUICK_DRAFT_ID = 'quick-draft'
export const TITLE_LIMIT = 100
export const NOTES_LIMIT = 5000
export const TAG_NAME_LIMIT = 20
export const NEW_TAG_COLOR = '#E8734A'
export const MAX_DEPTH_WITH_STEPS = 5

export const TEXTS = {
  steps: '子任务',
  stepTitle: '子任务名称',
  openStep: '打开子任务详情',
  openStepShort: '详情',
  deleteStep: '删除子任务',
  deleteStepTitle: '删除子任务？',
  deleteStepMessage: '「{}」及其下级任务将被删除，此操作无法撤销。',
  deleteAccept: '删除',
  stepComposer: '添加一个子任务，Enter创建',
  add: '添加',
  remarks: '详情备注',
  insertRemark: '在详情备注插入内容',
  insertTooltip: '插入内容',
  limitReached: '已达上限 ',
  priority: '优先级',
  schedule: '安排日期',
  reminder: '提醒',
  repeat: '重复',
  tags: '标签',
  list: '所属清单',
  unscheduled: '待安排',
  notSet: '未设置',
  noList: '无',
  followsParent: '（跟随父待办）',
  priorityPicker: '设置优先级',
  repeatPicker: '设置重复',
  tagPicker: '选择共用标签',
  listPicker: '选择所属清单',
  tagNameInvalid: '请输入 1–20 字的标签名称',
  associations: '关联',
  createdAt: '创建时间 ',
  completedAt: '完成时间 ',
  notRecorded: '未记录',
  editCompletion: '修改',
} as const

export const codePoints = (text: string) => Array.from(text).length

// The text cut to `limit` code points.
export function clipToLimit(text: string, limit: number): string {
  return codePoints(text) > limit ? Array.from(text).slice(0, limit).join('') : text
}

const pad = (n: number) => String(n).padStart(2, '0')

// "YYYY-MM-DD HH:MM" in local time, or "未记录".
export function recordedTime(value: unknown): string {
  const time = parseTime(value)
  if (!time) return TEXTS.notRecorded
  return `${time.getFullYear()}-${pad(time.getMonth() + 1)}-${pad(time.getDate())} ${pad(time.getHours())}:${pad(time.getMinutes())}`
}

// The reminder's moment as month/day hour:minute, or "未设置".
export function reminderText(value: unknown): string {
  const time = parseTime(value)
  if (!time) return TEXTS.notSet
  return `${time.getMonth() + 1}/${time.getDate()} ${pad(time.getHours())}:${pad(time.getMinutes())}`
}

// The rich remark's own lines.
export const REMARK_TEXTS = {
  loading: '正在读取备注…',
  loadFailed: '本地备注读取失败：',
  saveFailed: '本地备注保存失败：',
  missingImage: '图片不存在或已被删除',
} as const
