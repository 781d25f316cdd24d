import { describe, expect, it } from 'vitest'
import type { AppSnapshot } from '../../../model/records'
import { defaultSnapshot } from './defaults'
import { normaliseSnapshot } from './normalise'

const NOW = new Date(2026, 2, 5, 14, 7, 9, 123)
const normalise = (input: unknown) => normaliseSnapshot(input, { now: NOW })
const withSettings = (settings: Record<string, unknown>, extra: Record<string, unknown> = {}) =>
  normalise({ categories: [{ id: 'todo', kind: 1, title: '待办' }], settings, ...extra })

describe('settings', () => {
  type Case = [name: string, stored: Record<string, unknown>, key: string, expected: unknown]
  const cases: Case[] = [
    ['a stored snapshot without todoDateMode counts on the record day', {}, 'todoDateMode', 'record'],
    ['"plan" stays', { todoDateMode: 'plan' }, 'todoDateMode', 'plan'],
    ['uiFontSize 12.5 takes the first of two equally near sizes', { uiFontSize: 12.5 }, 'uiFontSize', 12],
    ['uiFontSize 30 snaps to the largest size', { uiFontSize: 30 }, 'uiFontSize', 20],
    ['a non-numeric uiFontSize is 13', { uiFontSize: 'big' }, 'uiFontSize', 13],
    ['panelOpacityPercent 73 is 75', { panelOpacityPercent: 73 }, 'panelOpacityPercent', 75],
    ['panelOpacityPercent 3 is 10', { panelOpacityPercent: 3 }, 'panelOpacityPercent', 10],
    ['an empty panelOpacityPercent is 100', { panelOpacityPercent: '' }, 'panelOpacityPercent', 100],
    ['todoListSortMode "append" is "default"', { todoListSortMode: 'append' }, 'todoListSortMode', 'default'],
    ['todoListSortMode "deadline" stays', { todoListSortMode: 'deadline' }, 'todoListSortMode', 'deadline'],
    ['an older theme id is mapped', { themeId: 'clear-night' }, 'themeId', 'dark-heal'],
    ['an unknown theme is the default', { themeId: 'neon' }, 'themeId', 'warm-order'],
    ['uiFontFamily is cleaned of quotes and braces', { uiFontFamily: ' "Noto;Sans{}" ' }, 'uiFontFamily', 'NotoSans'],
    ['uiFontFamily "System" is the system font', { uiFontFamily: 'System' }, 'uiFontFamily', ''],
    ['an empty uiFontFamily falls back to the old font id', { uiFontFamily: '', uiFontId: 'song' }, 'uiFontFamily', 'SimSun'],
    ['uiChromeFontSize 20 is 17', { uiChromeFontSize: 20 }, 'uiChromeFontSize', 17],
    ['railTabSizePercent 180 is 154', { railTabSizePercent: 180 }, 'railTabSizePercent', 154],
    ['railTabSizePercent 250 is 100', { railTabSizePercent: 250 }, 'railTabSizePercent', 100],
    ['railOffset 52 becomes 61', { railOffset: 52 }, 'railOffset', 61],
    ['todayCompletionAnimation "ring" becomes "check"', { todayCompletionAnimation: 'ring' }, 'todayCompletionAnimation', 'check'],
    ['weekStartsOn "0" is 0', { weekStartsOn: '0' }, 'weekStartsOn', 0],
    ['weekStartsOn 3 is 1', { weekStartsOn: 3 }, 'weekStartsOn', 1],
    ['todoProgressStyle "segments" is "line"', { todoProgressStyle: 'segments' }, 'todoProgressStyle', 'line'],
    ['todoNotesPreviewLines 12 is 3', { todoNotesPreviewLines: 12 }, 'todoNotesPreviewLines', 3],
    ['overdueTodoMode "later" is "show"', { overdueTodoMode: 'later' }, 'overdueTodoMode', 'show'],
    ['quickRecordingEnabled only when stored true', { quickRecordingEnabled: 'yes' }, 'quickRecordingEnabled', false],
    ['showTodoProgress unless stored false', { showTodoProgress: 0 }, 'showTodoProgress', true],
    ['noteFormatToolbarOpen is always false', { noteFormatToolbarOpen: true }, 'noteFormatToolbarOpen', false],
    ['uiFontId is removed', { uiFontId: 'song' }, 'uiFontId', undefined],
    ['sideRailWidth 20 is 42', { sideRailWidth: 20 }, 'sideRailWidth', 42],
    ['a non-numeric sideRailWidth is absent', { sideRailWidth: 'wide' }, 'sideRailWidth', undefined],
  ]
  it.each(cases)('%s', (_name, stored, key, expected) => {
    expect(withSettings(stored).settings[key]).toEqual(expected)
  })

  it('the default snapshot counts completions on the plan day', () => {
    expect(defaultSnapshot(NOW).settings.todoDateMode).toBe('plan')
  })

  type Sizes = [name: string, stored: Record<string, unknown>, expected: Record<string, unknown>]
  const sizes: Sizes[] = [
    ['an older user at 424 wide gets 480 by 680 and skips the guide', { layoutPresetVersion: 0, width: 424 }, { width: 480, height: 680, expandedWidth: 480, expandedHeight: 680, onboardingCompleted: true, layoutPresetVersion: 1 }],
    ['a chosen size of an older user stays', { layoutPresetVersion: 0, width: 500, height: 700 }, { width: 500, height: 700 }],
    ['a width below the minimum takes the expanded width', { layoutPresetVersion: 1, width: 200, expandedWidth: 520, height: 700 }, { width: 520 }],
    ['a collapsed panel keeps its narrow width', { layoutPresetVersion: 1, width: 60, isCollapsed: true, height: 700 }, { width: 60 }],
    ['a low expanded height becomes at least 680', { layoutPresetVersion: 1, expandedHeight: 120, height: 720 }, { expandedHeight: 720 }],
  ]
  it.each(sizes)('%s', (_name, stored, expected) => {
    expect(withSettings(stored).settings).toMatchObject(expected)
  })

  it('keeps only retained schedules that still match an open to-do', () => {
    const result = withSettings(
      { overdueRetainedSchedules: { a: '2026-03-01T00:00:00|', b: '2026-03-01T00:00:00|', gone: 'x|' } },
      {
        todos: [
          { id: 'a', dueDate: '2026-03-01T00:00:00' },
          { id: 'b', dueDate: '2026-03-02T00:00:00' },
        ],
      },
    )
    expect(result.settings.overdueRetainedSchedules).toEqual({ a: '2026-03-01T00:00:00|' })
  })

  it('keeps suppressed occurrences with a real day, once each', () => {
    const result = withSettings({ repeatSuppressedOccurrences: ['occ:s:2026-03-01', 'occ:s:2026-03-01', 'occ:s:2026-02-30', 'x', 4] })
    expect(result.settings.repeatSuppressedOccurrences).toEqual(['occ:s:2026-03-01'])
  })
})

describe('categories', () => {
  it('keeps only the first to-do category by sort order and points every to-do to it', () => {
    const result = normalise({
      categories: [
        { id: 'second', kind: 1, title: '旧待办', sortOrder: 5 },
        { id: 'first', kind: 1, title: '待办', sortOrder: 2, isArchived: true, deletedAt: '2026-01-01T00:00:00' },
        { id: 'n2', kind: 0, title: 'b', sortOrder: 9 },
        { id: 'n1', kind: 0, title: 'a', sortOrder: 3 },
      ],
      todos: [{ id: 't1', categoryId: 'second' }, { id: 't2', categoryId: 'elsewhere' }],
      settings: { activeCategoryId: 'second' },
    })
    expect(result.categories.map((c) => [c.id, c.kind, c.sortOrder])).toEqual([
      ['first', 1, 0],
      ['n2', 0, 2],
      ['n1', 0, 1],
    ])
    expect(result.categories[0]).toMatchObject({ isArchived: false, deletedAt: null })
    expect(result.todos.map((t) => t.categoryId)).toEqual(['first', 'first'])
    expect(result.settings.activeCategoryId).toBe('first')
  })

  it('makes a to-do category when there is none and uses the defaults when there are no categories', () => {
    const made = normalise({ categories: [{ id: 'n', kind: 0, title: '便签' }] })
    expect(made.categories[0]).toMatchObject({ kind: 1, title: '待办', sortOrder: 0 })
    const empty = normalise({ categories: [] })
    expect(empty.categories.map((c) => c.title)).toEqual(['待办', '便签'])
    expect(empty.settings.activeCategoryId).toBe(empty.categories[0]!.id)
  })

  it('fills category times, float defaults and existing tags', () => {
    const [, note] = normalise({
      categories: [{ id: 't', kind: 1 }, { id: 'n', kind: 0, updatedAt: '2026-01-02T03:04:05', tagIds: ['x', 'x', 'gone'], isFloating: true }],
      tags: [{ id: 'x', name: '工作' }],
    }).categories
    expect(note).toMatchObject({
      createdAt: '2026-01-02T03:04:05',
      updatedAt: '2026-01-02T03:04:05',
      isFloating: false,
      isFloatPinned: true,
      floatWidth: 300,
      archivedFromIndex: null,
      deletedAt: null,
      tagIds: ['x'],
    })
  })
})

describe('records', () => {
  it('keeps the first 50 templates and rebuilds their steps', () => {
    const templates = Array.from({ length: 60 }, (_, i) => ({
      id: `t${i}`,
      name: `模板${i}`,
      title: ` 标题${i} `,
      steps: [{ title: '步骤', isDone: true }, { title: ' ' }],
      dueOffsetDays: 400,
    }))
    const result = withSettings({}, { templates })
    expect(result.templates).toHaveLength(50)
    expect(result.templates[49]!.id).toBe('t49')
    expect(result.templates[0]).toMatchObject({ title: '标题0', dueOffsetDays: 365, sortOrder: 0 })
    expect(result.templates[0]!.steps).toEqual([
      expect.objectContaining({ title: '步骤', isDone: false, notes: '', priority: 0, dueDate: null, remindAt: null, reminderFired: false }),
    ])
  })

  it('drops a preset reminder time without a planned day and an invalid repeat rule', () => {
    const result = withSettings(
      {},
      {
        quickAddPresets: [
          { id: 'p1', name: '早上', reminderTime: '08:00', repeatRule: 'custom:{bad' },
          { id: 'p2', name: '明天', reminderTime: '08:00', dueOffsetDays: 1, repeatRule: 'daily' },
          { id: 'p3', name: ' ' },
        ],
      },
    )
    expect(result.quickAddPresets.map((p) => [p.id, p.reminderTime, p.repeatRule])).toEqual([
      ['p1', null, null],
      ['p2', '08:00', 'daily'],
    ])
  })

  it('drops advanced reminders of missing to-dos and gives a fired one its remindAt', () => {
    const result = withSettings(
      {},
      {
        todos: [{ id: 't1' }],
        advancedReminders: [
          { id: 'a1', todoId: 't1', remindAt: '2026-03-05T09:00:00', status: 'fired' },
          { id: 'a2', todoId: 'gone', remindAt: '2026-03-05T09:00:00' },
          { id: 'a3', todoId: 't1', remindAt: 'later' },
          { id: 'a4', todoId: 't1', remindAt: '2026-03-05T09:00:00', status: 'paused', repeatRemaining: 40, cycleMode: 'calendar', repeatIntervalMinutes: 3000 },
        ],
      },
    )
    expect(result.advancedReminders.map((r) => r.id)).toEqual(['a1', 'a4'])
    expect(result.advancedReminders[0]).toMatchObject({ firedAt: '2026-03-05T09:00:00', kind: 'custom', dismissedAt: null })
    expect(result.advancedReminders[1]).toMatchObject({ status: 'scheduled', repeatRemaining: 19, repeatIntervalMinutes: 2880 })
  })

  it('normalises to-dos and their steps', () => {
    const [todo] = withSettings(
      {},
      {
        todos: [
          {
            id: 't',
            progressPercent: 150.7,
            repeatRule: 'daily',
            createdAt: '2026-01-01T00:00:00',
            followUpIntervalMinutes: 2,
            steps: [
              { id: 's1', title: '  写  ', priority: 7.9, progressPercent: -3, reminderFired: 'yes' },
              { id: '', title: '无编号' },
              { id: 's3', title: '  ' },
            ],
          },
        ],
      },
    ).todos
    expect(todo).toMatchObject({
      progressPercent: 99,
      progressMode: 'manual',
      updatedAt: '2026-01-01T00:00:00',
      repeatParentId: null,
      isPinned: false,
      pinOrder: 0,
      deletedAt: null,
      followUpIntervalMinutes: 5,
      listId: '__default__',
    })
    expect(todo!.repeatSeriesId).toMatch(/^[0-9a-f]{32}$/)
    expect(todo!.steps).toEqual([
      { id: 's1', title: '写', priority: 3, progressPercent: 0, notes: '', dueDate: null, remindAt: null, reminderFired: false, isDone: false },
    ])
  })

  it('gives a to-do without a list the one legacy list that holds it and migrates the list', () => {
    const result = withSettings(
      {
        todoLists: [
          { id: 'trip', name: ' 旅行 ', startDate: '2026-03-01', endDate: '2026-03-10', color: 'red' },
          { id: 'trip', name: '重复' },
          { id: '__default__', name: '默认' },
        ],
      },
      { todos: [{ id: 'in', dueDate: '2026-03-03T00:00:00' }, { id: 'out', dueDate: '2026-04-01T00:00:00' }, { id: 'set', listId: 'x' }] },
    )
    expect(result.settings.todoLists).toEqual([
      { id: 'trip', name: '旅行', color: '#E8734A', membershipVersion: 2, startDate: '', endDate: '', tagId: null, legacyFilter: { startDate: '2026-03-01', endDate: '2026-03-10', tagId: null } },
    ])
    expect(result.todos.map((t) => t.listId)).toEqual(['trip', '__default__', 'x'])
  })
})

describe('malformed input', () => {
  const inputs: [string, unknown][] = [
    ['null', null],
    ['a number', 42],
    ['an array', []],
    ['lists of the wrong type', { todos: 'x', categories: {}, tags: 3, settings: [] }],
    ['records of the wrong type', { todos: [null, 1, 'a', [], { id: 5, title: 7, steps: 'no', tagIds: [1, 'a', 'a'] }], tags: [{ id: 1 }, { id: 'ok' }] }],
    ['fields of the wrong type', { todos: [{ isDone: 'yes', sortOrder: 'first', priority: 'high', dueDate: 12, completionTimeChanges: [{}, 3] }], migration: 'no' }],
  ]
  it.each(inputs)('%s is normalised, never thrown', (_name, input) => {
    let result: AppSnapshot | undefined
    expect(() => (result = normalise(input))).not.toThrow()
    expect(result!.schemaVersion).toBe(10)
    expect(result!.categories.filter((c) => c.kind === 1)).toHaveLength(1)
    for (const todo of result!.todos) {
      expect(typeof todo.id).toBe('string')
      expect(typeof todo.title).toBe('string')
      expect(typeof todo.isDone).toBe('boolean')
      expect(Number.isFinite(todo.sortOrder)).toBe(true)
      expect(Array.isArray(todo.steps)).toBe(true)
      expect(todo.tagIds.every((id) => typeof id === 'string')).toBe(true)
    }
    expect(result!.migration).toEqual({ importedLegacyData: false, legacySource: null, importedAt: null })
  })

  it('keeps the stored keys of a to-do in their places and adds the missing ones after them, on both roads', () => {
    const stored = { extra: { kept: true }, title: '写', id: 't', scheduleHasTime: false, steps: [], notes: 7, zLast: 'u' }
    const keys = (snapshot: AppSnapshot) => Object.keys(snapshot.todos[0]!)
    const expected = [
      'extra', 'title', 'id', 'steps', 'notes', 'zLast', 'isDone', 'progressPercent', 'progressVisible', 'progressMode', 'repeatUntil', 'createdAt',
      'completedAt', 'updatedAt', 'completionTimeChanges', 'dueDate', 'dueEndDate', 'remindAt', 'reminderFired', 'reminderAcknowledgedAt', 'sortOrder',
      'priority', 'categoryId', 'tagIds', 'repeatRule', 'repeatAheadCount', 'repeatContentVersion', 'repeatSeriesId', 'repeatParentId',
      'repeatOccurrenceDate', 'deletedAt', 'isPinned', 'pinOrder', 'followUpIntervalMinutes',
    ]
    const input = { categories: [{ id: 'todo', kind: 1, title: '待办' }], todos: [stored] }
    const copied = normalise(input)
    const owned = normaliseSnapshot(JSON.parse(JSON.stringify(input)), { now: NOW, owned: true })
    expect(keys(copied).slice(0, expected.length)).toEqual(expected)
    expect(JSON.stringify(owned)).toBe(JSON.stringify(copied))
    expect(copied.todos[0]).toMatchObject({ extra: { kept: true }, notes: '', zLast: 'u' })
  })

  it('does not change the input it was given', () => {
    const input = { todos: [{ id: 't', progressPercent: 50 }], settings: { uiFontSize: 12.5 } }
    const copy = JSON.parse(JSON.stringify(input))
    normalise(input)
    expect(input).toEqual(copy)
  })
})
