// The main panel's refresh of external calendars: the native download, read here, handed back under its ticket.
import { afterEach, describe, expect, it } from 'vitest'
import { setPageBridge, type CommandArgs } from '../../../native/bridge'
import { createFakeBridge, type FakeBridge } from '../../../testing/fake-bridge'
import { EXTERNAL_REFRESH_TEXTS, refreshExternalSubscriptions } from './calendar-external'

const calendar = (...events: string[]) => ['BEGIN:VCALENDAR', 'VERSION:2.0', 'PRODID:-//t//t', ...events, 'END:VCALENDAR'].join('\r\n')
const GOOD = calendar(['BEGIN:VEVENT', 'UID:a', 'SUMMARY:周会', 'DTSTART;VALUE=DATE:20260304', 'END:VEVENT'].join('\r\n'))
const SOURCES = [
  { id: 'sub-good', kind: 'subscription', visible: true },
  { id: 'file', kind: 'file', visible: true },
  { id: 'sub-hidden', kind: 'subscription', visible: false },
  { id: 'sub-broken', kind: 'subscription', visible: true },
  { id: 'sub-unchanged', kind: 'subscription', visible: true },
  { id: 'sub-failing', kind: 'subscription', visible: true },
  { id: 'sub-last', kind: 'subscription', visible: true },
]
const ROUNDS: Record<string, unknown> = {
  'sub-good': { content: GOOD, ticket: 'k1' },
  'sub-broken': { content: 'BEGIN:VCALENDAR\nBEGIN:VEVENT\nEND:VCALENDAR', ticket: 'k2' },
  'sub-unchanged': null,
  'sub-last': { content: GOOD, ticket: 'k3' },
}

let bridge: FakeBridge
afterEach(() => setPageBridge(undefined))

function install(onRefresh: (id: string) => void = () => {}) {
  bridge = createFakeBridge('main', (command, args?: CommandArgs) => {
    if (command !== 'external_calendar_action') return null
    const action = (args as { action: Record<string, unknown> }).action
    if (action.kind === 'list') return SOURCES
    if (action.kind === 'refresh') {
      onRefresh(action.id as string)
      if (action.id === 'sub-failing') return Promise.reject(new Error('日历订阅下载失败'))
      return ROUNDS[action.id as string] ?? null
    }
    return true
  })
  setPageBridge(bridge)
}
const actions = () => bridge.calls.filter((c) => c.command === 'external_calendar_action').map((c) => (c.args as { scope: string; action: Record<string, unknown> }))

describe('refreshing the external calendars from the main panel', () => {
  it('refreshes each visible subscription in turn and hands back what it read, or that it could not', async () => {
    install()
    await refreshExternalSubscriptions('scope-1', () => true)
    const sent = actions()
    expect(sent.every((a) => a.scope === 'scope-1')).toBe(true)
    expect(sent.map((a) => [a.action.kind, a.action.id ?? ''])).toEqual([
      ['list', ''],
      ['refresh', 'sub-good'],
      ['finish', 'sub-good'],
      ['refresh', 'sub-broken'],
      ['finish', 'sub-broken'],
      ['refresh', 'sub-unchanged'],
      ['refresh', 'sub-failing'],
      ['refresh', 'sub-last'],
      ['finish', 'sub-last'],
    ])
    const finishes = sent.filter((a) => a.action.kind === 'finish').map((a) => a.action)
    expect(finishes[0]).toEqual({ kind: 'finish', id: 'sub-good', ticket: 'k1', content: GOOD, warningCount: 0, eventCount: 1 })
    // An unreadable text is refused under its ticket, so the source keeps its last calendar.
    expect(finishes[1]).toEqual({ kind: 'finish', id: 'sub-broken', ticket: 'k2' })
    expect(sent.find((a) => a.action.kind === 'refresh')!.action.automatic).toBe(true)
  })

  it('stops when the account changed', async () => {
    let current = true
    install((id) => {
      if (id === 'sub-good') current = false
    })
    await refreshExternalSubscriptions('scope-1', () => current)
    expect(actions().map((a) => a.action.kind)).toEqual(['list', 'refresh', 'finish'])
  })

  it('names a text too large to keep', async () => {
    const { measureCalendarText } = await import('./calendar-external')
    await expect(measureCalendarText(`BEGIN:VCALENDAR\nX:${'a'.repeat(2097152)}\nEND:VCALENDAR`)).rejects.toThrow(EXTERNAL_REFRESH_TEXTS.tooLarge)
    await expect(measureCalendarText(calendar('BEGIN:VEVENT\r\nUID:x\r\nSUMMARY:无开始\r\nEND:VEVENT'))).rejects.toThrow(EXTERNAL_REFRESH_TEXTS.noEvents)
  })
})
