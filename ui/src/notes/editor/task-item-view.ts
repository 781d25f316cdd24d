// A checkbox item: the label never moves the caret, and a checkbox that cannot write snaps back.
import type { NodeViewRendererProps } from '@tiptap/core'
import type { Node as PmNode } from '@tiptap/pm/model'

let nextContentId = 0

export function TaskItemView({ node, getPos, editor, HTMLAttributes }: NodeViewRendererProps & { HTMLAttributes: Record<string, unknown> }) {
  let current: PmNode = node
  const item = document.createElement('li')
  const label = document.createElement('label')
  const checkbox = document.createElement('input')
  const content = document.createElement('div')
  const contentId = `note-task-content-${++nextContentId}`
  for (const [name, value] of Object.entries(HTMLAttributes)) if (value !== null && value !== undefined) item.setAttribute(name, String(value))
  item.dataset.type = 'taskItem'
  label.contentEditable = 'false'
  checkbox.type = 'checkbox'
  checkbox.setAttribute('aria-label', '复选框列表项')
  checkbox.setAttribute('aria-describedby', contentId)
  content.id = contentId
  label.append(checkbox)
  item.append(label, content)
  const show = (value: PmNode) => {
    checkbox.checked = !!value.attrs.checked
    item.dataset.checked = String(!!value.attrs.checked)
  }
  show(node)
  label.addEventListener('mousedown', (event) => event.preventDefault())
  checkbox.addEventListener('change', () => {
    const pos = typeof getPos === 'function' ? getPos() : undefined
    if (!editor.isEditable || editor.isDestroyed || typeof pos !== 'number') {
      checkbox.checked = !!current.attrs.checked
      return
    }
    editor.view.dispatch(editor.state.tr.setNodeMarkup(pos, undefined, { ...current.attrs, checked: checkbox.checked }))
  })
  return {
    dom: item,
    contentDOM: content,
    update(next: PmNode) {
      if (next.type !== current.type) return false
      current = next
      show(next)
      return true
    },
    ignoreMutation: (mutation: { type: string; target: Node }) => label.contains(mutation.target) || mutation.type === 'attributes' && mutation.target === item,
  }
}
