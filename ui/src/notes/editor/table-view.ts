// The table's view: a scroll container beside the handle button, and a guide line for row-height drags.
import { TableView } from '@tiptap/extension-table'
import type { Node as PmNode } from '@tiptap/pm/model'
import type { EditorView } from '@tiptap/pm/view'
import { CellSelection } from '@tiptap/pm/tables'
import { clampRowHeight } from './nodes'

export const TABLE_CELL_MIN_WIDTH = 25
export const TABLE_DEFAULT_MIN_WIDTH = 77
const EDGE_PX = 4

// A drag of one row's bottom edge, previewed with a temporary rule and written once on release.
export class RowResizeDrag {
  private height: number
  private moved = false
  private readonly startDoc: PmNode
  private readonly preview: HTMLStyleElement

  constructor(
    private readonly view: EditorView,
    private readonly rowPos: number,
    private readonly startHeight: number,
    private readonly startY: number,
    private readonly rowElement: HTMLElement | null = null,
  ) {
    this.height = clampRowHeight(startHeight)
    this.startDoc = view.state.doc
    this.preview = document.createElement('style')
    document.head.append(this.preview)
  }

  move(clientY: number): number {
    this.moved = this.moved || clientY !== this.startY
    this.height = clampRowHeight(this.startHeight + clientY - this.startY)
    if (this.rowElement) {
      this.rowElement.dataset.rowResize = 'active'
      this.preview.textContent = `[data-row-resize="active"] { height: ${this.height}px !important; }`
    }
    return this.height
  }

  // Blur, cancel and lost capture end here without a change.
  cancel(): void {
    this.preview.remove()
    if (this.rowElement) delete this.rowElement.dataset.rowResize
  }

  finish(): boolean {
    this.cancel()
    const { state } = this.view
    if (!this.moved || !this.view.editable || state.doc !== this.startDoc) return false
    const row = state.doc.nodeAt(this.rowPos)
    if (!row || row.type.name !== 'tableRow' || row.attrs.rowHeight === this.height) return false
    this.view.dispatch(state.tr.setNodeMarkup(this.rowPos, undefined, { ...row.attrs, rowHeight: this.height }))
    return true
  }
}

export class NoteTableView extends TableView {
  readonly scroll: HTMLElement
  readonly handle: HTMLButtonElement
  readonly edge: HTMLElement
  private drag: RowResizeDrag | null = null
  private hoveredCell: HTMLElement | null = null

  constructor(node: PmNode, cellMinWidth: number, view?: EditorView, HTMLAttributes?: Record<string, unknown>) {
    super(node, cellMinWidth, view, HTMLAttributes)
    const wrapper = document.createElement('div')
    wrapper.className = 'editor-table'
    this.scroll = document.createElement('div')
    this.scroll.className = 'editor-table-scroll'
    this.scroll.append(this.table)
    this.handle = document.createElement('button')
    this.handle.type = 'button'
    this.handle.className = 'editor-table-handle'
    this.handle.setAttribute('aria-label', '表格行列操作')
    this.handle.title = '表格行列操作'
    this.handle.contentEditable = 'false'
    this.handle.textContent = '⋮⋮'
    this.edge = document.createElement('div')
    this.edge.className = 'editor-table-row-edge'
    this.edge.hidden = true
    wrapper.append(this.scroll, this.handle, this.edge)
    this.dom = wrapper
    if (view) this.listen(view)
  }

  private listen(view: EditorView): void {
    const placeHandle = (cell: HTMLElement) => {
      const row = cell.closest('tr')
      if (!row) return
      this.hoveredCell = cell
      const offset = Math.min(8, Math.max(0, (row.offsetHeight - 20) / 2))
      this.handle.style.top = `${row.offsetTop + offset}px`
    }
    this.scroll.addEventListener('pointermove', (event) => {
      const cell = (event.target as HTMLElement).closest?.('td, th') as HTMLElement | null
      if (cell) placeHandle(cell)
      if (this.drag) {
        this.drag.move(event.clientY)
        return
      }
      this.edge.hidden = !this.rowEdgeAt(event)
    })
    this.scroll.addEventListener('pointerdown', (event) => {
      const row = event.button === 0 ? this.rowEdgeAt(event) : null
      if (!row) return
      const pos = view.posAtDOM(row, 0) - 1
      event.preventDefault()
      this.drag = new RowResizeDrag(view, pos, row.getBoundingClientRect().height, event.clientY, row)
    })
    const end = (commit: boolean) => {
      if (!this.drag) return
      if (commit) this.drag.finish()
      else this.drag.cancel()
      this.drag = null
      this.edge.hidden = true
    }
    this.scroll.addEventListener('pointerup', () => end(true))
    this.scroll.addEventListener('pointercancel', () => end(false))
    this.scroll.addEventListener('lostpointercapture', () => end(false))
    view.dom.addEventListener('blur', () => end(false))
    this.handle.addEventListener('mousedown', (event) => event.preventDefault())
    this.handle.addEventListener('click', () => {
      if (!view.editable) return
      const cell = this.hoveredCell ?? this.table.querySelector<HTMLElement>('td, th')
      if (cell && !cell.classList.contains('selectedCell')) {
        const $inside = view.state.doc.resolve(view.posAtDOM(cell, 0))
        for (let depth = $inside.depth; depth > 0; depth--) {
          const name = $inside.node(depth).type.name
          if (name !== 'tableCell' && name !== 'tableHeader') continue
          view.dispatch(view.state.tr.setSelection(CellSelection.create(view.state.doc, $inside.before(depth))))
          break
        }
      }
      this.handle.dispatchEvent(new CustomEvent('editor-table-actions', { detail: this.handle, bubbles: true }))
    })
  }

  // The row whose bottom edge is under the pointer, away from the cell's side edges.
  private rowEdgeAt(event: PointerEvent): HTMLTableRowElement | null {
    const rows = [...this.table.querySelectorAll('tr')]
    for (const [index, row] of rows.entries()) {
      const box = row.getBoundingClientRect()
      const last = index === rows.length - 1
      const nearBottom = Math.abs(event.clientY - box.bottom) <= EDGE_PX || (last && event.clientY > box.bottom && event.clientY - box.bottom <= EDGE_PX)
      if (nearBottom && event.clientX > box.left + EDGE_PX && event.clientX < box.right - EDGE_PX) return row
    }
    return null
  }

  override ignoreMutation(mutation: Parameters<TableView['ignoreMutation']>[0]): boolean {
    const target = mutation.target as Node
    if (this.handle.contains(target) || this.edge.contains(target) || target === this.dom || target === this.scroll) return true
    return super.ignoreMutation(mutation)
  }
}
