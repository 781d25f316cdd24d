// The note's own nodes and attributes beside the standard ones: stored pictures, attached files,
// references, row heights and cell styling.
import { Extension, Node, mergeAttributes, type NodeViewRenderer } from '@tiptap/core'
import { VueNodeViewRenderer } from '@tiptap/vue-3'
import type { Component } from 'vue'
import type { AttachmentOwner } from '../../attachments/editor-files'
import type { ImageBackend } from './types'

export const MIN_ROW_HEIGHT = 25
export const MAX_ROW_HEIGHT = 1200

// Whole pixels within the row limits; what cannot be read is the least height.
export function clampRowHeight(value: unknown): number {
  const number = typeof value === 'number' ? value : Number.parseFloat(String(value ?? ''))
  if (!Number.isFinite(number)) return MIN_ROW_HEIGHT
  return Math.min(MAX_ROW_HEIGHT, Math.max(MIN_ROW_HEIGHT, Math.round(number)))
}

const IMAGE_DEFAULTS = {
  attachmentId: '',
  byteSize: 0,
  fileName: '截图',
  mimeType: 'image/png',
  alt: '便签截图',
  width: null,
  naturalWidth: null,
  naturalHeight: null,
  error: '',
} as const
const NUMERIC_IMAGE_ATTRS = new Set(['byteSize', 'width', 'naturalWidth', 'naturalHeight'])

function readImageAttr(element: HTMLElement, name: string, fallback: unknown): unknown {
  const raw = element.getAttribute(name)
  if (raw === null) return fallback
  if (!NUMERIC_IMAGE_ATTRS.has(name)) return raw
  const number = Number(raw)
  return raw !== '' && Number.isFinite(number) ? number : fallback
}

export interface NoteImageOptions {
  view: Component | null
  backend: ImageBackend | null
  owner: () => AttachmentOwner | null
}

export const NoteImage = Node.create<NoteImageOptions>({
  name: 'noteImage',
  group: 'inline',
  inline: true,
  atom: true,
  selectable: true,
  draggable: true,
  addOptions: () => ({ view: null, backend: null, owner: () => null }),
  addAttributes() {
    const stored = Object.fromEntries(
      Object.entries(IMAGE_DEFAULTS).map(([name, fallback]) => [
        name,
        {
          default: fallback,
          parseHTML: (element: HTMLElement) => readImageAttr(element, name, fallback),
          renderHTML: (attrs: Record<string, unknown>) => (name === 'error' || attrs[name] === null ? {} : { [name]: String(attrs[name]) }),
        },
      ]),
    )
    const editing = { default: null, parseHTML: () => null, renderHTML: () => ({}) }
    return { ...stored, src: editing, status: editing }
  },
  parseHTML: () => [{ tag: 'span[data-note-image]' }, { tag: 'figure[data-note-image]' }],
  renderHTML: ({ HTMLAttributes }) => ['span', mergeAttributes({ 'data-note-image': '' }, HTMLAttributes)],
  addNodeView() {
    return this.options.view ? selectionAwareView(this.options.view) : null
  },
})

// A Vue node view looks up its own position at every selection change, which costs a walk over the
// node's siblings; with hundreds of pictures in a long note that is quadratic at every key. A caret
// selects no node, so a view that is not selected skips the lookup then.
function selectionAwareView(component: Component): NodeViewRenderer {
  const create = VueNodeViewRenderer(component as never)
  return (props) => {
    const view = create(props) as ReturnType<NodeViewRenderer> & {
      handleSelectionUpdate?: () => void
      renderer?: { props: { selected?: boolean } }
    }
    const full = view.handleSelectionUpdate
    const destroy = view.destroy?.bind(view)
    if (typeof full !== 'function' || !view.renderer || !destroy) return view
    const { editor } = props
    const guarded = () => {
      if (editor.state.selection.empty && !view.renderer!.props.selected) return
      full()
    }
    editor.off('selectionUpdate', full)
    editor.on('selectionUpdate', guarded)
    view.destroy = () => {
      editor.off('selectionUpdate', guarded)
      destroy()
    }
    return view
  }
}

export interface EditorFileOptions {
  view: Component | null
  owner: () => AttachmentOwner | null
}

export const EditorFile = Node.create<EditorFileOptions>({
  name: 'editorFile',
  group: 'inline',
  inline: true,
  atom: true,
  selectable: true,
  addOptions: () => ({ view: null, owner: () => null }),
  addAttributes: () => ({
    fileId: { default: '' },
    fileName: { default: '' },
    extension: { default: '' },
    byteSize: { default: 0 },
  }),
  // Files never come in through pasted markup.
  parseHTML: () => [],
  renderHTML: ({ node }) => ['span', { 'data-editor-file': '' }, String(node.attrs.fileName || '附件')],
  addNodeView() {
    return this.options.view ? selectionAwareView(this.options.view) : null
  },
})

export const NoteReference = Node.create({
  name: 'noteReference',
  group: 'inline',
  inline: true,
  atom: true,
  selectable: true,
  addAttributes: () => ({
    noteId: { default: '' },
    kind: { default: null },
    entryId: { default: null },
    label: { default: '' },
    followTitle: { default: false },
  }),
  parseHTML: () => [
    {
      tag: 'span[data-note-reference]',
      getAttrs: (element) => ({
        noteId: element.getAttribute('data-note-id') ?? '',
        kind: element.getAttribute('data-kind') === 'todo' ? 'todo' : null,
        entryId: element.getAttribute('data-entry-id'),
        label: element.textContent ?? '',
        followTitle: element.getAttribute('data-follow-title') === 'true',
      }),
    },
  ],
  renderHTML: ({ node }) => [
    'span',
    {
      'data-note-reference': '',
      'data-note-id': node.attrs.noteId,
      ...(node.attrs.kind ? { 'data-kind': node.attrs.kind } : {}),
      ...(node.attrs.entryId ? { 'data-entry-id': node.attrs.entryId } : {}),
      'data-follow-title': String(!!node.attrs.followTitle),
      class: 'note-reference',
      role: 'link',
      tabindex: '0',
    },
    String(node.attrs.label),
  ],
  renderText: ({ node }) => String(node.attrs.label),
})

export const EditorTableRowHeight = Extension.create({
  name: 'editorTableRowHeight',
  addGlobalAttributes: () => [
    {
      types: ['tableRow'],
      attributes: {
        rowHeight: {
          default: null,
          parseHTML: (element) => (element.style.height ? clampRowHeight(element.style.height) : null),
          renderHTML: (attrs) => (attrs.rowHeight === null || attrs.rowHeight === undefined ? {} : { style: `height: ${clampRowHeight(attrs.rowHeight)}px` }),
        },
      },
    },
  ],
})

const CELL_ALIGNMENTS = new Set(['left', 'center', 'right'])

export const EditorCellBackground = Extension.create({
  name: 'editorCellBackground',
  addGlobalAttributes: () => [
    {
      types: ['tableCell', 'tableHeader'],
      attributes: {
        align: {
          default: null,
          parseHTML: (element) => {
            const value = element.getAttribute('align') ?? element.style.textAlign
            return CELL_ALIGNMENTS.has(value) ? value : null
          },
          renderHTML: () => ({}),
        },
        textAlign: {
          default: null,
          parseHTML: () => null,
          renderHTML: (attrs) => (CELL_ALIGNMENTS.has(String(attrs.textAlign)) ? { style: `text-align: ${attrs.textAlign}` } : {}),
        },
        backgroundColor: {
          default: null,
          parseHTML: (element) => element.style.backgroundColor || null,
          renderHTML: (attrs) => (attrs.backgroundColor ? { style: `background-color: ${attrs.backgroundColor}` } : {}),
        },
      },
    },
  ],
})
