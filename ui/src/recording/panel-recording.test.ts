import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { setPageBridge } from '../native/bridge'
import { createFakeBridge, type FakeBridge } from '../testing/fake-bridge'
import { configureRecordingPorts, initialStatus, useLocalRecordingStore, type RecordingStatus } from './local-recording'
import { followRecordingAccount, toggleQuickRecording } from './panel-recording'

let bridge: FakeBridge
let next: RecordingStatus
const status = (fields: Partial<RecordingStatus>): RecordingStatus => ({ ...initialStatus(), ...fields })

beforeEach(() => {
  vi.useFakeTimers()
  setActivePinia(createPinia())
  next = status({ phase: 'recording', sessionId: 's1' })
  bridge = createFakeBridge('main', () => next)
  setPageBridge(bridge)
  configureRecordingPorts({ desktop: () => true, phone: async () => '13800000000' })
})
afterEach(() => {
  vi.useRealTimers()
  setPageBridge(undefined)
  configureRecordingPorts()
})
const sent = () => bridge.calls.map((call) => call.command).filter((command) => command !== 'local_recording_status')
const ready = { dataReady: () => true, enabled: () => true, signedIn: () => true }

describe('the quick recording shortcut', () => {
  it('starts, then stops, and does nothing while saving', async () => {
    const recording = useLocalRecordingStore()
    toggleQuickRecording(recording, ready)
    await vi.advanceTimersByTimeAsync(0)
    next = status({ phase: 'saving', sessionId: 's1' })
    toggleQuickRecording(recording, ready)
    await vi.advanceTimersByTimeAsync(0)
    expect(recording.status.phase).toBe('saving')
    toggleQuickRecording(recording, ready)
    await vi.advanceTimersByTimeAsync(0)
    expect(sent()).toEqual(['start_local_recording', 'stop_local_recording'])
  })

  it('starts only where a click could', async () => {
    const cases = [
      { ...ready, dataReady: () => false },
      { ...ready, enabled: () => false },
      { ...ready, signedIn: () => false },
    ]
    const recording = useLocalRecordingStore()
    for (const conditions of cases) toggleQuickRecording(recording, conditions)
    await vi.advanceTimersByTimeAsync(0)
    expect(sent()).toEqual([])
  })
})

describe('the recording across account changes', () => {
  it('saves and forgets the recording of an account no longer shown, and asks once for the one shown', async () => {
    const recording = useLocalRecordingStore()
    const follow = followRecordingAccount(recording)
    await follow({ loaded: true, loginRequired: false, scope: 'user:a' })
    expect(bridge.calls.map((call) => call.command)).toEqual(['local_recording_status'])
    expect(recording.active).toBe(true)
    // Another account: the recording is stopped and saved before the store forgets it.
    const switched = follow({ loaded: true, loginRequired: false, scope: 'user:b' })
    await vi.advanceTimersByTimeAsync(0)
    // The end state is reported once; the next account's folder shows no recording.
    next = status({ phase: 'saved', sessionId: 's1', fileName: 'a.wav' })
    bridge.answer = () => {
      const reply = next
      if (reply.phase === 'saved') next = status({ phase: 'idle' })
      return reply
    }
    await vi.advanceTimersByTimeAsync(400)
    await switched
    expect(sent()).toEqual(['stop_local_recording'])
    expect(recording.result).toBeNull()
    expect(recording.status.phase).toBe('idle')
    expect(bridge.calls.map((call) => call.command).slice(-1)).toEqual(['local_recording_status'])
    // Signed out: nothing is asked.
    bridge.calls.length = 0
    await follow({ loaded: false, loginRequired: true, scope: 'signed-out' })
    expect(bridge.calls).toEqual([])
    expect(recording.status.phase).toBe('idle')
  })
})
