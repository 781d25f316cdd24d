import { describe, expect, it } from 'vitest'
import type { TodoRecord } from '../../model/records'
import { combineHookParts, provideHooks, STORE_HOOKS, type Hook, type StoreEffects } from './hooks'

const todo = { id: 't' } as TodoRecord

describe('store hooks', () => {
  it('runs the parts of a hook in the declared order, not in the order the areas provided them', () => {
    expect(STORE_HOOKS.afterLoad.areas).toEqual(['timeline', 'associations'])
    const effects: StoreEffects = {}
    const calls: string[] = []
    provideHooks(effects, 'associations', { afterLoad: (loaded) => calls.push(`associations ${loaded}`), unloading: () => calls.push('associations unloading') })
    provideHooks(effects, 'timeline', { afterLoad: (loaded) => calls.push(`timeline ${loaded}`) })
    effects.afterLoad?.(true)
    effects.unloading?.()
    expect(calls).toEqual(['timeline true', 'associations true', 'associations unloading'])
  })

  it('refuses a part the table does not declare and a second part of one area', () => {
    const effects: StoreEffects = {}
    expect(() => provideHooks(effects, 'timeline', { backfill: () => {} })).toThrow('the timeline area takes no part in backfill')
    provideHooks(effects, 'series', { backfill: () => {} })
    expect(() => provideHooks(effects, 'series', { backfill: () => {} })).toThrow('the series area provided its hooks twice')
  })

  type Resolve = () => TodoRecord | null
  const found: Resolve = () => todo
  const none: Resolve = () => null
  it.each([
    ['the first answer wins', found, none, todo],
    ['a later part answers when the first has none', none, found, todo],
    ['no answer is the last part\'s', none, none, null],
  ])('first answer: %s', (_, first, second, expected) => {
    expect(combineHookParts('first-answer', [first, second] as Hook[])()).toBe(expected)
  })

  it('answers true when any part does', () => {
    const no = () => false
    expect(combineHookParts('any', [no, () => true] as Hook[])()).toBe(true)
    expect(combineHookParts('any', [no, no] as Hook[])()).toBe(false)
  })

  it('stops at a limit check that throws', () => {
    let later = false
    const check = combineHookParts('each', [
      () => {
        throw new Error('最多关联 5 项，请先移除一项')
      },
      () => void (later = true),
    ] as Hook[])
    expect(() => check()).toThrow('最多关联 5 项，请先移除一项')
    expect(later).toBe(false)
  })
})
