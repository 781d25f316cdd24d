import { describe, expect, it } from 'vitest'
import { parseTimeline, serialiseTimeline } from './rules/timeline'
import { createTestStore, useStoreTestClock } from './testing'

useStoreTestClock(new Date(2026, 2, 5, 10, 0, 0))

const doc = serialiseTimeline({ version: 1, entries: [{ id: 'old', text: '旧记录', createdAt: '2026-03-01T08:00:00' }] })

async function ready(extra: Record<string, unknown> = {}) {
  const test = createTestStore({
    snapshot: {
      categories: [{ id: 'todo', kind: 1, title: '待办' }, { id: 't', kind: 0, title: '时间轴', sortOrder: 1, content: doc, ...extra }],
      settings: { activeCategoryId: 't' },
    },
  })
  await test.store.initialize()
  return test
}

const entries = (store: Awaited<ReturnType<typeof ready>>['store']) => parseTimeline(store.snapshot.categories.find((c) => c.id === 't')!.content).entries

describe('timeline entries in the store', () => {
  it('puts a new entry first and writes the document back as a pending note change', async () => {
    const { store } = await ready()
    const entry = store.addTimelineEntry('t', '新记录\r\n', null, true)!
    expect(entries(store).map((e) => e.id)).toEqual([entry.id, 'old'])
    expect(entries(store)[0]).toMatchObject({ text: '新记录', reminderFired: false, remindAt: entry.createdAt })
    expect(store.hasUnsavedContentChanges()).toBe(true)
  })

  it('edits an entry through the note and refuses an emptied one', async () => {
    const { store } = await ready()
    expect(store.updateTimelineEntryDetails('t', 'old', { text: '改过', remind: false })).toBe(true)
    expect(entries(store)[0]).toMatchObject({ text: '改过', updatedAt: expect.any(String) })
    expect(store.updateTimelineEntryDetails('t', 'old', { text: '', remind: false })).toBe(false)
    expect(store.updateTimelineEntryDetails('t', 'missing', { text: 'x' })).toBe(false)
  })

  it.each([
    ['a locked note', { privacyLocked: true }],
    ['a note in the trash', { deletedAt: '2026-03-04T00:00:00' }],
    ['a plain note', { content: '普通便签' }],
  ] as const)('adds nothing to %s', async (_, extra) => {
    const { store } = await ready(extra)
    expect(store.addTimelineEntry('t', '新记录')).toBeNull()
  })

  it('adds nothing in read-only mode', async () => {
    const { store } = await ready()
    store.setMutationsAllowed(false)
    expect(store.addTimelineEntry('t', '新记录')).toBeNull()
    expect(entries(store)).toHaveLength(1)
  })
})
