// The note editor's extensions, in the order the editor installs them.
import type { AnyExtension } from '@tiptap/core'
import { Mark } from '@tiptap/core'
import Document from '@tiptap/extension-document'
import Paragraph from '@tiptap/extension-paragraph'
import Text from '@tiptap/extension-text'
import HardBreak from '@tiptap/extension-hard-break'
import { UndoRedo } from '@tiptap/extensions'
import Heading from '@tiptap/extension-heading'
import Bold from '@tiptap/extension-bold'
import Italic from '@tiptap/extension-italic'
import Underline from '@tiptap/extension-underline'
import Strike from '@tiptap/extension-strike'
import Code from '@tiptap/extension-code'
import { Color, TextStyle } from '@tiptap/extension-text-style'
import Highlight from '@tiptap/extension-highlight'
import { BulletList, ListItem, OrderedList, TaskItem, TaskList } from '@tiptap/extension-list'
import Blockquote from '@tiptap/extension-blockquote'
import HorizontalRule from '@tiptap/extension-horizontal-rule'
import { Table, TableCell, TableHeader, TableRow } from '@tiptap/extension-table'
import Link from '@tiptap/extension-link'
import type { Component } from 'vue'
import type { AttachmentQuota, QuotaRefusal } from '../../model/rich-note'
import type { AttachmentOwner } from '../../attachments/editor-files'
import type { ImageBackend } from './types'
import { AttachmentQuotaFilter, RemarkTextLimit } from './filters'
import { NoteKeyboard } from './keyboard'
import { ScaledFontSize } from '../../editor/text-options'
import { NoteFolding } from './headings'
import { EditorCellBackground, EditorFile, EditorTableRowHeight, NoteImage, NoteReference } from './nodes'
import { NoteTableView, TABLE_CELL_MIN_WIDTH } from './table-view'
import { TaskItemView } from './task-item-view'
import { clearCells, mergeCellsKeepingFirst } from './table'


const TodoSource = Mark.create({
  name: 'todoSource',
  addAttributes: () => ({ todoId: { default: null } }),
  parseHTML: () => [{ tag: 'span[data-todo-source]', getAttrs: (element) => ({ todoId: element.getAttribute('data-todo-source') }) }],
  renderHTML: ({ mark }) => ['span', { 'data-todo-source': mark.attrs.todoId ?? '' }, 0],
})

declare module '@tiptap/core' {
  interface Commands<ReturnType> {
    noteTable: {
      clearCells: () => ReturnType
    }
  }
}

const NoteTable = Table.extend({
  addCommands() {
    return {
      ...this.parent?.(),
      mergeCells:
        () =>
        ({ state, dispatch }) =>
          mergeCellsKeepingFirst(state, dispatch),
      clearCells:
        () =>
        ({ state, dispatch }) =>
          clearCells(state, dispatch),
    }
  },
})

export interface NoteSchemaOptions {
  headingNavigation: boolean
  remarkMode: () => boolean
  onRemarkLimit: () => void
  quota: () => AttachmentQuota
  onQuotaRefusal: (refusal: QuotaRefusal) => void
  imageView?: Component | null
  imageBackend?: ImageBackend | null
  owner?: () => AttachmentOwner | null
  fileView?: Component | null
  extra?: AnyExtension[]
}

export function noteEditorExtensions(options: NoteSchemaOptions): AnyExtension[] {
  const heading = options.headingNavigation
    ? Heading.extend({ addInputRules: () => [] }).configure({ levels: [1, 2, 3, 4, 5, 6] })
    : Heading.configure({ levels: [1, 2, 3, 4, 5, 6] })
  return [
    Document,
    RemarkTextLimit.configure({ enabled: options.remarkMode, onRefuse: options.onRemarkLimit }),
    Paragraph,
    Text,
    HardBreak.extend({ addKeyboardShortcuts: () => ({}) }),
    UndoRedo.configure({ depth: 100, newGroupDelay: 500 }),
    heading,
    Bold,
    Italic,
    Underline,
    Strike,
    Code.extend({ excludes: '' }),
    TextStyle,
    ScaledFontSize,
    Color,
    Highlight.configure({ multicolor: true }),
    TodoSource,
    ListItem,
    BulletList.configure({ keepMarks: true }),
    OrderedList.configure({ keepMarks: true }),
    TaskList,
    TaskItem.extend({ addNodeView: () => TaskItemView }).configure({ nested: true }),
    Blockquote,
    HorizontalRule,
    TableCell,
    TableHeader,
    TableRow,
    NoteTable.configure({ resizable: true, cellMinWidth: TABLE_CELL_MIN_WIDTH, View: NoteTableView, allowTableNodeSelection: false }),
    EditorTableRowHeight,
    EditorCellBackground,
    EditorFile.configure({ view: options.fileView ?? null, owner: options.owner ?? (() => null) }),
    NoteImage.configure({ view: options.imageView ?? null, backend: options.imageBackend ?? null, owner: options.owner ?? (() => null) }),
    AttachmentQuotaFilter.configure({ quota: options.quota, onRefuse: options.onQuotaRefusal }),
    NoteReference,
    Link.configure({ autolink: true, linkOnPaste: true, openOnClick: false, defaultProtocol: 'https', HTMLAttributes: { rel: 'noopener noreferrer', target: '_blank' } }),
    NoteKeyboard.configure({ headingNavigation: options.headingNavigation }),
    ...(options.headingNavigation ? [NoteFolding] : []),
    ...(options.extra ?? []),
  ]
}
