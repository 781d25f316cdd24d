import { describe, expect, it } from 'vitest'
import type { TodoRecord } from '../../model/records'
import { installEffects, type StoreEffects } from './core'

const todo = { id: 't' } as TodoRecord

describe('installing store hooks', () => {
  it('runs every installer of a plain hook in installation order', () => {
    const effects: StoreEffects = {}
    const calls: string[] = []
    installEffects(effects, { afterLoad: (loaded) => calls.push(`first ${loaded}`) })
    installEffects(effects, { afterLoad: (loaded) => calls.push(`second ${loaded}`), unloading: () => calls.push('unloading') })
    effects.afterLoad?.(true)
    effects.unloading?.()
    expect(calls).toEqual(['first true', 'second true', 'unloading'])
  })

  type Resolve = () => TodoRecord | null
  const found: Resolve = () => todo
  const none: Resolve = () => null
  it.each([
    ['the first answer wins', found, none, todo],
    ['a later installer answers when the first has none', none, found, todo],
  ])('resolveProjectedTodo: %s', (_, first, second, expected) => {
    const effects: StoreEffects = {}
    installEffects(effects, { resolveProjectedTodo: first })
    installEffects(effects, { resolveProjectedTodo: second })
    expect(effects.resolveProjectedTodo?.('occ:s:2026-03-05')).toBe(expected)
  })

  it('stops at a limit check that throws', () => {
    const effects: StoreEffects = {}
    let later = false
    installEffects(effects, {
      checkAssociationLimits: () => {
        throw new Error('最多关联 5 项，请先移除一项')
      },
    })
    installEffects(effects, { checkAssociationLimits: () => void (later = true) })
    expect(() => effects.checkAssociationLimits?.('t', [], null)).toThrow('最多关联 5 项，请先移除一项')
    expect(later).toBe(false)
  })
})
