// Sections of the note by its top-level headings, and folding them. Sections are recomputed only
// when an edit touches a heading; other edits map the known positions.
import { Extension } from '@tiptap/core'
import type { Node as PmNode } from '@tiptap/pm/model'
import { Plugin, PluginKey, TextSelection, type EditorState, type Transaction } from '@tiptap/pm/state'
import { Decoration, DecorationSet } from '@tiptap/pm/view'

export interface NoteSection {
  pos: number
  level: number
  title: string
  parent: number | null
  bodyStart: number
  end: number
}

export function noteSections(doc: PmNode): NoteSection[] {
  const sections: NoteSection[] = []
  const open: number[] = []
  doc.forEach((node, pos) => {
    if (node.type.name !== 'heading') return
    const level = Number(node.attrs.level) || 1
    for (let i = open.length - 1; i >= 0; i--) {
      const section = sections[open[i]!]!
      if (section.level >= level) {
        section.end = pos
        open.splice(i, 1)
      }
    }
    const parent = open.length > 0 ? open[open.length - 1]! : null
    sections.push({ pos, level, title: node.textBetween(0, node.content.size, ' ').trim(), parent, bodyStart: pos + node.nodeSize, end: doc.content.size })
    open.push(sections.length - 1)
  })
  return sections
}

export const hasBody = (section: NoteSection) => section.end > section.bodyStart

interface FoldState {
  sections: NoteSection[]
  folded: ReadonlySet<number>
  decorations: DecorationSet
  // The heading chosen in the outline, marked for a moment.
  jump: number | null
}

export type FoldRequest = { toggle: number } | { all: boolean } | { reveal: number } | { jump: number | null }

export const foldingKey = new PluginKey<FoldState>('noteFolding')

function touchesHeading(tr: Transaction): boolean {
  return tr.steps.some((step, index) => {
    let touched = false
    const before = tr.docs[index]!
    const after = index + 1 < tr.docs.length ? tr.docs[index + 1]! : tr.doc
    step.getMap().forEach((oldStart, oldEnd, newStart, newEnd) => {
      const check = (doc: PmNode, from: number, to: number) =>
        doc.nodesBetween(Math.max(0, from - 1), Math.min(doc.content.size, to + 1), (node) => {
          if (node.type.name === 'heading') touched = true
          return false
        })
      check(before, oldStart, oldEnd)
      check(after, newStart, newEnd)
    })
    return touched
  })
}

function build(doc: PmNode, sections: NoteSection[], folded: ReadonlySet<number>, fold: (pos: number) => void, jump: number | null): DecorationSet {
  const decorations: Decoration[] = []
  for (const section of sections) {
    const state = !hasBody(section) ? 'empty' : folded.has(section.pos) ? 'closed' : 'open'
    const heading = doc.nodeAt(section.pos)
    if (!heading) continue
    const marked = section.pos === jump ? ' is-outline-jump-target' : ''
    decorations.push(Decoration.node(section.pos, section.pos + heading.nodeSize, { 'data-note-fold-state': state, class: `note-heading-row${marked}` }))
    if (state !== 'empty')
      decorations.push(
        Decoration.widget(section.pos + 1, () => foldButton(state === 'closed', () => fold(section.pos)), { side: -1, key: `fold-${section.pos}-${state}`, ignoreSelection: true }),
      )
    if (state !== 'closed') continue
    doc.nodesBetween(section.bodyStart, section.end, (node, pos) => {
      if (pos >= section.bodyStart && pos < section.end) decorations.push(Decoration.node(pos, pos + node.nodeSize, { class: 'note-heading-hidden' }))
      return false
    })
  }
  return DecorationSet.create(doc, decorations)
}

function foldButton(closed: boolean, toggle: () => void): HTMLElement {
  const button = document.createElement('button')
  button.type = 'button'
  button.className = 'note-heading-fold'
  button.contentEditable = 'false'
  button.setAttribute('aria-label', closed ? '展开章节' : '收起章节')
  button.setAttribute('aria-expanded', String(!closed))
  button.textContent = closed ? '▸' : '▾'
  button.addEventListener('mousedown', (event) => event.preventDefault())
  button.addEventListener('click', (event) => {
    event.preventDefault()
    toggle()
  })
  return button
}

// The section holding a position, innermost first.
const sectionsAt = (sections: NoteSection[], pos: number) => sections.filter((s) => pos >= s.bodyStart && pos < s.end)

export const NoteFolding = Extension.create({
  name: 'noteFolding',
  addProseMirrorPlugins() {
    const editor = this.editor
    const fold = (pos: number) => editor.view.dispatch(editor.state.tr.setMeta(foldingKey, { toggle: pos } satisfies FoldRequest))
    return [
      new Plugin<FoldState>({
        key: foldingKey,
        state: {
          init: (_, state) => {
            const sections = noteSections(state.doc)
            return { sections, folded: new Set(), decorations: build(state.doc, sections, new Set(), fold, null), jump: null }
          },
          apply(tr, value, _old, state: EditorState) {
            const request = tr.getMeta(foldingKey) as FoldRequest | undefined
            if (!tr.docChanged && !request && !tr.selectionSet) return value
            let sections = value.sections
            let folded = new Set(value.folded)
            let changed = !!request
            let jump = value.jump !== null && tr.docChanged ? tr.mapping.map(value.jump) : value.jump
            if (request && 'jump' in request) jump = request.jump
            if (tr.docChanged) {
              folded = new Set([...folded].map((pos) => tr.mapping.map(pos)))
              if (touchesHeading(tr)) {
                sections = noteSections(tr.doc)
                changed = true
              } else {
                sections = sections.map((s) => ({ ...s, pos: tr.mapping.map(s.pos), bodyStart: tr.mapping.map(s.bodyStart), end: tr.mapping.map(s.end, 1) }))
              }
              const known = new Map(sections.map((s) => [s.pos, s]))
              for (const pos of folded) if (!known.has(pos) || !hasBody(known.get(pos)!)) folded.delete(pos)
            }
            if (request && 'toggle' in request) {
              if (folded.has(request.toggle)) folded.delete(request.toggle)
              else folded.add(request.toggle)
            } else if (request && 'all' in request) {
              folded = new Set(request.all ? sections.filter(hasBody).map((s) => s.pos) : [])
            }
            const reveal = request && 'reveal' in request ? request.reveal : tr.docChanged || tr.selectionSet ? state.selection.head : null
            if (reveal !== null && !(request && 'toggle' in request) && !(request && 'all' in request))
              for (const section of sectionsAt(sections, reveal)) if (folded.delete(section.pos)) changed = true
            if (!changed && !tr.docChanged) return value
            const decorations = changed || folded.size > 0 ? build(tr.doc, sections, folded, fold, jump) : value.decorations.map(tr.mapping, tr.doc)
            return { sections, folded, decorations, jump }
          },
        },
        props: {
          decorations: (state) => foldingKey.getState(state)?.decorations ?? null,
        },
        // Folding a section that holds the caret moves it to the end of that section's heading.
        appendTransaction(trs, _old, state) {
          const request = trs.map((tr) => tr.getMeta(foldingKey) as FoldRequest | undefined).find(Boolean)
          if (!request || 'reveal' in request || 'jump' in request) return null
          const value = foldingKey.getState(state)!
          const head = state.selection.head
          const hiding = value.sections.find((s) => value.folded.has(s.pos) && head >= s.bodyStart && head < s.end)
          if (!hiding) return null
          const heading = state.doc.nodeAt(hiding.pos)!
          return state.tr.setSelection(TextSelection.create(state.doc, hiding.pos + heading.nodeSize - 1)).setMeta(foldingKey, { reveal: -1 } satisfies FoldRequest)
        },
      }),
    ]
  },
})
