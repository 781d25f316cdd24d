// Transactions the note editor refuses before they apply: text past a remark's limit, and
// attachments past the quota.
import { Extension } from '@tiptap/core'
import { Plugin, PluginKey, type Transaction } from '@tiptap/pm/state'
import type { Node as PmNode, Slice } from '@tiptap/pm/model'
import { ReplaceAroundStep, ReplaceStep } from '@tiptap/pm/transform'
import { attachmentChangeRefusal, type AttachmentQuota, type QuotaRefusal, type RichNode } from '../../model/rich-note'

export const REMARK_TEXT_LIMIT = 5000

// A reference counts as its label, a line break as one character, a picture or file as nothing.
const leafText = (node: PmNode) => (node.type.name === 'noteReference' ? String(node.attrs.label ?? '') : node.type.name === 'hardBreak' ? '\n' : '')

export const documentCodePoints = (doc: PmNode) => {
  let count = 0
  for (const _ of doc.textBetween(0, doc.content.size, '\n', leafText)) count += 1
  return count
}

export interface RemarkTextLimitOptions {
  enabled: () => boolean
  onRefuse: () => void
}

// Only growth past the limit is refused, so a remark already above it can still be shortened.
export const RemarkTextLimit = Extension.create<RemarkTextLimitOptions>({
  name: 'remarkTextLimit',
  addOptions: () => ({ enabled: () => false, onRefuse: () => undefined }),
  addProseMirrorPlugins() {
    const options = this.options
    return [
      new Plugin({
        key: new PluginKey('remarkTextLimit'),
        filterTransaction(tr, state) {
          if (!tr.docChanged || !options.enabled()) return true
          const after = documentCodePoints(tr.doc)
          if (after <= REMARK_TEXT_LIMIT || after <= documentCodePoints(state.doc)) return true
          options.onRefuse()
          return false
        },
      }),
    ]
  },
})

const ATTACHMENT_TYPES = new Set(['noteImage', 'editorFile'])

function sliceHasAttachment(slice: Slice): boolean {
  let found = false
  slice.content.descendants((node) => {
    if (ATTACHMENT_TYPES.has(node.type.name)) found = true
    return !found
  })
  return found
}

// Typing never adds an attachment: only steps that may are measured against the whole document.
function mayAddAttachments(tr: Transaction): boolean {
  return tr.steps.some((step) => !(step instanceof ReplaceStep || step instanceof ReplaceAroundStep) || sliceHasAttachment((step as ReplaceStep).slice))
}

export interface AttachmentQuotaOptions {
  quota: () => AttachmentQuota
  onRefuse: (refusal: QuotaRefusal) => void
}

export const AttachmentQuotaFilter = Extension.create<AttachmentQuotaOptions>({
  name: 'attachmentQuota',
  addOptions: () => ({
    quota: () => ({ label: '便签', countLimit: Number.POSITIVE_INFINITY, byteLimit: Number.POSITIVE_INFINITY }),
    onRefuse: () => undefined,
  }),
  addProseMirrorPlugins() {
    const options = this.options
    return [
      new Plugin({
        key: new PluginKey('attachmentQuota'),
        filterTransaction(tr, state) {
          if (!tr.docChanged || !mayAddAttachments(tr)) return true
          const refusal = attachmentChangeRefusal(state.doc.toJSON() as RichNode, tr.doc.toJSON() as RichNode, options.quota())
          if (!refusal) return true
          options.onRefuse(refusal)
          return false
        },
      }),
    ]
  },
})
