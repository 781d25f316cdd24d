import { afterEach, describe, expect, it } from 'vitest'
import { serialiseTimeline } from './rules/timeline'
import { createTestStore, releaseTestStores } from './testing'

afterEach(releaseTestStores)

const todo = (id: string, extra: Record<string, unknown> = {}) => ({ id, title: id, isDone: false, createdAt: '2026-03-01T08:00:00', ...extra })
const content = serialiseTimeline({
  version: 1,
  entries: [
    { id: 'e1', text: '一', createdAt: '2026-03-01T08:00:00' },
    { id: 'e2', text: '二', createdAt: '2026-03-01T09:00:00', linkedTodoId: 'linked' },
  ],
})

async function ready(locked = false) {
  const test = createTestStore({
    snapshot: {
      categories: [{ id: 'todo', kind: 1, title: '待办' }, { id: 't', kind: 0, title: '时间轴', sortOrder: 1, content, privacyLocked: locked }],
      todos: [
        todo('trashed', { sourceTimelineRecord: { noteId: 't', entryId: 'e1' }, deletedAt: '2026-03-02T00:00:00' }),
        todo('made', { sourceTimelineRecord: { noteId: 't', entryId: 'e1' } }),
        todo('linked'),
        todo('other'),
      ],
      settings: { activeCategoryId: 'todo' },
    },
  })
  await test.store.initialize()
  return test
}

describe('to-dos of timeline entries', () => {
  it('finds the first undeleted to-do made from an entry', async () => {
    const { store } = await ready()
    expect(store.timelineRecordTodo('t', 'e1')?.id).toBe('made')
    expect(store.timelineRecordTodo('t', 'e2')).toBeNull()
  })

  it.each([
    ['an unlocked note adds the to-dos its entries link', false, ['made', 'linked']],
    ['a locked note shows only the to-dos made from it', true, ['made']],
  ] as const)('%s', async (_, locked, ids) => {
    const { store } = await ready(locked)
    expect(store.timelineRecordTodosForNote('t').map((t) => t.id)).toEqual(ids)
  })

  it('links an entry and a to-do and answers the to-do', async () => {
    const { store } = await ready()
    expect((await store.associateTimelineRecordTodo('t', 'e1', 'other')).id).toBe('other')
    expect(store.associationsFor({ id: 'other', kind: 'todo' }).map((o) => o.key)).toEqual(['note:t:e1'])
  })
})
