import { describe, expect, it } from 'vitest'
import {
  badgeCount,
  badgeText,
  dropAllowed,
  dropLine,
  fittingTabs,
  noteTabSlots,
  normaliseDockMode,
  placeRailMenu,
  renderWindow,
  railBadges,
  railMenuEntries,
  railWidthModel,
  tabAccessibleName,
  tabLabel,
  titleLengthClass,
  topRailFixedWidth,
  topRailNotes,
  topRailOffset,
  widthDragMaximum,
  widthDragStep,
  widthKeyStep,
  type RailMenuContext,
  type RailTab,
} from './rail-rules'
import { DESTINATIONS } from './availability'
import { visibleSystemMenu } from './system-menu'

describe('the tabs that fit the list', () => {
  const cases: [string, number, number, number, number, { count: number; height: number }][] = [
    ['room for 5.5 tabs shows 5', 5.5 * 42 - 6, 36, 6, 10, { count: 5, height: 204 }],
    ['room for exactly 5 shows 5', 5 * 42 - 6, 36, 6, 10, { count: 5, height: 204 }],
    ['room for 4.99 shows 4', 4.99 * 42 - 6, 36, 6, 10, { count: 4, height: 162 }],
    ['no more than the slots', 1000, 36, 6, 3, { count: 3, height: 120 }],
    ['less than one tab shows none', 35, 36, 6, 10, { count: 0, height: 0 }],
    ['no slot shows none', 1000, 36, 6, 0, { count: 0, height: 0 }],
  ]
  it.each(cases)('%s', (_name, available, tab, gap, most, expected) => {
    expect(fittingTabs(available, tab, gap, most)).toEqual(expected)
  })

  it.each([
    [10, false, 7],
    [10, true, 8],
    [3, false, 0],
    [25, false, 7],
    [4.5, true, 8],
  ])('a tab count of %s with the library hidden %s leaves %s note slots', (count, hidden, slots) => {
    expect(noteTabSlots(count, hidden)).toBe(slots)
  })
})

describe('titles and labels', () => {
  const cases: [string, 'note' | 'group' | 'list' | 'todo', boolean, string][] = [
    ['五个汉字长', 'note', true, '五个汉字...'],
    ['五个汉字长', 'note', false, '五个汉字长'],
    ['五个汉字长', 'group', true, '五个汉字...'],
    ['五个汉字长', 'list', true, '五个汉字长'],
    ['  四个字符  ', 'note', true, '四个字符'],
    // Characters outside the basic plane count once.
    ['𠀀𠀁𠀂𠀃𠀄', 'note', true, '𠀀𠀁𠀂𠀃...'],
  ]
  it.each(cases)('%s as a %s tab in a fixed side rail (%s) reads %s', (title, kind, fixedSide, label) => {
    expect(tabLabel(title, kind, fixedSide)).toBe(label)
  })

  it.each([
    ['五个汉字长', 'is-long-title'],
    ['四个字符', ''],
    ['三个字', 'is-short-title'],
    ['', ''],
  ])('%s has the class %s', (title, cls) => expect(titleLengthClass(title)).toBe(cls))

  const tab = (kind: RailTab['kind'], extra: Partial<RailTab> = {}) => ({ kind, title: '周报', timeline: false, locked: false, ...extra })
  it.each([
    [tab('group'), '', '周报，便签分组'],
    [tab('group', { locked: true }), '', '周报，便签分组，已锁定'],
    [tab('list'), '2 条待办提醒', '周报，清单，2 条待办提醒'],
    [tab('note', { timeline: true }), '', '周报，时间轴便签'],
    [tab('note'), '', '周报'],
  ])('names %o with the badge %s as %s', (t, badge, name) => expect(tabAccessibleName(t, badge)).toBe(name))
})

describe('message badges', () => {
  it.each([
    [150, 150, '99'],
    [100, 100, '99'],
    [99, 99, '99'],
    [3.7, 3, '3'],
    [0, 0, null],
    [-4, 0, null],
    ['7', 0, null],
    [Number.NaN, 0, null],
    [undefined, 0, null],
  ])('a count of %s is %s and shows %s', (count, n, text) => {
    expect(badgeCount(count)).toBe(n)
    expect(n > 0 ? badgeText(n) : null).toBe(text)
  })

  it('gives visible tabs their own counts and the rest to the to-do tab', () => {
    const badges = railBadges({ lists: { l1: 2 }, notes: { n1: 1 }, todoFallback: 3, noteFallback: 0 }, 4)
    expect(badges.tabs).toEqual({ 'list:l1': { count: 2, description: '2 条待办提醒' }, 'note:n1': { count: 1, description: '1 条时间轴提醒' } })
    expect(badges.todo).toEqual({ count: 7, description: '3 条待办提醒 · 4 条反馈新回复' })
  })
})

describe('dropping a dragged tab', () => {
  const note = (key: string, pinned: boolean) => ({ key, kind: 'note' as const, pinned })
  it.each([
    ['a pinned note onto an unpinned one', note('note:a', true), note('note:b', false), false],
    ['an unpinned note onto a pinned one', note('note:b', false), note('note:a', true), false],
    ['two pinned notes', note('note:a', true), note('note:c', true), true],
    ['two unpinned notes', note('note:b', false), note('note:d', false), true],
    ['onto itself', note('note:a', true), note('note:a', true), false],
    ['a list tab onto a pinned note', { key: 'list:x', kind: 'list' as const, pinned: false }, note('note:a', true), true],
  ])('%s: allowed %s', (_name, dragged, target, allowed) => expect(dropAllowed(dragged, target)).toBe(allowed))

  it('draws the line outside the target: beside it in a top rail, above or below it in a side rail', () => {
    const box = { left: 10, top: 100, width: 50, height: 36 }
    expect(dropLine(box, 'before', true)).toEqual({ left: 6, top: 99, width: 2, height: 38 })
    expect(dropLine(box, 'after', false)).toEqual({ left: 14, top: 138, width: 42, height: 2 })
  })
})

describe('the tab width drag', () => {
  const drag = (moves: [number, number][], start = 56, maximum = 144, direction: 1 | -1 = -1) => {
    let state: 'pending' | 'dragging' | 'abandoned' = 'pending'
    let width: number | null = null
    for (const [dx, dy] of moves) ({ state, width } = widthDragStep(state, start, maximum, direction, dx, dy))
    return { state, width }
  }
  it.each([
    ['1 px changes nothing', [[-1, 0]], { state: 'pending', width: null }],
    ['6 px then back to 1 px changes nothing', [[-6, 0], [-1, 0]], { state: 'dragging', width: null }],
    ['300 px stops at the maximum', [[-6, 0], [-300, 0]], { state: 'dragging', width: 144 }],
    ['300 px the other way stops at 42', [[6, 0], [300, 0]], { state: 'dragging', width: 42 }],
    ['a vertical move abandons it', [[3, -8], [-300, 0]], { state: 'abandoned', width: null }],
    ['20 px widens by 20', [[-20, 1]], { state: 'dragging', width: 76 }],
  ] as const)('%s', (_name, moves, expected) => expect(drag(moves as unknown as [number, number][])).toEqual(expected))

  it('stops at the room the screen leaves inside the program', () => {
    expect(drag([[-300, 0]], 56, widthDragMaximum({ contentMode: false, contentMaximum: 144, inProgram: true, startWidth: 56, availableWidth: 1366, panelWidth: 1300 }))).toEqual({
      state: 'dragging',
      width: 122,
    })
    expect(widthDragMaximum({ contentMode: true, contentMaximum: 100, inProgram: true, startWidth: 56, availableWidth: 0, panelWidth: 0 })).toBe(100)
  })

  it.each([
    ['Home', 80, false, 42],
    ['End', 80, false, 120],
    ['ArrowLeft', 80, false, 84],
    ['ArrowRight', 80, false, 76],
    ['ArrowRight', 80, true, 84],
    ['ArrowRight', 118, true, 120],
    ['Enter', 80, false, null],
  ])('%s on the handle from %s (left-docked %s) gives %s', (key, current, left, next) => expect(widthKeyStep(key, current, 120, left)).toBe(next))

  it('is adjustable only with a resize function in a side rail', () => {
    expect(railWidthModel({ sideRailWidth: 300 }, 'rail', true, 56)).toMatchObject({ adjustable: true, customWidth: true, width: 144 })
    expect(railWidthModel({ sideRailWidthMode: 'content' }, 'top-rail', true, 56)).toMatchObject({ adjustable: false, contentMode: false, width: 56 })
    expect(railWidthModel({}, 'rail', false, 56.4)).toMatchObject({ adjustable: false, customWidth: false, width: 56 })
  })
})

describe('the top rail', () => {
  it('counts the tabs that fit beside the fixed part, and keeps the strip inside the window', () => {
    const fixed = topRailFixedWidth(1, 11.5, true, true)
    expect(fixed).toBe(114 + 46.5)
    expect(topRailNotes([64, 64, 80, 104], 480, fixed, 6)).toEqual({ count: 3, width: 220 })
    expect(topRailNotes([104, 104, 104], 300, fixed, 6)).toEqual({ count: 1, width: 104 })
    expect(topRailOffset(undefined, 'right', 480, 300)).toBe(180)
    expect(topRailOffset(500, null, 480, 300)).toBe(180)
    expect(topRailOffset(-20, null, 480, 300)).toBe(0)
  })
})

describe('the context menus', () => {
  const base: RailMenuContext = {
    target: 'add',
    libraryHidden: false,
    expanded: true,
    widthReset: null,
    privacyAvailable: false,
    groupActionsAvailable: false,
    groupHasActiveNote: true,
    groupProtectsNote: false,
    allNotesProtected: false,
  }
  const labels = (ctx: Partial<RailMenuContext>) => railMenuEntries({ ...base, ...ctx }).map((e) => e.label)
  const note: RailTab = { key: 'note:n', kind: 'note', id: 'n', title: '周报', pinned: false, timeline: false, protected: true, locked: false }
  it.each([
    ['the add button with the library hidden', { libraryHidden: true }, ['显示便签库']],
    ['the add button with the library shown', {}, []],
    ['the add button with a width to reset', { widthReset: 'auto' as const }, ['恢复自动宽度']],
    ['the library button', { target: 'library' as const }, ['隐藏便签库']],
    ['a list tab', { target: 'list' as const }, ['取消清单页签', '编辑清单信息']],
    ['a group tab without its dialog', { target: 'group' as const, tab: { ...note, kind: 'group' as const } }, ['取消页签']],
    ['a group tab', { target: 'group' as const, tab: { ...note, kind: 'group' as const }, privacyAvailable: true, groupActionsAvailable: true }, ['取消隐私锁', '重命名', '归档', '删除', '取消页签']],
    ['the to-do tab in fixed mode', { target: 'todo' as const, widthReset: 'default' as const }, ['恢复默认宽度', '重命名']],
    ['a note while collapsed', { target: 'note' as const, tab: note, expanded: false }, ['重命名', '收起到便签库', '归档', '删除']],
    ['a protected note', { target: 'note' as const, tab: note, privacyAvailable: true }, ['重命名', '立即锁定', '取消隐私锁', '置顶', '收起到便签库', '归档', '删除']],
  ])('%s offers %j', (_name, ctx, expected) => expect(labels(ctx)).toEqual(expected))

  it('disables removing a group protection from a note, with the reason', () => {
    const entry = railMenuEntries({ ...base, target: 'note', tab: note, privacyAvailable: true, groupProtectsNote: true }).find((e) => e.id === 'unprotect')
    expect(entry).toMatchObject({ disabled: true, tooltip: '该便签由分组保护' })
  })

  it.each([
    ['beside a right-docked side rail tab', { anchor: { left: 420, top: 100, width: 56, height: 36 }, horizontal: false, leftDocked: false }, { left: 324, top: 100 }],
    ['beside a left-docked side rail tab', { anchor: { left: 4, top: 100, width: 56, height: 36 }, horizontal: false, leftDocked: true }, { left: 6, top: 100 }],
    ['to the bottom when it would pass it', { anchor: { left: 0, top: 600, width: 56, height: 36 }, horizontal: false, leftDocked: false }, { left: 60, top: 474 }],
    ['under a top rail tab', { anchor: { left: 100, top: 0, width: 80, height: 32 }, horizontal: true, leftDocked: false }, { left: 100, top: 36 }],
    ['right-aligned at the right edge', { anchor: { left: 400, top: 0, width: 70, height: 32 }, horizontal: true, leftDocked: false }, { left: 320, top: 36 }],
  ])('places the menu %s', (_name, input, expected) => {
    expect(placeRailMenu({ menuWidth: 150, menuHeight: 200, windowWidth: 480, windowHeight: 680, ...input })).toEqual(expected)
  })
})

describe('the system menu', () => {
  it('shows only the entries whose place exists, and the lock only while a note is unlocked', () => {
    expect(visibleSystemMenu({ unlockedNotes: true })).toEqual([
      {
        heading: '快速操作',
        entries: [
          { action: 'search', label: '检索和导出' },
          { action: 'calendar', label: '日历视图' },
          { action: 'calendar-sync', label: '日历同步' },
          { action: 'lock-notes', label: '锁定已解锁便签' },
        ],
      },
      {
        heading: '整理与管理',
        entries: [
          { action: 'overdue-review', label: '逾期待办' },
          { action: 'tags', label: '标签管理' },
          { action: 'templates', label: '待办模板' },
          { action: 'archive', label: '归档库' },
          { action: 'trash', label: '回收站' },
        ],
      },
      { heading: null, entries: [{ action: 'settings', label: '设置' }, { action: 'usage-guide', label: 'Quorvelle使用说明' }] },
    ])
    const all = Object.fromEntries(Object.keys(DESTINATIONS).map((key) => [key, true])) as typeof DESTINATIONS
    expect(visibleSystemMenu({ unlockedNotes: false, table: all }).flatMap((s) => s.entries.map((e) => e.action))).toEqual([
      'search', 'calendar', 'calendar-sync', 'overdue-review', 'tags', 'templates', 'archive', 'trash', 'settings', 'usage-guide',
    ])
  })

  it.each([['rail'], ['left-rail'], ['top-rail'], ['top-hidden']])('keeps the dock mode %s', (mode) => expect(normaliseDockMode(mode)).toBe(mode))
  it.each([['floating'], [undefined], [3]])('reads the dock mode %s as rail', (mode) => expect(normaliseDockMode(mode)).toBe('rail'))
})

describe('windowing a long list', () => {
  const sizes = (n: number) => Array.from({ length: n }, () => 36)
  it.each([
    ['80 tabs render whole', 80, 0, [], { start: 0, end: 80, before: 0, after: 0 }],
    ['100 tabs at the top render the 5 in view and 3 more', 100, 0, [], { start: 0, end: 8, before: 0, after: 92 * 42 - 6 }],
    ['scrolled to the 20th tab', 100, 20 * 42, [], { start: 17, end: 28, before: 17 * 42 - 6, after: 72 * 42 - 6 }],
    ['keeping the dragged 60th tab', 100, 0, [60], { start: 0, end: 61, before: 0, after: 39 * 42 - 6 }],
  ])('%s', (_name, n, scroll, keep, expected) => {
    expect(renderWindow(sizes(n), 6, scroll, 5 * 42 - 6, keep)).toEqual(expected)
  })

  it('keeps the scroll extent: spacers and tabs add up to the whole list', () => {
    const w = renderWindow(sizes(100), 6, 20 * 42, 204)
    const rendered = (w.end - w.start) * 36 + (w.end - w.start - 1) * 6
    expect(w.before + 6 + rendered + 6 + w.after).toBe(100 * 42 - 6)
  })
})
