import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { withTimeout } from './timeout'
import { deferred } from '../testing/fake-bridge'

beforeEach(() => vi.useFakeTimers())
afterEach(() => vi.useRealTimers())

describe('withTimeout', () => {
  type Case = [name: string, settleAt: number | null, outcome: 'resolve' | 'reject', expected: { value?: unknown; error?: unknown }]
  const cases: Case[] = [
    ['an answer in time', 2999, 'resolve', { value: 'done' }],
    ['an error in time', 10, 'reject', { error: 'native failed' }],
    ['no answer', null, 'resolve', { error: 'too slow' }],
    ['an answer after the limit', 3500, 'resolve', { error: 'too slow' }],
  ]
  it.each(cases)('%s', async (_name, settleAt, outcome, expected) => {
    const call = deferred<string>()
    const result = withTimeout(call.promise, 3000, 'too slow')
    const seen = result.then(
      (value) => ({ value }),
      (error: unknown) => ({ error }),
    )
    if (settleAt !== null) {
      await vi.advanceTimersByTimeAsync(settleAt)
      if (outcome === 'resolve') call.resolve('done')
      else call.reject('native failed')
    }
    await vi.advanceTimersByTimeAsync(5000)
    expect(await seen).toEqual(expected)
  })

  it('leaves no timer behind once the call has answered', async () => {
    const result = withTimeout(Promise.resolve(1), 3000, 'too slow')
    await expect(result).resolves.toBe(1)
    expect(vi.getTimerCount()).toBe(0)
  })
})
