import { describe, expect, it, vi } from 'vitest'
import { startTestStore, useStoreTestClock } from './testing'

useStoreTestClock(new Date(2026, 2, 5, 10, 0, 0))

const ready = startTestStore

describe('replacing the working copy', () => {
  it('keeps the settings object, removes missing keys and schedules no save', async () => {
    const { store, saves } = await ready({ settings: { customKey: 1, themeId: 'dark-heal' } })
    const settings = store.snapshot.settings
    store.beginSearchSession()
    store.applyDataManagementSnapshot({ categories: [{ id: 'todo', kind: 1, title: '待办' }], todos: [{ id: 'x', title: '导入' }], settings: { themeId: 'rose-mist' } } as never)
    expect(store.snapshot.settings).toBe(settings)
    expect(settings).not.toHaveProperty('customKey')
    expect(settings.themeId).toBe('rose-mist')
    expect(store.snapshot.todos.map((t) => t.id)).toEqual(['x'])
    expect([store.searchSessionActive, store.listFilter, store.boardScope]).toEqual([false, 'open', 'today'])
    await vi.advanceTimersByTimeAsync(2000)
    expect(saves).toHaveLength(0)
  })

  it('a privacy copy with a lower epoch changes nothing; an equal one takes privacy and note contents', async () => {
    const note = (content: string, locked: boolean) => ({ id: 'n', kind: 0, title: 'n', content, privacyProtected: true, privacyLocked: locked })
    const { store } = await ready({ privacy: { epoch: 3 }, categories: [{ id: 'todo', kind: 1, title: '待办' }, note('秘密', false)] })
    store.applyPrivacySnapshot({ privacy: { epoch: 2 }, categories: [note('', true)] } as never)
    expect(store.snapshot.categories.find((c) => c.id === 'n')).toMatchObject({ content: '秘密', privacyLocked: false })
    expect(store.snapshot.privacy).toEqual({ epoch: 3 })
    store.applyPrivacySnapshot({ privacy: { epoch: 3, locked: true }, categories: [note('', true)] } as never)
    expect(store.snapshot.categories.find((c) => c.id === 'n')).toMatchObject({ content: '', privacyLocked: true, tagIds: [] })
    expect(store.snapshot.privacy).toEqual({ epoch: 3, locked: true })
  })
})
