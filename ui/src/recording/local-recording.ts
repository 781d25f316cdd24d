// The quick recording of the main panel: the recorder's status as the native side reports it, polled
// while a recording runs, and the saved recordings waiting to be shown. Only the main window keeps it.
import { defineStore } from 'pinia'
import { computed, ref } from 'vue'
import { accountClient } from '../account/client'
import { resolveRecordingPhone } from '../account/session'
import { hasDesktopBridge } from '../native/bridge'
import { NativeCommand } from '../native/commands.generated'
import { errorText, invoke } from '../native/invoke'

export type RecordingPhase = 'idle' | 'starting' | 'recording' | 'saving' | 'saved' | 'error'

export interface RecordingStatus {
  phase: RecordingPhase
  sessionId: string
  seconds: number
  level: number
  fileName: string
  directory: string
  warning: string
  error: string
}

export const RECORDING_TEXTS = {
  notSaved: '录音未能保存，请打开录音文件夹检查恢复片段。',
  desktopOnly: '快速录音需要在 Windows 桌面版中使用。',
  folderDesktopOnly: '请在 Windows 桌面版中打开录音文件夹。',
  stillSaving: '录音仍在保存，请稍候再退出。',
  quiet: '声音较小',
  remaining: '剩余 ',
} as const

export const POLL_MS = 250
export const FINISH_POLL_MS = 200
export const FINISH_LIMIT_MS = 180000
export const QUIET_LEVEL = 0.008
export const QUIET_HINT_SECONDS = 10
export const LIMIT_HINT_SECONDS = 3300
export const LIMIT_SECONDS = 3600
export const RECOVERED_PREFIX = 'recovered:'

export const initialStatus = (phase: RecordingPhase = 'idle'): RecordingStatus => ({
  phase,
  sessionId: '',
  seconds: 0,
  level: 0,
  fileName: '',
  directory: '',
  warning: '',
  error: '',
})

const PHASES: readonly RecordingPhase[] = ['idle', 'starting', 'recording', 'saving', 'saved', 'error']
const text = (value: unknown) => (typeof value === 'string' ? value : '')
const number = (value: unknown) => (typeof value === 'number' && Number.isFinite(value) ? value : 0)

// A reply as the page uses it; anything missing or malformed reads as the initial value.
export function readStatus(reply: unknown): RecordingStatus {
  const record = (reply && typeof reply === 'object' ? reply : {}) as Record<string, unknown>
  const phase = PHASES.find((known) => known === record.phase) ?? 'idle'
  return {
    phase,
    sessionId: text(record.sessionId),
    seconds: number(record.seconds),
    level: number(record.level),
    fileName: text(record.fileName),
    directory: text(record.directory),
    warning: text(record.warning),
    error: text(record.error),
  }
}

const pad = (value: number) => String(value).padStart(2, '0')
export function formatRecordingTime(seconds: number): string {
  const s = Math.max(0, Number.isFinite(seconds) ? seconds : 0)
  return `${pad(Math.floor(s / 60))}:${pad(Math.floor(s % 60))}`
}

// Bar k (1 to 5) of the meter, in pixels.
export const meterBarHeight = (level: number, bar: number) => 3 + Math.min(1, Math.max(0, level) * 4) * (bar % 2 === 1 ? 15 : 9)

// The day folder's name: the last component of the result's folder.
export function recordingDay(directory: string): string {
  const parts = directory.replaceAll('\\', '/').split('/').filter(Boolean)
  return parts[parts.length - 1] ?? ''
}

// The signed-in account's full phone as the stored session knows it; null when it is not known.
export function recordingPhoneOf(session: Record<string, unknown> | null, history: string[]): string | null {
  if (!session) return null
  return resolveRecordingPhone(session, history, null) ?? null
}

export interface RecordingPorts {
  desktop(): boolean
  phone(): Promise<string | null>
}

const defaultPorts: RecordingPorts = {
  desktop: () => hasDesktopBridge(),
  phone: async () => (await accountClient().session.currentPhone().catch(() => undefined)) ?? null,
}
let ports: RecordingPorts = defaultPorts

// Tests put their own desktop check and phone in; none given restores the program's.
export function configureRecordingPorts(next?: Partial<RecordingPorts>): void {
  ports = next ? { ...defaultPorts, ...next } : defaultPorts
}

export const useLocalRecordingStore = defineStore('local-recording', () => {
  const status = ref<RecordingStatus>(initialStatus())
  const result = ref<RecordingStatus | null>(null)
  const queuedResults = ref<RecordingStatus[]>([])
  const error = ref('')
  const quietSeconds = ref(0)

  const active = computed(() => ['starting', 'recording', 'saving'].includes(status.value.phase))
  const busy = computed(() => ['starting', 'saving'].includes(status.value.phase))
  const hint = computed(() => {
    if (status.value.phase !== 'recording') return ''
    if (status.value.seconds >= LIMIT_HINT_SECONDS) return RECORDING_TEXTS.remaining + formatRecordingTime(LIMIT_SECONDS - status.value.seconds)
    return quietSeconds.value >= QUIET_HINT_SECONDS ? RECORDING_TEXTS.quiet : ''
  })

  let handledSession = ''
  let generation = 0
  let timer: ReturnType<typeof setTimeout> | undefined
  let polling = false

  function apply(next: RecordingStatus): void {
    status.value = next
    quietSeconds.value = next.phase === 'recording' ? (next.level < QUIET_LEVEL ? quietSeconds.value + 0.25 : 0) : 0
    if ((next.phase !== 'saved' && next.phase !== 'error') || next.sessionId === handledSession) return
    handledSession = next.sessionId
    if (next.phase === 'error') {
      error.value = next.error || RECORDING_TEXTS.notSaved
      return
    }
    if (result.value) queuedResults.value.push(next)
    else result.value = next
  }

  function schedule(): void {
    clearTimeout(timer)
    timer = undefined
    if (active.value) timer = setTimeout(() => void refresh(), POLL_MS)
  }

  async function refresh(): Promise<void> {
    if (!ports.desktop() || polling) return
    polling = true
    const asked = generation
    try {
      const reply = await invoke(NativeCommand.local_recording_status, { phone: await ports.phone() })
      if (asked === generation) apply(readStatus(reply))
    } catch (failure) {
      if (asked === generation) error.value = errorText(failure)
    } finally {
      polling = false
      if (asked === generation) schedule()
    }
  }

  async function start(): Promise<void> {
    if (active.value) return
    if (!ports.desktop()) {
      error.value = RECORDING_TEXTS.desktopOnly
      return
    }
    const asked = ++generation
    error.value = ''
    quietSeconds.value = 0
    status.value = initialStatus('starting')
    try {
      const reply = await invoke(NativeCommand.start_local_recording, { phone: (await ports.phone()) ?? '' })
      if (asked === generation) apply(readStatus(reply))
    } catch (failure) {
      if (asked !== generation) return
      status.value = initialStatus()
      error.value = errorText(failure)
    }
    if (asked === generation) schedule()
  }

  async function stop(): Promise<void> {
    if (!active.value || status.value.phase === 'saving') return
    const asked = generation
    status.value = { ...status.value, phase: 'saving' }
    try {
      const reply = readStatus(await invoke(NativeCommand.stop_local_recording, { phone: await ports.phone() }))
      if (asked !== generation) return
      apply(reply.phase === 'recording' || reply.phase === 'starting' ? { ...reply, phase: 'saving' } : reply)
    } catch (failure) {
      if (asked === generation) error.value = errorText(failure)
    }
    if (asked === generation) schedule()
  }

  const pause = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms))

  async function finish(): Promise<boolean> {
    await stop()
    const started = Date.now()
    while (active.value && Date.now() - started < FINISH_LIMIT_MS) {
      await pause(FINISH_POLL_MS)
      await refresh()
    }
    if (active.value) {
      error.value = RECORDING_TEXTS.stillSaving
      return false
    }
    return status.value.phase !== 'error'
  }

  async function openFolder(fileName = '', play = false): Promise<void> {
    if (!ports.desktop()) {
      error.value = RECORDING_TEXTS.folderDesktopOnly
      return
    }
    const shown = result.value
    try {
      await invoke(NativeCommand.open_recording_location, {
        phone: await ports.phone(),
        day: fileName && shown ? recordingDay(shown.directory) : null,
        fileName: fileName || null,
        play,
      })
    } catch (failure) {
      error.value = errorText(failure)
    }
  }

  async function rename(newStem: string): Promise<boolean> {
    const shown = result.value
    if (!shown) return false
    const asked = generation
    const renamed = await invoke<string>(NativeCommand.rename_local_recording, {
      phone: await ports.phone(),
      day: recordingDay(shown.directory),
      fileName: shown.fileName,
      newStem,
    })
    if (asked !== generation || result.value?.sessionId !== shown.sessionId) return false
    result.value = { ...result.value, fileName: renamed }
    if (status.value.sessionId === shown.sessionId) status.value = { ...status.value, fileName: renamed }
    return true
  }

  function dismissResult(): void {
    result.value = queuedResults.value.shift() ?? null
    error.value = ''
  }

  function reset(): void {
    if (active.value) return
    generation += 1
    clearTimeout(timer)
    timer = undefined
    status.value = initialStatus()
    result.value = null
    queuedResults.value = []
    error.value = ''
    quietSeconds.value = 0
    handledSession = ''
  }

  return { status, result, queuedResults, error, quietSeconds, active, busy, hint, refresh, start, stop, finish, openFolder, rename, dismissResult, reset }
})

export type LocalRecordingStore = ReturnType<typeof useLocalRecordingStore>
