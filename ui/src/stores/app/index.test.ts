import { createPinia, setActivePinia } from 'pinia'
import { afterEach, describe, expect, it } from 'vitest'
import { effectScope } from 'vue'
import { setPageBridge } from '../../native/bridge'
import { providedHooks, STORE_HOOKS, type HookName } from './hooks'
import { createAppAreas } from './index'
import { createTestStore } from './testing'
import { resetAppStoreEnvironment } from './environment'

afterEach(() => {
  setPageBridge(undefined)
  resetAppStoreEnvironment()
})

function build() {
  createTestStore()
  setActivePinia(createPinia())
  const scope = effectScope()
  const built = scope.run(createAppAreas)!
  return { ...built, stop: () => scope.stop() }
}

describe('the areas of the app store', () => {
  it('share no member name, and the store has every member of every area', () => {
    const { areas, stop } = build()
    const owners = new Map<string, string[]>()
    for (const [area, members] of Object.entries(areas)) for (const name of Object.keys(members ?? {})) owners.set(name, [...(owners.get(name) ?? []), area])
    const shared = [...owners].filter(([, areasOf]) => areasOf.length > 1).map(([name, areasOf]) => `${name}: ${areasOf.join(', ')}`)
    expect(owners.size).toBeGreaterThan(300)
    expect(shared).toEqual([])
    stop()
    const { store } = createTestStore()
    expect([...owners.keys()].filter((name) => !(name in store))).toEqual([])
  })

  it('take part in exactly the hooks the table declares', () => {
    const { core, stop } = build()
    const parts = providedHooks(core.effects)
    const declared = (Object.keys(STORE_HOOKS) as HookName[]).flatMap((name) => STORE_HOOKS[name].areas.map((area) => `${name} ${area}`))
    const given = [...parts].flatMap(([area, part]) => (Object.keys(part) as HookName[]).map((name) => `${name} ${area}`))
    expect(given.sort()).toEqual(declared.sort())
    stop()
  })
})
