// The report as the machine makes it, its id, the retry delays and the plain text the page copies.

export type FeedbackKind = 'problem' | 'suggestion'
export type FeedbackStatus = 'queued' | 'sending' | 'sent' | 'failed'

export interface FeedbackImage {
  id: string
  name: string
  type: string
  size: number
  file: Blob
}

export interface FeedbackItem {
  id: string
  createdAt: string
  kind: FeedbackKind
  title: string
  description: string
  reproduction: string
  expected: string
  frequency: string
  impact: string
  contact: string
  diagnostics: Record<string, unknown> | null
  attachments: FeedbackImage[]
  status: FeedbackStatus
  // A failed sign-in's report, which goes through the account service's diagnostics path.
  loginDiagnostic?: Record<string, unknown>
}

export const LOGIN_DIAGNOSTICS_SCOPE = 'login-diagnostics'

// After the n-th failure; the last one holds for every later failure.
export const RETRY_DELAYS_MS = [15000, 60000, 300000, 1200000, 3600000, 21600000] as const

export function retryDelayMs(failures: number): number {
  const at = Math.min(Math.max(failures, 1), RETRY_DELAYS_MS.length) - 1
  return RETRY_DELAYS_MS[at]!
}

// "LOCAL-" + the UTC time as fourteen digits + "-" + four upper-case hex characters of a random UUID.
export function newReportId(now: number, randomId: () => string): string {
  const digits = new Date(now).toISOString().replace(/\D/g, '').slice(0, 14)
  return `LOCAL-${digits}-${randomId().slice(0, 4).toUpperCase()}`
}

export const KIND_LABELS: Record<FeedbackKind, string> = { problem: '问题反馈', suggestion: '功能建议' }

const FIELD_LABELS: Record<FeedbackKind, [keyof FeedbackItem, string][]> = {
  problem: [
    ['frequency', '发生频率'],
    ['impact', '影响程度'],
    ['reproduction', '复现步骤'],
    ['expected', '预期表现'],
  ],
  suggestion: [
    ['frequency', '使用频率'],
    ['impact', '重要程度'],
    ['reproduction', '使用场景'],
    ['expected', '期望效果'],
  ],
}

export function formatReport(report: FeedbackItem): string {
  const kind: FeedbackKind = report.kind === 'problem' ? 'problem' : 'suggestion'
  const lines = [`反馈编号：${report.id}`, `类型：${KIND_LABELS[kind]}`, `标题：${report.title}`, '', report.description]
  for (const [field, label] of FIELD_LABELS[kind]) {
    const value = report[field]
    if (typeof value === 'string' && value) lines.push('', `${label}：${value}`)
  }
  if (report.contact) lines.push('', `联系方式：${report.contact}`)
  if (report.attachments.length > 0) lines.push('', `附件：${report.attachments.map((image) => image.name).join('、')}`)
  if (report.diagnostics) lines.push('', '诊断信息：', JSON.stringify(report.diagnostics, null, 2))
  return lines.join('\n')
}
