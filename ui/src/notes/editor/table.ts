// Tables: merging keeps the top-left cell's content only, and clearing empties the selected cells.
import type { Command, EditorState, Transaction } from '@tiptap/pm/state'
import { CellSelection, mergeCells, selectedRect, selectionCell } from '@tiptap/pm/tables'

export const mergeCellsKeepingFirst: Command = (state, dispatch) => {
  if (!(state.selection instanceof CellSelection)) return false
  if (!dispatch) return mergeCells(state)
  const rect = selectedRect(state)
  const firstPos = rect.tableStart + rect.map.map[rect.top * rect.map.width + rect.left]!
  const first = state.doc.nodeAt(firstPos)!
  let merged: Transaction | null = null
  if (!mergeCells(state, (tr) => (merged = tr)) || !merged) return false
  const tr = merged as Transaction
  // The other cells follow the top-left one, so the merged cell starts where it did.
  const cell = tr.doc.nodeAt(firstPos)!
  tr.replaceWith(firstPos + 1, firstPos + cell.nodeSize - 1, first.content)
  dispatch(tr)
  return true
}

function emptyCells(state: EditorState, tr: Transaction): Transaction {
  const { selection } = state
  const cells: number[] = []
  if (selection instanceof CellSelection) selection.forEachCell((_, pos) => void cells.push(pos))
  else cells.push(selectionCell(state).pos)
  const paragraph = state.schema.nodes.paragraph!
  // From the last cell back, so earlier positions stay valid.
  for (const pos of cells.sort((a, b) => b - a)) {
    const cell = tr.doc.nodeAt(pos)
    if (!cell) continue
    tr.replaceWith(pos + 1, pos + cell.nodeSize - 1, paragraph.create())
  }
  return tr
}

export const clearCells: Command = (state, dispatch) => {
  try {
    selectionCell(state)
  } catch {
    return false
  }
  if (dispatch) dispatch(emptyCells(state, state.tr))
  return true
}
