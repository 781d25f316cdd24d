// A native command's name is written once, in the module the build writes from the native catalogue;
// the page takes it from there, so the type check sees every call. A name typed as text elsewhere would
// slip past it. Tests are left out: they speak the wire as the native side does.
import ts from 'typescript'
import { describe, expect, it } from 'vitest'
import { NativeCommand } from './native/commands.generated'

const GENERATED = './native/commands.generated.ts'
const sources = import.meta.glob(['./**/*.ts', './**/*.vue', '!./**/*.test.ts'], { query: '?raw', import: 'default', eager: true }) as Record<string, string>

// A module's code, or a single-file component's scripts and its template (whose bindings are script too).
function partsOf(file: string, text: string): { template: boolean; text: string }[] {
  if (!file.endsWith('.vue')) return [{ template: false, text }]
  return [...text.matchAll(/<(script|template)\b[^>]*>([\s\S]*?)<\/\1>/g)].map((match) => ({ template: match[1] === 'template', text: match[2]! }))
}

// The string and template literals of a script, comments aside.
function literalsOf(text: string): string[] {
  const found: string[] = []
  const visit = (node: ts.Node) => {
    if (ts.isStringLiteralLike(node) || ts.isTemplateLiteralToken(node)) found.push(node.text)
    ts.forEachChild(node, visit)
  }
  visit(ts.createSourceFile('module.ts', text, ts.ScriptTarget.Latest, true))
  return found
}

const quotedWords = (text: string) => [...text.matchAll(/(['"`])([a-z_0-9]+)\1/g)].map((match) => match[2]!)

function namesOutsideTheCatalogue(files: Record<string, string>): string[] {
  const names = new Set<string>(Object.values(NativeCommand))
  const found: string[] = []
  for (const [file, text] of Object.entries(files)) {
    if (file === GENERATED) continue
    for (const part of partsOf(file, text)) {
      for (const literal of part.template ? quotedWords(part.text) : literalsOf(part.text)) if (names.has(literal)) found.push(`${file}: '${literal}'`)
    }
  }
  return found
}

describe('native command names', () => {
  it('finds a name written as text in code, not in a comment', () => {
    const files = {
      './a.ts': "// `focus_main` is named in a comment\nconst name = 'focus_main'\nconst other = \"hide_main\"\nconst t = `exit_app`\n",
      './b.vue': '<template><button @click="run(\'show_main_window\')" /></template>\n<script setup lang="ts">\nimport { x } from \'./x\'\nconst label = \'focus_main_not\'\n</script>\n',
      './c.ts': "const event = 'tivelark-saved'\nconst plugin = 'plugin:window|show'\n",
      [GENERATED]: "export const NativeCommand = { focus_main: 'focus_main' } as const\n",
    }
    expect(namesOutsideTheCatalogue(files)).toEqual(["./a.ts: 'focus_main'", "./a.ts: 'hide_main'", "./a.ts: 'exit_app'", "./b.vue: 'show_main_window'"])
  })

  it('are written as text only in the generated module', () => {
    expect(Object.keys(sources)).toContain(GENERATED)
    expect(namesOutsideTheCatalogue(sources)).toEqual([])
  })
})
