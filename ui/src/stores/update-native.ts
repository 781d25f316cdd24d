// The native side of the update store: the release commands, the installer download and hand-off,
// the program's exit and its notifications, each through the page's bridge.
import { hasDesktopBridge, pageBridge, type CommandName, type InvokeCall } from '../native/bridge'
import { NativeCommand } from '../native/commands.generated'
import { listen } from '../native/event'
import { clientRuntimeInfo, exitApp, showOsNotification } from '../shell/native-commands'

export interface Release {
  platform?: string | null
  arch?: string | null
  kind: string
  channel: string
  version: string
  minimumSupportedVersion: string
  downloadUrl: string
  sha256: string
  fileSizeBytes?: number
  notes: string[]
  issuedAt: number
  expiresAt: number
}

export interface UpdateDownloadStatus {
  state?: unknown
  version?: unknown
  downloadedBytes?: unknown
  totalBytes?: unknown
  message?: unknown
}

// What the page's check needs to know of this machine and of the service.
export interface ReleaseTarget {
  origin: string
  platform: string
  arch: string
  hosts: string[]
}

export interface UpdatesNative {
  desktop(): boolean
  releaseChannel(): Promise<unknown>
  target(): Promise<ReleaseTarget>
  fetch(url: string, init: RequestInit): Promise<{ status: number; ok: boolean; text(): Promise<string> }>
  verifyRelease(token: string): Promise<unknown>
  cachedRelease(): Promise<unknown>
  downloadUpdate(): Promise<unknown>
  cancelUpdateDownload(): Promise<unknown>
  installDownloadedUpdate(): Promise<unknown>
  cancelInstallHandoff(): Promise<unknown>
  exitApp(): Promise<unknown>
  notify(title: string, body: string): Promise<unknown>
  listen(event: string, handler: (payload: unknown) => void): Promise<() => void>
  now(): number
  storage(): Pick<Storage, 'getItem' | 'setItem'> | null
}

const invoke = (command: CommandName) => pageBridge().invoke<unknown>(...([command] as unknown as InvokeCall))

async function target(): Promise<ReleaseTarget> {
  const info = (await clientRuntimeInfo()) as unknown as Record<string, unknown>
  const origin = typeof info.apiOrigin === 'string' ? info.apiOrigin : ''
  const hosts = Array.isArray(info.downloadHosts) ? info.downloadHosts.filter((host): host is string => typeof host === 'string') : []
  if (!hosts.length && origin) hosts.push(new URL(origin).hostname)
  return {
    origin,
    platform: typeof info.platform === 'string' ? info.platform : '',
    arch: typeof info.releaseArch === 'string' ? info.releaseArch : '',
    hosts: hosts.map((host) => host.toLowerCase()),
  }
}

export const nativeUpdates: UpdatesNative = {
  desktop: () => hasDesktopBridge(),
  releaseChannel: () => invoke(NativeCommand.release_channel),
  target,
  fetch: (url, init) => window.fetch(url, init),
  verifyRelease: (token) => pageBridge().invoke<unknown>(NativeCommand.verify_release, { token }),
  cachedRelease: () => invoke(NativeCommand.cached_release),
  downloadUpdate: () => invoke(NativeCommand.download_update),
  cancelUpdateDownload: () => invoke(NativeCommand.cancel_update_download),
  installDownloadedUpdate: () => invoke(NativeCommand.install_downloaded_update),
  cancelInstallHandoff: () => invoke(NativeCommand.cancel_install_handoff),
  exitApp: () => exitApp(),
  notify: (title, body) => showOsNotification(title, body),
  listen: (event, handler) => listen(event, (message) => handler(message.payload)),
  now: () => Date.now(),
  storage: () => {
    try {
      return window.localStorage
    } catch {
      return null
    }
  },
}
