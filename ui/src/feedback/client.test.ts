import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { fallbackKey } from './outbox'
import { formatReport, newReportId, RETRY_DELAYS_MS } from './report'
import { createFakeFeedbackService, pngFile, sampleReport } from './testing'

const START = Date.UTC(2026, 0, 5, 1, 30, 12)
const settle = async () => {
  for (let i = 0; i < 20; i += 1) await Promise.resolve()
}

beforeEach(() => {
  vi.useFakeTimers({ now: START, toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] })
  window.localStorage.clear()
})
afterEach(() => vi.useRealTimers())

describe('report ids and texts', () => {
  it('names a report by its UTC time and four upper-case hex characters', () => {
    const id = newReportId(Date.now(), () => 'a1b2c3d4-0000-4000-8000-000000000000')
    expect(id).toBe('LOCAL-20260105013012-A1B2')
    expect(newReportId(Date.now(), () => crypto.randomUUID())).toMatch(/^LOCAL-20260105013012-[0-9A-F]{4}$/)
  })

  it.each([
    [
      'problem',
      sampleReport({ frequency: '经常发生', impact: '影响使用', reproduction: '1. 打开', expected: '不崩溃', contact: 'a@b.c', attachments: [{ id: '1', name: 'a.png', type: 'image/png', size: 1, file: pngFile() }, { id: '2', name: 'b.png', type: 'image/png', size: 1, file: pngFile() }], diagnostics: { appVersion: '0.1.0' } }),
      ['反馈编号：LOCAL-20260105013012-AB12', '类型：问题反馈', '标题：标题', '', '描述', '', '发生频率：经常发生', '', '影响程度：影响使用', '', '复现步骤：1. 打开', '', '预期表现：不崩溃', '', '联系方式：a@b.c', '', '附件：a.png、b.png', '', '诊断信息：', '{\n  "appVersion": "0.1.0"\n}'].join('\n'),
    ],
    [
      'suggestion',
      sampleReport({ kind: 'suggestion', frequency: '每天需要', impact: '锦上添花', reproduction: '早上', expected: '更快', contact: 'qq' }),
      ['反馈编号：LOCAL-20260105013012-AB12', '类型：功能建议', '标题：标题', '', '描述', '', '使用频率：每天需要', '', '重要程度：锦上添花', '', '使用场景：早上', '', '期望效果：更快', '', '联系方式：qq'].join('\n'),
    ],
    ['bare problem', sampleReport(), '反馈编号：LOCAL-20260105013012-AB12\n类型：问题反馈\n标题：标题\n\n描述'],
  ])('formats a %s as plain text', (_name, report, text) => {
    expect(formatReport(report)).toBe(text)
  })
})

describe('the outbox', () => {
  it('waits 15 s, 1 min, 5 min, 20 min, 1 h and then 6 h after each failure', async () => {
    const { client, outbox } = createFakeFeedbackService()
    await client.enqueue(sampleReport(), 'u1')
    const waits: number[] = []
    for (let failure = 1; failure <= 7; failure += 1) {
      await expect(client.sendNow('LOCAL-20260105013012-AB12', 'u1')).rejects.toThrow('暂时无法连接反馈服务')
      const record = (await outbox.get('LOCAL-20260105013012-AB12'))!
      expect(record).toMatchObject({ attemptCount: failure, status: 'failed', lastError: '暂时无法连接反馈服务' })
      waits.push(Date.parse(record.nextAttemptAt) - Date.now())
    }
    expect(waits).toEqual([...RETRY_DELAYS_MS, 21600000])
    expect(waits.map((ms) => ms / 1000)).toEqual([15, 60, 300, 1200, 3600, 21600, 21600])
  })

  it('keeps the images as bytes and gives them back as files', async () => {
    const { client, on, requests } = createFakeFeedbackService()
    await client.enqueue(sampleReport({ attachments: [{ id: 'i1', name: 'shot.png', type: 'image/png', size: 8, file: pngFile('shot.png') }] }), 'u1')
    on(/^\/v1\/feedback$/, () => ({ feedbackId: 'F-1' }))
    await expect(client.sendNow('LOCAL-20260105013012-AB12', 'u1')).resolves.toMatchObject({ feedbackId: 'F-1' })
    const form = requests[0]!.body as FormData
    expect(requests[0]).toMatchObject({ method: 'POST', headers: { 'Idempotency-Key': 'LOCAL-20260105013012-AB12' }, expectedUserId: 'u1' })
    expect(JSON.parse(form.get('metadata') as string)).toMatchObject({ kind: 'problem', title: '标题', appVersion: '' })
    const image = form.getAll('attachment')[0] as File
    expect([image.name, image.type, new Uint8Array(await image.arrayBuffer())[0]]).toEqual(['shot.png', 'image/png', 7])
    expect(await client.outboxCount('u1')).toBe(0)
  })

  it('keeps the 20 newest reports of a scope in local storage when IndexedDB is unavailable', async () => {
    const { client } = createFakeFeedbackService({ indexedDb: false })
    for (let i = 1; i <= 21; i += 1) {
      vi.setSystemTime(START + i * 1000)
      await client.enqueue(sampleReport({ id: `LOCAL-R${String(i).padStart(2, '0')}`, createdAt: new Date().toISOString(), attachments: [{ id: 'x', name: 'a.png', type: 'image/png', size: 8, file: pngFile() }] }), 'u 1')
    }
    const stored = JSON.parse(window.localStorage.getItem(fallbackKey('u 1'))!) as { id: string; attachments: unknown[] }[]
    expect(stored.map((r) => r.id)).toEqual(Array.from({ length: 20 }, (_, i) => `LOCAL-R${String(i + 2).padStart(2, '0')}`))
    expect(stored.every((r) => r.attachments.length === 0)).toBe(true)
    expect(fallbackKey('u 1')).toBe('tivelark-feedback-outbox:u%201')
    expect(await client.outboxCount('u 1')).toBe(20)
  })

  it('says "反馈保存失败" when neither IndexedDB nor local storage takes the report', async () => {
    const { client, fakeDb } = createFakeFeedbackService()
    fakeDb.failWrites = 'QuotaExceededError'
    const setItem = vi.spyOn(window.localStorage, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError')
    })
    await expect(client.enqueue(sampleReport(), 'u1')).rejects.toThrow('反馈保存失败')
    setItem.mockRestore()
  })

  it('skips corrupt records and reads damaged fields as empty', async () => {
    const { client, fakeDb, outbox } = createFakeFeedbackService()
    await client.enqueue(sampleReport(), 'u1')
    const store = fakeDb.databases.get('tivelark-feedback')!.stores.get('outbox')!.records
    store.set('bad-1', 'not a record')
    store.set('bad-2', { id: 'bad-2', accountScope: 'u1' })
    store.set('LOCAL-2', { id: 'LOCAL-2', accountScope: 'u1', title: 't', attemptCount: 'x', nextAttemptAt: 'never', attachments: [{ id: 'a' }], diagnostics: 5 })
    const list = await outbox.list('u1')
    expect(list.map((r) => r.id)).toEqual(['LOCAL-2', 'LOCAL-20260105013012-AB12'])
    expect(list[0]).toMatchObject({ attemptCount: 0, attachments: [], diagnostics: null, description: '', status: 'queued' })
  })
})

describe('sending', () => {
  it('shares one request between two submissions of one report', async () => {
    const { client, on, requests } = createFakeFeedbackService()
    let answer!: (value: unknown) => void
    on(/^\/v1\/feedback$/, () => new Promise((resolve) => (answer = resolve)))
    const first = client.submit(sampleReport(), 'u1')
    const second = client.submit(sampleReport(), 'u1')
    await settle()
    answer({ feedbackId: 'F-1' })
    expect(await Promise.all([first, second])).toEqual([{ feedbackId: 'F-1' }, { feedbackId: 'F-1' }])
    expect(requests).toHaveLength(1)
  })

  it.each([
    ['a report without feedbackId', {}, sampleReport(), '反馈未确认接收'],
    ['a diagnostic not accepted', { feedbackId: 'D-1', accepted: false }, sampleReport({ loginDiagnostic: { code: 'X' } }), '诊断反馈未确认接收'],
  ])('counts %s as a failure', async (_name, reply, report, text) => {
    const { client, on } = createFakeFeedbackService()
    on(/./, () => reply)
    await expect(client.sendNow(report.id, 'u1', report)).rejects.toThrow(text)
    expect(await client.outboxCount('u1')).toBe(1)
  })

  it('sends at most 5 due records in one flush and one flush per scope', async () => {
    const { client, on, requests } = createFakeFeedbackService()
    for (let i = 1; i <= 8; i += 1) await client.enqueue(sampleReport({ id: `LOCAL-${i}` }), 'u1')
    on(/^\/v1\/feedback$/, () => ({ feedbackId: 'F' }))
    const [sent, joined] = await Promise.all([client.flushOutbox('u1'), client.flushOutbox('u1')])
    expect([sent, joined]).toEqual([5, 5])
    expect(requests.map((r) => r.headers['Idempotency-Key'])).toEqual(['LOCAL-1', 'LOCAL-2', 'LOCAL-3', 'LOCAL-4', 'LOCAL-5'])
    expect(await client.outboxCount('u1')).toBe(3)
  })

  it('leaves records that are not due and stops a flush when the browser goes offline', async () => {
    let online = true
    const { client, on, requests } = createFakeFeedbackService({ online: () => online })
    for (let i = 1; i <= 3; i += 1) await client.enqueue(sampleReport({ id: `LOCAL-${i}` }), 'u1')
    on(/^\/v1\/feedback$/, () => {
      online = false
      throw new Error('offline')
    })
    expect(await client.flushOutbox('u1')).toBe(0)
    expect(requests).toHaveLength(1)
    online = true
    on(/^\/v1\/feedback$/, () => {
      throw new Error('busy')
    })
    expect(await client.flushOutbox('u1')).toBe(0)
    expect(requests).toHaveLength(3)
  })

  it('flushes the current scope and the diagnostics 4 s after start, then every 2 minutes', async () => {
    const { client, on, requests } = createFakeFeedbackService()
    on(/./, () => ({ feedbackId: 'F', accepted: true }))
    await client.enqueue(sampleReport({ id: 'LOCAL-A' }), 'u1')
    await client.enqueue(sampleReport({ id: 'LOCAL-D', loginDiagnostic: { code: 'X' } }), 'login-diagnostics')
    const stop = client.startFlusher(() => 'u1')
    await vi.advanceTimersByTimeAsync(3999)
    expect(requests).toHaveLength(0)
    await vi.advanceTimersByTimeAsync(1)
    await settle()
    expect(requests.map((r) => r.path).sort()).toEqual(['/v1/auth/diagnostics/feedback', '/v1/feedback'])
    await client.enqueue(sampleReport({ id: 'LOCAL-B' }), 'u1')
    await vi.advanceTimersByTimeAsync(120000)
    await settle()
    expect(requests).toHaveLength(3)
    stop()
    await client.enqueue(sampleReport({ id: 'LOCAL-C' }), 'u1')
    await vi.advanceTimersByTimeAsync(240000)
    window.dispatchEvent(new Event('online'))
    await settle()
    expect(requests).toHaveLength(3)
  })

  it('reads at most two attachments at once, the rest in order', async () => {
    const { client, on } = createFakeFeedbackService()
    const pending: ((value: unknown) => void)[] = []
    const asked: string[] = []
    on(/attachment/, (request) => {
      asked.push(request.path)
      return new Promise((resolve) => pending.push(resolve))
    })
    const reads = ['a', 'b', 'c', 'd'].map((id) => client.readAttachment('F 1', id))
    await settle()
    expect(asked).toEqual(['/v1/feedback/F%201/attachment/a', '/v1/feedback/F%201/attachment/b'])
    pending.shift()!({ src: 'data:image/png;base64,AA' })
    await settle()
    expect(asked).toHaveLength(3)
    while (pending.length) {
      pending.shift()!({ src: 'x' })
      await settle()
    }
    await expect(Promise.all(reads)).resolves.toEqual(['data:image/png;base64,AA', 'x', 'x', 'x'])
  })

  it('sends a follow-up as JSON without images and as multipart with them', async () => {
    const { client, on, requests } = createFakeFeedbackService()
    on(/messages/, () => ({}))
    await client.addMessage('F-1', '补充', 'key-1')
    await client.addMessage('F-1', '', 'key-2', [{ id: 'i', name: 'a.png', type: 'image/png', size: 8, file: pngFile() }])
    expect(requests[0]).toMatchObject({ path: '/v1/feedback/F-1/messages', method: 'POST', body: '{"content":"补充"}', headers: { 'Idempotency-Key': 'key-1', 'Content-Type': 'application/json' } })
    const form = requests[1]!.body as FormData
    expect([form.get('content'), (form.getAll('attachment')[0] as File).name, requests[1]!.headers['Idempotency-Key']]).toEqual(['', 'a.png', 'key-2'])
  })
})
