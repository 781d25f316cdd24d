import { beforeEach, describe, expect, it } from 'vitest'
import { createFakeFeedbackService } from '../feedback/testing'
import { OUTBOX_KEY, queueFeedback } from './feedback-outbox'
import { problemFeedback } from './problem-report'

const record = (id: string) => problemFeedback({ id, scope: 'u1', method: 'sms', error: 'E' } as Parameters<typeof problemFeedback>[0], {}, new Date('2026-01-05T01:30:12Z'))

beforeEach(() => window.localStorage.clear())

describe('the reset dialog report through the feedback outbox', () => {
  it('is sent when the service confirms it and stays queued in the account outbox when not', async () => {
    const { client, on, requests } = createFakeFeedbackService()
    expect(await queueFeedback(record('LOCAL-1'), 'u1', client)).toBe('queued')
    expect(await client.outboxCount('u1')).toBe(1)
    on(/^\/v1\/feedback$/, () => ({ feedbackId: 'F-2' }))
    expect(await queueFeedback(record('LOCAL-2'), 'u1', client)).toBe('sent')
    expect(requests.at(-1)!.headers['Idempotency-Key']).toBe('LOCAL-2')
    expect(await client.outboxCount('u1')).toBe(1)
  })

  it('moves reports an earlier build kept aside into the outbox', async () => {
    const { client } = createFakeFeedbackService()
    window.localStorage.setItem(OUTBOX_KEY, JSON.stringify([record('LOCAL-OLD'), null, { id: 5 }]))
    await queueFeedback(record('LOCAL-NEW'), 'u1', client)
    expect(window.localStorage.getItem(OUTBOX_KEY)).toBeNull()
    expect(await client.outboxCount('u1')).toBe(2)
  })
})
