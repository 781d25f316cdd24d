import { describe, expect, it } from 'vitest'
import { getCurrentWindow, type CurrentWindow } from './window'
import { createFakeBridge } from '../testing/fake-bridge'

describe('current window operations', () => {
  type Case = [name: string, run: (w: CurrentWindow) => Promise<unknown>, command: string, args: unknown]
  const cases: Case[] = [
    ['innerPosition', (w) => w.innerPosition(), 'plugin:window|inner_position', undefined],
    ['outerPosition', (w) => w.outerPosition(), 'plugin:window|outer_position', undefined],
    ['setPosition', (w) => w.setPosition({ x: -5, y: 20 }), 'plugin:window|set_position', { value: { x: -5, y: 20 } }],
    ['innerSize', (w) => w.innerSize(), 'plugin:window|inner_size', undefined],
    ['outerSize', (w) => w.outerSize(), 'plugin:window|outer_size', undefined],
    ['setSize', (w) => w.setSize({ width: 420, height: 600 }), 'plugin:window|set_size', { value: { width: 420, height: 600 } }],
    ['setMinSize', (w) => w.setMinSize({ width: 360, height: 200 }), 'plugin:window|set_min_size', { value: { width: 360, height: 200 } }],
    ['setMinSize(null)', (w) => w.setMinSize(null), 'plugin:window|set_min_size', { value: null }],
    ['show', (w) => w.show(), 'plugin:window|show', undefined],
    ['hide', (w) => w.hide(), 'plugin:window|hide', undefined],
    ['setFocus', (w) => w.setFocus(), 'plugin:window|set_focus', undefined],
    ['setAlwaysOnTop', (w) => w.setAlwaysOnTop(true), 'plugin:window|set_always_on_top', { value: true }],
    ['startDragging', (w) => w.startDragging(), 'plugin:window|start_dragging', undefined],
    ['startResizeDragging', (w) => w.startResizeDragging('SouthEast'), 'plugin:window|start_resize_dragging', { value: 'SouthEast' }],
    ['scaleFactor', (w) => w.scaleFactor(), 'plugin:window|scale_factor', undefined],
    ['isVisible', (w) => w.isVisible(), 'plugin:window|is_visible', undefined],
    ['close', (w) => w.close(), 'plugin:window|close', undefined],
    ['destroy', (w) => w.destroy(), 'plugin:window|destroy', undefined],
  ]
  it.each(cases)('%s', async (_name, run, command, args) => {
    const bridge = createFakeBridge('calendar', () => 'reply')
    await run(getCurrentWindow(bridge))
    expect(bridge.calls).toEqual([{ command, args }])
  })

  it('passes replies on unchanged', async () => {
    const bridge = createFakeBridge('main', () => ({ width: 840, height: 1200 }))
    await expect(getCurrentWindow(bridge).innerSize()).resolves.toEqual({ width: 840, height: 1200 })
    expect(getCurrentWindow(bridge).label).toBe('main')
  })

  const events: [keyof CurrentWindow, string][] = [
    ['onMoved', 'window:moved'],
    ['onResized', 'window:resized'],
    ['onFocusChanged', 'window:focus-changed'],
    ['onCloseRequested', 'window:close-requested'],
  ]
  it.each(events)('%s listens to %s', async (method, event) => {
    const bridge = createFakeBridge()
    const seen: unknown[] = []
    const current = getCurrentWindow(bridge)
    await (current[method] as (h: (m: unknown) => void) => Promise<unknown>)((m) => seen.push(m))
    bridge.deliver(event, { x: 1 })
    expect(seen).toEqual([{ event, payload: { x: 1 }, source: '' }])
  })
})
