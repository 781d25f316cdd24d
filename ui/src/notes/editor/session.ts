// One editing session of a stored text: the editor, the outside versions it follows, the upload
// queue of pictures, the flush a leaving note waits for, and the clean-up when it closes.
import { Editor, type AnyExtension, type EditorOptions } from '@tiptap/core'
import type { Node as PmNode } from '@tiptap/pm/model'
import { TextSelection } from '@tiptap/pm/state'
import { CellSelection } from '@tiptap/pm/tables'
import type { Component } from 'vue'
import {
  activeEditorFileIds,
  attachmentCountMessage,
  attachmentQuotaOf,
  collectAttachmentRefs,
  describeAttachmentError,
  isPendingImage,
  measureAttachments,
  noteImageIdsOf,
  parseRichNote,
  plainTextDocument,
  PENDING_IMAGE_PREFIX,
  richNoteOfBlocks,
  storedBlockText,
  timelineText,
  type AttachmentQuota,
  type QuotaRefusal,
  type RichNode,
} from '../../model/rich-note'
import { hasDesktopBridge } from '../../native/bridge'
import { reconcileNoteAttachments, type AttachmentContext } from '../../shell/native-commands'
import { noteWindowFinishedImages } from '../window-host/registry'
import { insertEditorFile, pickEditorImages, takePickedImages, type AttachmentOwner } from '../../attachments/editor-files'
import { uploadNoteImage, type ImageSizeReader } from '../../attachments/upload'
import { uploadedImageWidth } from './image-width'
import { rewritePastedHtml, type PictureSources } from './paste/pictures'
import { noteEditorExtensions } from './schema'
import type { ImageBackend, StoredImage } from './types'

export type { ImageBackend, StoredImage } from './types'

export const CONFLICT_MESSAGE = '另一窗口已更新便签，当前输入草稿未被覆盖。请先复制需要保留的内容。'
export const FLUSH_CONFLICT = '另一窗口已更新便签，请先保留当前草稿并载入最新内容'
export const FLUSH_UNSAVED_IMAGE = '便签图片尚未保存，请在便签中重试上传后再离开'
export const FILE_DESKTOP_ONLY = '请在Quorvelle桌面版中插入附件。'
export const INSERTING_FILE = '正在插入附件…'

export interface LimitDialog {
  title: string
  message: string
  retry?: () => void
}

export interface NoteSessionOptions {
  categoryId: string
  content: string
  readOnly?: boolean
  remarkMode?: boolean
  headingNavigation?: boolean
  liveContent?: boolean
  sharedImageOwner?: boolean
  existingMediaOnly?: boolean
  fileOwner?: AttachmentOwner | null
  imageBackend?: ImageBackend | null
  prepareUpload?: () => Promise<unknown>
  readImageSize?: ImageSizeReader
  imageView?: Component | null
  fileView?: Component | null
  extensions?: AnyExtension[]
  editorProps?: EditorOptions['editorProps']
  element?: HTMLElement
  // The editor class; the component passes the one that can mount its views.
  createEditor?: (options: Partial<EditorOptions>) => Editor
  onContent(text: string): void
  onLimit(dialog: LimitDialog): void
  onMessage(text: string): void
  onConflict(shown: boolean): void
}

const sameOwner = (a: AttachmentOwner | null, b: AttachmentOwner) =>
  !!a && a.kind === b.kind && a.id === b.id && (a.kind === 'todo' ? a.stepId : undefined) === (b.kind === 'todo' ? b.stepId : undefined)

const newPendingId = () => PENDING_IMAGE_PREFIX + crypto.randomUUID()

export class NoteEditorSession {
  readonly editor: Editor
  readonly quota: AttachmentQuota
  private lastEmitted: string | null = null
  private base: PmNode
  private waiting: PmNode | null = null
  private waitingText: string | null = null
  private composing = false
  private conflict = false
  private destroyed = false
  // The file of each pending image; a pasted picture may still be on its way.
  private readonly files = new Map<string, File | Promise<File>>()
  private readonly objectUrls = new Map<string, string>()
  private queue: Promise<void> = Promise.resolve()
  private queued = 0
  private contentNow: string
  private contentIsTimeline: boolean
  // Stored text of each top-level block: unchanged blocks are shared between an editor's documents,
  // so an emit serialises only what the change touched.
  private blockTexts = new WeakMap<PmNode, string>()

  constructor(private readonly options: NoteSessionOptions) {
    this.contentNow = options.content
    this.contentIsTimeline = timelineText(options.content) !== null
    this.quota = attachmentQuotaOf(options.imageBackend || options.fileOwner?.kind === 'todo' ? 'todo' : options.sharedImageOwner ? 'record' : 'note')
    const extensions = noteEditorExtensions({
      headingNavigation: !!options.headingNavigation,
      remarkMode: () => !!options.remarkMode,
      onRemarkLimit: () => undefined,
      quota: () => this.quota,
      onQuotaRefusal: (refusal: QuotaRefusal) => options.onLimit(refusal),
      imageView: options.imageView ?? null,
      imageBackend: options.imageBackend ?? null,
      owner: () => this.fileOwner(),
      fileView: options.fileView ?? null,
      extra: options.extensions,
    })
    const config: Partial<EditorOptions> = {
      element: options.element ?? document.createElement('div'),
      extensions,
      content: parseRichNote(options.content) as never,
      enableContentCheck: false,
      editable: !options.readOnly,
      editorProps: {
        ...options.editorProps,
        handleDOMEvents: {
          ...options.editorProps?.handleDOMEvents,
          compositionstart: () => {
            this.composing = true
            return false
          },
          compositionend: () => {
            this.composing = false
            // The view applies the composed text after this event.
            queueMicrotask(() => (this.waiting ? this.considerWaiting() : this.emitChange()))
            return false
          },
        },
      },
      onUpdate: ({ transaction }) => {
        if (transaction.getMeta(OUTSIDE)) return
        this.emitChange()
      },
    }
    this.editor = options.createEditor ? options.createEditor(config) : new Editor(config)
    const stored = this.documentOf(options.content)
    if (!stored.eq(this.editor.state.doc)) {
      const { state } = this.editor
      this.editor.view.dispatch(state.tr.replaceWith(0, state.doc.content.size, stored.content).setMeta('addToHistory', false).setMeta(OUTSIDE, true))
    }
    this.base = this.editor.state.doc
  }

  // Files belong to the note unless the caller names another owner; a remark has none by default.
  fileOwner(): AttachmentOwner | null {
    if (this.options.fileOwner !== undefined) return this.options.fileOwner
    return this.options.remarkMode ? null : { kind: 'note', id: this.options.categoryId }
  }

  get isComposing(): boolean {
    return this.composing
  }
  get hasConflict(): boolean {
    return this.conflict
  }
  get uploading(): boolean {
    return this.queued > 0
  }

  private emitChange(): void {
    if (this.destroyed || this.composing || this.waiting) return
    const text = this.serialized()
    // The editor's text can only hold a timeline when the serialised form carries its prefix.
    if (text.includes(TIMELINE_MARK) && (timelineText(text) !== null || timelineText(this.editor.getText()) !== null)) return
    if (this.contentIsTimeline) return
    this.lastEmitted = text
    this.options.onContent(text)
  }

  private serialized(): string {
    const blocks: string[] = []
    this.editor.state.doc.forEach((block) => {
      let text = this.blockTexts.get(block)
      if (text === undefined) {
        text = storedBlockText(block.toJSON() as RichNode)
        this.blockTexts.set(block, text)
      }
      if (text) blocks.push(text)
    })
    return richNoteOfBlocks(blocks)
  }

  // A new value of the `content` property.
  contentChanged(text: string): void {
    this.contentNow = text
    // What this editor emitted holds no timeline; only other texts are read for one.
    this.contentIsTimeline = text !== this.lastEmitted && timelineText(text) !== null
    if (!this.options.liveContent || this.destroyed || this.contentIsTimeline) return
    if (text === this.lastEmitted) {
      this.base = this.editor.state.doc
      return
    }
    const next = this.documentOf(text)
    if (next.eq(this.editor.state.doc)) {
      this.base = next
      this.waiting = null
      this.waitingText = null
      this.setConflict(false)
      return
    }
    this.waiting = next
    this.waitingText = text
    if (!this.composing) this.considerWaiting()
  }

  // Content the schema cannot hold shows as its own text, so nothing of it is lost.
  private documentOf(text: string): PmNode {
    try {
      const doc = this.editor.schema.nodeFromJSON(parseRichNote(text))
      doc.check()
      return doc
    } catch {
      return this.editor.schema.nodeFromJSON(plainTextDocument(text))
    }
  }

  private considerWaiting(): void {
    if (!this.waiting) return
    if (!this.editor.state.doc.eq(this.base) || this.uploading) this.setConflict(true)
    else this.applyWaiting()
  }

  private setConflict(shown: boolean): void {
    if (this.conflict === shown) return
    this.conflict = shown
    this.options.onConflict(shown)
  }

  // Replaces the document by the waiting outside version: the caret stays, the history does not grow.
  applyWaiting(): void {
    const next = this.waiting
    if (!next || this.destroyed) return
    const { state, view } = this.editor
    const scroller = view.dom.parentElement
    const scrollTop = scroller?.scrollTop ?? 0
    const { from, to } = state.selection
    const tr = state.tr.replaceWith(0, state.doc.content.size, next.content)
    const size = tr.doc.content.size
    tr.setSelection(TextSelection.between(tr.doc.resolve(Math.min(from, size)), tr.doc.resolve(Math.min(to, size))))
    tr.setMeta('addToHistory', false).setMeta(OUTSIDE, true)
    view.dispatch(tr)
    if (scroller) scroller.scrollTop = scrollTop
    this.base = this.editor.state.doc
    this.lastEmitted = this.waitingText
    this.waiting = null
    this.waitingText = null
    this.setConflict(false)
  }

  freeImageSlots(): number {
    return Math.max(0, this.quota.countLimit - measureAttachments(this.editor.getJSON() as RichNode).count)
  }

  private countLimitDialog(): LimitDialog {
    const count = measureAttachments(this.editor.getJSON() as RichNode).count
    return { title: '附件数量已达上限', message: attachmentCountMessage(this.quota.label, this.quota.countLimit, count) }
  }

  private contextExcluding(id: string | null): AttachmentContext {
    const refs = collectAttachmentRefs(this.editor.getJSON() as RichNode, id ?? undefined)
    return { imageIds: refs.imageIds, fileIds: refs.fileIds, timelineRecord: !!this.options.sharedImageOwner }
  }

  private collapseCellSelection(): void {
    const { state, view } = this.editor
    if (!(state.selection instanceof CellSelection)) return
    const cell = state.selection.$anchorCell
    const end = cell.pos + cell.nodeAfter!.nodeSize - 1
    view.dispatch(state.tr.setSelection(TextSelection.near(state.doc.resolve(end), -1)))
  }

  // Pasted, dropped or picked pictures: as many as there are free slots, each queued for upload.
  insertImages(files: File[], text = ''): string[] {
    if (this.destroyed || this.options.readOnly || this.options.existingMediaOnly) return []
    const free = this.freeImageSlots()
    this.collapseCellSelection()
    if (text) this.editor.commands.insertContent(text.split(/\r?\n/).map((line) => ({ type: 'paragraph', content: line ? [{ type: 'text', text: line }] : [] })))
    const inserted: string[] = []
    for (const file of files.slice(0, free)) {
      const id = newPendingId()
      const src = URL.createObjectURL(file)
      const added = this.editor.commands.insertContent([
        {
          type: 'noteImage',
          attrs: { attachmentId: id, status: 'uploading', width: 96, src, fileName: file.name || '截图', alt: file.name || '便签截图', byteSize: file.size, mimeType: file.type || 'image/png' },
        },
        { type: 'text', text: ' ' },
      ])
      if (!added || !this.findImage(id)) {
        URL.revokeObjectURL(src)
        break
      }
      this.files.set(id, file)
      this.objectUrls.set(id, src)
      inserted.push(id)
      this.enqueue(id)
    }
    if (files.length > inserted.length && inserted.length === free) this.options.onLimit(this.countLimitDialog())
    return inserted
  }

  // Pasted HTML whose pictures become pending images, as many as there are free slots.
  pasteHtml(html: string, clipboardFiles: readonly File[], rtf: string | Promise<string> | null, sources: PictureSources = {}): void {
    if (this.destroyed || this.options.readOnly) return
    const allowed = !this.options.existingMediaOnly
    let free = allowed ? this.freeImageSlots() : 0
    let dropped = false
    const added: { id: string; picture: Promise<File> }[] = []
    const rewritten = rewritePastedHtml(
      html,
      clipboardFiles,
      rtf,
      ({ alt, file, picture }) => {
        if (free <= 0) {
          dropped = true
          return null
        }
        free--
        const id = newPendingId()
        added.push({ id, picture })
        return { attachmentId: id, fileName: alt, alt, mimeType: file?.type || 'image/png', byteSize: file?.size ?? 0, width: 96 }
      },
      sources,
    )
    this.collapseCellSelection()
    this.editor.view.pasteHTML(rewritten)
    for (const { id, picture } of added) {
      if (!this.findImage(id)) continue
      this.setImageAttrs(id, { status: 'uploading' })
      this.files.set(id, picture)
      picture.then(
        (file) => {
          if (this.destroyed || this.files.get(id) !== picture) return
          this.files.set(id, file)
          const src = URL.createObjectURL(file)
          this.objectUrls.set(id, src)
          this.setImageAttrs(id, { src, mimeType: file.type || 'image/png', byteSize: file.size })
        },
        () => undefined,
      )
      void this.enqueue(id)
    }
    if (dropped && allowed) this.options.onLimit(this.countLimitDialog())
  }

  // The file behind a pending image, once it is known.
  pendingFile(id: string): Promise<File> | null {
    const file = this.files.get(id)
    return file ? Promise.resolve(file) : null
  }

  private findImage(id: string): { pos: number; node: PmNode } | null {
    let found: { pos: number; node: PmNode } | null = null
    this.editor.state.doc.descendants((node, pos) => {
      if (found) return false
      if (node.type.name === 'noteImage' && node.attrs.attachmentId === id) found = { pos, node }
      return !found
    })
    return found
  }

  private setImageAttrs(id: string, attrs: Record<string, unknown>): void {
    const hit = this.findImage(id)
    if (!hit) return
    const { state, view } = this.editor
    view.dispatch(state.tr.setNodeMarkup(hit.pos, undefined, { ...hit.node.attrs, ...attrs }).setMeta('addToHistory', false))
  }

  private enqueue(id: string): Promise<void> {
    this.queued += 1
    const run = this.queue.then(() => this.upload(id)).finally(() => (this.queued -= 1))
    this.queue = run.catch(() => undefined)
    return run
  }

  retryUpload(id: string): void {
    if (!this.files.has(id) || this.destroyed) return
    this.setImageAttrs(id, { status: 'uploading', error: '' })
    void this.enqueue(id)
  }

  private async upload(id: string): Promise<void> {
    const pending = this.files.get(id)
    if (!pending || this.destroyed) return
    if (!this.findImage(id)) return
    let file: File
    try {
      file = await pending
    } catch (error) {
      // A picture the paste could not read stays as an error node; the rest of the paste survives.
      if (!this.destroyed) this.setImageAttrs(id, { status: 'error', error: String(error instanceof Error ? error.message : error) })
      return
    }
    if (this.destroyed || !this.findImage(id)) return
    try {
      await this.options.prepareUpload?.()
      const context = this.contextExcluding(id)
      const stored: StoredImage = this.options.imageBackend
        ? await this.options.imageBackend.save(file, context)
        : await uploadNoteImage(file, { categoryId: this.options.categoryId, context, readSize: this.options.readImageSize })
      if (this.destroyed || !this.findImage(id)) {
        // The picture went while it was uploading: the stored copy is orphaned at once.
        await this.reconcile(this.destroyed ? this.lastDocument : (this.editor.getJSON() as RichNode))
        return
      }
      this.setImageAttrs(id, {
        attachmentId: stored.id,
        fileName: stored.fileName ?? file.name,
        byteSize: file.size,
        mimeType: stored.mimeType ?? file.type,
        naturalWidth: stored.width,
        naturalHeight: stored.height,
        width: uploadedImageWidth(stored.width, stored.height),
        status: 'ready',
        error: '',
        src: this.objectUrls.get(id) ?? null,
      })
      this.files.delete(id)
      const url = this.objectUrls.get(id)
      if (url) {
        this.objectUrls.delete(id)
        this.objectUrls.set(stored.id, url)
      }
    } catch (error) {
      if (this.destroyed) return
      const described = describeAttachmentError(error)
      this.options.onLimit({ title: described.title, message: described.message })
      this.setImageAttrs(id, { status: 'error', error: described.message })
    }
  }

  async flushUploads(): Promise<void> {
    if (this.conflict) throw new Error(FLUSH_CONFLICT)
    while (this.queued > 0) await this.queue
    let pending = false
    this.editor.state.doc.descendants((node) => {
      if (node.type.name === 'noteImage' && isPendingImage(node.toJSON() as RichNode)) pending = true
      return !pending
    })
    if (pending) throw new Error(FLUSH_UNSAVED_IMAGE)
  }

  private lastDocument: RichNode = { type: 'doc', content: [] }

  private async reconcile(doc: RichNode): Promise<void> {
    if (this.options.readOnly || this.options.sharedImageOwner) return
    const ids = noteImageIdsOf(doc)
    try {
      if (this.options.imageBackend) await this.options.imageBackend.reconcile(ids)
      // Pictures the note's own window finished but has not saved yet must survive this editor closing.
      else await reconcileNoteAttachments(this.options.categoryId, [...new Set([...ids, ...noteWindowFinishedImages(this.options.categoryId)])])
    } catch {
      // The native side keeps what it could not sort out; the next close tries again.
    }
  }

  // Remembers a position through every later transaction.
  trackPosition(pos: number): () => number | null {
    let current: number | null = pos
    const follow = ({ transaction }: { transaction: { mapping: { mapResult(p: number): { pos: number; deleted: boolean } } } }) => {
      if (current === null) return
      const result = transaction.mapping.mapResult(current)
      current = result.pos
    }
    this.editor.on('transaction', follow as never)
    return () => {
      this.editor.off('transaction', follow as never)
      return current
    }
  }

  private insertionPoint(): number {
    const { selection } = this.editor.state
    if (selection instanceof CellSelection) {
      const cell = selection.$anchorCell
      return TextSelection.near(this.editor.state.doc.resolve(cell.pos + cell.nodeAfter!.nodeSize - 1), -1).from
    }
    return selection.from
  }

  async insertFile(): Promise<void> {
    const owner = this.fileOwner()
    if (this.destroyed || this.options.readOnly || this.options.existingMediaOnly || !owner) return
    if (!hasDesktopBridge()) {
      this.options.onLimit({ title: '插入附件', message: FILE_DESKTOP_ONLY })
      return
    }
    if (this.freeImageSlots() === 0) {
      this.options.onLimit(this.countLimitDialog())
      return
    }
    this.options.onMessage(INSERTING_FILE)
    const release = this.trackPosition(this.insertionPoint())
    let pos: number | null = null
    try {
      await this.options.prepareUpload?.()
      const doc = this.editor.getJSON() as RichNode
      const refs = this.contextExcluding(null)
      const file = await insertEditorFile(owner, activeEditorFileIds(doc), refs)
      pos = release()
      if (this.destroyed || !file || pos === null || !sameOwner(this.fileOwner(), owner)) return
      const node = this.editor.schema.nodes.editorFile!.create({ fileId: file.id, fileName: file.fileName, extension: file.extension, byteSize: file.byteSize })
      this.editor.view.dispatch(this.editor.state.tr.insert(pos, node))
      this.options.onMessage('')
    } catch (error) {
      release()
      if (this.destroyed) return
      this.options.onMessage('')
      const described = describeAttachmentError(error)
      this.options.onLimit({ title: described.title, message: described.message, retry: described.retry ? () => void this.insertFile() : undefined })
    }
  }

  // Pictures chosen in the native dialog, read and uploaded one after another.
  async pickImages(openBrowserInput: () => void): Promise<void> {
    const owner = this.fileOwner() ?? { kind: 'note' as const, id: this.options.categoryId }
    if (this.destroyed || this.options.readOnly || this.options.existingMediaOnly) return
    const free = this.freeImageSlots()
    if (free === 0) {
      this.options.onLimit(this.countLimitDialog())
      return
    }
    if (!hasDesktopBridge()) {
      openBrowserInput()
      return
    }
    const selection = this.editor.state.selection
    await this.options.prepareUpload?.()
    const pick = await pickEditorImages(owner)
    if (!pick || this.destroyed) return
    const files = await takePickedImages(owner, pick, free)
    if (this.destroyed || !sameOwner(this.fileOwner() ?? { kind: 'note', id: this.options.categoryId }, owner)) return
    const size = this.editor.state.doc.content.size
    if (selection.to <= size) this.editor.view.dispatch(this.editor.state.tr.setSelection(TextSelection.between(this.editor.state.doc.resolve(selection.from), this.editor.state.doc.resolve(selection.to))))
    this.insertImages(files)
    await this.queue
    if (pick.files.length > free) this.options.onLimit(this.countLimitDialog())
  }

  objectUrlOf(id: string): string | undefined {
    return this.objectUrls.get(id)
  }

  destroy(): void {
    if (this.destroyed) return
    this.lastDocument = this.editor.getJSON() as RichNode
    this.destroyed = true
    void this.reconcile(this.lastDocument)
    for (const url of this.objectUrls.values()) URL.revokeObjectURL(url)
    this.objectUrls.clear()
    this.files.clear()
    this.editor.destroy()
  }
}

const OUTSIDE = 'noteOutsideVersion'
const TIMELINE_MARK = 'zq-timeline-v1:'
