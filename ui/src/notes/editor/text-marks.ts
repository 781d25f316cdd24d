// Decorations over the text that change with the caller's state: search hits and the text that
// generated to-dos came from. Rebuilt on an edit or when the caller's values change, never on a
// caret move.
import { Extension } from '@tiptap/core'
import type { Node as PmNode } from '@tiptap/pm/model'
import { Plugin, PluginKey } from '@tiptap/pm/state'
import { Decoration, DecorationSet } from '@tiptap/pm/view'

export interface TextMarkSource {
  keyword: () => string
  indexBase: () => number
  activeIndex: () => number
  generatedTodos: () => readonly { id: string; isDone: boolean }[]
  openGeneratedTodo: (id: string) => void
}

export const textMarksKey = new PluginKey<DecorationSet>('noteTextMarks')

function searchDecorations(doc: PmNode, keyword: string, base: number, active: number, into: Decoration[]): void {
  const needle = keyword.trim().toLowerCase()
  if (!needle) return
  let index = base
  const mark = (from: number, to: number, node: boolean) => {
    const attrs = { class: index === active ? 'todo-editor-search-mark is-active' : 'todo-editor-search-mark', 'data-search-index': String(index) }
    into.push(node ? Decoration.node(from, to, attrs) : Decoration.inline(from, to, attrs))
    index += 1
  }
  doc.descendants((node, pos) => {
    if (node.type.name === 'noteReference') {
      if (String(node.attrs.label).toLowerCase().includes(needle)) mark(pos, pos + node.nodeSize, true)
      return false
    }
    if (!node.isText) return true
    const text = node.text!.toLowerCase()
    for (let at = text.indexOf(needle); at >= 0; at = text.indexOf(needle, at + needle.length)) mark(pos + at, pos + at + needle.length, false)
    return false
  })
}

function todoDecorations(doc: PmNode, todos: ReadonlyMap<string, boolean>, open: (id: string) => void, into: Decoration[]): void {
  if (todos.size === 0) return
  const seen = new Set<string>()
  doc.descendants((node, pos) => {
    if (!node.isText) return true
    const source = node.marks.find((m) => m.type.name === 'todoSource')
    const id = source?.attrs.todoId as string | undefined
    if (!id || !todos.has(id)) return false
    into.push(Decoration.inline(pos, pos + node.nodeSize, { class: 'note-generated-todo-text' }))
    if (!seen.has(id)) {
      seen.add(id)
      const done = todos.get(id)!
      into.push(Decoration.widget(pos, () => todoButton(done, () => open(id)), { side: -1, key: `todo-${id}-${done}` }))
    }
    return false
  })
}

function todoButton(done: boolean, open: () => void): HTMLElement {
  const button = document.createElement('button')
  button.type = 'button'
  button.className = 'note-generated-todo-button'
  button.contentEditable = 'false'
  button.textContent = done ? '✓' : '○'
  button.setAttribute('aria-label', done ? '打开已完成待办' : '打开生成的待办')
  button.addEventListener('mousedown', (event) => event.preventDefault())
  button.addEventListener('click', open)
  return button
}

export const TextMarks = Extension.create<TextMarkSource>({
  name: 'noteTextMarks',
  addOptions: () => ({ keyword: () => '', indexBase: () => 0, activeIndex: () => -1, generatedTodos: () => [], openGeneratedTodo: () => undefined }),
  addProseMirrorPlugins() {
    const source = this.options
    const build = (doc: PmNode) => {
      const decorations: Decoration[] = []
      searchDecorations(doc, source.keyword(), source.indexBase(), source.activeIndex(), decorations)
      todoDecorations(doc, new Map(source.generatedTodos().map((t) => [t.id, t.isDone])), source.openGeneratedTodo, decorations)
      return decorations.length > 0 ? DecorationSet.create(doc, decorations) : DecorationSet.empty
    }
    const idle = () => !source.keyword().trim() && source.generatedTodos().length === 0
    return [
      new Plugin<DecorationSet>({
        key: textMarksKey,
        state: {
          init: (_, state) => build(state.doc),
          apply: (tr, value) => {
            if (tr.getMeta(textMarksKey)) return build(tr.doc)
            if (!tr.docChanged) return value
            return idle() ? DecorationSet.empty : build(tr.doc)
          },
        },
        props: { decorations: (state) => textMarksKey.getState(state) ?? null },
      }),
    ]
  },
})
