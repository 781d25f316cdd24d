import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { setPageBridge } from '../native/bridge'
import { createFakeBridge, type FakeBridge } from '../testing/fake-bridge'
import {
  configureRecordingPorts,
  FINISH_LIMIT_MS,
  formatRecordingTime,
  initialStatus,
  meterBarHeight,
  recordingDay,
  recordingPhoneOf,
  useLocalRecordingStore,
  type RecordingStatus,
} from './local-recording'

const status = (fields: Partial<RecordingStatus>): RecordingStatus => ({ ...initialStatus(), ...fields })

// A native side whose recorder answers with `next` until the test changes it.
function recorderBridge(first: Partial<RecordingStatus> = { phase: 'recording', sessionId: 's1' }) {
  const native = { next: status(first), fail: '' as string, renamed: '' }
  const bridge: FakeBridge = createFakeBridge('main', (command, args) => {
    if (native.fail) throw native.fail
    if (command === 'rename_local_recording') return native.renamed || `${String(args?.newStem)}.wav`
    if (command === 'open_recording_location') return null
    return native.next
  })
  return { native, bridge }
}

let bridge: FakeBridge
let native: ReturnType<typeof recorderBridge>['native']

beforeEach(() => {
  vi.useFakeTimers()
  setActivePinia(createPinia())
  ;({ bridge, native } = recorderBridge())
  setPageBridge(bridge)
  configureRecordingPorts({ desktop: () => true, phone: async () => '13800000000' })
})
afterEach(() => {
  vi.useRealTimers()
  setPageBridge(undefined)
  configureRecordingPorts()
})

const polls = () => bridge.calls.filter((call) => call.command === 'local_recording_status').length

describe('the recording store', () => {
  it('polls every 250 ms only while a recording is shown', async () => {
    const store = useLocalRecordingStore()
    await store.start()
    expect(store.status.phase).toBe('recording')
    await vi.advanceTimersByTimeAsync(1000)
    expect(polls()).toBe(4)
    native.next = status({ phase: 'saved', sessionId: 's1', fileName: 'a.wav', directory: '/r/13800000000/2026-01-05' })
    await vi.advanceTimersByTimeAsync(250)
    expect(store.active).toBe(false)
    await vi.advanceTimersByTimeAsync(5000)
    expect(polls()).toBe(5)
    expect(bridge.calls[0]).toEqual({ command: 'start_local_recording', args: { phone: '13800000000' } })
  })

  it('shows the time, the remaining time and the quiet hint', async () => {
    const store = useLocalRecordingStore()
    const cases: { seconds: number; level: number; polls: number; hint: string; time: string }[] = [
      { seconds: 12, level: 0.5, polls: 1, hint: '', time: '00:12' },
      { seconds: 3300, level: 0.5, polls: 1, hint: '剩余 05:00', time: '55:00' },
      { seconds: 3600, level: 0.5, polls: 1, hint: '剩余 00:00', time: '60:00' },
      { seconds: 20, level: 0.001, polls: 39, hint: '', time: '00:20' },
      { seconds: 20, level: 0.001, polls: 40, hint: '声音较小', time: '00:20' },
    ]
    for (const c of cases) {
      store.reset()
      native.next = status({ phase: 'recording', sessionId: 's', seconds: c.seconds, level: c.level })
      for (let i = 0; i < c.polls; i += 1) await store.refresh()
      expect(store.hint, JSON.stringify(c)).toBe(c.hint)
      expect(formatRecordingTime(store.status.seconds)).toBe(c.time)
    }
    // One louder packet starts the count again.
    native.next = status({ phase: 'recording', sessionId: 's', seconds: 20, level: 0.2 })
    await store.refresh()
    expect(store.quietSeconds).toBe(0)
    expect(store.hint).toBe('')
  })

  it('draws the meter bars from the level', () => {
    const cases: { level: number; heights: number[] }[] = [
      { level: 0, heights: [3, 3, 3, 3, 3] },
      { level: 0.1, heights: [9, 6.6, 9, 6.6, 9] },
      { level: 0.25, heights: [18, 12, 18, 12, 18] },
      { level: 0.9, heights: [18, 12, 18, 12, 18] },
    ]
    for (const c of cases) expect([1, 2, 3, 4, 5].map((bar) => meterBarHeight(c.level, bar))).toEqual(c.heights.map((h) => expect.closeTo(h, 6)))
  })

  it('drops replies that come back after a start or a reset', async () => {
    const store = useLocalRecordingStore()
    let release: (value: unknown) => void = () => {}
    bridge.answer = (command) =>
      command === 'local_recording_status' ? new Promise((resolve) => (release = resolve)) : status({ phase: 'recording', sessionId: 'new' })
    const late = store.refresh()
    await vi.advanceTimersByTimeAsync(0)
    store.reset()
    release(status({ phase: 'saved', sessionId: 'old', fileName: 'old.wav' }))
    await late
    expect(store.result).toBeNull()
    expect(store.status.phase).toBe('idle')

    const again = store.refresh()
    await vi.advanceTimersByTimeAsync(0)
    await store.start()
    release(status({ phase: 'error', sessionId: 'old', error: '旧的' }))
    await again
    expect(store.status.sessionId).toBe('new')
    expect(store.error).toBe('')
  })

  it('gives a finish up after 180000 ms of saving', async () => {
    const store = useLocalRecordingStore()
    await store.start()
    native.next = status({ phase: 'saving', sessionId: 's1' })
    let finished: boolean | undefined
    void store.finish().then((value) => (finished = value))
    await vi.advanceTimersByTimeAsync(FINISH_LIMIT_MS - 1000)
    expect(finished).toBeUndefined()
    await vi.advanceTimersByTimeAsync(2000)
    expect(finished).toBe(false)
    expect(store.error).toBe('录音仍在保存，请稍候再退出。')
  })

  it('finishes true once saved and false when the recording failed', async () => {
    for (const [end, expected] of [
      [status({ phase: 'saved', sessionId: 's1', fileName: 'a.wav' }), true],
      [status({ phase: 'error', sessionId: 's1', error: '' }), false],
    ] as const) {
      setActivePinia(createPinia())
      const store = useLocalRecordingStore()
      native.next = status({ phase: 'recording', sessionId: 's1' })
      await store.start()
      native.next = status({ phase: 'saving', sessionId: 's1' })
      const finished = store.finish()
      await vi.advanceTimersByTimeAsync(400)
      native.next = end
      await vi.advanceTimersByTimeAsync(400)
      expect(await finished).toBe(expected)
      if (!expected) expect(store.error).toBe('录音未能保存，请打开录音文件夹检查恢复片段。')
    }
  })

  it('shows each saved recording once and queues a second behind the first', async () => {
    const store = useLocalRecordingStore()
    const first = status({ phase: 'saved', sessionId: 'recovered:a.wav', fileName: 'a.wav', directory: '/r/p/2026-01-05' })
    native.next = first
    await store.refresh()
    await store.refresh()
    expect(store.result).toEqual(first)
    expect(store.queuedResults).toEqual([])
    native.next = status({ phase: 'saved', sessionId: 's2', fileName: 'b.wav', directory: '/r/p/2026-01-06' })
    await store.refresh()
    expect(store.queuedResults.map((r) => r.fileName)).toEqual(['b.wav'])
    store.dismissResult()
    expect(store.result?.fileName).toBe('b.wav')
    store.dismissResult()
    expect(store.result).toBeNull()
  })

  it('renames and opens the shown recording in its day', async () => {
    const store = useLocalRecordingStore()
    native.next = status({ phase: 'saved', sessionId: 's1', fileName: 'a.wav', directory: 'C:\\r\\p\\2026-01-05' })
    await store.refresh()
    expect(await store.rename('会议')).toBe(true)
    expect(store.result?.fileName).toBe('会议.wav')
    expect(store.status.fileName).toBe('会议.wav')
    await store.openFolder('会议.wav', true)
    await store.openFolder()
    const sent = bridge.calls.filter((call) => call.command !== 'local_recording_status').map((call) => call.args)
    expect(sent).toEqual([
      { phone: '13800000000', day: '2026-01-05', fileName: 'a.wav', newStem: '会议' },
      { phone: '13800000000', day: '2026-01-05', fileName: '会议.wav', play: true },
      { phone: '13800000000', day: null, fileName: null, play: false },
    ])
    native.fail = '名称不能为空，不能使用特殊字符或系统保留名称，最多120个字'
    await expect(store.rename('?')).rejects.toBe(native.fail)
    expect(store.result?.fileName).toBe('会议.wav')
  })

  it('says outside the desktop program that recording needs it', async () => {
    configureRecordingPorts({ desktop: () => false })
    const store = useLocalRecordingStore()
    await store.start()
    expect(store.error).toBe('快速录音需要在 Windows 桌面版中使用。')
    await store.openFolder()
    expect(store.error).toBe('请在 Windows 桌面版中打开录音文件夹。')
    expect(bridge.calls).toEqual([])
  })

  it('returns to idle when the start is refused', async () => {
    const store = useLocalRecordingStore()
    native.fail = '当前账号手机号未能恢复，请重新登录后再录音；已有录音不会丢失'
    await store.start()
    expect(store.status.phase).toBe('idle')
    expect(store.error).toBe(native.fail)
  })
})

describe('the recording phone and day', () => {
  it('takes the phone the session knows, in its order', () => {
    const cases: { what: string; session: Record<string, unknown> | null; history: string[]; phone: string | null }[] = [
      { what: 'a full phone', session: { userId: 'u', phone: '13812345678' }, history: [], phone: '13812345678' },
      { what: 'a masked phone with its recording phone', session: { userId: 'u', phone: '138****5678', recordingPhone: '13812345678' }, history: [], phone: '13812345678' },
      { what: 'a recording phone of another number', session: { userId: 'u', phone: '139****5678', recordingPhone: '13812345678' }, history: [], phone: null },
      { what: 'one login history match', session: { userId: 'u', phone: '138****5678' }, history: ['13912345678', '13812345678'], phone: '13812345678' },
      { what: 'two login history matches', session: { userId: 'u', phone: '138****5678' }, history: ['13811115678', '13822225678'], phone: null },
      { what: 'no user id', session: { phone: '13812345678' }, history: [], phone: null },
      { what: 'no session', session: null, history: ['13812345678'], phone: null },
    ]
    for (const c of cases) expect(recordingPhoneOf(c.session, c.history), c.what).toBe(c.phone)
  })

  it('reads the day from the last folder component', () => {
    expect(['/r/p/2026-01-05', 'C:\\r\\p\\2026-01-05\\', '2026-01-05', ''].map(recordingDay)).toEqual(['2026-01-05', '2026-01-05', '2026-01-05', ''])
  })
})
