import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { editableCopy, readPayload } from './editor-payload'
import { countMatches, createHoldDrag, findCounts, stepMatch } from './find'
import { applyDraftCommand } from './note-draft'
import { CREATE_TIMEOUT_TEXT, createCreateWait } from './create-wait'
import type { EditableRecord } from './editor-payload'
import { orderSteps } from '../../stores/app/rules/steps'

describe('the payload', () => {
  it.each([[null], ['{"todoId":"t-1"}'], [[{ todoId: 't-1' }]], [42]])('%j is nothing to show', (value) => {
    expect(readPayload(value)).toBeNull()
  })

  it('defaults every missing key, and the editable copy every missing field', () => {
    const payload = readPayload({ todoId: 't-1', record: { id: 't-1', title: '写周报', tagIds: ['g-1', 7] }, quietHours: { enabled: true }, weekStartsOn: 'monday', documentRevision: 3 })!
    expect(payload).toMatchObject({ stepId: null, newTask: false, canGoBack: false, taskDepth: 1, weekStartsOn: 1, documentRevision: '3', reloadRequired: false, quietHours: { enabled: true, start: '22:00', end: '07:00' }, associations: null })
    expect(editableCopy(payload.record)).toMatchObject({ title: '写周报', notes: '', priority: 0, dueDate: null, dueEndDate: null, remindAt: null, reminderFired: false, tagIds: ['g-1'], steps: [] })
  })

  it('gives the editor a copy: editing it leaves the payload alone', () => {
    const payload = readPayload({ todoId: 't-1', record: { steps: [{ id: 's-1', title: '大纲' }] } })!
    const copy = editableCopy(payload.record)
    copy.steps[0]!.title = '改过'
    expect(payload.record.steps![0]!.title).toBe('大纲')
  })
})

describe('find', () => {
  it.each([
    ['Report report REPORT', 'report', 3],
    ['aaaa', 'aa', 2],
    ['写周报', '  周 ', 1],
    ['写周报', '   ', 0],
    ['', '周', 0],
  ])('%j holds %j %i times', (text, keyword, count) => {
    expect(countMatches(text, keyword)).toBe(count)
  })

  it('counts title, visible steps, notes and the tag names joined', () => {
    const tags = [{ id: 'a', name: '家' }, { id: 'b', name: '务' }]
    // "家 · 务" holds "家 · 务" once; the tag names alone hold no "家务".
    expect(findCounts({ title: '家务', steps: [{ title: '家务一' }, { title: '其他' }], notes: '家务\n家务', tagIds: ['a', 'b'], tags }, '家务')).toEqual({ title: 1, total: 4 })
    expect(findCounts({ title: '', steps: [], notes: '', tagIds: ['a', 'b', 'gone'], tags }, '家 · 务').total).toBe(1)
  })

  it.each([
    [-1, 3, 1, 0],
    [-1, 3, -1, 2],
    [2, 3, 1, 0],
    [0, 3, -1, 2],
    [1, 3, 1, 2],
    [0, 0, 1, -1],
  ])('from %i of %i going %i lands on %i', (active, total, direction, next) => {
    expect(stepMatch(active, total, direction as 1 | -1)).toBe(next)
  })
})

describe('the find panel drag', () => {
  beforeEach(() => vi.useFakeTimers())
  afterEach(() => vi.useRealTimers())
  const box = { minX: -100, maxX: 20, minY: 0, maxY: 300 }

  it('moves only after a 200 ms hold, within the card', () => {
    const places: { x: number; y: number }[] = []
    const drag = createHoldDrag((o) => places.push(o), () => box)
    drag.down(100, 100)
    vi.advanceTimersByTime(199)
    drag.move(103, 102)
    expect(places).toEqual([])
    vi.advanceTimersByTime(1)
    drag.move(160, 150)
    expect(places).toEqual([{ x: 20, y: 50 }])
    drag.up()
    drag.move(0, 0)
    expect(places).toHaveLength(1)
  })

  it('gives the press up when the pointer moved more than 6 pixels first', () => {
    const places: unknown[] = []
    const drag = createHoldDrag((o) => places.push(o), () => box)
    drag.down(100, 100)
    drag.move(105, 105)
    vi.advanceTimersByTime(300)
    drag.move(150, 150)
    expect(places).toEqual([])
    expect(drag.dragging).toBe(false)
  })
})

describe('note-draft steps', () => {
  const draftWith = (titles: string[]): EditableRecord =>
    editableCopy({ id: 't-1', steps: titles.map((title, i) => ({ id: `s-${i + 1}`, title, isDone: false, notes: '', priority: 0, dueDate: null, remindAt: null, reminderFired: false })) })
  const order = { sortMode: 'manual', completedSubtasksLast: false }

  it('adds, reorders and deletes with the subtree', () => {
    const draft = draftWith(['一', '二'])
    draft.steps[1]!.parentStepId = 's-1'
    const reminders = { advancedReminders: [] }
    applyDraftCommand(draft, reminders, { kind: 'add-step', todoId: 't-1', parentStepId: null, title: '三' }, order)
    const third = draft.steps[2]!.id
    applyDraftCommand(draft, reminders, { kind: 'reorder-step', todoId: 't-1', sourceId: third, targetId: 's-1', placement: 'before' }, order)
    // Shown as a tree: the child stays under its parent.
    expect(orderSteps(draft.steps, { day: '2026-12-27' }).map((s) => s.title)).toEqual(['三', '一', '二'])
    applyDraftCommand(draft, reminders, { kind: 'delete-step', todoId: 't-1', stepId: 's-1' }, order)
    expect(draft.steps.map((s) => s.title)).toEqual(['三'])
  })

  it('keeps a step title that was blanked', () => {
    const draft = draftWith(['一'])
    const { echo } = applyDraftCommand(draft, { advancedReminders: [] }, { kind: 'patch', todoId: 't-1', stepId: 's-1', patch: { title: ' ' } }, order)
    expect([draft.steps[0]!.title, echo]).toEqual(['一', null])
  })
})

describe('the create wait', () => {
  beforeEach(() => vi.useFakeTimers())
  afterEach(() => vi.useRealTimers())

  it('ends with its own answer only, or with the timeout text after 15000 ms', async () => {
    const wait = createCreateWait()
    const first = wait.begin()
    wait.answer({ requestId: 'other' })
    expect(wait.waiting).toBe(true)
    wait.answer({ requestId: first.requestId, error: null })
    await expect(first.done).resolves.toBeUndefined()
    const second = wait.begin()
    const failed = expect(second.done).rejects.toBe(CREATE_TIMEOUT_TEXT)
    vi.advanceTimersByTime(15000)
    await failed
    expect(wait.waiting).toBe(false)
  })
})
