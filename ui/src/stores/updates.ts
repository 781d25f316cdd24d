// The update store: the verified release, the reminder choices, the check against the service, the
// installer download and the hand-off. Every release comes from the native side's verification; the
// page only repeats the applicability rules before it acts.
import { defineStore } from 'pinia'
import { computed, ref } from 'vue'
import { errorText } from '../native/invoke'
import { useAppStore } from './app'
import { nativeUpdates, type Release, type UpdateDownloadStatus, type UpdatesNative } from './update-native'
import { CURRENT_VERSION, isLower } from './update-version'

export type { Release } from './update-native'

export const UPDATE_PREFS_KEY = 'quorvelle-update-preferences-v1'
export const UPDATE_DOWNLOAD_EVENT = 'update-download'
export const CHECK_TIMEOUT_MS = 10000
export const MAX_TOKEN_CHARS = 32768
export const REMIND_LATER_MS = 86400000
export const SKIP_UNTIL = 9007199254740991

export const UPDATE_TEXTS = {
  outsideProgram: '请在桌面客户端检查更新',
  checking: '正在检查更新…',
  noRelease: '此 Windows 渠道尚未发布可用更新',
  unavailable: '更新服务暂不可用，请稍后重试',
  badReply: '更新信息格式不正确',
  timeout: '检查超时，请检查网络后重试',
  found: '发现新版本，可查看更新内容并下载安装',
  upToDate: '当前已是最新版本',
  badUrl: '更新下载地址无效',
  notApplicable: '更新不适用于当前 Windows 版本，已停止更新',
  starting: '正在启动安装程序…',
  cannotStart: '无法启动安装程序',
  saveFailed: (reason: string) => `安装前保存失败：${reason}`,
  unsaved: '尚有未保存的内容',
  requiredTitle: 'Quorvelle需要升级',
  requiredBody: (version: string) => `请升级到 ${version} 后继续编辑，已有内容仍可查看和导出。`,
  newTitle: 'Quorvelle有新版本',
  newBody: (version: string) => `${version} 已发布，可在设置中查看并下载。`,
} as const

export type DownloadState = 'idle' | 'downloading' | 'ready' | 'cancelled' | 'error' | 'installing'
const DOWNLOAD_STATES: readonly string[] = ['idle', 'downloading', 'ready', 'cancelled', 'error', 'installing']

export interface UpdatePrefs {
  notify: boolean
  dismissed: string
  until: number
  notified: string
  dismissedSha: string
}

const DEFAULT_PREFS: UpdatePrefs = { notify: true, dismissed: '', until: 0, notified: '', dismissedSha: '' }

// What the settings window is shown of the store.
export interface UpdatesView {
  current: string
  channel: string
  release: Release | null
  busy: boolean
  message: string
  lastChecked: number
  prefs: UpdatePrefs
  policyMinimum: string
  downloadState: DownloadState
  downloadedBytes: number
  totalBytes: number | null
  downloadError: string
}

export function readPrefs(storage: Pick<Storage, 'getItem'> | null): UpdatePrefs {
  try {
    const value = JSON.parse(storage?.getItem(UPDATE_PREFS_KEY) ?? 'null') as unknown
    if (!value || typeof value !== 'object' || Array.isArray(value)) return { ...DEFAULT_PREFS }
    const stored = value as Record<string, unknown>
    const text = (key: keyof UpdatePrefs) => (typeof stored[key] === 'string' ? (stored[key] as string) : '')
    return {
      notify: stored.notify !== false,
      dismissed: text('dismissed'),
      until: typeof stored.until === 'number' && Number.isFinite(stored.until) ? stored.until : 0,
      notified: text('notified'),
      dismissedSha: text('dismissedSha'),
    }
  } catch {
    return { ...DEFAULT_PREFS }
  }
}

// The page's copy of the release rules; the native side checked the release already and checks again.
export function applicabilityError(release: Release, channel: string, target: { platform: string; arch: string; hosts: readonly string[] }): string {
  let url: URL
  try {
    url = new URL(release.downloadUrl)
  } catch {
    return UPDATE_TEXTS.badUrl
  }
  const hasPlatform = release.platform != null
  const hasArch = release.arch != null
  const wrong =
    (hasPlatform && release.platform !== target.platform) ||
    (hasArch && release.arch !== target.arch) ||
    hasPlatform !== hasArch ||
    release.channel !== channel ||
    !url.pathname.endsWith('.deb') ||
    url.protocol !== 'https:' ||
    release.downloadUrl.includes('#') ||
    url.pathname.includes('%') ||
    !target.hosts.includes(url.hostname.toLowerCase())
  return wrong ? UPDATE_TEXTS.notApplicable : ''
}

function asRelease(value: unknown): Release | null {
  if (!value || typeof value !== 'object' || Array.isArray(value)) return null
  const release = value as Release
  return typeof release.version === 'string' && typeof release.downloadUrl === 'string' && typeof release.minimumSupportedVersion === 'string' ? release : null
}

class CheckTimeout extends Error {}

export function createUpdates(native: UpdatesNative = nativeUpdates, app: { flush: () => Promise<boolean>; lastError: () => string } | null = null) {
  const current = ref(CURRENT_VERSION)
  const channel = ref('stable')
  const release = ref<Release | null>(null)
  const busy = ref(false)
  const message = ref('')
  const lastChecked = ref(0)
  const prefs = ref<UpdatePrefs>(readPrefs(native.storage()))
  const policyMinimum = ref('')
  const downloadState = ref<DownloadState>('idle')
  const downloadedBytes = ref(0)
  const totalBytes = ref<number | null>(null)
  const downloadError = ref('')
  // What `notify` compares a postponement against.
  const reminderClock = ref(native.now())

  const available = computed(() => !!release.value && isLower(current.value, release.value.version))
  const required = computed(() => {
    const held = release.value
    if (!held) return false
    if (isLower(current.value, held.minimumSupportedVersion)) return true
    const policy = policyMinimum.value
    return !!policy && !isLower(held.version, policy) && isLower(current.value, policy)
  })
  const notify = computed(() => {
    if (required.value) return true
    const held = release.value
    if (!available.value || !prefs.value.notify || !held) return false
    const { dismissed, dismissedSha, until } = prefs.value
    if (dismissed === held.version && dismissedSha && dismissedSha !== held.sha256) return true
    return !(dismissed === held.version && until > reminderClock.value)
  })
  const downloadPercent = computed(() => (totalBytes.value && totalBytes.value > 0 ? Math.min(100, Math.round((downloadedBytes.value / totalBytes.value) * 100)) : null))

  let target: Promise<{ origin: string; platform: string; arch: string; hosts: string[] }> | null = null
  function releaseTarget() {
    target ??= native.target().catch((error: unknown) => {
      target = null
      throw error
    })
    return target
  }

  function savePrefs() {
    try {
      native.storage()?.setItem(UPDATE_PREFS_KEY, JSON.stringify(prefs.value))
    } catch {
      // The choice holds for this run.
    }
  }

  async function applicable(candidate: Release): Promise<void> {
    const failure = applicabilityError(candidate, channel.value, await releaseTarget())
    if (failure) throw new Error(failure)
  }

  function announce() {
    const held = release.value
    if (!held || !available.value || prefs.value.notified === held.version) return
    if (!required.value && !prefs.value.notify) return
    prefs.value = { ...prefs.value, notified: held.version }
    savePrefs()
    const [title, body] = required.value ? [UPDATE_TEXTS.requiredTitle, UPDATE_TEXTS.requiredBody(held.version)] : [UPDATE_TEXTS.newTitle, UPDATE_TEXTS.newBody(held.version)]
    void native.notify(title, body).catch(() => {})
  }

  function applyStatus(payload: unknown) {
    if (!payload || typeof payload !== 'object' || Array.isArray(payload)) return
    const status = payload as UpdateDownloadStatus
    if (typeof status.state !== 'string' || !DOWNLOAD_STATES.includes(status.state)) return
    if (release.value && status.version !== release.value.version) return
    downloadedBytes.value = typeof status.downloadedBytes === 'number' ? status.downloadedBytes : 0
    totalBytes.value = typeof status.totalBytes === 'number' ? status.totalBytes : null
    downloadState.value = status.state as DownloadState
    if (typeof status.message === 'string') message.value = status.message
  }

  let stop: Promise<() => void> | null = null
  let disposed = false

  async function initialize() {
    if (!native.desktop()) return
    disposed = false
    channel.value = await native.releaseChannel().then(
      (reply) => (typeof reply === 'string' && reply ? reply : 'stable'),
      () => 'stable',
    )
    try {
      const cached = asRelease(await native.cachedRelease())
      if (cached) await applicable(cached)
      release.value = cached
    } catch {
      release.value = null
    }
    if (!stop && !disposed) {
      stop = native.listen(UPDATE_DOWNLOAD_EVENT, applyStatus)
      stop.catch(() => (stop = null))
    }
    announce()
  }

  function dispose() {
    disposed = true
    const stopping = stop
    stop = null
    void stopping?.then((end) => end()).catch(() => {})
  }

  async function fetchToken(): Promise<string | null> {
    const where = await releaseTarget()
    const url = `${where.origin}/v1/app/releases?channel=${encodeURIComponent(channel.value)}&platform=${encodeURIComponent(where.platform)}&arch=${encodeURIComponent(where.arch)}`
    const abort = new AbortController()
    let timedOut = false
    const timer = setTimeout(() => {
      timedOut = true
      abort.abort()
    }, CHECK_TIMEOUT_MS)
    try {
      const reply = await native.fetch(url, { method: 'GET', cache: 'no-store', signal: abort.signal })
      if (reply.status === 404) return null
      if (!reply.ok) throw new Error(UPDATE_TEXTS.unavailable)
      let body: unknown
      try {
        body = JSON.parse(await reply.text())
      } catch {
        throw new Error(UPDATE_TEXTS.badReply)
      }
      const data = body && typeof body === 'object' ? (body as { data?: unknown }).data : undefined
      const token = data && typeof data === 'object' ? (data as { token?: unknown }).token : undefined
      if (typeof token !== 'string' || token.length > MAX_TOKEN_CHARS) throw new Error(UPDATE_TEXTS.badReply)
      return token
    } catch (error) {
      if (timedOut) throw new CheckTimeout()
      throw error
    } finally {
      clearTimeout(timer)
    }
  }

  async function runCheck(interactive: boolean) {
    if (!native.desktop()) {
      message.value = UPDATE_TEXTS.outsideProgram
      return
    }
    busy.value = true
    if (interactive) message.value = UPDATE_TEXTS.checking
    try {
      channel.value = await native.releaseChannel().then(
        (reply) => (typeof reply === 'string' && reply ? reply : channel.value),
        () => channel.value,
      )
      const token = await fetchToken()
      if (token === null) {
        release.value = null
        await clearDownloadUi()
        if (interactive) message.value = UPDATE_TEXTS.noRelease
        return
      }
      const verified = asRelease(await native.verifyRelease(token))
      if (!verified) throw new Error(UPDATE_TEXTS.badReply)
      await applicable(verified)
      if (downloadState.value === 'ready' && verified.version !== release.value?.version) downloadState.value = 'idle'
      const held = prefs.value
      if (held.dismissed === verified.version && held.dismissedSha && held.dismissedSha !== verified.sha256) {
        prefs.value = { ...held, dismissed: '', dismissedSha: '', until: 0, notified: '' }
        savePrefs()
      }
      release.value = verified
      lastChecked.value = native.now()
      reminderClock.value = lastChecked.value
      message.value = available.value ? UPDATE_TEXTS.found : UPDATE_TEXTS.upToDate
      announce()
    } catch (error) {
      if (interactive) message.value = error instanceof CheckTimeout ? UPDATE_TEXTS.timeout : errorText(error)
    } finally {
      busy.value = false
    }
  }

  let checking: Promise<void> | null = null
  function check(interactive = true): Promise<void> {
    checking ??= runCheck(interactive).finally(() => (checking = null))
    return checking
  }

  function checkAfterReady() {
    reminderClock.value = native.now()
    return check(false)
  }

  function fail(text: string) {
    downloadState.value = 'error'
    downloadError.value = text
    message.value = text
  }

  async function download() {
    const held = release.value
    if (!held) return
    try {
      await applicable(held)
    } catch (error) {
      fail(errorText(error))
      return
    }
    if (downloadState.value === 'downloading' || downloadState.value === 'installing') return
    downloadState.value = 'downloading'
    downloadedBytes.value = 0
    totalBytes.value = held.fileSizeBytes || null
    downloadError.value = ''
    try {
      applyStatus(await native.downloadUpdate())
    } catch (error) {
      fail(errorText(error))
    }
  }

  async function cancelDownload() {
    if (downloadState.value !== 'downloading') return
    await native.cancelUpdateDownload().catch(() => {})
  }

  async function clearDownloadUi() {
    await cancelDownload()
    if (downloadState.value === 'installing') return
    downloadState.value = 'idle'
    downloadedBytes.value = 0
    totalBytes.value = release.value?.fileSizeBytes || null
    downloadError.value = ''
  }

  async function install() {
    const held = release.value
    if (!held) return
    try {
      await applicable(held)
    } catch (error) {
      fail(errorText(error))
      return
    }
    if (downloadState.value !== 'ready') {
      await download()
      if ((downloadState.value as DownloadState) !== 'ready') return
    }
    downloadState.value = 'installing'
    downloadError.value = ''
    message.value = UPDATE_TEXTS.starting
    let handedOver = false
    try {
      await native.installDownloadedUpdate()
      handedOver = true
      await native.exitApp()
    } catch (error) {
      if (handedOver) await native.cancelInstallHandoff().catch(() => {})
      const text = errorText(error)
      downloadError.value = text
      message.value = text
      downloadState.value = text.includes(UPDATE_TEXTS.cannotStart) ? 'ready' : 'error'
    }
  }

  // The views' start of the installation: the unsaved work is saved first, or nothing is installed.
  async function installAfterFlush() {
    if (downloadState.value === 'downloading' || downloadState.value === 'installing') return
    if (app && !(await app.flush().catch(() => false))) {
      downloadError.value = UPDATE_TEXTS.saveFailed(app.lastError() || UPDATE_TEXTS.unsaved)
      return
    }
    await install()
  }

  function postpone(until: number) {
    const held = release.value
    if (!held) return
    prefs.value = { ...prefs.value, dismissed: held.version, dismissedSha: held.sha256, until }
    savePrefs()
  }
  const dismiss = () => postpone(native.now() + REMIND_LATER_MS)
  const skipVersion = () => postpone(SKIP_UNTIL)

  function setNotify(enabled: boolean) {
    prefs.value = { ...prefs.value, notify: enabled }
    savePrefs()
  }

  function setPolicyMinimumVersion(version: string) {
    policyMinimum.value = version.trim()
  }

  function view(settled = false): UpdatesView {
    const counting = settled && downloadState.value === 'downloading'
    return JSON.parse(
      JSON.stringify({
        current: current.value,
        channel: channel.value,
        release: release.value,
        busy: busy.value,
        message: message.value,
        lastChecked: lastChecked.value,
        prefs: prefs.value,
        policyMinimum: policyMinimum.value,
        downloadState: downloadState.value,
        downloadedBytes: counting ? 0 : downloadedBytes.value,
        totalBytes: counting ? null : totalBytes.value,
        downloadError: downloadError.value,
      }),
    ) as UpdatesView
  }

  // What the other windows are handed with their state: without the running download's counters, which
  // would resend a note window's whole state with every step of the download.
  const settledView = () => view(true)

  // The settings window shows the main panel's store: it takes each copy as it comes.
  function showView(value: unknown) {
    if (!value || typeof value !== 'object' || Array.isArray(value)) return
    const next = value as Partial<UpdatesView>
    if (typeof next.current === 'string') current.value = next.current
    if (typeof next.channel === 'string') channel.value = next.channel
    release.value = asRelease(next.release)
    busy.value = next.busy === true
    message.value = typeof next.message === 'string' ? next.message : ''
    lastChecked.value = typeof next.lastChecked === 'number' ? next.lastChecked : 0
    if (next.prefs && typeof next.prefs === 'object') prefs.value = { ...DEFAULT_PREFS, ...next.prefs, notify: next.prefs.notify !== false }
    policyMinimum.value = typeof next.policyMinimum === 'string' ? next.policyMinimum : ''
    downloadState.value = typeof next.downloadState === 'string' && DOWNLOAD_STATES.includes(next.downloadState) ? next.downloadState : 'idle'
    downloadedBytes.value = typeof next.downloadedBytes === 'number' ? next.downloadedBytes : 0
    totalBytes.value = typeof next.totalBytes === 'number' ? next.totalBytes : null
    downloadError.value = typeof next.downloadError === 'string' ? next.downloadError : ''
  }

  return {
    current,
    channel,
    release,
    busy,
    message,
    lastChecked,
    prefs,
    policyMinimum,
    available,
    required,
    notify,
    downloadState,
    downloadedBytes,
    totalBytes,
    downloadPercent,
    downloadError,
    initialize,
    dispose,
    check,
    checkAfterReady,
    download,
    cancelDownload,
    clearDownloadUi,
    install,
    installAfterFlush,
    dismiss,
    skipVersion,
    setNotify,
    setPolicyMinimumVersion,
    applyStatus,
    view,
    settledView,
    showView,
  }
}

export type UpdatesStore = ReturnType<typeof createUpdates>

// The unsaved work the installation saves first is the application store's.
const appFlush = {
  flush: () => useAppStore().flushBeforeExit(),
  lastError: () => useAppStore().lastError,
}

export const useUpdatesStore = defineStore('updates', () => createUpdates(nativeUpdates, appFlush))
