// The page's modules import one way: a circle makes load order decide which side sees the other's
// values, and hides which module owns what.
import { describe, expect, it } from 'vitest'
import architectureMap from '../../docs/architecture.md?raw'

const sources = import.meta.glob(['./**/*.ts', './**/*.vue', '!./**/*.test.ts'], { query: '?raw', import: 'default', eager: true }) as Record<string, string>

// Static imports and re-exports, side-effect imports, and import() of a module loaded on demand.
const IMPORT = /^\s*(?:import|export)\b[^'"]*?\bfrom\s+['"](\.{1,2}\/[^'"]+)['"]|^\s*import\s+['"](\.{1,2}\/[^'"]+)['"]|\bimport\(\s*['"](\.{1,2}\/[^'"]+)['"]/gm

function resolve(from: string, target: string): string | null {
  const parts = from.split('/').slice(0, -1)
  for (const part of target.split('/')) {
    if (part === '..') parts.pop()
    else if (part !== '.') parts.push(part)
  }
  const base = parts.join('/')
  for (const candidate of [base, `${base}.ts`, `${base}/index.ts`]) if (Object.hasOwn(sources, candidate)) return candidate
  return null
}

function importGraph(): Map<string, string[]> {
  const graph = new Map<string, string[]>()
  for (const [file, text] of Object.entries(sources)) {
    const targets: string[] = []
    for (const match of text.matchAll(IMPORT)) {
      const found = resolve(file, (match[1] ?? match[2] ?? match[3])!)
      if (found) targets.push(found)
    }
    graph.set(file, targets)
  }
  return graph
}

// Each circle once, as the files along it.
function circles(graph: Map<string, string[]>): string[][] {
  const found: string[][] = []
  const state = new Map<string, 'open' | 'done'>()
  const path: string[] = []
  const visit = (file: string) => {
    state.set(file, 'open')
    path.push(file)
    for (const next of graph.get(file) ?? []) {
      if (state.get(next) === 'open') found.push([...path.slice(path.indexOf(next)), next])
      else if (!state.has(next)) visit(next)
    }
    path.pop()
    state.set(file, 'done')
  }
  for (const file of [...graph.keys()].sort()) if (!state.has(file)) visit(file)
  return found
}

// The folders a folder's page modules may import besides its own (docs/architecture.md, "may include").
const MAY_INCLUDE: Record<string, readonly string[]> = {
  // The entry picks the window roots and hands them to the boot.
  '.': ['shell', 'styles', 'windows'],
  model: [],
  native: [],
  // The boot installs page-wide primitives (themed selects); the roots above it are the entry's to load.
  shell: ['components', 'model', 'native', 'shortcuts'],
  // The shortcut catalogue and its key handler, which the boot installs.
  shortcuts: ['native'],
  // The display normalisers are the shell's, so that a stored setting and a broadcast agree.
  'stores/app/rules': ['model', 'shell'],
  'stores/app': ['model', 'native', 'shell', 'stores/app/rules'],
  // The update store beside the store \`app\`, whose unsaved work it saves before an installation.
  stores: ['model', 'native', 'shell', 'stores/app'],
  // The update dialog, banner, settings card and release history over the update store.
  updates: ['model', 'native', 'stores'],
  // The settings page that records new shortcuts.
  'shortcut-settings': ['shortcuts'],
  account: ['components', 'model', 'native', 'shell'],
  // The main root mounts the to-do board; the editor and quick-add windows type into the composer's
  // inputs and hand their pickers the week start; the image preview reads stored pictures by their address.
  windows: ['account', 'attachments', 'calendar', 'calendar-sync', 'components', 'composer', 'data-management', 'editor', 'export', 'external-calendars', 'feedback', 'model', 'native', 'notes', 'pickers', 'privacy', 'recording', 'reminders', 'shell', 'shortcut-settings', 'shortcuts', 'stores', 'stores/app', 'stores/app/rules', 'todo', 'updates'],
  // The quick recording's store, composer, result dialog and settings row over the recording commands.
  recording: ['account', 'components', 'native', 'shell'],
  // The privacy lock's dialog and settings page over the store `privacy`; they install the note views' opener.
  privacy: ['account', 'components', 'feedback', 'model', 'native', 'notes', 'shell', 'stores/app'],
  components: ['model', 'native', 'shell', 'stores/app', 'stores/app/rules'],
  // The shared date, schedule and tag pickers.
  pickers: ['components', 'model', 'stores/app', 'stores/app/rules'],
  // The building blocks of a to-do row and the to-do pages; the detail form types into the composer's title inputs.
  // Rows read remarks and pictures, open the picture preview and copy through the export's document.
  todo: ['attachments', 'components', 'composer', 'export', 'model', 'pickers', 'shell', 'stores/app', 'stores/app/rules'],
  // Composer recognition, the paste splitter and the title inputs.
  composer: ['components', 'editor', 'model', 'stores/app', 'stores/app/rules'],
  // The note editor's surfaces that titles share (the insert menu).
  editor: ['components', 'model'],
  styles: [],
  testing: ['native'],
  // The data management page over the host its window lends it.
  'data-management': ['components', 'model', 'native'],
  // The calendar's task card, which other pages show over a hovered title too.
  calendar: ['components', 'model', 'pickers', 'stores/app/rules', 'todo'],
  // The message centre and the overdue review (panel pages over the store, with the calendar's task card),
  // the main panel's reminder delivery and its sounds.
  reminders: ['calendar', 'components', 'feedback', 'model', 'native', 'pickers', 'shell', 'stores/app', 'stores/app/rules', 'todo'],
  // Picture uploads and reads over the picture commands.
  attachments: ['native', 'shell'],
  // The note document module: the rich note editor with its node views (pictures and files through the
  // attachment helpers, the insert menu of the editor surfaces, scroll memory and the leave flush in the
  // store), references between notes and to-dos, their picker and associations; the note view and the
  // timeline editor use the shared date, reminder and tag pickers; the trash shows deleted to-dos as rows.
  notes: ['attachments', 'components', 'editor', 'export', 'model', 'native', 'pickers', 'shell', 'stores/app', 'stores/app/rules', 'todo'],
  // The export document over remarks and their pictures; the result dialog in the shared dialog style.
  export: ['attachments', 'components', 'model', 'shell', 'todo'],
  // The ICS reader and the client of the external calendar command over the account API client.
  'external-calendars': ['account', 'native', 'shell'],
  // The feedback client over the account session, the inbox store and the settings page "反馈".
  feedback: ['account', 'components', 'model', 'native', 'shell', 'stores/app'],
  // The calendar sync panel page.
  'calendar-sync': ['components', 'external-calendars', 'native', 'shell', 'todo'],
}

function folderOf(file: string): string {
  const parts = file.slice(2).split('/')
  if (parts[0] === 'stores') return parts.length === 2 ? 'stores' : parts[2] === 'rules' ? 'stores/app/rules' : 'stores/app'
  return parts.length > 1 ? parts[0]! : '.'
}

// Test helpers of a folder (its testing.ts and fixtures) may reach the shared fakes.
const testHelper = (file: string) => /\/(testing|test-records)\.ts$/.test(file)

// The imports that leave their folder for one it may not import.
function upwardImports(graph: Map<string, string[]>): string[] {
  const upward: string[] = []
  for (const [file, targets] of graph) {
    if (testHelper(file)) continue
    const from = folderOf(file)
    for (const target of targets) {
      const to = folderOf(target)
      if (to !== from && !MAY_INCLUDE[from]?.includes(to)) upward.push(`${file} -> ${target}`)
    }
  }
  return upward
}

// The "may include" column of the map's table under "### `ui/src/`", by folder.
function mapRows(text: string): Record<string, string[]> {
  const rows: Record<string, string[]> = {}
  const section = text.split('### `ui/src/`')[1]?.split(/^## /m)[0] ?? ''
  for (const line of section.split('\n')) {
    if (!line.startsWith('| `')) continue
    const cells = line.split('|').map((cell) => cell.trim())
    const folder = cells[1]!.includes('(`.`)') ? '.' : cells[1]!.replace(/`/g, '').replace(/\/$/, '')
    rows[folder] = [...cells[cells.length - 2]!.matchAll(/`([^`]+)`/g)].map((m) => m[1]!.replace(/\/$/, ''))
  }
  return rows
}

describe('the import graph of the page', () => {
  it('reads the imports of the modules', () => {
    expect(importGraph().get('./stores/app/rules/timeline.ts')).toContain('./stores/app/rules/timers.ts')
  })

  it('reads the imports of modules loaded on demand', () => {
    expect(importGraph().get('./main.ts')).toContain('./windows/App/App.vue')
  })

  it('imports between folders only in the allowed directions', () => {
    expect(upwardImports(importGraph())).toEqual([])
  })

  it('keeps the shell a floor: a shell module loading a window root is upward', () => {
    const graph = new Map([
      ['./shell/boot.ts', ['./windows/App/App.vue', './native/bridge.ts']],
      ['./main.ts', ['./shell/boot.ts', './windows/NoteWindow/NoteWindow.vue']],
    ])
    expect(upwardImports(graph)).toEqual(['./shell/boot.ts -> ./windows/App/App.vue'])
  })

  it('allows what the map says each folder may include', () => {
    const sorted = Object.fromEntries(Object.entries(MAY_INCLUDE).map(([folder, may]) => [folder, [...may].sort()]))
    expect(mapRows(architectureMap)).toEqual(sorted)
  })

  it('leaves the calendar generator and the test oracle out of the page', () => {
    const loaded = Object.entries(sources).filter(([, text]) => /from\s+['"](?:astronomy-engine|lunar-javascript)['"]/.test(text))
    expect(loaded.map(([file]) => file)).toEqual([])
  })

  it('loads the Word library on demand only, so the main bundle does not carry it', () => {
    const importing = (pattern: RegExp) => Object.entries(sources).filter(([, text]) => pattern.test(text)).map(([file]) => file)
    expect(importing(/^\s*(?:import|export)\b(?!\s+type\b)[^'"]*?\bfrom\s+['"]docx['"]/m)).toEqual(['./export/word/word.ts'])
    expect(importing(/^\s*(?:import|export)\b(?!\s+type\b)[^'"]*?\bfrom\s+['"][^'"]*\/word\/word(?:\.ts)?['"]|^\s*(?:import|export)\b(?!\s+type\b)[^'"]*?\bfrom\s+['"]\.\/word['"]/m)).toEqual([])
  })

  it('has no circles, type imports included', () => {
    expect(circles(importGraph()).map((circle) => circle.join(' -> '))).toEqual([])
  })
})
