import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { defineComponent, h, type Component } from 'vue'
import { boot, bootSteps, rootClassesFor, routeFor, type BootStep, type RootLoaders, type RootName } from './boot'
import { pageBridge, setPageBridge } from '../native/bridge'
import * as commands from './native-commands'
import { createFakeBridge, type FakeBridge } from '../testing/fake-bridge'
import { flush } from '../testing/fake-native'

const rootOf = (name: string): Component => defineComponent({ name, render: () => h('p', { 'data-root': name }, name) })

function loaders(overrides: Partial<RootLoaders> = {}): RootLoaders {
  const roots: RootName[] = ['App', 'NoteWindow', 'SettingsWindow', 'NoteImagePreview']
  return { ...Object.fromEntries(roots.map((name) => [name, async () => rootOf(name)])), ...overrides } as RootLoaders
}

let bridge: FakeBridge

function openPage(search: string) {
  window.history.replaceState(null, '', `/index.html${search}`)
}

beforeEach(() => {
  document.documentElement.className = ''
  delete document.documentElement.dataset.theme
  document.body.innerHTML = '<div id="app"></div>'
  bridge = createFakeBridge('main')
  setPageBridge(bridge)
  vi.spyOn(console, 'error').mockImplementation(() => {})
})

afterEach(() => {
  setPageBridge(undefined)
  openPage('')
})

describe('root routing', () => {
  const cases: [string, RootName, boolean][] = [
    ['', 'App', true],
    ['?note-window=1&noteId=n1', 'NoteWindow', true],
    ['?settings=1&page=layout&attempt=a1', 'SettingsWindow', true],
    ['?settings=1&note-window=1', 'NoteWindow', true],
    ['?note-window=1&settings=1', 'NoteWindow', true],
    ['?note-image-preview=1', 'NoteImagePreview', false],
    ['?settings=1&note-image-preview=1', 'SettingsWindow', true],
    ['?quick-add=1', 'App', true],
    ['?todo-editor=1', 'App', true],
    ['?export=1', 'App', true],
    ['?calendar=1', 'App', true],
    ['?note-window=0', 'App', true],
  ]
  it.each(cases)('%j mounts %s (store plugin: %s)', (search, root, store) => {
    expect(routeFor(new URLSearchParams(search))).toEqual({ root, store })
  })

  const classes: [string, string[]][] = [
    ['', []],
    ['?quick-add=1', ['quick-add-window']],
    ['?export=1', ['export-window-surface']],
    ['?note-image-preview=1', ['note-image-preview-window']],
    ['?calendar=1', []],
  ]
  it.each(classes)('%j sets the root classes %j', (search, expected) => {
    expect(rootClassesFor(new URLSearchParams(search))).toEqual(expected)
  })
})

describe('boot', () => {
  const mounts: [string, RootName, boolean][] = [
    ['', 'App', true],
    ['?settings=1&note-window=1&noteId=n1', 'NoteWindow', true],
    ['?settings=1&attempt=a', 'SettingsWindow', true],
    ['?note-image-preview=1', 'NoteImagePreview', false],
  ]
  it.each(mounts)('%j mounts %s on #app, with the store plugin: %s', async (search, root, store) => {
    openPage(search)
    const app = await boot({ loaders: loaders() })
    expect(app).not.toBeNull()
    expect(document.querySelector('#app [data-root]')?.getAttribute('data-root')).toBe(root)
    expect(app!.config.globalProperties.$pinia !== undefined).toBe(store)
    app!.unmount()
  })

  it('applies the root classes and the default theme before the root loads', async () => {
    openPage('?quick-add=1')
    let seenAtLoad: [string, string | undefined] | null = null
    const app = await boot({
      loaders: loaders({
        App: async () => {
          seenAtLoad = [document.documentElement.className, document.documentElement.dataset.theme]
          return rootOf('App')
        },
      }),
    })
    expect(seenAtLoad).toEqual(['quick-add-window', 'warm-order'])
    app!.unmount()
  })

  it('opens the page bridge first: a plain browser answers the command fallbacks, a bridge set before stays', async () => {
    setPageBridge(undefined)
    expect((window as unknown as { qt?: unknown }).qt).toBeUndefined()
    const app = await boot({ loaders: loaders() })
    await expect(commands.autostartEnabled()).resolves.toBe(false)
    await expect(commands.showOsNotification('a', 'b')).resolves.toBe(false)
    await expect(commands.accountDataScope()).resolves.toBe('browser-preview')
    app!.unmount()
    setPageBridge(bridge)
    ;(await boot({ loaders: loaders() }))!.unmount()
    expect(pageBridge()).toBe(bridge)
    expect(bootSteps[0]!.name).toBe('page bridge')
  })

  it('runs the page-wide steps in order and leaves the image preview out of the listeners', async () => {
    const ran: string[] = []
    const steps: BootStep[] = [
      ...bootSteps,
      { name: 'everywhere', run: () => void ran.push('everywhere') },
      { name: 'listener', skipInImagePreview: true, run: () => void ran.push('listener') },
    ]
    openPage('')
    ;(await boot({ loaders: loaders(), steps }))!.unmount()
    openPage('?note-image-preview=1')
    ;(await boot({ loaders: loaders(), steps }))!.unmount()
    expect(ran).toEqual(['everywhere', 'listener', 'everywhere'])
  })

  it('asks ahead once the bridge is open (or after the steps) and before the root loads; an ahead that throws leaves the root to start', async () => {
    const ran: string[] = []
    const step = (name: string, opensBridge = false): BootStep => ({ name, opensBridge, run: async () => void ran.push(name) })
    const App = async () => (ran.push('root loads'), rootOf('App'))
    const ahead = ({ query }: { query: URLSearchParams }) => void ran.push(`ahead ${query.toString()}`)
    openPage('?quick-add=1')
    ;(await boot({ loaders: loaders({ App }), steps: [step('bridge', true), step('listener')], ahead }))!.unmount()
    ;(await boot({ loaders: loaders({ App }), steps: [step('listener')], ahead }))!.unmount()
    expect(ran).toEqual(['bridge', 'ahead quick-add=1', 'listener', 'root loads', 'listener', 'ahead quick-add=1', 'root loads'])
    const steps = [step('bridge', true)]
    const failing = () => {
      throw new Error('no bridge')
    }
    const app = await boot({ loaders: loaders(), steps, ahead: failing })
    expect(document.querySelector('#app [data-root]')?.getAttribute('data-root')).toBe('App')
    app!.unmount()
  })
})

describe('start-up failures', () => {
  const broken = (how: 'load' | 'render') =>
    how === 'load'
      ? async () => {
          throw new Error('chunk missing')
        }
      : async () =>
          defineComponent({
            setup() {
              throw new Error('chunk missing')
            },
            render: () => null,
          })

  it.each([['load' as const], ['render' as const]])('a note window that fails to %s offers to close and still reports in', async (how) => {
    openPage('?note-window=1&noteId=n1')
    const app = await boot({ loaders: loaders({ NoteWindow: broken(how) }) })
    expect(app).toBeNull()
    const box = document.querySelector('#app')!
    expect(box.querySelector('p')?.textContent).toBe('独立便签启动失败：chunk missing')
    expect(box.querySelectorAll('[data-root]')).toHaveLength(0)
    expect(bridge.commands()).toEqual(['note_window_ready'])
    expect(console.error).toHaveBeenCalledWith('note renderer startup', expect.any(Error))

    const close = box.querySelector('button')!
    expect(close.textContent).toBe('关闭窗口')
    close.click()
    await flush()
    expect(bridge.commands()).toEqual(['note_window_ready', 'plugin:window|destroy'])
  })

  it('shows the error as text, never as markup', async () => {
    openPage('?note-window=1')
    await boot({
      loaders: loaders({
        NoteWindow: async () => {
          throw new Error('<img src=x onerror=alert(1)>')
        },
      }),
    })
    expect(document.querySelector('#app img')).toBeNull()
    expect(document.querySelector('#app p')?.textContent).toBe('独立便签启动失败：<img src=x onerror=alert(1)>')
  })

  const settings: [string, string][] = [
    ['?settings=1&page=layout&attempt=a7', 'a7'],
    ['?settings=1', ''],
  ]
  it.each(settings)('a settings window %j that fails tells the main window with attempt %j', async (search, attempt) => {
    openPage(search)
    const app = await boot({ loaders: loaders({ SettingsWindow: broken('load') }) })
    expect(app).toBeNull()
    expect(bridge.emitted).toEqual([
      { target: 'main', event: 'settings-window-ready', payload: { attempt, error: '设置页面启动失败：chunk missing' } },
    ])
    expect(bridge.calls).toEqual([])
    expect(console.error).toHaveBeenCalledWith('settings renderer startup', expect.any(Error))
  })
})
