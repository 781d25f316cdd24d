// The update store over a fake native side and a scripted release service: the check's outcomes, the
// reminder rules, the download status, the installation and the version order.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { nextTick, reactive, watch } from 'vue'
import { createUpdates, readPrefs, UPDATE_PREFS_KEY, UPDATE_TEXTS, type Release } from './updates'
import type { UpdatesNative } from './update-native'
import { compareVersions, formatSize, VERSION_INVALID } from './update-version'

const HOST = 'api.quorvelle.test'
const NOW = 1_800_000_000_000

function release(extra: Partial<Release> = {}): Release {
  return {
    platform: 'linux',
    arch: 'amd64',
    kind: 'quorvelle-release-v1',
    channel: 'stable',
    version: '1.2.0',
    minimumSupportedVersion: '1.0.0',
    downloadUrl: `https://${HOST}/download/quorvelle-1.2.0.deb`,
    sha256: 'a'.repeat(64),
    fileSizeBytes: 4096,
    notes: ['【新增】更新'],
    issuedAt: 1,
    expiresAt: 2,
    ...extra,
  }
}

type Reply = { status: number; body: string } | 'hang'
const reply = (status: number, body: unknown = {}) => ({ status, body: typeof body === 'string' ? body : JSON.stringify(body) })
const tokenReply = (token: unknown = 'tok.sig') => reply(200, { data: { token } })

function storage(initial: Record<string, string> = {}) {
  const items = new Map(Object.entries(initial))
  return { getItem: (key: string) => items.get(key) ?? null, setItem: (key: string, value: string) => void items.set(key, value), items }
}

function setup(options: { replies?: Reply[]; verified?: Release | (() => Release); stored?: Record<string, string>; flush?: boolean } = {}) {
  const replies = [...(options.replies ?? [tokenReply()])]
  let clock = NOW
  const store = storage(options.stored)
  const listeners = new Map<string, (payload: unknown) => void>()
  const native = {
    desktop: (): boolean => true,
    releaseChannel: vi.fn(async () => 'stable'),
    target: vi.fn(async () => ({ origin: `https://${HOST}`, platform: 'linux', arch: 'amd64', hosts: ['quorvelle.test', `www.quorvelle.test`, HOST] })),
    fetch: vi.fn((_url: string, init: RequestInit) => {
      const next = replies.shift() ?? replies[replies.length - 1] ?? tokenReply()
      if (next === 'hang')
        return new Promise<never>((_resolve, reject) => init.signal?.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError'))))
      return Promise.resolve({ status: next.status, ok: next.status >= 200 && next.status < 300, text: async () => next.body })
    }),
    verifyRelease: vi.fn(async () => (typeof options.verified === 'function' ? options.verified() : (options.verified ?? release()))),
    cachedRelease: vi.fn(async () => null as unknown),
    downloadUpdate: vi.fn(async () => ({ state: 'ready', version: '1.2.0', downloadedBytes: 4096, totalBytes: 4096, message: '下载完成，安装包已通过安全校验' }) as unknown),
    cancelUpdateDownload: vi.fn(async () => null),
    installDownloadedUpdate: vi.fn(async () => null as unknown),
    cancelInstallHandoff: vi.fn(async () => null),
    exitApp: vi.fn(async () => null as unknown),
    notify: vi.fn(async () => true),
    listen: vi.fn(async (event: string, handler: (payload: unknown) => void) => {
      listeners.set(event, handler)
      return () => listeners.delete(event)
    }),
    now: () => clock,
    storage: () => store,
  } satisfies UpdatesNative
  const flush = vi.fn(async () => options.flush !== false)
  const updates = reactive(createUpdates(native, { flush, lastError: () => (options.flush === false ? '磁盘已满' : '') }))
  return { updates, native, store, flush, listeners, advance: (ms: number) => (clock += ms), replies }
}

describe('check', () => {
  it.each([
    ['404, by the user', [reply(404)], true, UPDATE_TEXTS.noRelease],
    ['404, in the background', [reply(404)], false, ''],
    ['500, by the user', [reply(500)], true, UPDATE_TEXTS.unavailable],
    ['500, in the background', [reply(500)], false, ''],
    ['a token of 32769 characters', [tokenReply('x'.repeat(32769))], true, UPDATE_TEXTS.badReply],
    ['a token of the wrong type', [tokenReply(42)], true, UPDATE_TEXTS.badReply],
    ['a body that is not an object', [reply(200, '[1, 2]')], true, UPDATE_TEXTS.badReply],
    ['a body that is not JSON', [reply(200, '<html>')], true, UPDATE_TEXTS.badReply],
  ] as const)('%s: the release is dropped or kept as the reply says', async (_name, replies, interactive, text) => {
    const { updates, native } = setup({ replies: [tokenReply(), ...replies] })
    await updates.check(false)
    updates.downloadState = 'ready'
    updates.downloadedBytes = 4096
    updates.message = ''
    await updates.check(interactive)
    expect(updates.message).toBe(text)
    expect(updates.busy).toBe(false)
    if (replies[0]!.status === 404) {
      expect(updates.release).toBeNull()
      expect([updates.downloadState, updates.downloadedBytes, updates.totalBytes]).toEqual(['idle', 0, null])
    } else {
      expect(updates.release?.version).toBe('1.2.0')
      expect(updates.downloadState).toBe('ready')
      expect(native.verifyRelease).toHaveBeenCalledTimes(1)
    }
  })

  it('a token of exactly 32768 characters goes to verification, and the request names the channel and this machine', async () => {
    const { updates, native } = setup({ replies: [tokenReply('x'.repeat(32768))] })
    await updates.check()
    expect(native.verifyRelease).toHaveBeenCalledWith('x'.repeat(32768))
    expect(native.fetch.mock.calls[0]![0]).toBe(`https://${HOST}/v1/app/releases?channel=stable&platform=linux&arch=amd64`)
    expect(native.fetch.mock.calls[0]![1]).toMatchObject({ cache: 'no-store' })
    expect(updates.message).toBe(UPDATE_TEXTS.found)
  })

  describe('with fake timers', () => {
    beforeEach(() => vi.useFakeTimers())
    afterEach(() => vi.useRealTimers())
    it.each([
      [true, UPDATE_TEXTS.timeout],
      [false, ''],
    ])('a request without an answer is aborted after 10000 ms (interactive %s: %j)', async (interactive, text) => {
      const { updates } = setup({ replies: ['hang'] })
      const running = updates.check(interactive)
      await vi.advanceTimersByTimeAsync(9999)
      expect(updates.busy).toBe(true)
      await vi.advanceTimersByTimeAsync(1)
      await running
      expect(updates.message).toBe(text)
      expect(updates.busy).toBe(false)
    })
  })

  it('two checks at once make one request', async () => {
    const { updates, native } = setup()
    await Promise.all([updates.check(), updates.check()])
    expect(native.fetch).toHaveBeenCalledTimes(1)
    await updates.check()
    expect(native.fetch).toHaveBeenCalledTimes(2)
  })

  it('outside the program nothing is asked', async () => {
    const { updates, native } = setup()
    native.desktop = () => false
    await updates.check()
    expect(updates.message).toBe(UPDATE_TEXTS.outsideProgram)
    expect(native.fetch).not.toHaveBeenCalled()
  })

  it.each([
    ['another host', { downloadUrl: 'https://elsewhere.test/quorvelle-1.2.0.deb' }, UPDATE_TEXTS.notApplicable],
    ['a fragment', { downloadUrl: `https://${HOST}/quorvelle-1.2.0.deb#` }, UPDATE_TEXTS.notApplicable],
    ['a percent in the path', { downloadUrl: `https://${HOST}/quorvelle%201.2.0.deb` }, UPDATE_TEXTS.notApplicable],
    ['plain http', { downloadUrl: `http://${HOST}/quorvelle-1.2.0.deb` }, UPDATE_TEXTS.notApplicable],
    ['another ending', { downloadUrl: `https://${HOST}/quorvelle-1.2.0.exe` }, UPDATE_TEXTS.notApplicable],
    ['another machine', { arch: 'arm64' }, UPDATE_TEXTS.notApplicable],
    ['a platform without arch', { arch: null }, UPDATE_TEXTS.notApplicable],
    ['another channel', { channel: 'beta' }, UPDATE_TEXTS.notApplicable],
    ['no URL', { downloadUrl: 'not a url' }, UPDATE_TEXTS.badUrl],
    ['a query string', { downloadUrl: `https://${HOST}/quorvelle-1.2.0.deb?from=page` }, UPDATE_TEXTS.found],
  ] as const)('a verified release with %s: %j', async (_name, extra, text) => {
    const { updates } = setup({ verified: release(extra as Partial<Release>) })
    await updates.check()
    expect(updates.message).toBe(text)
    expect(updates.release !== null).toBe(text === UPDATE_TEXTS.found)
  })
})

describe('reminders', () => {
  it('"明天提醒" hides the reminder until a check more than a day later; a required update ignores it', async () => {
    const { updates, advance } = setup()
    await updates.check()
    expect(updates.notify).toBe(true)
    updates.dismiss()
    expect(updates.notify).toBe(false)
    advance(86399999)
    await updates.checkAfterReady()
    expect(updates.notify).toBe(false)
    advance(2)
    await updates.checkAfterReady()
    expect(updates.notify).toBe(true)

    const required = setup({ verified: release({ minimumSupportedVersion: '1.2.0' }) })
    await required.updates.check()
    required.updates.skipVersion()
    expect([required.updates.required, required.updates.notify]).toEqual([true, true])
  })

  it('after "跳过此版本" a re-issued release of the same version is announced again', async () => {
    let sha = 'a'.repeat(64)
    const { updates, native, store } = setup({ verified: () => release({ sha256: sha }) })
    await updates.check()
    expect(native.notify).toHaveBeenCalledTimes(1)
    updates.skipVersion()
    await updates.check()
    expect([updates.notify, native.notify.mock.calls.length]).toEqual([false, 1])
    sha = 'b'.repeat(64)
    await updates.check()
    expect(updates.notify).toBe(true)
    expect(native.notify).toHaveBeenCalledTimes(2)
    expect(JSON.parse(store.items.get(UPDATE_PREFS_KEY)!)).toMatchObject({ dismissed: '', dismissedSha: '', until: 0, notified: '1.2.0' })
  })

  it.each([
    ['an update', release(), 'Quorvelle有新版本', '1.2.0 已发布，可在设置中查看并下载。'],
    ['a required update', release({ minimumSupportedVersion: '1.2.0' }), 'Quorvelle需要升级', '请升级到 1.2.0 后继续编辑，已有内容仍可查看和导出。'],
  ])('%s is announced once with its texts', async (_name, verified, title, body) => {
    const { updates, native } = setup({ verified })
    await updates.check(false)
    await updates.check(false)
    expect(native.notify.mock.calls).toEqual([[title, body]])
  })

  it('reminders switched off announce nothing but a required update; the policy minimum counts', async () => {
    const { updates, native } = setup()
    updates.setNotify(false)
    await updates.check()
    expect([updates.notify, native.notify.mock.calls.length]).toEqual([false, 0])
    updates.setPolicyMinimumVersion(' 1.2.0 ')
    expect([updates.required, updates.notify]).toEqual([true, true])
    // A policy above the release it could install is not the release's requirement.
    updates.setPolicyMinimumVersion('1.3.0')
    expect(updates.required).toBe(false)
  })

  it.each([
    ['not JSON', '{'],
    ['an array', '[]'],
    ['wrong types', JSON.stringify({ notify: 'no', dismissed: 3, until: 'x' })],
  ])('stored preferences that are %s give the defaults', (_name, text) => {
    expect(readPrefs(storage({ [UPDATE_PREFS_KEY]: text }))).toEqual({ notify: true, dismissed: '', until: 0, notified: '', dismissedSha: '' })
  })
})

describe('download and installation', () => {
  async function ready(options: Parameters<typeof setup>[0] = {}) {
    const context = setup(options)
    await context.updates.check()
    return context
  }

  it('progress events of the held version are shown; another version and a payload without fields are not', async () => {
    const { updates, native, listeners } = setup()
    await updates.initialize()
    await updates.check()
    expect(native.listen).toHaveBeenCalledWith('update-download', expect.any(Function))
    const emit = listeners.get('update-download')!
    emit({ state: 'downloading', version: '1.2.0', downloadedBytes: 1024, totalBytes: 4096, message: '' })
    expect([updates.downloadState, updates.downloadPercent]).toEqual(['downloading', 25])
    emit({ state: 'ready', version: '1.1.9', downloadedBytes: 4096, totalBytes: 4096, message: 'x' })
    emit({})
    emit(null)
    expect([updates.downloadState, updates.downloadedBytes]).toEqual(['downloading', 1024])
  })

  it('the view other windows are handed does not change with each step of a download', async () => {
    const { updates } = await ready()
    updates.applyStatus({ state: 'downloading', version: '1.2.0', downloadedBytes: 1, totalBytes: 4096 })
    let sent = 0
    const stop = watch(() => JSON.stringify(updates.settledView()), () => (sent += 1))
    updates.applyStatus({ state: 'downloading', version: '1.2.0', downloadedBytes: 2048, totalBytes: 4096 })
    await nextTick()
    expect(sent).toBe(0)
    updates.applyStatus({ state: 'ready', version: '1.2.0', downloadedBytes: 4096, totalBytes: 4096 })
    await nextTick()
    expect([sent, updates.settledView().downloadedBytes]).toEqual([1, 4096])
    stop()
  })

  it.each([
    ['a saved release for this machine', release(), '1.2.0'],
    ['none saved', null, null],
    ['a saved release for another machine', release({ arch: 'arm64' }), null],
  ])('at start, %s', async (_name, cached, version) => {
    const { updates, native } = setup()
    native.cachedRelease.mockResolvedValueOnce(cached)
    await updates.initialize()
    expect(updates.release?.version ?? null).toBe(version)
    expect(native.notify).toHaveBeenCalledTimes(version ? 1 : 0)
  })

  it.each([
    ['无法启动', '安装包已下载并校验，但无法启动安装程序：找不到 pkexec', 'ready'],
    ['another failure', '安装包完整性校验失败，文件已删除', 'error'],
  ])('an install failure (%s) keeps the state as the failure allows', async (_name, text, state) => {
    const { updates, native } = await ready()
    native.installDownloadedUpdate.mockRejectedValueOnce(text)
    await updates.installAfterFlush()
    expect([updates.downloadState, updates.downloadError, updates.message]).toEqual([state, text, text])
    expect(native.exitApp).not.toHaveBeenCalled()
    native.downloadUpdate.mockClear()
    await updates.installAfterFlush()
    expect(native.downloadUpdate).toHaveBeenCalledTimes(state === 'ready' ? 0 : 1)
  })

  it('a failing exit after the hand-off gives the windows back', async () => {
    const { updates, native } = await ready()
    native.exitApp.mockRejectedValueOnce('录音进行中')
    await updates.installAfterFlush()
    expect(native.cancelInstallHandoff).toHaveBeenCalledTimes(1)
    expect(updates.downloadState).toBe('error')
  })

  it('a successful hand-off ends the program', async () => {
    const { updates, native } = await ready()
    await updates.installAfterFlush()
    expect(native.installDownloadedUpdate).toHaveBeenCalledTimes(1)
    expect(native.exitApp).toHaveBeenCalledTimes(1)
    expect(native.cancelInstallHandoff).not.toHaveBeenCalled()
  })

  it('a failing save installs nothing', async () => {
    const { updates, native } = await ready({ flush: false })
    await updates.installAfterFlush()
    expect(updates.downloadError).toBe('安装前保存失败：磁盘已满')
    expect(native.downloadUpdate).not.toHaveBeenCalled()
    expect(native.installDownloadedUpdate).not.toHaveBeenCalled()
  })

  it('a failed download says why; clearing the view cancels a running download', async () => {
    const { updates, native } = await ready()
    native.downloadUpdate.mockRejectedValueOnce('下载被拒绝，请稍后重试或到设置-关于中再试。')
    await updates.download()
    expect([updates.downloadState, updates.downloadError]).toEqual(['error', '下载被拒绝，请稍后重试或到设置-关于中再试。'])
    updates.applyStatus({ state: 'downloading', version: '1.2.0', downloadedBytes: 10, totalBytes: null })
    await updates.clearDownloadUi()
    expect(native.cancelUpdateDownload).toHaveBeenCalledTimes(1)
    expect([updates.downloadState, updates.downloadedBytes, updates.totalBytes]).toEqual(['idle', 0, 4096])
  })
})

describe('the settings window copy', () => {
  it('takes the main panel view as it comes; a copy that is not one changes nothing or falls back', async () => {
    const main = setup()
    await main.updates.check()
    main.updates.applyStatus({ state: 'downloading', version: '1.2.0', downloadedBytes: 10, totalBytes: 4096 })
    const shown = setup().updates
    shown.showView(main.updates.view())
    expect([shown.release?.version, shown.downloadState, shown.downloadPercent, shown.available]).toEqual(['1.2.0', 'downloading', 0, true])
    for (const junk of [null, 'x', []]) shown.showView(junk)
    expect(shown.downloadState).toBe('downloading')
    shown.showView({ downloadState: 'exploded', release: { version: 3 }, prefs: { notify: 'no' } })
    expect([shown.downloadState, shown.release, shown.prefs.notify]).toEqual(['idle', null, true])
  })
})

describe('versions and sizes', () => {
  it.each([
    ['1.2.0.1', '1.2.0', 1],
    ['1.1.1+2', '1.1.1', 0],
    ['1.2.0-beta.2', '1.2.0-beta.11', -1],
    ['1.2.0-alpha', '1.2.0-1', 1],
    ['1.2.0-beta', '1.2.0-beta.1', -1],
    ['1.2.0', '1.2.0-rc.1', 1],
    ['1.10.0', '1.9.9', 1],
  ])('%s against %s: %i', (a, b, order) => {
    expect(Math.sign(compareVersions(a, b))).toBe(order)
  })

  it.each(['v1.2', '1.2', '01.2.0', '1.2.0.1.1', ''])('%j is not a version', (text) => {
    expect(() => compareVersions(text, '1.0.0')).toThrow(VERSION_INVALID)
  })

  it.each([
    [2048, '2 KB'],
    [1048575, '1023 KB'],
    [1048576, '1.0 MB'],
    [1572864, '1.5 MB'],
  ])('%i bytes read %s', (bytes, text) => {
    expect(formatSize(bytes)).toBe(text)
  })
})
