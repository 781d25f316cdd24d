// The releases of this program, newest first, as the history page lists them.
export interface HistoryRelease {
  version: string
  publishedAt: string
  notes: string[]
}

export const RELEASE_HISTORY: readonly HistoryRelease[] = [
  {
    version: '1.1.1',
    publishedAt: '2026-01-04T20:00:00Z',
    notes: [
      '提要：修复与体验改进，建议所有用户升级。',
      '【修复】便签窗口在多显示器间移动后位置偶尔错位的问题',
      '【修复】快捷键录制时按 Esc 后全局快捷键未恢复的问题',
      '【优化】大量待办时列表滚动更流畅',
    ],
  },
  {
    version: '1.1.0',
    publishedAt: '2025-12-15T10:00:00+08:00',
    notes: [
      '提要：新增快速录音与日历同步。',
      '【新增】快速录音：一键录下想法，按天归档',
      '【新增】日历同步：连接 CalDAV 与 Exchange 日历',
      '【新增】设置中可自定义全部快捷键',
      '【优化】面板贴边收起与展开的动画',
    ],
  },
  {
    version: '1.0.0',
    publishedAt: '2025-11-01T09:00:00+08:00',
    notes: ['Quorvelle 正式发布。', '【新增】待办、便签、日历与提醒中心', '【新增】账户登录与本机数据备份'],
  },
]

const RFC3339 = /^(\d{4})-(\d{2})-(\d{2})[Tt ](\d{2}):(\d{2}):(\d{2})(\.\d+)?([Zz]|[+-]\d{2}:\d{2})?$/

// The publication date as a Chinese date in Asia/Shanghai; empty when the text cannot be read.
export function publishedDate(text: string): string {
  const match = RFC3339.exec(text.trim())
  if (!match) return ''
  const instant = Date.parse(match[8] ? text.trim() : `${text.trim()}+08:00`)
  if (!Number.isFinite(instant)) return ''
  const parts = new Intl.DateTimeFormat('zh-CN', { timeZone: 'Asia/Shanghai', year: 'numeric', month: '2-digit', day: '2-digit' }).formatToParts(new Date(instant))
  const part = (type: string) => parts.find((p) => p.type === type)?.value ?? ''
  return `${part('year')}年${part('month')}月${part('day')}日`
}
