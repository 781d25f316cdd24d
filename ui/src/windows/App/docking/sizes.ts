// The docked panel's modes and sizes in logical pixels, read from the stored settings.
import { normaliseRailTabSize, normaliseScalePercent, normaliseSideRailWidth } from '../../../shell/reading'
import type { DockMode } from './handle'

export type DockSettings = Record<string, unknown>

export const DOCK_MODES: readonly DockMode[] = ['rail', 'left-rail', 'top-rail', 'right-hidden', 'left-hidden', 'top-hidden']
export const DEFAULT_RAIL_OFFSET = 61
export const DEFAULT_EXPANDED_WIDTH = 480
export const DEFAULT_EXPANDED_HEIGHT = 680
export const MIN_EXPANDED_HEIGHT = 300
export const SIDE_RAIL_MIN = 42
export const SIDE_RAIL_MAX = 144
export const COLLAPSED_SIDE_RAIL_SIZE = { width: 42, height: 200 } as const
const BASE_RAIL_WIDTH = 56
const BASE_EXPANDED_WIDTH = 360

export const finite = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value)

export function normaliseDockMode(value: unknown): DockMode {
  return DOCK_MODES.includes(value as DockMode) ? (value as DockMode) : 'rail'
}

export const isRailMode = (mode: DockMode) => mode === 'rail' || mode === 'left-rail' || mode === 'top-rail'
export const isSideRailMode = (mode: DockMode) => mode === 'rail' || mode === 'left-rail'
export const isLeftMode = (mode: DockMode) => mode === 'left-rail' || mode === 'left-hidden'
export const isTopMode = (mode: DockMode) => mode === 'top-rail' || mode === 'top-hidden'
export const isHiddenMode = (mode: DockMode) => !isRailMode(mode)

// A stored 52 was the offset of older layouts.
export function normaliseRailOffset(value: unknown): number {
  return finite(value) && value !== 52 ? value : DEFAULT_RAIL_OFFSET
}

export function tabSizePercent(settings: DockSettings): number {
  return finite(settings.railTabSizePercent) ? normaliseRailTabSize(settings.railTabSizePercent) : normaliseScalePercent(settings.uiScalePercent)
}

const clampSideRail = (width: number) => Math.min(SIDE_RAIL_MAX, Math.max(SIDE_RAIL_MIN, Math.round(width)))

// The column of a side rail: the stored width (the content width in content mode), else the tab metrics'.
export function sideRailWidth(settings: DockSettings): number {
  const stored = settings.sideRailWidthMode === 'content' ? settings.sideRailContentWidth : settings.sideRailWidth
  return normaliseSideRailWidth(stored) ?? defaultSideRailWidth(settings)
}

export function defaultSideRailWidth(settings: DockSettings): number {
  return clampSideRail((BASE_RAIL_WIDTH * tabSizePercent(settings)) / 100)
}

export function railWidth(settings: DockSettings, mode: DockMode): number {
  return isSideRailMode(mode) ? sideRailWidth(settings) : (BASE_RAIL_WIDTH * tabSizePercent(settings)) / 100
}

// At or below this width a side-rail window counts as collapsed.
export function collapsedThreshold(settings: DockSettings, mode: DockMode): number {
  return (isSideRailMode(mode) ? SIDE_RAIL_MAX : railWidth(settings, mode)) + 16
}

export function minimumExpandedWidth(settings: DockSettings, mode: DockMode): number {
  return mode === 'top-rail' ? BASE_EXPANDED_WIDTH : BASE_EXPANDED_WIDTH + (railWidth(settings, mode) - BASE_RAIL_WIDTH)
}

export function normaliseExpandedWidth(value: unknown, minimum: number): number {
  if (!finite(value) || value < Math.min(BASE_EXPANDED_WIDTH, minimum) - 0.5) return DEFAULT_EXPANDED_WIDTH
  return Math.max(value, minimum)
}

export function normaliseExpandedHeight(value: unknown): number {
  return finite(value) && value >= MIN_EXPANDED_HEIGHT ? value : DEFAULT_EXPANDED_HEIGHT
}

export function expandedSize(settings: DockSettings, mode: DockMode): { width: number; height: number } {
  return {
    width: normaliseExpandedWidth(settings.expandedWidth, minimumExpandedWidth(settings, mode)),
    height: normaliseExpandedHeight(settings.expandedHeight),
  }
}

export function minimumWindowSize(settings: DockSettings, mode: DockMode, collapsed: boolean): { width: number; height: number } {
  if (collapsed && isSideRailMode(mode)) return { ...COLLAPSED_SIDE_RAIL_SIZE }
  return { width: minimumExpandedWidth(settings, mode), height: MIN_EXPANDED_HEIGHT }
}

export interface EdgeMetrics {
  left: number
  top: number
  width: number
  workLeft: number
  workTop: number
  workWidth: number
  nearLeftEdge?: boolean
  nearRightEdge?: boolean
}

export function atEdge(mode: DockMode, m: EdgeMetrics): boolean {
  if (isTopMode(mode)) return Math.abs(m.top - m.workTop) <= 2
  if (isLeftMode(mode)) return m.nearLeftEdge === true || Math.abs(m.left - m.workLeft) <= 4
  return m.nearRightEdge === true || Math.abs(m.left + m.width - (m.workLeft + m.workWidth)) <= 4
}
