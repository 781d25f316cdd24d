import { afterEach, describe, expect, it } from 'vitest'
import { setPageBridge } from './bridge'
import { emit, emitTo, listen } from './event'

describe('events in a page without the desktop bridge', () => {
  afterEach(() => setPageBridge(undefined))

  // Callers attach `.catch` to these; a synchronous throw would escape it as an unhandled rejection.
  it.each([
    ['emit', () => emit('x', 1)],
    ['emitTo', () => emitTo('main', 'x', 1)],
    ['listen', () => listen('x', () => {})],
  ])('%s answers with a rejected promise', async (_name, call) => {
    setPageBridge(undefined)
    let promise: Promise<unknown> | undefined
    expect(() => {
      promise = call()
    }).not.toThrow()
    await expect(promise).rejects.toThrow('the desktop bridge is not available')
  })
})
