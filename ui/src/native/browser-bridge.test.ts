import { describe, expect, it } from 'vitest'
import { forwardedCall, type CommandArgs, type CommandName, type FrameworkCommand } from './bridge'
import { createBrowserBridge, openPageBridge } from './browser-bridge'

// A fallback answers any name it is given, catalogued or not.
const anyCall = (command: string, args?: CommandArgs) => forwardedCall(command as CommandName, args)

function fakeWindow(overrides: Partial<Record<string, unknown>> = {}): Window {
  return {
    devicePixelRatio: 1.5,
    innerWidth: 400,
    innerHeight: 600,
    outerWidth: 410,
    outerHeight: 640,
    screenX: 10,
    screenY: 20,
    document: { visibilityState: 'visible' },
    ...overrides,
  } as unknown as Window
}

describe('browser bridge', () => {
  const framework: [FrameworkCommand, unknown][] = [
    ['plugin:window|inner_size', { width: 600, height: 900 }],
    ['plugin:window|outer_size', { width: 615, height: 960 }],
    ['plugin:window|outer_position', { x: 15, y: 30 }],
    ['plugin:window|scale_factor', 1.5],
    ['plugin:window|is_visible', true],
    ['plugin:window|show', null],
    ['plugin:dialog|open', null],
    ['plugin:dialog|save', null],
  ]
  it.each(framework)('answers %s from the page', async (command, expected) => {
    await expect(createBrowserBridge({ win: fakeWindow(), fallbacks: {} }).invoke(command)).resolves.toEqual(expected)
  })

  it('fails a command without a fallback as an unknown command', async () => {
    const bridge = createBrowserBridge({ win: fakeWindow(), fallbacks: {} })
    await expect(bridge.invoke('load_snapshot', {})).rejects.toBe('Command load_snapshot not found')
  })

  it('answers the fallbacks it was given and no others', async () => {
    const given = createBrowserBridge({ win: fakeWindow(), fallbacks: { browser_bridge_probe: (args) => ({ echoed: args }) } })
    await expect(given.invoke(...anyCall('browser_bridge_probe', { a: 1 }))).resolves.toEqual({ echoed: { a: 1 } })
    const without = createBrowserBridge({ win: fakeWindow() })
    await expect(without.invoke(...anyCall('browser_bridge_probe'))).rejects.toBe('Command browser_bridge_probe not found')
    await expect(without.invoke('plugin:window|show')).resolves.toBeNull()
  })

  it('is the page bridge a page without the transport opens', async () => {
    const bridge = openPageBridge(fakeWindow({ qt: undefined }), { browser_bridge_probe: () => 'answered' })
    expect(bridge.label).toBe('main')
    await expect(bridge.invoke(...anyCall('browser_bridge_probe'))).resolves.toBe('answered')
    await expect(bridge.invoke(...anyCall('no_such_command'))).rejects.toBe('Command no_such_command not found')
  })

  it('is ready at once as the main window and keeps events to itself', async () => {
    const bridge = createBrowserBridge({ win: fakeWindow(), fallbacks: {} })
    await bridge.ready()
    expect(bridge.label).toBe('main')
    const stop = await bridge.listen('e', () => {
      throw new Error('never delivered')
    })
    await bridge.emit('e', 1)
    await bridge.emitTo('main', 'e', 1)
    stop()
  })
})
