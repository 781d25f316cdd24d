// A host context over a test store for the hosts' tests: inside the program, signed in, no decision
// open, quiet notices and holds; each test overrides what it watches.
import type { AppStore } from '../../../stores/app'
import type { HostContext } from './host-context'

export function testHostContext(store: AppStore, scope: string, overrides: Partial<HostContext> = {}): HostContext {
  return {
    store,
    inProgram: () => true,
    requiresLogin: () => false,
    decisionPending: () => false,
    scope: async () => scope,
    notice: () => {},
    setEditorHold: () => {},
    expandPanel: async () => {},
    ...overrides,
  }
}
