import { describe, expect, it } from 'vitest'
import {
  boxAfterClick,
  boxShown,
  colourPopupPlace,
  effectiveColour,
  fontChoices,
  fontSelectWidth,
  shownCompletionAnimation,
  shownDockMode,
  shownPreviewLines,
  shownProgressStyle,
  shownSortChoice,
  shownSoundId,
  shownTabSize,
  shownTime,
  shownWeekStart,
  sixDigitColour,
  sortChoicePatch,
  tabSizePercent,
  themeColours,
  withThemeColours,
} from './settings-rows'
import { normaliseHexColor } from '../../shell/reading'
import { RINGTONES } from '../../windows/SettingsWindow/preview'

const soundId = (value: unknown) => shownSoundId(value, RINGTONES)

describe('what a stored value shows', () => {
  it.each([
    ['reminderSoundId', soundId, 'cat', 'default'],
    ['reminderSoundId', soundId, 'none', 'none'],
    ['reminderSoundId', soundId, 'marimba', 'marimba'],
    ['reminderSoundId', soundId, ['chime'], 'default'],
    ['todoNotesPreviewLines', shownPreviewLines, 12, 8],
    ['todoNotesPreviewLines', shownPreviewLines, 'abc', 3],
    ['todoNotesPreviewLines', shownPreviewLines, 4.9, 4],
    ['todoNotesPreviewLines', shownPreviewLines, 0, 1],
    ['todoNotesPreviewLines', shownPreviewLines, 1e308, 8],
    ['todoNotesPreviewLines', shownPreviewLines, null, 3],
    ['todoProgressStyle', shownProgressStyle, 'segments', 'line'],
    ['todoProgressStyle', shownProgressStyle, 'wave', 'ring'],
    ['todayCompletionAnimation', shownCompletionAnimation, 'ring', 'check'],
    ['todayCompletionAnimation', shownCompletionAnimation, 'cat', 'cat'],
    ['todayCompletionAnimation', shownCompletionAnimation, 1, 'off'],
    ['dockMode', shownDockMode, 'x', 'rail'],
    ['dockMode', shownDockMode, 'top-rail', 'top-rail'],
    ['weekStartsOn', shownWeekStart, '0', 0],
    ['weekStartsOn', shownWeekStart, 7, 1],
  ] as const)('%s %j shows %j', (_, shown, stored, expected) => {
    expect((shown as (value: unknown) => unknown)(stored)).toBe(expected)
  })

  it.each([
    ['22:30', '22:30'],
    ['24:00', '22:00'],
    ['7:00', '22:00'],
    [2200, '22:00'],
  ])('the quiet hours time %j shows %j', (stored, expected) => {
    expect(shownTime(stored, '22:00')).toBe(expected)
  })

  it.each([
    [100, 13],
    [154, 20],
    [160, 20],
    [250, 13],
    [99, 13],
    ['150', 13],
    [1e308, 13],
  ])('the tab size %j shows %j', (percent, size) => {
    expect(shownTabSize(percent)).toBe(size)
  })

  it('stores 100 to 154 for the tab sizes 13 to 20', () => {
    expect([13, 14, 15, 16, 17, 18, 19, 20].map(tabSizePercent)).toEqual([100, 108, 115, 123, 131, 138, 146, 154])
    for (const size of [13, 14, 15, 16, 17, 18, 19, 20]) expect(shownTabSize(tabSizePercent(size))).toBe(size)
  })
})

describe('the boxes', () => {
  it.each([
    ['a missing box shown on', 'systemNotificationEnabled', {}, true, false],
    ['a box shown on from text', 'trayFlashEnabled', { trayFlashEnabled: 'yes' }, true, false],
    ['a box stored off', 'reminderSoundEnabled', { reminderSoundEnabled: false }, false, true],
    ['a missing box shown off', 'startHiddenToTray', {}, false, true],
    ['a box on only when true', 'showTodoListNumbers', { showTodoListNumbers: 1 }, false, true],
    ['the progress box, kept as stored', 'showTodoProgress', { showTodoProgress: true }, true, false],
    ['the progress box, missing', 'showTodoProgress', {}, false, true],
  ])('%s (%s): one click turns it over', (_, key, settings, shown, stored) => {
    expect(boxShown(settings, key)).toBe(shown)
    expect(boxAfterClick(settings, key)).toBe(stored)
    expect(boxShown({ ...settings, [key]: stored }, key)).toBe(!shown)
  })
})

describe('the list order', () => {
  it('stores "按添加顺序正排" as the default order with new to-dos appended; another order clears it', () => {
    const settings: Record<string, unknown> = { todoListSortMode: 'schedule' }
    Object.assign(settings, sortChoicePatch('append'))
    expect(settings).toEqual({ todoListSortMode: 'default', appendNewTodos: true })
    expect(shownSortChoice(settings)).toBe('append')
    Object.assign(settings, sortChoicePatch('priority'))
    expect(settings).toEqual({ todoListSortMode: 'priority', appendNewTodos: false })
    expect(shownSortChoice(settings)).toBe('priority')
  })

  it.each([
    [{ todoListSortMode: 'priority', appendNewTodos: true }, 'priority'],
    [{ todoListSortMode: 'bogus', appendNewTodos: true }, 'append'],
    [{ todoListSortMode: ['deadline'] }, 'default'],
  ])('%j shows %j', (settings, choice) => {
    expect(shownSortChoice(settings)).toBe(choice)
  })
})

describe('the font list', () => {
  const installed = [
    'DejaVu Sans',
    'WenQuanYi Micro Hei',
    ' Noto Sans CJK SC ',
    'noto sans cjk sc',
    '思源黑体',
    'SimSun',
    'Microsoft YaHei UI',
    'Liberation Serif',
    'LXGW WenKai',
    '霞鹜文楷',
    42,
  ]

  it('puts the preferred fonts first in their order, then the Chinese fonts and the current font by Chinese collation', () => {
    const collator = new Intl.Collator('zh')
    const rest = ['Noto Sans CJK SC', 'WenQuanYi Micro Hei', '思源黑体', 'LXGW WenKai', '霞鹜文楷', 'Fira Code'].sort(collator.compare)
    expect(fontChoices(installed, 'Fira Code')).toEqual(['Microsoft YaHei UI', 'SimSun', ...rest])
  })

  it('keeps the CJK names, drops the Latin ones, and names each font once ignoring case', () => {
    const list = fontChoices(installed, 'simsun')
    expect(list).toContain('Noto Sans CJK SC')
    expect(list).toContain('WenQuanYi Micro Hei')
    expect(list).not.toContain('DejaVu Sans')
    expect(list).not.toContain('Liberation Serif')
    expect(list.filter((name) => name.toLowerCase() === 'noto sans cjk sc')).toHaveLength(1)
    expect(list.filter((name) => name.toLowerCase() === 'simsun')).toEqual(['SimSun'])
  })

  it('always offers the current font, also when nothing could be read', () => {
    expect(fontChoices(null, 'Comic Neue')).toEqual(['Comic Neue'])
    expect(fontChoices([], '')).toEqual([])
  })

  it.each([
    ['', 'calc(4em + 52px)'],
    ['A'.repeat(40), 'calc(18em + 52px)'],
    ['霞鹜体', 'calc(4em + 52px)'],
    ['Noto Sans CJK SC', 'calc(9.6em + 52px)'],
    ['思源宋体 Heavy Extra', 'calc(11.2em + 52px)'],
  ])('the select for %j is %s wide', (font, width) => {
    expect(fontSelectWidth(font)).toBe(width)
  })
})

describe('the text colours', () => {
  it.each([
    ['#ABCDEF', '#abcdef'],
    ['#fff', null],
    ['red', null],
    [0xabcdef, null],
  ])('a stored colour %j is kept as %j', (value, kept) => {
    expect(normaliseHexColor(value)).toBe(kept)
    expect(themeColours({ mist: { todo: value } }, 'mist').todo ?? null).toBe(kept)
  })

  it('copies the older shared detail colour to both details and drops it', () => {
    const stored = { mist: { content: '#112233', noteDetails: '#445566', todo: 'blue' }, 'dark-heal': { tabs: '#000000' } }
    const colours = themeColours(stored, 'mist')
    expect(colours).toEqual({ todoDetails: '#112233', noteDetails: '#445566' })
    expect(withThemeColours(stored, 'mist', { ...colours, todo: '#abcdef' })).toEqual({
      mist: { todoDetails: '#112233', noteDetails: '#445566', todo: '#abcdef' },
      'dark-heal': { tabs: '#000000' },
    })
    expect(themeColours([], 'mist')).toEqual({})
    expect(withThemeColours('x', 'mist', {})).toEqual({ mist: {} })
  })

  it.each([
    ['its own colour', '#123456', '#abcdef', 'mist', '#123456'],
    ['the variable', undefined, ' #ABCDEF', 'mist', '#abcdef'],
    ['a short variable', undefined, '#abc', 'mist', '#aabbcc'],
    ['an rgb variable', undefined, 'rgb(1, 2, 255)', 'mist', '#0102ff'],
    ['an unreadable variable under dark-heal', undefined, '', 'dark-heal', '#ddd6cb'],
    ['an unreadable variable otherwise', undefined, 'color-mix(in srgb, red, blue)', 'mist', '#5c6a80'],
  ])('the effective colour from %s', (_, own, variable, theme, colour) => {
    expect(effectiveColour(own, variable, theme)).toBe(colour)
  })

  it('reads translucent colours as none', () => {
    expect(sixDigitColour('rgba(1, 2, 3, 0.5)')).toBeNull()
    expect(sixDigitColour('rgb(300, 0, 0)')).toBeNull()
  })

  it.each([
    ['below the swatch', { left: 100, bottom: 200 }, { width: 800, height: 600 }, { left: 100, top: 205 }],
    ['kept from the right edge', { left: 700, bottom: 200 }, { width: 800, height: 600 }, { left: 572, top: 205 }],
    ['kept from the bottom edge', { left: 100, bottom: 560 }, { width: 800, height: 600 }, { left: 100, top: 432 }],
    ['kept 8 px in a window smaller than the popup', { left: 50, bottom: 50 }, { width: 150, height: 100 }, { left: 8, top: 8 }],
    ['at a swatch left of the window', { left: -20, bottom: 10 }, { width: 800, height: 600 }, { left: 8, top: 15 }],
  ])('the popup %s', (_, button, view, place) => {
    expect(colourPopupPlace(button, { width: 220, height: 160 }, view)).toEqual(place)
  })
})
