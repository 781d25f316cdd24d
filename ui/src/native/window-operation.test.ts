import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { beginWindowOperation, WINDOW_OPERATION_EVENT, type WindowOperationDetail } from './window-operation'

let seen: boolean[]
const record = (event: Event) => seen.push((event as CustomEvent<WindowOperationDetail>).detail.active)

beforeEach(() => {
  vi.useFakeTimers()
  seen = []
  window.addEventListener(WINDOW_OPERATION_EVENT, record)
})

afterEach(() => {
  // End whatever a test left running so the next one starts clean.
  beginWindowOperation()()
  window.removeEventListener(WINDOW_OPERATION_EVENT, record)
  vi.useRealTimers()
})

const release = () => window.dispatchEvent(new MouseEvent('mouseup'))

describe('window operation signal', () => {
  const endings: [string, () => unknown][] = [
    ['the next mouse-button release', release],
    ['the time limit', () => vi.advanceTimersByTimeAsync(8000)],
  ]
  it.each(endings)('ends once on %s', async (_name, finish) => {
    beginWindowOperation()
    expect(seen).toEqual([true])
    await vi.advanceTimersByTimeAsync(7999)
    expect(seen).toEqual([true])
    await finish()
    release()
    await vi.advanceTimersByTimeAsync(20000)
    expect(seen).toEqual([true, false])
  })

  it('ends once when its end handler is called, whatever comes after', async () => {
    const end = beginWindowOperation()
    end()
    end()
    release()
    await vi.advanceTimersByTimeAsync(8000)
    expect(seen).toEqual([true, false])
  })

  it('ends the pending operation before a new one starts', async () => {
    beginWindowOperation()
    beginWindowOperation()
    expect(seen).toEqual([true, false, true])
    // The first operation's timer must not end the second one early.
    await vi.advanceTimersByTimeAsync(7999)
    expect(seen).toEqual([true, false, true])
    release()
    expect(seen).toEqual([true, false, true, false])
  })
})
