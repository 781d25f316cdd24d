// The account policy over the real account state and central store: a required update makes a signed-in
// account read-only until the verdict lifts; the session's minimum version reaches the update check.
import { afterEach, describe, expect, it } from 'vitest'
import { reactive, ref } from 'vue'
import { useAccountState } from '../../account/account-state'
import { releaseTestStores, startTestStore, todoRow } from '../../stores/app/testing'
import { followAccountPolicy } from './account-policy'

afterEach(releaseTestStores)

function fakeUpdates() {
  const policy = ref('')
  const required = ref(false)
  return reactive({ policy, required, setPolicyMinimumVersion: (version: string) => (policy.value = version) })
}

describe('account policy', () => {
  it('a required update stops changes of a signed-in account and lets them go on once it lifts', async () => {
    const { store } = await startTestStore({ todos: [todoRow('a', { categoryId: 'todo' })] })
    const account = useAccountState()
    const updates = fakeUpdates()
    const stop = followAccountPolicy({ account, updates, store })
    account.completeServerLogin({ userId: 'u1', minimumSupportedVersion: '1.3.0' } as never, '13800000000')
    expect(updates.policy).toBe('1.3.0')

    updates.required = true
    expect(account.readOnly).toBe(true)
    store.toggleTodo('a')
    expect(store.snapshot.todos[0]?.isDone).toBe(false)

    updates.required = false
    expect(account.readOnly).toBe(false)
    store.toggleTodo('a')
    expect(store.snapshot.todos[0]?.isDone).toBe(true)
    stop()
  })

  it('a signed-out window is never read-only, and a later session hands on its own minimum', async () => {
    const { store } = await startTestStore({ todos: [todoRow('a', { categoryId: 'todo' })] })
    const account = useAccountState()
    const updates = fakeUpdates()
    followAccountPolicy({ account, updates, store })
    updates.required = true
    expect(account.readOnly).toBe(false)
    store.toggleTodo('a')
    expect(store.snapshot.todos[0]?.isDone).toBe(true)

    account.completeServerLogin({ userId: 'u2' } as never, '13800000001')
    expect(updates.policy).toBe('')
    expect(account.readOnly).toBe(true)
  })
})
