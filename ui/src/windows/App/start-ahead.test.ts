import { describe, expect, it, vi } from 'vitest'
import type { SessionRecord } from '../../account/session'
import type { AccountDataActivation } from '../../shell/native-commands'
import { askAhead, type StartAheadCalls } from './start-ahead'

const READY: AccountDataActivation = { status: 'ready', todoCount: 3, noteCount: 1, attachmentCount: 0 }
const CLAIM: AccountDataActivation = { status: 'claim_required', todoCount: 3, noteCount: 1, attachmentCount: 0 }
const SESSION: SessionRecord = { userId: 'u1', restoredOffline: true }
const SNAPSHOT = { todos: [{ id: 't' }] }

function calls(session: () => Promise<SessionRecord | null>, activation: () => Promise<AccountDataActivation> = async () => READY) {
  return {
    storedSession: vi.fn(session),
    activateAccountData: vi.fn(activation),
    loadSnapshot: vi.fn(async () => SNAPSHOT),
  } satisfies StartAheadCalls
}

describe('the main panel start asked ahead', () => {
  it('reads the session, activates its account, then loads the snapshot, each taken once', async () => {
    let activated: (value: AccountDataActivation) => void = () => {}
    const fake = calls(async () => SESSION, () => new Promise((resolve) => (activated = resolve)))
    const ahead = askAhead(fake)
    // In the order of the panel's start: each step takes its answer right after awaiting the one before,
    // here with the activation arriving while the completion waits for it.
    const stored = await ahead.storedSession()
    const activation = ahead.activation(stored!.userId, '')!
    const snapshot = activation.then(() => ahead.snapshot())
    activated(READY)
    expect({ stored, activated: await activation, snapshot: await (await snapshot) }).toEqual({ stored: SESSION, activated: READY, snapshot: SNAPSHOT })
    expect([fake.storedSession, fake.activateAccountData, fake.loadSnapshot].map((call) => call.mock.calls.length)).toEqual([1, 1, 1])
    // A later sign-in asks itself.
    expect([ahead.storedSession(), ahead.activation('u1', ''), ahead.snapshot()]).toEqual([null, null, null])
  })

  // What was asked natively, and whether the activation is handed over; the snapshot never is.
  const cases: [string, ReturnType<typeof calls>, string, string, { activate: number; load: number; handed: boolean }][] = [
    ['no stored session', calls(async () => null), 'u1', '', { activate: 0, load: 0, handed: false }],
    ['an ended session', calls(() => Promise.reject(new Error('expired'))), 'u1', '', { activate: 0, load: 0, handed: false }],
    ['data that waits for a decision', calls(async () => SESSION, async () => CLAIM), 'u1', '', { activate: 1, load: 0, handed: true }],
    ['a failed activation', calls(async () => SESSION, () => Promise.reject('locked')), 'u1', '', { activate: 1, load: 0, handed: true }],
    ['another signed-in account', calls(async () => SESSION), 'u2', '', { activate: 1, load: 1, handed: false }],
    ['a confirmed authorization', calls(async () => SESSION), 'u1', 'Bearer x', { activate: 1, load: 1, handed: false }],
  ]
  it.each(cases)('hands over no snapshot after %s', async (_name, fake, user, authorization, expected) => {
    const ahead = askAhead(fake)
    await ahead.storedSession()!.catch(() => null)
    const activation = ahead.activation(user, authorization)
    await activation?.catch(() => {})
    // Whatever the chain asks next has been asked by now.
    for (let turn = 0; turn < 5; turn++) await Promise.resolve()
    expect(ahead.snapshot()).toBeNull()
    expect({ activate: fake.activateAccountData.mock.calls.length, load: fake.loadSnapshot.mock.calls.length, handed: activation !== null }).toEqual(expected)
  })

  it('passes a failure on to the step that takes the answer', async () => {
    const expired = calls(() => Promise.reject(new Error('expired')))
    await expect(askAhead(expired).storedSession()).rejects.toThrow('expired')
    const failing = { ...calls(async () => SESSION), loadSnapshot: vi.fn(() => Promise.reject('数据库读取失败')) }
    const ahead = askAhead(failing)
    await ahead.storedSession()
    await ahead.activation('u1', '')
    await expect(ahead.snapshot()).rejects.toBe('数据库读取失败')
  })

  it('activates only once the stored session is in (its read may wait on the keyring)', async () => {
    let read: (value: SessionRecord | null) => void = () => {}
    const fake = calls(() => new Promise((resolve) => (read = resolve)))
    askAhead(fake)
    await Promise.resolve()
    expect(fake.activateAccountData).not.toHaveBeenCalled()
    read(SESSION)
    await vi.waitFor(() => expect(fake.loadSnapshot).toHaveBeenCalledTimes(1))
    expect(fake.activateAccountData).toHaveBeenCalledTimes(1)
  })

  it('hands over nothing out of order', async () => {
    const ahead = askAhead(calls(async () => SESSION))
    await Promise.resolve()
    await Promise.resolve()
    // Neither the activation before the session nor the snapshot before the activation.
    expect(ahead.activation('u1', '')).toBeNull()
    expect(ahead.snapshot()).toBeNull()
  })
})
