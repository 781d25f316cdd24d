import { afterEach, describe, expect, it, vi } from 'vitest'
import { createFakeBridge, deferred, type FakeBridge } from '../testing/fake-bridge'
import { CLIENT_TEXTS, EMPTY_CALENDAR, createExternalCalendarClient, type ClientDeps } from './client'
import { parseExternalCalendarIcs } from './ics-reader'

const calendar = (...events: string[]) => ['BEGIN:VCALENDAR', 'VERSION:2.0', 'PRODID:-//t//t', ...events, 'END:VCALENDAR'].join('\r\n')
const event = (uid: string) => ['BEGIN:VEVENT', `UID:${uid}`, 'DTSTART;VALUE=DATE:20240105', 'SUMMARY:x', 'END:VEVENT'].join('\r\n')
// An event without a start is a warning, not an event.
const unreadable = ['BEGIN:VEVENT', 'UID:broken', 'SUMMARY:x', 'END:VEVENT'].join('\r\n')

type Actions = Record<string, (action: Record<string, unknown>, scope: string) => unknown>

function setup(options: { actions?: Actions; request?: ClientDeps['request']; online?: () => boolean; supported?: boolean; session?: ClientDeps['session'] } = {}) {
  let scope = 'account-a'
  const onlineListeners = new Set<() => void>()
  const bridge: FakeBridge = createFakeBridge('main', (_command, args) => {
    const action = (args as { action: Record<string, unknown> }).action
    const handler = options.actions?.[action.kind as string]
    if (!handler) return null
    return handler(action, (args as { scope: string }).scope)
  })
  const requests: { path: string; method?: string; body?: unknown; userId: string }[] = []
  const client = createExternalCalendarClient({
    supported: () => options.supported ?? true,
    action: (s, action) => bridge.invoke('external_calendar_action', { scope: s, action }),
    scope: async () => scope,
    session: options.session ?? (async () => JSON.stringify({ userId: 'user-1' })),
    request: async (path, requestOptions, userId) => {
      requests.push({ path, method: requestOptions.method, body: requestOptions.body ? JSON.parse(requestOptions.body) : undefined, userId })
      expect(requestOptions.headers?.['X-Quorvelle-Calendar-User']).toBe(userId)
      return options.request ? options.request(path, requestOptions, userId) : {}
    },
    parse: async (text) => parseExternalCalendarIcs(text),
    newId: () => 'f'.repeat(32),
    now: () => Date.now(),
    online: options.online ?? (() => true),
    onOnline: (listener) => {
      onlineListeners.add(listener)
      return () => onlineListeners.delete(listener)
    },
  })
  const kinds = () => bridge.calls.map((call) => (call.args as { action: { kind: string } }).action.kind)
  const sent = (kind: string) => bridge.calls.map((call) => (call.args as { action: Record<string, unknown> }).action).filter((action) => action.kind === kind)
  return {
    client,
    bridge,
    requests,
    kinds,
    sent,
    setScope: (next: string) => (scope = next),
    goOnline: () => onlineListeners.forEach((listener) => listener()),
    onlineListeners,
  }
}

afterEach(() => vi.useRealTimers())

describe('adding and refreshing local sources', () => {
  it('adds a subscription with both counts, and refuses one whose text has warnings and no events', async () => {
    let text = calendar(event('a'), unreadable)
    const t = setup({ actions: { download: () => text } })
    await t.client.addExternalCalendar({ name: '课表', color: '#E8734A', url: '  https://h/a.ics  ' })
    expect(t.sent('add')).toEqual([{ kind: 'add', name: '课表', color: '#E8734A', url: 'https://h/a.ics', content: text, warningCount: 1, eventCount: 1 }])

    text = calendar(unreadable)
    await expect(t.client.addExternalCalendar({ name: '课表', color: '#E8734A', url: 'https://h/b.ics' })).rejects.toThrow(CLIENT_TEXTS.noEvents)
    expect(t.sent('add')).toHaveLength(1)
  })

  it('passes a command failure through with its text, and refuses outside the program', async () => {
    const t = setup({ actions: { downloadAccount: () => Promise.reject('日历账号同步暂不可用') } })
    const connection = { provider: 'feishu', server: 'caldav.example', username: 'u', password: 'p' }
    await expect(t.client.addExternalCalendar({ name: '飞书', color: '#E8734A', connection })).rejects.toThrow('日历账号同步暂不可用')
    expect(t.kinds()).toEqual(['downloadAccount'])
    const browser = setup({ supported: false })
    await expect(browser.client.addExternalCalendar({ name: 'x', color: '#E8734A', content: calendar() })).rejects.toThrow(CLIENT_TEXTS.notDesktop)
    expect(await browser.client.loadExternalCalendarSources()).toEqual([])
    expect(browser.bridge.calls).toEqual([])
  })

  it('sends finish without content when the refreshed text cannot be read, and reports the parse error', async () => {
    const t = setup({ actions: { refresh: () => ({ content: 'not a calendar', ticket: 'T1' }) } })
    await expect(t.client.refreshExternalCalendarNow('s1')).rejects.toThrow('内容不是有效的 iCalendar 日历')
    expect(t.sent('finish')).toEqual([{ kind: 'finish', id: 's1', ticket: 'T1' }])
  })

  it('finishes with the counts, and runs one refresh for two requests of one source', async () => {
    const answer = deferred<unknown>()
    const t = setup({ actions: { refresh: () => answer.promise, finish: () => true } })
    const first = t.client.refreshExternalCalendar('account-a', 's1', true)
    const second = t.client.refreshExternalCalendarNow('s1')
    answer.resolve({ content: calendar(event('a'), event('b')), ticket: 'T2' })
    await Promise.all([first, second])
    expect(t.sent('refresh')).toEqual([{ kind: 'refresh', id: 's1', automatic: true }])
    expect(t.sent('finish')).toEqual([{ kind: 'finish', id: 's1', ticket: 'T2', content: calendar(event('a'), event('b')), warningCount: 0, eventCount: 2 }])
  })
})

describe('the background refresher', () => {
  const subscriptions = [
    { id: 's1', kind: 'subscription', visible: true },
    { id: 'f1', kind: 'file', visible: true },
    { id: 's2', kind: 'subscription', visible: false },
  ]

  it('runs no pass while offline; on "online" one pass at once, never two', async () => {
    vi.useFakeTimers()
    let online = false
    const gate = deferred<unknown>()
    const t = setup({ online: () => online, actions: { list: () => subscriptions, refresh: () => gate.promise, cloudRead: () => [] }, request: async () => ({ sources: [] }) })
    const stop = t.client.startExternalCalendarRefresher({ allowed: () => true, onError: () => {} })
    await vi.advanceTimersByTimeAsync(900000)
    expect(t.kinds()).toEqual([])

    online = true
    t.goOnline()
    t.goOnline()
    await vi.advanceTimersByTimeAsync(0)
    expect(t.kinds()).toEqual(['list', 'refresh'])
    await vi.advanceTimersByTimeAsync(900000)
    t.goOnline()
    expect(t.kinds()).toEqual(['list', 'refresh'])
    gate.resolve(null)
    await vi.advanceTimersByTimeAsync(0)
    // Only visible subscriptions are refreshed, automatically.
    expect(t.sent('refresh')).toEqual([{ kind: 'refresh', id: 's1', automatic: true }])

    stop()
    expect(t.onlineListeners.size).toBe(0)
    await vi.advanceTimersByTimeAsync(1800000)
    expect(t.sent('list')).toHaveLength(1)
  })

  it('starts its first pass fifteen minutes after start', async () => {
    vi.useFakeTimers()
    const t = setup({ actions: { list: () => [], cloudRead: () => [] }, request: async () => ({ sources: [] }) })
    t.client.startExternalCalendarRefresher({ allowed: () => true, onError: () => {} })
    await vi.advanceTimersByTimeAsync(899999)
    expect(t.kinds()).toEqual([])
    await vi.advanceTimersByTimeAsync(1)
    expect(t.kinds()).toContain('list')
  })
})

describe('cloud feeds', () => {
  const row = (id: string, revision: number, extra: Record<string, unknown> = {}) => ({ id, name: id, color: '#112233', provider: 'feishu', revision, visible: true, updatedAt: '2024-01-01T00:00:00Z', lastError: null, ...extra })
  const cachedFeed = (id: string, revision: number, content: string) => ({ source: { id: `cloud-${id}`, name: id, color: '#112233', kind: 'subscription', visible: true }, content, revision })

  it('keeps the cached feed when a content fetch fails, and gives a new row the empty calendar', async () => {
    const old = calendar(event('old'))
    const t = setup({
      actions: { cloudRead: () => [cachedFeed('a', 1, old)], cloudCache: () => true },
      request: async (path) => {
        if (path === '/v1/calendar/connections') return { sources: [row('a', 2), row('b', 1), row('c', 3)] }
        if (path.endsWith('/c/content')) return { revision: 3, content: calendar(event('c')) }
        throw new Error('offline')
      },
    })
    const feeds = await t.client.loadCloudCalendarFeeds('account-a', true)
    expect(feeds.map((feed) => [feed.source.id, feed.source.lastError, feed.revision])).toEqual([
      ['cloud-a', CLIENT_TEXTS.keptCloud, 1],
      ['cloud-b', CLIENT_TEXTS.notDownloaded, 0],
      ['cloud-c', null, 3],
    ])
    expect(feeds.map((feed) => feed.content)).toEqual([old, EMPTY_CALENDAR, calendar(event('c'))])
    expect(t.sent('cloudCache')).toEqual([{ kind: 'cloudCache', feeds }])
  })

  it('reuses the cached content of an unchanged revision without fetching it', async () => {
    const t = setup({ actions: { cloudRead: () => [cachedFeed('a', 4, calendar(event('a')))], cloudCache: () => false }, request: async () => ({ sources: [row('a', 4, { provider: 'file' })] }) })
    const [feed] = await t.client.loadCloudCalendarFeeds('account-a', true)
    expect(feed).toEqual({ source: { id: 'cloud-a', name: 'a', color: '#112233', kind: 'file', visible: true, updatedAt: '2024-01-01T00:00:00Z', lastError: null }, content: calendar(event('a')), revision: 4 })
    expect(t.requests.map((r) => r.path)).toEqual(['/v1/calendar/connections'])
  })

  it.each([
    ['thirteen rows', Array.from({ length: 13 }, (_, i) => row(`r${i}`, 1))],
    ['an unknown provider', [row('a', 1), row('b', 1, { provider: 'outlook' })]],
    ['a revision of 0', [row('a', 0)]],
    ['an id with a slash', [row('a/b', 1)]],
  ])('falls back to the cache for %s', async (_name, sources) => {
    const cached = [cachedFeed('x', 1, calendar(event('x')))]
    const t = setup({ actions: { cloudRead: () => cached }, request: async () => ({ sources }) })
    expect(await t.client.loadCloudCalendarFeeds('account-a', true)).toEqual(cached)
    expect(t.sent('cloudCache')).toEqual([])
  })

  it('caches nothing for the other account when the scope changes during a load', async () => {
    const listed = deferred<unknown>()
    const t = setup({ actions: { cloudRead: () => [] }, request: () => listed.promise })
    const load = t.client.loadCloudCalendarFeeds('account-a', true)
    await vi.waitFor(() => expect(t.requests).toHaveLength(1))
    t.setScope('account-b')
    listed.resolve({ sources: [row('a', 1)] })
    expect(await load).toEqual([])
    expect(t.sent('cloudCache')).toEqual([])
  })

  it('shows the cached calendars when the service is unreachable, visible ones only', async () => {
    const hidden = { ...cachedFeed('h', 1, calendar()), source: { ...cachedFeed('h', 1, calendar()).source, visible: false } }
    const t = setup({
      actions: { read: () => [{ source: { id: 'local' }, content: calendar() }], cloudRead: () => [cachedFeed('a', 1, calendar(event('a'))), hidden] },
      request: async () => Promise.reject(new Error('网络不可用')),
    })
    expect((await t.client.readExternalCalendars('account-a')).map((feed) => feed.source.id)).toEqual(['local', 'cloud-a'])
  })

  it('adds on the service with a new id and loads again; a second plain load within 30 s uses the cache', async () => {
    const t = setup({ actions: { cloudRead: () => [], cloudCache: () => true }, request: async (path, options) => (options.method === 'POST' ? {} : { sources: [] }) })
    await t.client.addExternalCalendar({ name: '手机', color: '#112233', content: calendar(event('a')), cloud: true })
    await t.client.loadCloudCalendarFeeds('account-a')
    expect(t.requests.map((r) => [r.method, r.path])).toEqual([
      ['POST', '/v1/calendar/connections'],
      ['GET', '/v1/calendar/connections'],
    ])
    expect(t.requests[0]!.body).toEqual({ id: 'f'.repeat(32), name: '手机', color: '#112233', content: calendar(event('a')) })
  })

  it.each([
    ['an unreachable service', () => Promise.reject(new Error('网络不可用')), '网络不可用'],
    ['a list it cannot read', async () => ({ sources: [row('a', 1, { provider: 'outlook' })] }), CLIENT_TEXTS.badSources],
    ['a list it reads', async (path: string) => (path.endsWith('/content') ? { revision: 1, content: calendar(event('a')) } : { sources: [row('a', 1)] }), null],
  ])('lists the local and the cloud sources and hands on why the cloud list failed, for %s', async (_name, request, reported) => {
    const t = setup({ actions: { list: () => [{ id: 'local', name: '本机' }], cloudRead: () => [cachedFeed('a', 1, calendar(event('a')))], cloudCache: () => true }, request })
    const onCloudError = vi.fn()
    expect((await t.client.loadExternalCalendarSources(onCloudError)).map((s) => s.id)).toEqual(['local', 'cloud-a'])
    expect(onCloudError.mock.calls.map(([error]) => (error as Error).message)).toEqual(reported ? [reported] : [])
  })

  it('reports no cloud failure while signed out', async () => {
    const t = setup({ actions: { list: () => [], cloudRead: () => [] }, session: async () => null })
    const onCloudError = vi.fn()
    expect(await t.client.loadExternalCalendarSources(onCloudError)).toEqual([])
    expect(onCloudError).not.toHaveBeenCalled()
  })

  it('sends a change with the listed revision, and refuses a row it no longer lists', async () => {
    const t = setup({ actions: { cloudRead: () => [], cloudCache: () => true }, request: async (path, options) => (options.method ? (options.method === 'GET' ? { sources: [row('a', 7)] } : {}) : {}) })
    await t.client.setExternalCalendarVisible('cloud-a', false)
    expect(t.requests.find((r) => r.method === 'PUT')).toMatchObject({ path: '/v1/calendar/connections/a', body: { name: 'a', color: '#112233', revision: 7, visible: false } })
    await expect(t.client.removeExternalCalendar('cloud-gone')).rejects.toThrow(CLIENT_TEXTS.rowGone)
  })
})

describe('the subscription pass', () => {
  const good = calendar(event('a'))
  const sources = [
    { id: 'sub-good', kind: 'subscription', visible: true },
    { id: 'file', kind: 'file', visible: true },
    { id: 'sub-hidden', kind: 'subscription', visible: false },
    { id: 'sub-broken', kind: 'subscription', visible: true },
    { id: 'sub-unchanged', kind: 'subscription', visible: true },
    { id: 'sub-failing', kind: 'subscription', visible: true },
    { id: 'sub-huge', kind: 'subscription', visible: true },
    { id: 'sub-last', kind: 'subscription', visible: true },
  ]
  const rounds: Record<string, unknown> = {
    'sub-good': { content: good, ticket: 'k1' },
    'sub-broken': { content: calendar(unreadable), ticket: 'k2' },
    'sub-unchanged': null,
    'sub-huge': { content: `BEGIN:VCALENDAR\nX:${'a'.repeat(2097152)}\nEND:VCALENDAR`, ticket: 'k4' },
    'sub-last': { content: good, ticket: 'k3' },
  }
  const passSetup = (onRefresh: (id: string) => void = () => {}) =>
    setup({
      actions: {
        list: () => sources,
        refresh: (action) => {
          onRefresh(action.id as string)
          if (action.id === 'sub-failing') return Promise.reject(new Error('日历订阅下载失败'))
          return rounds[action.id as string] ?? null
        },
        finish: () => true,
      },
    })

  it('refreshes each visible subscription in turn and hands back what it read, or that it could not', async () => {
    const { client, bridge, sent } = passSetup()
    await client.refreshSubscriptions()
    const local = bridge.calls.map((call) => (call.args as { action: Record<string, unknown> }).action).filter((a) => ['list', 'refresh', 'finish'].includes(a.kind as string))
    expect(local.map((a) => [a.kind, a.id ?? ''])).toEqual([
      ['list', ''],
      ['refresh', 'sub-good'],
      ['finish', 'sub-good'],
      ['refresh', 'sub-broken'],
      ['finish', 'sub-broken'],
      ['refresh', 'sub-unchanged'],
      ['refresh', 'sub-failing'],
      ['refresh', 'sub-huge'],
      ['finish', 'sub-huge'],
      ['refresh', 'sub-last'],
      ['finish', 'sub-last'],
    ])
    const finishes = sent('finish')
    expect(finishes[0]).toEqual({ kind: 'finish', id: 'sub-good', ticket: 'k1', content: good, warningCount: 0, eventCount: 1 })
    // The cloud feeds follow the local sources; an unreadable or oversized text is refused under its ticket, so the source keeps its last calendar.
    expect(finishes[1]).toEqual({ kind: 'finish', id: 'sub-broken', ticket: 'k2' })
    expect(finishes[2]).toEqual({ kind: 'finish', id: 'sub-huge', ticket: 'k4' })
    expect(sent('refresh').every((a) => a.automatic === true)).toBe(true)
  })

  it('stops when it is no longer allowed, as when the account changed', async () => {
    let allowed = true
    const { client, kinds } = passSetup((id) => {
      if (id === 'sub-good') allowed = false
    })
    await client.refreshSubscriptions(() => allowed)
    expect(kinds()).toEqual(['list', 'refresh', 'finish'])
  })
})
