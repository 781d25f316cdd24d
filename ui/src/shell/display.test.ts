import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { applyDisplaySettings } from './display'
import { applyTheme, findTheme, listenThemeChanges, normaliseThemeId, THEME_STORAGE_KEY } from './themes'
import { applyReadingSettings, contrastRatio, installReadingListener, railMetrics, READING_LAYOUT_EVENT, type ReadingLayoutDetail } from './reading'
import { applyOpacity, installOpacityListener } from './opacity'
import { listenDisplayChanges } from './fonts'
import { createFakeBridge, type FakeBridge } from '../testing/fake-bridge'

const root = document.documentElement
const variable = (name: string) => root.style.getPropertyValue(name)
let bridge: FakeBridge

beforeEach(() => {
  root.removeAttribute('style')
  for (const name of Object.keys(root.dataset)) delete root.dataset[name]
  window.localStorage.clear()
  bridge = createFakeBridge('main')
})

afterEach(() => {
  vi.unstubAllGlobals()
})

describe('stored display settings as this window shows them', () => {
  const cases: [string, Record<string, unknown>, () => string | undefined, string][] = [
    ['an older theme id', { themeId: 'clear-night' }, () => root.dataset.theme, 'dark-heal'],
    ['the other older theme id', { themeId: 'ink-minimal' }, () => root.dataset.theme, 'minimal-fresh'],
    ['a theme outside the catalogue', { themeId: 'mint' }, () => root.dataset.theme, 'warm-order'],
    ['no theme at all', {}, () => root.dataset.theme, 'warm-order'],
    ['a chrome font size above the range', { uiChromeFontSize: 20 }, () => root.dataset.chromeSize, '17'],
    ['a chrome font size below the range', { uiChromeFontSize: 9.6 }, () => root.dataset.chromeSize, '12'],
    ['a tab size of 180 percent', { railTabSizePercent: 180 }, () => variable('--reading-rail-scale'), '1.54'],
    ['a tab size outside what is accepted', { railTabSizePercent: 240 }, () => variable('--reading-rail-scale'), '1'],
    ['an opacity of 7', { panelOpacityPercent: 7 }, () => variable('--panel-opacity'), '0.1'],
    ['an empty opacity', { panelOpacityPercent: '' }, () => variable('--panel-opacity'), '1'],
    ['an opacity of 73', { panelOpacityPercent: 73 }, () => variable('--panel-opacity'), '0.75'],
    ['an interface scale of 150', { uiScalePercent: 150 }, () => root.dataset.uiScale, '100'],
    ['a side-rail width of 300', { sideRailWidth: 300 }, () => variable('--reading-side-rail-width'), '144px'],
    ['an interface font', { uiFontFamily: 'LXGW WenKai' }, () => variable('--ui-font-family'), '"LXGW WenKai", var(--font-stack)'],
    ['an interface font that would end the CSS value', { uiFontFamily: 'Evil"; color: red' }, () => variable('--ui-font-family'), '"Evil color: red", var(--font-stack)'],
    ['the system font', { uiFontFamily: 'System' }, () => variable('--ui-font-family'), ''],
    ['a font size between two of the catalogue', { uiFontSize: 12.5 }, () => variable('--ui-font-size'), '12px'],
    ['no font size', {}, () => variable('--ui-font-size'), '13px'],
  ]
  it.each(cases)('%s', (_name, settings, read, expected) => {
    applyDisplaySettings(settings, window, 'main')
    expect(read()).toBe(expected)
  })

  it('keeps the windows with forms opaque whatever opacity is stored', () => {
    applyDisplaySettings({ panelOpacityPercent: 50 }, window, 'quick-add')
    expect([variable('--panel-opacity'), root.dataset.translucent, root.dataset.lowOpacity]).toEqual(['1', undefined, undefined])
    applyDisplaySettings({ panelOpacityPercent: 50 }, window, 'main')
    expect([variable('--panel-opacity'), root.dataset.translucent, root.dataset.lowOpacity]).toEqual(['0.5', 'true', 'true'])
    applyOpacity(80, 'main')
    expect([root.dataset.translucent, root.dataset.lowOpacity]).toEqual(['true', undefined])
  })

  it('finds a theme of the catalogue by any stored id and stores only when asked', () => {
    expect(findTheme('clear-night').name).toBe('深色治愈')
    expect(normaliseThemeId(42)).toBe('warm-order')
    applyTheme('rose-mist', false)
    expect(window.localStorage.getItem(THEME_STORAGE_KEY)).toBeNull()
    applyTheme('rose-mist')
    expect(window.localStorage.getItem(THEME_STORAGE_KEY)).toBe('rose-mist')
  })
})

describe('reading settings', () => {
  it('computes the rail metrics from the tab size and the chrome font', () => {
    const metrics = railMetrics(150, 13)
    expect([metrics.width, metrics.tabHeight, metrics.gap, metrics.icon]).toEqual([84, Math.max(54, 1.5 * 17.25 + 24), 9, 24])
    // A larger chrome font grows the text, not the rail width.
    const bigText = railMetrics(100, 17)
    expect(bigText.width).toBe(56)
    expect(bigText.font).toBeCloseTo((11.5 * 17) / 13)
    expect(railMetrics(100, 13).topTabWidth('待办')).toBe(64)
    expect(railMetrics(100, 13).topTabWidth('很长很长的便签名称')).toBe(104)
  })

  it('lets a listener take the rail layout and run it later', () => {
    let later: (() => void) | null = null
    const take = (event: Event) => {
      later = (event as CustomEvent<ReadingLayoutDetail>).detail.deferRailLayout()
    }
    window.addEventListener(READING_LAYOUT_EVENT, take)
    applyReadingSettings({ railTabSizePercent: 120 })
    window.removeEventListener(READING_LAYOUT_EVENT, take)
    expect(variable('--reading-rail-width')).toBe('')
    later!()
    expect(variable('--reading-rail-width')).toBe('67.2px')
  })

  it('applies custom text colours only to the theme they were chosen for', async () => {
    vi.stubGlobal('CSS', { supports: () => false })
    const stop = await installReadingListener({ bridge })
    applyTheme('warm-order')
    applyReadingSettings({ uiContrast: 'custom', uiTextColors: { 'dark-heal': { primary: '#FFEEDD', content: '#ccbbaa', tabs: 'red' } } })
    expect(variable('--text-primary')).toBe('')
    applyTheme('dark-heal')
    expect(variable('--text-primary')).toBe('#ffeedd')
    expect(variable('--readable-primary')).toBe('#ffeedd')
    expect(variable('--lc-text-primary-g')).toBe('238')
    expect(variable('--reading-todo-detail-text')).toBe('#ccbbaa')
    expect(root.dataset.readingRoles).toBe('todoDetails noteDetails')
    applyTheme('warm-order')
    expect([variable('--text-primary'), variable('--lc-text-primary-g'), root.dataset.readingRoles]).toEqual(['', '', undefined])
    expect(root.dataset.readingContrast).toBe('custom')
    stop()
  })

  it('measures contrast as WCAG does', () => {
    expect(contrastRatio('#000000', '#ffffff')).toBeCloseTo(21)
    expect(contrastRatio('#777777', '#777777')).toBe(1)
    expect(contrastRatio('#fff', '#000000')).toBeNull()
  })

  it('aligns strokes to device pixels', () => {
    vi.stubGlobal('devicePixelRatio', 1.5)
    applyReadingSettings({})
    expect(variable('--todo-progress-stroke-size')).toBe(`${3 / 1.5}px`)
    expect(variable('--reading-rail-edge-overscan')).toBe(`${3 / 1.5}px`)
  })
})

describe('changes broadcast by other windows', () => {
  it('applies reading, opacity and theme changes that arrive as events, and stops when removed', async () => {
    const stopReading = await installReadingListener({ bridge })
    const stopOpacity = await installOpacityListener('main', { bridge })
    const stopTheme = await listenThemeChanges(undefined, bridge)
    bridge.deliver('tivelark-reading-changed', { uiChromeFontSize: 16, railTabSizePercent: 100 })
    bridge.deliver('tivelark-opacity-changed', { percent: 30 })
    bridge.deliver('tivelark-theme-changed', { themeId: 'clear-night' })
    expect([root.dataset.chromeSize, variable('--panel-opacity'), root.dataset.theme]).toEqual(['16', '0.3', 'dark-heal'])
    stopReading()
    stopOpacity()
    stopTheme()
    bridge.deliver('tivelark-reading-changed', { uiChromeFontSize: 12 })
    bridge.deliver('tivelark-opacity-changed', { percent: 100 })
    bridge.deliver('tivelark-theme-changed', { themeId: 'rose-mist' })
    expect([root.dataset.chromeSize, variable('--panel-opacity'), root.dataset.theme]).toEqual(['16', '0.3', 'dark-heal'])
  })

  it('follows the interface font chosen in another window, and stops when removed', async () => {
    const stop = await listenDisplayChanges(document, bridge)
    bridge.deliver('tivelark-display-changed', { fontFamily: 'Noto Serif CJK SC', fontSize: 16 })
    expect([variable('--ui-font-family'), variable('--ui-font-size')]).toEqual(['"Noto Serif CJK SC", var(--font-stack)', '16px'])
    bridge.deliver('tivelark-display-changed', { fontFamily: '', fontSize: 'large' })
    expect([variable('--ui-font-family'), variable('--ui-font-size')]).toEqual(['', '13px'])
    stop()
    bridge.deliver('tivelark-display-changed', { fontFamily: 'SimSun', fontSize: 18 })
    expect(variable('--ui-font-size')).toBe('13px')
  })

  it('keeps a quick-add window opaque when another window changes the opacity', async () => {
    await installOpacityListener('quick-add', { bridge })
    bridge.deliver('tivelark-opacity-changed', { percent: 50 })
    expect(variable('--panel-opacity')).toBe('1')
  })
})
