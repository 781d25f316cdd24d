import { describe, expect, it } from 'vitest'
import { effectScope } from 'vue'
import { createTestStore, todoRow, useStoreTestClock } from '../../stores/app/testing'
import { requestReminderCenter, useReminderCenterOpening } from './opening'

useStoreTestClock(new Date(2026, 2, 10, 10, 0, 0))

const at = '2026-03-10T09:00:00'
const timeline = `zq-timeline-v1:${JSON.stringify({ version: 1, entries: [{ id: 'e1', text: '写周记', createdAt: '2026-03-01T00:00:00' }] })}`

async function opening(withTodo: boolean) {
  const test = createTestStore({
    snapshot: {
      categories: [{ id: 'todo', kind: 1, title: '待办' }, { id: 'n1', kind: 0, title: '周记', content: timeline }],
      todos: [todoRow('a')],
      settings: { timelineReminderMessages: [{ noteId: 'n1', entryId: 'e1', scheduledAt: at, firedAt: at, kind: 'base', sourceReminderId: null, status: 'pending' }] },
    },
  })
  await test.store.initialize()
  if (withTodo) test.store.recordReminderMessage('a', at)
  let reveals = 0
  const scope = effectScope()
  const centre = scope.run(() => useReminderCenterOpening(test.store, () => reveals++))!
  return { store: test.store, centre, scope, reveals: () => reveals }
}

describe('opening the message centre', () => {
  it.each([
    ['a delivered reminder names its key', { key: 'todo:x' }, true, 'todo:x'],
    ['the reminder path takes the first pending to-do', {}, true, 'todo:a'],
    ['then the newest timeline reminder', {}, false, 'timeline|'],
  ])('%s', async (_name, detail, withTodo, key) => {
    const { store, centre, scope, reveals } = await opening(withTodo)
    requestReminderCenter(detail)
    expect(store.reminderCenterOpen).toBe(true)
    expect(centre.highlightKey.value.startsWith(key)).toBe(true)
    expect(reveals()).toBe(1)
    expect(centre.count.value).toBe(withTodo ? 2 : 1)
    scope.stop()
    store.closePanelPage()
    requestReminderCenter(detail)
    expect(store.reminderCenterOpen).toBe(false)
  })
})
