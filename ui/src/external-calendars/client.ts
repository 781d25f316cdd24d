// The page's side of the external calendars: the only caller of `external_calendar_action`. Adding and
// refreshing are round trips through the ICS reader (download, parse here, then `add` or `finish` with
// the counts); the account's cloud calendars come from the maker's service and their last good copy is
// kept in the native cache. Every step that awaited re-reads the account data scope and drops what it
// got when the account changed meanwhile.
import type { ParseResult } from './ics-reader'

export const CLOUD_PREFIX = 'cloud-'
export const MAX_CALENDAR_BYTES = 2097152
export const MAX_CLOUD_SOURCES = 12
export const REFRESH_INTERVAL_MS = 900000
export const CLOUD_FRESH_MS = 30000
export const EMPTY_CALENDAR = ['BEGIN:VCALENDAR', 'VERSION:2.0', 'END:VCALENDAR'].join('\r\n')
const CONNECTIONS_PATH = '/v1/calendar/connections'
const PROVIDERS = ['file', 'wecom', 'feishu', 'dingtalk'] as const
const CLOUD_ID = /^[A-Za-z0-9_-]{1,160}$/
const COLOR = /^#[0-9a-fA-F]{6}$/

export const CLIENT_TEXTS = {
  notDesktop: '请在Quorvelle桌面应用中添加日历',
  tooLarge: '日历文件超过 2 MB，请缩小导出范围',
  noEvents: '收到的日历中没有可读取的日程',
  nothing: '请选择 .ics 文件或填写订阅链接',
  signIn: '请先登录',
  switched: '账号已切换',
  badSources: '日历来源无效',
  revision: '日历版本未就绪',
  unsupported: '日程含暂不支持内容',
  keptCloud: '下载未完成，上次日程已保留',
  notDownloaded: '日程尚未下载，请重试',
  rowGone: '日历已更新，请重新打开同步面板',
  cloudAddInput: '请填写企业日历连接或选择文件',
} as const

export interface Connection {
  provider: string
  server: string
  username: string
  password: string
}

// A source as the panel lists it: a local `Source` as the native side lists it, or a cloud one.
export interface SourceRecord {
  id: string
  name: string
  color: string
  kind: 'file' | 'subscription'
  provider?: string | null
  visible: boolean
  updatedAt?: string
  lastError?: string | null
  warningCount?: number
  eventCount?: number | null
  syncing?: boolean
  [key: string]: unknown
}

export interface CalendarFeed {
  source: SourceRecord
  content: string
  revision?: number
}

export interface AddInput {
  name: string
  color: string
  url?: string
  connection?: Connection
  content?: string
  cloud?: boolean
}

export interface SourceChanges {
  name: string
  color: string
  url?: string
  connection?: Connection
  content?: string
}

interface CloudRow {
  id: string
  name: string
  color: string
  provider: (typeof PROVIDERS)[number]
  revision: number
  visible: boolean
  updatedAt?: string
  lastError?: string | null
}

export interface RequestOptions {
  method?: string
  body?: string
  headers?: Record<string, string>
}

export interface ClientDeps {
  // Inside the desktop program.
  supported(): boolean
  // `external_calendar_action`; rejects with the command's error.
  action(scope: string, action: Record<string, unknown>): Promise<unknown>
  // `account_data_scope`.
  scope(): Promise<string>
  // The stored account session (a JSON text or record with `userId`), null when signed out.
  session(): Promise<unknown>
  // The account API client's authorised request; refuses when the signed-in user is not `userId`.
  request(path: string, options: RequestOptions, userId: string): Promise<unknown>
  parse(text: string): Promise<ParseResult>
  newId(): string
  now(): number
  online(): boolean
  onOnline(listener: () => void): () => void
}

export const messageOf = (error: unknown): string => (error instanceof Error ? error.message : typeof error === 'string' ? error : '')
const failure = (error: unknown): Error => (error instanceof Error ? error : new Error(messageOf(error) || String(error)))
const isRecord = (value: unknown): value is Record<string, unknown> => typeof value === 'object' && value !== null && !Array.isArray(value)
const safeRevision = (value: unknown, least: number): value is number => typeof value === 'number' && Number.isSafeInteger(value) && value >= least

export const isCloudId = (id: string) => id.startsWith(CLOUD_PREFIX)

export function createExternalCalendarClient(deps: ClientDeps) {
  interface ScopeState {
    rows: CloudRow[] | null
    fetchedAt: number | undefined
    loading: Promise<CalendarFeed[]> | undefined
    // Why the last list fell back to the cache; the sync page shows it.
    failure: Error | undefined
  }
  const scopes = new Map<string, ScopeState>()
  const refreshes = new Map<string, Promise<void>>()
  const autoCloudAt = new Map<string, number>()
  let pass: Promise<void> | undefined

  const stateOf = (scope: string): ScopeState => {
    let state = scopes.get(scope)
    if (!state) scopes.set(scope, (state = { rows: null, fetchedAt: undefined, loading: undefined, failure: undefined }))
    return state
  }
  const pairKey = (scope: string, id: string) => `${scope}\n${id}`

  async function externalCalendarAction<T = unknown>(scope: string, action: Record<string, unknown>): Promise<T> {
    try {
      return (await deps.action(scope, action)) as T
    } catch (error) {
      throw failure(error)
    }
  }

  async function userIdOf(): Promise<string> {
    let session: unknown = await deps.session().catch(() => null)
    if (typeof session === 'string') {
      try {
        session = JSON.parse(session)
      } catch {
        session = null
      }
    }
    const userId = isRecord(session) ? session.userId : undefined
    if (typeof userId !== 'string' || !userId) throw new Error(CLIENT_TEXTS.signIn)
    return userId
  }

  async function cloudCalendarRequest(path: string, method: string, body?: Record<string, unknown>, expectedScope?: string) {
    const scope = await deps.scope()
    const userId = await userIdOf()
    if (expectedScope !== undefined && expectedScope !== scope) throw new Error(CLIENT_TEXTS.switched)
    const options: RequestOptions = { method, headers: { 'X-Quorvelle-Calendar-User': userId } }
    if (body) options.body = JSON.stringify(body)
    const answer = await deps.request(`${CONNECTIONS_PATH}${path}`, options, userId)
    if ((await deps.scope()) !== scope) throw new Error(CLIENT_TEXTS.switched)
    return { answer, scope, userId }
  }

  async function measureCalendarText(text: string): Promise<{ warningCount: number; eventCount: number }> {
    if (new TextEncoder().encode(text).length > MAX_CALENDAR_BYTES) throw new Error(CLIENT_TEXTS.tooLarge)
    const parsed = await deps.parse(text)
    if (parsed.warningCount > 0 && parsed.events.length === 0) throw new Error(CLIENT_TEXTS.noEvents)
    return { warningCount: parsed.warningCount, eventCount: parsed.events.length }
  }

  function cloudRow(value: unknown): CloudRow {
    if (!isRecord(value)) throw new Error(CLIENT_TEXTS.badSources)
    const { id, provider, color, revision } = value
    const known = typeof provider === 'string' && (PROVIDERS as readonly string[]).includes(provider)
    if (typeof id !== 'string' || !CLOUD_ID.test(id) || !known || typeof color !== 'string' || !COLOR.test(color) || !safeRevision(revision, 1)) {
      throw new Error(CLIENT_TEXTS.badSources)
    }
    return {
      id,
      name: typeof value.name === 'string' ? value.name : '',
      color,
      provider: provider as CloudRow['provider'],
      revision,
      visible: value.visible !== false,
      updatedAt: typeof value.updatedAt === 'string' ? value.updatedAt : undefined,
      lastError: typeof value.lastError === 'string' ? value.lastError : null,
    }
  }

  function cloudSource(row: CloudRow, lastError = row.lastError ?? null): SourceRecord {
    const source: SourceRecord = {
      id: `${CLOUD_PREFIX}${row.id}`,
      name: row.name,
      color: row.color,
      visible: row.visible,
      kind: row.provider === 'file' ? 'file' : 'subscription',
      updatedAt: row.updatedAt,
      lastError,
    }
    if (row.provider !== 'file') source.provider = row.provider
    return source
  }

  async function rowFeed(row: CloudRow, scope: string, cached: CalendarFeed | undefined): Promise<CalendarFeed> {
    const source = cloudSource(row)
    if (cached && cached.revision === row.revision) return { source, content: cached.content, revision: row.revision }
    try {
      const { answer } = await cloudCalendarRequest(`/${encodeURIComponent(row.id)}/content`, 'GET', undefined, scope)
      const revision = isRecord(answer) ? answer.revision : undefined
      const content = isRecord(answer) ? answer.content : undefined
      if (!safeRevision(revision, row.revision) || typeof content !== 'string') throw new Error(CLIENT_TEXTS.revision)
      if ((await deps.parse(content)).warningCount > 0) throw new Error(CLIENT_TEXTS.unsupported)
      return { source, content, revision }
    } catch {
      if (cached) return { source: cloudSource(row, CLIENT_TEXTS.keptCloud), content: cached.content, revision: cached.revision }
      return { source: cloudSource(row, CLIENT_TEXTS.notDownloaded), content: EMPTY_CALENDAR, revision: 0 }
    }
  }

  const cachedFeeds = (value: unknown): CalendarFeed[] =>
    Array.isArray(value) ? value.filter((feed): feed is CalendarFeed => isRecord(feed) && isRecord(feed.source) && typeof feed.source.id === 'string' && typeof feed.content === 'string') : []

  async function cloudLoad(scope: string, forced: boolean): Promise<CalendarFeed[]> {
    const state = stateOf(scope)
    let cached: CalendarFeed[]
    try {
      cached = cachedFeeds(await deps.action(scope, { kind: 'cloudRead' }))
    } catch {
      return []
    }
    if ((await deps.scope()) !== scope) return []
    if (!forced && state.fetchedAt !== undefined && deps.now() - state.fetchedAt < CLOUD_FRESH_MS) return cached
    try {
      const listed = await cloudCalendarRequest('', 'GET')
      if (listed.scope !== scope) return []
      const sources = isRecord(listed.answer) ? listed.answer.sources : undefined
      if (!Array.isArray(sources) || sources.length > MAX_CLOUD_SOURCES) throw new Error(CLIENT_TEXTS.badSources)
      const rows = sources.map(cloudRow)
      state.rows = rows
      const feeds: CalendarFeed[] = []
      for (const row of rows) {
        const kept = cached.find((feed) => feed.source.id === `${CLOUD_PREFIX}${row.id}`)
        feeds.push(await rowFeed(row, scope, kept))
      }
      if ((await deps.scope()) !== scope) return []
      await externalCalendarAction(scope, { kind: 'cloudCache', feeds })
      state.fetchedAt = deps.now()
      state.failure = undefined
      return feeds
    } catch (error) {
      // Signed out there is no cloud list to read, which is no failure.
      state.failure = messageOf(error) === CLIENT_TEXTS.signIn ? undefined : failure(error)
      return (await deps.scope().catch(() => '')) === scope ? cached : []
    }
  }

  // One load per scope at a time: a plain call joins the running one, a forced one waits for it and runs
  // its own.
  async function loadCloudCalendarFeeds(scope: string, forced = false): Promise<CalendarFeed[]> {
    const state = stateOf(scope)
    if (!forced && state.loading) return state.loading
    while (state.loading) await state.loading.catch(() => {})
    const run = cloudLoad(scope, forced).finally(() => {
      if (state.loading === run) state.loading = undefined
    })
    state.loading = run
    return run
  }

  async function cloudOperation(id: string, send: (row: CloudRow, path: string, scope: string) => Promise<unknown>): Promise<void> {
    const scope = await deps.scope()
    await loadCloudCalendarFeeds(scope)
    const state = stateOf(scope)
    const serverId = id.slice(CLOUD_PREFIX.length)
    const row = state.rows?.find((r) => r.id === serverId)
    if (!row) throw new Error(CLIENT_TEXTS.rowGone)
    try {
      await send(row, `/${encodeURIComponent(row.id)}`, scope)
    } finally {
      state.fetchedAt = undefined
      await loadCloudCalendarFeeds(scope, true)
    }
  }

  const cloudRefresh = (id: string) => cloudOperation(id, (_row, path, scope) => cloudCalendarRequest(`${path}/refresh`, 'POST', {}, scope))
  const cloudChange = (id: string, changes: Partial<SourceChanges> & { visible?: boolean }) =>
    cloudOperation(id, (row, path, scope) => {
      const body: Record<string, unknown> = { name: changes.name ?? row.name, color: changes.color ?? row.color, revision: row.revision }
      if (changes.connection !== undefined) body.connection = changes.connection
      if (changes.content !== undefined) body.content = changes.content
      if (changes.visible !== undefined) body.visible = changes.visible
      return cloudCalendarRequest(path, 'PUT', body, scope)
    })

  async function cloudAdd(input: AddInput): Promise<void> {
    if (!input.connection && input.content === undefined) throw new Error(CLIENT_TEXTS.cloudAddInput)
    const body: Record<string, unknown> = { id: deps.newId(), name: input.name, color: input.color }
    if (input.connection) body.connection = input.connection
    else body.content = input.content
    const { scope } = await cloudCalendarRequest('', 'POST', body)
    stateOf(scope).fetchedAt = undefined
    await loadCloudCalendarFeeds(scope, true)
  }

  async function addExternalCalendar(input: AddInput): Promise<void> {
    if (!deps.supported()) throw new Error(CLIENT_TEXTS.notDesktop)
    if (input.cloud && (input.connection || input.content !== undefined)) return cloudAdd(input)
    const scope = await deps.scope()
    const url = (input.url ?? '').trim()
    let text: unknown
    if (input.connection) text = await externalCalendarAction(scope, { kind: 'downloadAccount', connection: input.connection })
    else if (url) text = await externalCalendarAction(scope, { kind: 'download', url })
    else text = input.content
    if (typeof text !== 'string' || !text) throw new Error(CLIENT_TEXTS.nothing)
    const counts = await measureCalendarText(text)
    const action: Record<string, unknown> = { kind: 'add', name: input.name, color: input.color, content: text, ...counts }
    if (input.connection) action.connection = input.connection
    else if (url) action.url = url
    await externalCalendarAction(scope, action)
  }

  async function refreshRound(scope: string, id: string, automatic: boolean): Promise<void> {
    const round = await externalCalendarAction<{ content: string; ticket: string } | null>(scope, { kind: 'refresh', id, automatic })
    if (!round) return
    let counts: { warningCount: number; eventCount: number }
    try {
      counts = await measureCalendarText(round.content)
    } catch (error) {
      await deps.action(scope, { kind: 'finish', id, ticket: round.ticket }).catch(() => {})
      throw failure(error)
    }
    await externalCalendarAction(scope, { kind: 'finish', id, ticket: round.ticket, content: round.content, ...counts })
  }

  // One run per scope and source; a second call while it runs gets the running one.
  function refreshExternalCalendar(scope: string, id: string, automatic: boolean): Promise<void> {
    const key = pairKey(scope, id)
    const running = refreshes.get(key)
    if (running) return running
    const run = refreshRound(scope, id, automatic).finally(() => refreshes.delete(key))
    refreshes.set(key, run)
    return run
  }

  async function refreshExternalCalendarNow(id: string): Promise<void> {
    if (isCloudId(id)) return cloudRefresh(id)
    return refreshExternalCalendar(await deps.scope(), id, false)
  }

  async function automaticCloudRefresh(scope: string, allowed: () => boolean): Promise<void> {
    const feeds = await loadCloudCalendarFeeds(scope)
    for (const feed of feeds) {
      if (!allowed() || (await deps.scope()) !== scope) return
      const source = feed.source
      if (source.kind === 'file' || source.visible === false) continue
      const updated = source.updatedAt ? Date.parse(source.updatedAt) : NaN
      if (Number.isFinite(updated) && deps.now() - updated < REFRESH_INTERVAL_MS) continue
      const key = pairKey(scope, source.id)
      const last = autoCloudAt.get(key)
      if (last !== undefined && deps.now() - last < REFRESH_INTERVAL_MS) continue
      autoCloudAt.set(key, deps.now())
      await cloudRefresh(source.id).catch(() => {})
    }
  }

  async function subscriptionPass(allowed: () => boolean): Promise<void> {
    const scope = await deps.scope()
    const listed = await externalCalendarAction<SourceRecord[]>(scope, { kind: 'list' })
    const sources = (Array.isArray(listed) ? listed : []).filter((source) => source.kind === 'subscription' && source.visible !== false)
    for (const source of sources) {
      if (!allowed() || (await deps.scope()) !== scope) return
      await refreshExternalCalendar(scope, source.id, true).catch(() => {})
    }
    if (allowed() && (await deps.scope()) === scope) await automaticCloudRefresh(scope, allowed)
  }

  function refreshSubscriptions(allowed: () => boolean = () => true): Promise<void> {
    if (!deps.supported() || !allowed()) return Promise.resolve()
    if (pass) return pass
    const run = subscriptionPass(allowed).finally(() => {
      if (pass === run) pass = undefined
    })
    pass = run
    return run
  }

  function startExternalCalendarRefresher(options: { allowed: () => boolean; onError: (error: unknown) => void }): () => void {
    let stopped = false
    let ticking = false
    let timer: ReturnType<typeof setTimeout> | undefined
    const mayRun = () => !stopped && options.allowed() && deps.online()
    const arm = () => {
      if (!stopped) timer = setTimeout(() => void tick(), REFRESH_INTERVAL_MS)
    }
    async function tick() {
      if (stopped || ticking) return
      ticking = true
      clearTimeout(timer)
      timer = undefined
      try {
        if (mayRun()) await refreshSubscriptions(mayRun)
      } catch (error) {
        if (!stopped) options.onError(error)
      } finally {
        ticking = false
        arm()
      }
    }
    const stopOnline = deps.onOnline(() => void tick())
    arm()
    return () => {
      stopped = true
      clearTimeout(timer)
      stopOnline()
    }
  }

  // The local sources, then the cloud ones; a cloud list that could not be read goes to `onCloudError`
  // and leaves the cached cloud sources, or none.
  async function loadExternalCalendarSources(onCloudError?: (error: Error) => void): Promise<SourceRecord[]> {
    if (!deps.supported()) return []
    const scope = await deps.scope()
    const listed = await externalCalendarAction<SourceRecord[]>(scope, { kind: 'list' })
    let cloud: CalendarFeed[] = []
    let cloudError: Error | undefined
    try {
      cloud = await loadCloudCalendarFeeds(scope)
      cloudError = stateOf(scope).failure
    } catch (error) {
      cloudError = failure(error)
    }
    if (cloudError) onCloudError?.(cloudError)
    return [...(Array.isArray(listed) ? listed : []), ...cloud.map((feed) => feed.source)]
  }

  async function readExternalCalendars(scope: string): Promise<CalendarFeed[]> {
    if (!deps.supported()) return []
    const read = await externalCalendarAction<CalendarFeed[]>(scope, { kind: 'read' })
    const cloud = await loadCloudCalendarFeeds(scope).catch(() => [])
    return [...(Array.isArray(read) ? read : []), ...cloud.filter((feed) => feed.source.visible !== false)]
  }

  async function updateExternalCalendar(id: string, changes: SourceChanges): Promise<void> {
    if (isCloudId(id)) return cloudChange(id, changes)
    const scope = await deps.scope()
    const action: Record<string, unknown> = { kind: 'update', id, name: changes.name, color: changes.color }
    if (changes.url !== undefined) action.url = changes.url
    if (changes.connection !== undefined) action.connection = changes.connection
    await externalCalendarAction(scope, action)
    if (changes.url !== undefined || changes.connection !== undefined) await refreshExternalCalendar(scope, id, false)
  }

  async function removeExternalCalendar(id: string): Promise<void> {
    if (isCloudId(id)) return cloudOperation(id, (_row, path, scope) => cloudCalendarRequest(path, 'DELETE', undefined, scope))
    await externalCalendarAction(await deps.scope(), { kind: 'remove', id })
  }

  async function setExternalCalendarVisible(id: string, visible: boolean): Promise<void> {
    if (isCloudId(id)) return cloudChange(id, { visible })
    await externalCalendarAction(await deps.scope(), { kind: 'visibility', id, visible })
  }

  async function readExternalCalendarConnection(id: string): Promise<Record<string, unknown>> {
    if (isCloudId(id)) return {}
    const details = await externalCalendarAction(await deps.scope(), { kind: 'details', id })
    return isRecord(details) ? details : {}
  }

  return {
    externalCalendarAction,
    externalCalendarSyncSupported: () => deps.supported(),
    loadExternalCalendarSources,
    readExternalCalendars,
    addExternalCalendar,
    refreshExternalCalendarNow,
    refreshExternalCalendar,
    refreshSubscriptions,
    updateExternalCalendar,
    removeExternalCalendar,
    setExternalCalendarVisible,
    readExternalCalendarConnection,
    startExternalCalendarRefresher,
    loadCloudCalendarFeeds,
    measureCalendarText,
  }
}

export type ExternalCalendarClient = ReturnType<typeof createExternalCalendarClient>
