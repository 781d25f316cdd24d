import { describe, expect, it } from 'vitest'
import { problemFeedback, REPORT_TEXTS, reportCode, reportKey, reportProblem, reportTrace, type ProblemFeedback, type ReportPorts } from './problem-report'

describe('the problem report of a failed verification', () => {
  it.each([
    ['账号验证连接未完成，可点击‘反馈此问题’提交连接记录。（BROWSER_NETWORK_ERROR；诊断编号 0a1b2c3d）', 'BROWSER_NETWORK_ERROR', '0a1b2c3d'],
    ['无法建立安全连接（TLS_ERROR；诊断编号 ABCDEF0123456789）', 'TLS_ERROR', 'ABCDEF0123456789'],
    ['账号验证服务响应超时（TIMEOUT；诊断编号 1234567）', 'TIMEOUT', ''],
    ['（MY_TIMEOUT；诊断编号 deadbeef）', 'VERIFICATION_FAILED', 'deadbeef'],
    ['DNS_ERROR first, then CONNECT_ERROR', 'DNS_ERROR', ''],
    ['CONNECT_ERROR before DNS_ERROR', 'CONNECT_ERROR', ''],
    ['登录密码不正确（INVALID_CREDENTIALS；诊断编号 0123456789abcdef0123456789abcdef）', 'VERIFICATION_FAILED', '0123456789abcdef0123456789abcdef'],
    ['诊断编号 0123456789abcdef0123456789abcdef0', 'VERIFICATION_FAILED', ''],
  ])('reads the code and trace of %s', (error, code, trace) => {
    expect([reportCode(error), reportTrace(error)]).toEqual([code, trace])
  })

  it('keeps its id while the account, the method and the error stay the same', () => {
    let n = 0
    const next = () => `id-${++n}`
    const first = reportKey(null, 'u-1', 'sms', 'e', next)
    expect(reportKey(first, 'u-1', 'sms', 'e', next).id).toBe('id-1')
    expect(reportKey(first, 'u-2', 'sms', 'e', next).id).toBe('id-2')
    expect(reportKey(first, 'u-1', 'password', 'e', next).id).toBe('id-3')
    expect(reportKey(first, 'u-1', 'sms', 'other', next).id).toBe('id-4')
  })

  const error = '短信验证码不正确或已失效，请重新获取后重试（INVALID_CODE；诊断编号 0a1b2c3d）'
  function ports(over: Partial<ReportPorts> = {}) {
    const kept: ProblemFeedback[] = []
    const asked: (string | null)[] = []
    const base: ReportPorts = {
      scope: () => 'u-1',
      request: () => 'r',
      diagnostics: async (prefix) => (asked.push(prefix), { events: [1] }),
      outbox: async (record) => (kept.push(record), 'queued'),
      now: () => new Date('2026-03-10T08:00:00Z'),
      ...over,
    }
    return { base, kept, asked }
  }

  it('puts the record into the outbox and reuses its id for the same failure', async () => {
    const { base, kept, asked } = ports()
    const first = await reportProblem(base, null, 'sms', error)
    expect([first.kind, first.text]).toEqual(['queued', REPORT_TEXTS.queued])
    const again = await reportProblem(base, first.key, 'sms', error)
    expect(kept.map((r) => r.id)).toEqual([first.key!.id, first.key!.id])
    expect(again.key).toBe(first.key)
    expect(asked).toEqual(['0a1b2c3d', '0a1b2c3d'])
    expect(kept[0]).toMatchObject({
      createdAt: '2026-03-10T08:00:00.000Z',
      kind: 'problem',
      title: '隐私锁重设：账号验证失败',
      description: '重设隐私锁密码时，新短信验证未成功。错误类型：VERIFICATION_FAILED；诊断编号：0a1b2c3d。已附脱敏连接记录，请协助排查。',
      impact: '影响使用',
      diagnostics: { events: [1], errorCode: 'VERIFICATION_FAILED', traceId: '0a1b2c3d', method: 'sms' },
      attachments: [],
      status: 'queued',
    })
    expect(problemFeedback({ id: 'x', scope: 'u', method: 'password', error: 'x' }, null, new Date(0)).description).toBe(
      '重设隐私锁密码时，登录密码验证未成功。错误类型：VERIFICATION_FAILED；诊断编号：未提供。已附脱敏连接记录，请协助排查。',
    )
  })

  it('refuses without an account, after a change of account or dialog, and says when it failed', async () => {
    for (const scope of ['', 'signed-out']) {
      const { base, kept } = ports({ scope: () => scope })
      expect((await reportProblem(base, null, 'sms', error)).text).toBe('请登录当前账号后反馈')
      expect(kept).toEqual([])
    }
    let request = 'r'
    const moved = ports({ request: () => request, diagnostics: async () => ((request = 'other'), {}) })
    expect((await reportProblem(moved.base, null, 'sms', error)).text).toBe('账号或验证页面已变化，未提交反馈')
    let scope = 'u-1'
    const switched = ports({ scope: () => scope, diagnostics: async () => ((scope = 'u-2'), {}) })
    expect((await reportProblem(switched.base, null, 'sms', error)).text).toBe('账号或验证页面已变化，未提交反馈')
    expect([...moved.kept, ...switched.kept]).toEqual([])
    const broken = ports({ outbox: async () => Promise.reject(new Error('x')) })
    expect((await reportProblem(broken.base, null, 'sms', error)).text).toBe('反馈暂未提交，请稍后重试。')
  })
})
