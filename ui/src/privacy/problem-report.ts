// The one-click problem report of a failed account verification in the reset dialog: the error's code
// and trace, the report id kept while nothing about the failure changed, the record for the feedback
// outbox and its outcome.

export const REPORT_NOTE = '仅提交错误和连接记录，不包含密码、验证码或便签内容。'
export const REPORT_TEXTS = {
  signedOut: '请登录当前账号后反馈',
  changed: '账号或验证页面已变化，未提交反馈',
  sent: '已反馈，可在设置－反馈中查看回复。',
  queued: '反馈已保存在本机，联网后自动提交；当前后台尚未收到。',
  failed: '反馈暂未提交，请稍后重试。',
} as const
export const REPORT_LINKS = { idle: '反馈此问题', busy: '正在反馈…', sent: '已反馈', queued: '已暂存，待提交' } as const

const CODES = ['TLS_ERROR', 'DNS_ERROR', 'CONNECT_ERROR', 'PROXY_ERROR', 'TIMEOUT', 'NETWORK_ERROR', 'BROWSER_INITIALIZE_ERROR', 'BROWSER_NETWORK_ERROR', 'RESPONSE_READ_ERROR', 'INVALID_RESPONSE', 'CLIENT_ERROR']

// The first whole word of the known codes in the text, else "VERIFICATION_FAILED".
export function reportCode(error: string): string {
  let found: { code: string; at: number } | null = null
  for (const code of CODES) {
    const match = new RegExp(`(?<![A-Za-z0-9_])${code}(?![A-Za-z0-9_])`).exec(error)
    if (match && (found === null || match.index < found.at)) found = { code, at: match.index }
  }
  return found?.code ?? 'VERIFICATION_FAILED'
}

// The 8 to 32 hexadecimal characters after "诊断编号" and white space; empty without one.
export function reportTrace(error: string): string {
  return /诊断编号\s+([0-9A-Fa-f]{8,32})(?![0-9A-Fa-f])/.exec(error)?.[1] ?? ''
}

export type ReportMethod = 'password' | 'sms'
export interface ReportKey {
  id: string
  scope: string
  method: ReportMethod
  error: string
}

// The same id while the account, the method and the error stay the same; a new one otherwise.
export function reportKey(previous: ReportKey | null, scope: string, method: ReportMethod, error: string, newId: () => string = () => crypto.randomUUID()): ReportKey {
  if (previous && previous.scope === scope && previous.method === method && previous.error === error) return previous
  return { id: newId(), scope, method, error }
}

export interface ProblemFeedback {
  id: string
  createdAt: string
  kind: 'problem'
  title: string
  description: string
  reproduction: string
  expected: string
  frequency: string
  contact: string
  impact: string
  diagnostics: Record<string, unknown>
  attachments: unknown[]
  status: 'queued'
}

export function problemFeedback(key: ReportKey, diagnostics: unknown, now: Date): ProblemFeedback {
  const code = reportCode(key.error)
  const trace = reportTrace(key.error)
  const fetched = diagnostics && typeof diagnostics === 'object' && !Array.isArray(diagnostics) ? (diagnostics as Record<string, unknown>) : {}
  return {
    id: key.id,
    createdAt: now.toISOString(),
    kind: 'problem',
    title: '隐私锁重设：账号验证失败',
    description: `重设隐私锁密码时，${key.method === 'password' ? '登录密码' : '新短信'}验证未成功。错误类型：${code}；诊断编号：${trace || '未提供'}。已附脱敏连接记录，请协助排查。`,
    reproduction: '打开隐私锁重设，选择账号验证方式后提交。',
    expected: '验证当前账号后成功重设隐私锁密码。',
    frequency: '',
    contact: '',
    impact: '影响使用',
    diagnostics: { ...fetched, errorCode: code, traceId: trace, method: key.method },
    attachments: [],
    status: 'queued',
  }
}

export interface ReportPorts {
  // The account state's data scope now ("signed-out" or empty when nobody is signed in).
  scope(): string
  // Something that changes when the dialog's request does.
  request(): unknown
  diagnostics(tracePrefix: string | null): Promise<unknown>
  // The feedback outbox: keeps the record, then tries to submit it.
  outbox(record: ProblemFeedback): Promise<'sent' | 'queued'>
  now?(): Date
}

export type ReportOutcome = { kind: 'sent' | 'queued' | 'refused' | 'failed'; text: string; key: ReportKey | null }

export async function reportProblem(ports: ReportPorts, previous: ReportKey | null, method: ReportMethod, error: string): Promise<ReportOutcome> {
  const scope = ports.scope()
  if (!scope || scope === 'signed-out') return { kind: 'refused', text: REPORT_TEXTS.signedOut, key: previous }
  const key = reportKey(previous, scope, method, error)
  const asked = ports.request()
  try {
    const trace = reportTrace(error)
    const diagnostics = await ports.diagnostics(trace || null)
    if (ports.request() !== asked || ports.scope() !== scope) return { kind: 'refused', text: REPORT_TEXTS.changed, key }
    const outcome = await ports.outbox(problemFeedback(key, diagnostics, ports.now?.() ?? new Date()))
    return { kind: outcome, text: REPORT_TEXTS[outcome], key }
  } catch {
    return { kind: 'failed', text: REPORT_TEXTS.failed, key }
  }
}
