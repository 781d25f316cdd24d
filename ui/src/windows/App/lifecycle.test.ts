import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { NOT_AVAILABLE } from '../../shell/native-commands'
import { deferred } from '../../testing/fake-bridge'
import { createActivation, createQuitCoordinator, startHeartbeat, type QuitOptions, type QuitRequest, type RecordingGate } from './lifecycle'

beforeEach(() => vi.useFakeTimers())
afterEach(() => vi.useRealTimers())

describe('the liveness heartbeat', () => {
  it('beats at once and every 5000 ms with the dirty and confirmation flags, never two at a time', async () => {
    const beats: [boolean, boolean][] = []
    let answer = deferred()
    let dirty = false
    const stop = startHeartbeat({
      beat: (d, c) => {
        beats.push([d, c])
        return answer.promise
      },
      problem: async () => null,
      dirty: () => dirty,
      confirmation: () => true,
    })
    await vi.advanceTimersByTimeAsync(0)
    expect(beats).toEqual([[false, true]])
    // The first beat still waits: the next one is skipped.
    await vi.advanceTimersByTimeAsync(5000)
    expect(beats).toHaveLength(1)
    answer.reject('watchdog busy')
    answer = deferred()
    dirty = true
    await vi.advanceTimersByTimeAsync(5000)
    expect(beats).toEqual([[false, true], [true, true]])
    stop()
    answer.resolve(null)
    await vi.advanceTimersByTimeAsync(20000)
    expect(beats).toHaveLength(2)
  })

  it('stops beating when the native side has no watchdog, and reports page errors and rejections', async () => {
    const beat = vi.fn(async () => NOT_AVAILABLE)
    const stages: string[] = []
    const stop = startHeartbeat({ beat, problem: async (stage) => stages.push(stage), dirty: () => false, confirmation: () => false })
    await vi.advanceTimersByTimeAsync(15000)
    expect(beat).toHaveBeenCalledTimes(1)
    window.dispatchEvent(new Event('error'))
    window.dispatchEvent(new Event('unhandledrejection'))
    expect(stages).toEqual(['error', 'promise'])
    stop()
    window.dispatchEvent(new Event('error'))
    expect(stages).toHaveLength(2)
  })
})

describe('activation', () => {
  it('acknowledges an activation that arrived during start-up once the mount has finished', async () => {
    const seen: string[] = []
    const activation = createActivation({
      present: async () => void seen.push('present'),
      acknowledge: async (id) => seen.push(`ack ${id}`),
      problem: async (stage) => seen.push(stage),
    })
    await activation.request({ id: 4, loginRequired: false })
    await activation.request({ id: 0 })
    expect(seen).toEqual([])
    await activation.mountFinished()
    expect(seen).toEqual(['present', 'ack 4'])
    await activation.request({ id: 5 })
    await activation.request({ id: 'x' })
    expect(seen).toEqual(['present', 'ack 4', 'present', 'ack 5', 'present'])
  })

  it('reports a failed activation to the watchdog', async () => {
    const stages: string[] = []
    const activation = createActivation({
      present: async () => {
        throw 'show failed'
      },
      acknowledge: async () => null,
      problem: async (stage) => stages.push(stage),
    })
    await activation.mountFinished().catch(() => {})
    await activation.request({ id: 2 })
    expect(stages).toEqual(['error'])
  })
})

function quitFixture(overrides: Partial<QuitOptions> = {}) {
  const calls: string[] = []
  const options: QuitOptions = {
    mustSave: () => true,
    sessionExpired: () => false,
    flush: async () => {
      calls.push('flush')
      return true
    },
    lastError: () => '',
    showPanel: async () => {
      calls.push('show')
      return true
    },
    confirm: async (message, accept, title) => {
      calls.push(`confirm ${title}: ${message} [${accept}]`)
      return false
    },
    confirmUnsavedExit: async () => {
      calls.push('native confirm')
      return false
    },
    exit: async () => void calls.push('exit'),
    recover: async (action) => calls.push(`recover ${action}`),
    cancelNativeQuit: async () => calls.push('cancel'),
    ...overrides,
  }
  return { calls, coordinator: createQuitCoordinator(options) }
}

const RECORDING = '正在录音: 当前正在录音或保存。需要先保存录音，再继续此操作。 [保存并继续]'
let finished: string[] = []
const recorder = (active: boolean, saves: boolean): RecordingGate => ({
  active: () => active,
  finish: async () => (finished.push('finish'), saves),
})

describe('the quit coordinator', () => {
  it('saves, exits and hands the quit back; a second request joins the first', async () => {
    const { calls, coordinator } = quitFixture()
    const first = coordinator.quit()
    const second = coordinator.quit()
    expect(second).toBe(first)
    await first
    expect(calls).toEqual(['flush', 'exit', 'cancel'])
  })

  type Case = [name: string, overrides: Partial<QuitOptions>, expected: string[], request?: QuitRequest]
  const cases: Case[] = [
    [
      'a failed save asks in the panel and stops when declined',
      { flush: async () => false, lastError: () => '磁盘已满' },
      ['show', 'confirm 内容尚未保存: 内容尚未保存：磁盘已满。仍然可以退出应用，但最后一次修改可能丢失。 [仍要退出应用]', 'cancel'],
    ],
    [
      'an expired session names why',
      { flush: async () => false, sessionExpired: () => true },
      ['show', 'confirm 内容尚未保存: 内容尚未保存：登录已过期，最后的编辑仍保留在窗口中，请先用原账号重新登录完成保存。仍然可以退出应用，但最后一次修改可能丢失。 [仍要退出应用]', 'cancel'],
    ],
    ['a panel that cannot be shown leaves the question to the native side', { flush: async () => false, showPanel: async () => false }, ['native confirm', 'cancel']],
    ['nothing to save exits at once', { mustSave: () => false }, ['exit', 'cancel']],
    [
      'a failed exit asks the native side to recover',
      {
        exit: async () => {
          throw 'exit refused'
        },
      },
      ['recover quit', 'cancel'],
    ],
    // The session's end: nobody is there to answer, and the native side ends the program shortly.
    ['an unattended quit whose save failed exits without asking', { flush: async () => false, lastError: () => '磁盘已满' }, ['exit', 'cancel'], { unattended: true }],
    ['an unattended quit whose panel cannot be shown exits without the native question', { flush: async () => false, showPanel: async () => false }, ['exit', 'cancel'], { unattended: true }],
    [
      'an unattended quit whose exit failed opens no recovery prompt',
      {
        exit: async () => {
          throw 'exit refused'
        },
      },
      ['cancel'],
      { unattended: true },
    ],
    ['an unattended flag that is not true is a normal quit', { flush: async () => false, showPanel: async () => false }, ['native confirm', 'cancel'], { unattended: 'yes' }],
    // A running recording is saved first, once the user agreed; declined or unsaved, the quit stops.
    ['a recording declined keeps the program and the recording', { recording: recorder(true, true) }, ['show', `confirm ${RECORDING}`, 'cancel']],
    ['a recording saved on request quits', { recording: recorder(true, true), confirm: async () => true }, ['show', 'finish', 'exit', 'cancel']],
    ['a recording that did not save stops the quit', { recording: recorder(true, false), confirm: async () => true }, ['show', 'finish', 'cancel']],
    ['no recording asks nothing', { recording: recorder(false, true) }, ['exit', 'cancel']],
    ['an unattended quit saves the recording without asking', { recording: recorder(true, true) }, ['finish', 'exit', 'cancel'], { unattended: true }],
  ]
  it.each(cases)('%s', async (_name, overrides, expected, request) => {
    const { calls, coordinator } = quitFixture({ ...overrides })
    finished = calls
    await coordinator.quit(request)
    expect(calls.filter((call) => call !== 'flush')).toEqual(expected)
  })

  it('asks with the still-running reason when the save does not end within 10000 ms, and quits when accepted', async () => {
    const { calls, coordinator } = quitFixture({
      flush: () => new Promise(() => {}),
      confirm: async (message) => {
        calls.push(message)
        return true
      },
    })
    const quitting = coordinator.quit()
    await vi.advanceTimersByTimeAsync(9999)
    expect(calls).toEqual([])
    await vi.advanceTimersByTimeAsync(1)
    await quitting
    expect(calls).toEqual(['show', '内容尚未保存：保存仍在进行，暂时无法确认内容已写入本机。仍然可以退出应用，但最后一次修改可能丢失。', 'exit', 'cancel'])
  })

  it('gives up on an exit that does not answer within 8000 ms', async () => {
    const { calls, coordinator } = quitFixture({ mustSave: () => false, exit: () => new Promise(() => {}) })
    const quitting = coordinator.quit()
    await vi.advanceTimersByTimeAsync(8000)
    await quitting
    expect(calls).toEqual(['recover quit', 'cancel'])
  })
})
