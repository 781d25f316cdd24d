// The main panel's part in the program's lifecycle: the liveness beats the native watchdog waits for,
// the activations it asks for, and the quit that saves first. The native calls come in as functions so
// that the same code runs against a fake in tests and in a plain browser.
import { errorText } from '../../native/invoke'
import { withTimeout } from '../../native/timeout'
import { NOT_AVAILABLE, type LifecycleStage, type RecoveryAction } from '../../shell/native-commands'

export const HEARTBEAT_MS = 5000
export const QUIT_SAVE_LIMIT_MS = 10000
export const QUIT_SHOW_LIMIT_MS = 3000
export const EXIT_LIMIT_MS = 8000
export const EXIT_TIMEOUT_TEXT = '应用操作超时'
export const SAVE_STILL_RUNNING = '保存仍在进行，暂时无法确认内容已写入本机'
export const SESSION_EXPIRED_UNSAVED = '登录已过期，最后的编辑仍保留在窗口中，请先用原账号重新登录完成保存'
export const UNSAVED_QUESTION = '内容尚未保存：{}。仍然可以{}，但最后一次修改可能丢失。'
export const UNSAVED_ACCEPT = '仍要{}'
export const UNSAVED_TITLE = '内容尚未保存'
export const QUIT_ACTION = '退出应用'
export const SIGN_OUT_ACTION = '退出登录'
export const RECORDING_TITLE = '正在录音'
export const RECORDING_QUESTION = '当前正在录音或保存。需要先保存录音，再继续此操作。'
export const RECORDING_ACCEPT = '保存并继续'

const ignore = () => {}

export interface HeartbeatOptions {
  beat(dirty: boolean, confirmation: boolean): Promise<unknown>
  problem(stage: LifecycleStage): Promise<unknown>
  dirty(): boolean
  confirmation(): boolean
  win?: Window
}

// Beats at once and every 5000 ms, never two at a time; page errors and unhandled rejections are
// reported as problems. A native side without the beat command is not asked again.
export function startHeartbeat(options: HeartbeatOptions): () => void {
  const win = options.win ?? window
  let pending = false
  let timer: ReturnType<typeof setInterval> | undefined
  const beat = () => {
    if (pending) return
    pending = true
    Promise.resolve()
      .then(() => options.beat(options.dirty(), options.confirmation()))
      .then((reply) => {
        if (reply === NOT_AVAILABLE) clearInterval(timer)
      }, ignore)
      .finally(() => {
        pending = false
      })
  }
  const onError = () => void options.problem('error').catch(ignore)
  const onRejection = () => void options.problem('promise').catch(ignore)
  win.addEventListener('error', onError)
  win.addEventListener('unhandledrejection', onRejection)
  timer = setInterval(beat, HEARTBEAT_MS)
  beat()
  return () => {
    clearInterval(timer)
    win.removeEventListener('error', onError)
    win.removeEventListener('unhandledrejection', onRejection)
  }
}

export interface ActivationRequest {
  id?: unknown
  loginRequired?: unknown
}

export interface ActivationOptions {
  // `forced` when another launch or the tray asked for the panel.
  present(forced: boolean): Promise<void>
  acknowledge(id: number): Promise<unknown>
  problem(stage: LifecycleStage): Promise<unknown>
}

const activationId = (value: unknown) => (typeof value === 'number' && Number.isSafeInteger(value) && value > 0 ? value : 0)

// Activations asked for while the panel still starts wait for the end of the mount, which presents the
// panel once and acknowledges the last id.
export function createActivation(options: ActivationOptions) {
  let waiting = 0
  let mounted = false
  async function settle(id: number): Promise<void> {
    await options.present(id > 0)
    if (id > 0) await options.acknowledge(id)
  }
  return {
    async request(request: ActivationRequest): Promise<void> {
      const id = activationId(request?.id)
      if (!mounted) {
        if (id > 0) waiting = id
        return
      }
      try {
        await settle(id)
      } catch (error) {
        console.error('activation', error)
        await options.problem('error').catch(ignore)
      }
    },
    // The end of the mount: presents the panel with the activation that waited.
    async mountFinished(): Promise<void> {
      mounted = true
      const id = waiting
      waiting = 0
      await settle(id)
    },
  }
}

// The quick recording as the operations that end the session see it.
export interface RecordingGate {
  active(): boolean
  // Stops and waits until saved; false when it was not.
  finish(): Promise<boolean>
}

export interface RecordingLeaveOptions {
  recording?: RecordingGate
  // Brings up what the user is asked on (the panel, or the sign-in window).
  showPanel(): Promise<unknown>
  confirm(message: string, accept: string, title: string): Promise<boolean>
}

// Before an operation that ends the session: a running recording is saved first, once the user agreed.
// False stops the operation.
export async function finishRecordingFirst(options: RecordingLeaveOptions): Promise<boolean> {
  const recording = options.recording
  if (!recording?.active()) return true
  await withTimeout(Promise.resolve(options.showPanel()), QUIT_SHOW_LIMIT_MS, '').catch(ignore)
  if (!(await options.confirm(RECORDING_QUESTION, RECORDING_ACCEPT, RECORDING_TITLE))) return false
  return recording.finish()
}

export interface QuitOptions {
  // The quick recording, saved before the quit.
  recording?: RecordingGate
  // Whether unsaved content must be written first (signed in with the store loaded, or an expired
  // session that still holds edits).
  mustSave(): boolean
  sessionExpired(): boolean
  flush(): Promise<boolean>
  lastError(): string
  // Brings the panel (or the login window) up; answers false when it could not.
  showPanel(): Promise<boolean>
  confirm(message: string, accept: string, title: string): Promise<boolean>
  confirmUnsavedExit(): Promise<boolean>
  exit(): Promise<unknown>
  recover(action: RecoveryAction): Promise<unknown>
  cancelNativeQuit(): Promise<unknown>
}

export const fill = (template: string, ...values: string[]) => values.reduce((text, value) => text.replace('{}', value), template)

// Why the content could not be saved, or '' when it was.
export async function saveBeforeLeaving(options: Pick<QuitOptions, 'mustSave' | 'sessionExpired' | 'flush' | 'lastError'>): Promise<string> {
  if (!options.mustSave()) return ''
  let flushError = ''
  const saved = await withTimeout(options.flush(), QUIT_SAVE_LIMIT_MS, SAVE_STILL_RUNNING).catch((error: unknown) => {
    flushError = errorText(error)
    return false
  })
  if (saved) return ''
  if (options.sessionExpired()) return SESSION_EXPIRED_UNSAVED
  return flushError || options.lastError() || SAVE_STILL_RUNNING
}

// Saves before an action that lets the account's data go; when that fails, asks with the reason
// whether to go on anyway. False stops the action.
export async function saveOrConfirmLeaving(
  options: Pick<QuitOptions, 'mustSave' | 'sessionExpired' | 'flush' | 'lastError' | 'confirm'>,
  action: string,
): Promise<boolean> {
  const reason = await saveBeforeLeaving(options)
  return !reason || options.confirm(fill(UNSAVED_QUESTION, reason, action), fill(UNSAVED_ACCEPT, action), UNSAVED_TITLE)
}

// The native side's quit request; `unattended` for the session's end, where nobody is there to answer.
export interface QuitRequest {
  unattended?: unknown
}

// One quit at a time; a second request joins the one that runs. Whatever happens, the native side is
// told at the end that the page no longer holds the quit. An unattended quit saves what it can and
// exits without asking anything: the native side ends the program shortly anyway.
export function createQuitCoordinator(options: QuitOptions) {
  let running: Promise<void> | null = null

  async function run(unattended: boolean): Promise<void> {
    try {
      // Nobody answers at the session's end: the recording is saved without asking.
      const recorded = unattended ? !options.recording?.active() || (await options.recording.finish()) : await finishRecordingFirst(options)
      if (!recorded) return
      const reason = await saveBeforeLeaving(options)
      if (reason && !unattended) {
        const shown = await withTimeout(options.showPanel(), QUIT_SHOW_LIMIT_MS, '').catch(() => false)
        const quitAnyway = shown
          ? await options.confirm(fill(UNSAVED_QUESTION, reason, QUIT_ACTION), fill(UNSAVED_ACCEPT, QUIT_ACTION), UNSAVED_TITLE)
          : await options.confirmUnsavedExit()
        if (!quitAnyway) return
      }
      await withTimeout(options.exit(), EXIT_LIMIT_MS, EXIT_TIMEOUT_TEXT)
    } catch {
      if (!unattended) await options.recover('quit').catch(ignore)
    } finally {
      await options.cancelNativeQuit().catch(ignore)
    }
  }

  return {
    quit(request: QuitRequest = {}): Promise<void> {
      running ??= run(request.unattended === true).finally(() => {
        running = null
      })
      return running
    },
  }
}
