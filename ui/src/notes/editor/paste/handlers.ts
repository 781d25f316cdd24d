// The editor's clipboard: paste and drop with pictures, the menu's paste, and copy and cut that carry
// pictures as data URLs (the browser's own copy would leave them behind as addresses).
import type { Editor } from '@tiptap/core'
import type { Node as PmNode } from '@tiptap/pm/model'
import type { EditorView } from '@tiptap/pm/view'
import { renderNoteHtml, type RichNode } from '../../../model/rich-note'
import { IMAGE_TYPES } from '../../../attachments/bytes'
import { loadNoteImage } from '../../../attachments/images'
import { readClipboardDocumentRtf } from '../../../shell/native-commands'
import type { NoteEditorSession } from '../session'
import type { ImageBackend } from '../types'
import { DEFAULT_PICTURE_NAME, encodeAsPng, htmlHoldsPictures, htmlNeedsRtf, type PictureSources } from './pictures'
import { plainTextOfSelection } from './plain-text'
import { readClipboardRtf, type RtfChunkReader } from './rtf'

export const MENU_PASTE_FAILED = '无法通过菜单读取剪贴板，请按 Ctrl+V 粘贴。'
export const PICTURE_COPY_UNAVAILABLE = '当前环境无法复制图片，请使用支持图片剪贴板的系统环境'
export const COPY_REFUSED = '请使用 Ctrl+C 复制。'
export const CUT_REFUSED = '请使用 Ctrl+X 剪切。'

export interface ClipboardOptions {
  session: () => NoteEditorSession | null
  readOnly: () => boolean
  existingMediaOnly: () => boolean
  imageBackend: () => ImageBackend | null
  desktop: () => boolean
  onMessage: (text: string) => void
  readChunk?: RtfChunkReader
  sources?: PictureSources
  clipboard?: () => Clipboard | undefined
}

const isImage = (type: string) => IMAGE_TYPES.includes(type.toLowerCase()) || type.toLowerCase().startsWith('image/')

// The longer of the item list's image files and the file list (the items on a tie).
export function clipboardImageFiles(data: DataTransfer): File[] {
  const items = [...(data.items ?? [])].filter((item) => item.kind === 'file' && isImage(item.type)).map((item) => item.getAsFile()).filter((file): file is File => !!file)
  const files = [...(data.files ?? [])].filter((file) => isImage(file.type))
  return files.length > items.length ? files : items
}

const messageOf = (error: unknown) => String(error instanceof Error ? error.message : error).replace(/^Error:\s*/, '')

function picturesIn(state: Editor['state']): PmNode[] {
  const pictures: PmNode[] = []
  for (const range of state.selection.ranges)
    state.doc.nodesBetween(range.$from.pos, range.$to.pos, (node) => {
      if (node.type.name === 'noteImage') pictures.push(node)
    })
  return pictures
}

const dataUrlOf = (blob: Blob) =>
  new Promise<string>((resolve, reject) => {
    const reader = new FileReader()
    reader.onload = () => resolve(String(reader.result))
    reader.onerror = () => reject(reader.error ?? new Error('无法读取图片'))
    reader.readAsDataURL(blob)
  })

export function createClipboardHandlers(editor: () => Editor | null, options: ClipboardOptions) {
  const readChunk: RtfChunkReader = options.readChunk ?? ((args) => readClipboardDocumentRtf(args.expectedText, args.offset, args.sequence))
  const clipboard = options.clipboard ?? (() => navigator.clipboard as Clipboard | undefined)

  // The RTF whose pictures a word processor's HTML only points at, read when nothing else holds them.
  function rtfFor(html: string, text: string, eventRtf: string): string | Promise<string> | null {
    if (eventRtf) return eventRtf
    if (!options.desktop() || !text || !htmlNeedsRtf(html)) return null
    const session = options.session()
    return readClipboardRtf(text, readChunk, () => !!session && options.session() === session && !editor()?.isDestroyed).catch(() => '')
  }

  function handlePaste(_view: EditorView, event: ClipboardEvent): boolean {
    if (options.readOnly()) return true
    const data = event.clipboardData
    const session = options.session()
    if (!data || !session) return false
    const files = clipboardImageFiles(data)
    const html = data.getData('text/html')
    const text = data.getData('text/plain')
    if (html && htmlHoldsPictures(html)) {
      session.pasteHtml(html, files, rtfFor(html, text, data.getData('text/rtf') || data.getData('application/rtf')), options.sources)
      return true
    }
    if (files.length === 0 || (options.existingMediaOnly() && text)) return false
    session.insertImages(files, text)
    return true
  }

  function handleDrop(view: EditorView, event: DragEvent): boolean {
    if (options.readOnly()) return true
    const files = [...(event.dataTransfer?.files ?? [])].filter((file) => isImage(file.type))
    const instance = editor()
    if (files.length === 0 || !instance) return false
    event.preventDefault()
    if (options.existingMediaOnly()) return true
    const hit = view.posAtCoords({ left: event.clientX, top: event.clientY })
    if (hit) instance.commands.setTextSelection(hit.pos)
    options.session()?.insertImages(files)
    return true
  }

  async function menuPaste(): Promise<void> {
    const instance = editor()
    const session = options.session()
    if (!instance || !session || options.readOnly()) return
    instance.commands.focus()
    try {
      if (document.execCommand('paste')) return
    } catch {
      // Refused: read the asynchronous clipboard below.
    }
    try {
      const board = clipboard()
      if (!board) throw new Error(MENU_PASTE_FAILED)
      const files: File[] = []
      let html: string | null = null
      let text = ''
      for (const item of await board.read()) {
        for (const type of item.types) {
          if (isImage(type)) files.push(new File([await item.getType(type)], DEFAULT_PICTURE_NAME, { type }))
          else if (type === 'text/html' && html === null) html = await (await item.getType(type)).text()
          else if (type === 'text/plain' && !text) text = await (await item.getType(type)).text()
        }
      }
      if (instance.isDestroyed) return
      if (html !== null) {
        if (htmlHoldsPictures(html)) session.pasteHtml(html, files, rtfFor(html, text, ''), options.sources)
        else instance.view.pasteHTML(html)
      } else if (files.length > 0) session.insertImages(files)
      else instance.view.pasteText(text || (await board.readText()))
    } catch {
      options.onMessage(MENU_PASTE_FAILED)
    }
  }

  async function pictureFile(node: PmNode, session: NoteEditorSession): Promise<File> {
    const id = String(node.attrs.attachmentId ?? '')
    const pending = session.pendingFile(id)
    if (pending) return pending
    const backend = options.imageBackend()
    const src = backend ? (await backend.load(id)).src : (await loadNoteImage(id)).dataUrl
    const blob = await (await fetch(src)).blob()
    return new File([blob], String(node.attrs.fileName || '图片'), { type: blob.type || String(node.attrs.mimeType || 'image/png') })
  }

  // Copy and cut of a selection that holds pictures; false leaves the browser's own copy to run.
  function copyWithPictures(cut: boolean): boolean {
    const instance = editor()
    const session = options.session()
    if (!instance || !session) return false
    const pictures = picturesIn(instance.state)
    if (pictures.length === 0) return false
    void writePictures(instance, session, pictures, cut)
    return true
  }

  async function writePictures(instance: Editor, session: NoteEditorSession, pictures: PmNode[], cut: boolean): Promise<void> {
    const board = clipboard()
    if (!board?.write || typeof ClipboardItem === 'undefined') return options.onMessage(PICTURE_COPY_UNAVAILABLE)
    const { doc, selection } = instance.state
    const text = plainTextOfSelection(instance.state)
    try {
      const images = new Map<string, string>()
      const files = new Map<string, File>()
      for (const node of pictures) {
        const id = String(node.attrs.attachmentId ?? '')
        if (files.has(id)) continue
        const file = await pictureFile(node, session)
        files.set(id, file)
        images.set(id, await dataUrlOf(file))
      }
      const slice = selection.content()
      const html = renderNoteHtml({ type: 'doc', content: slice.content.toJSON() as RichNode[] }, images)
      const parts: Record<string, Blob> = { 'text/html': new Blob([html], { type: 'text/html' }), 'text/plain': new Blob([text], { type: 'text/plain' }) }
      if (pictures.length === 1 && !text.trim()) {
        const file = files.values().next().value!
        parts['image/png'] = file.type === 'image/png' ? file : await (options.sources?.encodePng ?? encodeAsPng)(images.values().next().value!, file.name)
      }
      await board.write([new ClipboardItem(parts)])
      if (cut && !instance.isDestroyed && instance.isEditable && instance.state.doc === doc && instance.state.selection.eq(selection)) instance.commands.deleteSelection()
    } catch (error) {
      options.onMessage(messageOf(error))
    }
  }

  // The menu's copy and cut: pictures through the asynchronous clipboard, else the browser's command.
  function menuCopy(cut: boolean): void {
    if (copyWithPictures(cut)) return
    let done = false
    try {
      done = document.execCommand(cut ? 'cut' : 'copy')
    } catch {
      done = false
    }
    if (!done) options.onMessage(cut ? CUT_REFUSED : COPY_REFUSED)
  }

  const copyEvent = (cut: boolean) => (_view: EditorView, event: Event) => {
    if (cut && options.readOnly()) return false
    if (!copyWithPictures(cut)) return false
    event.preventDefault()
    return true
  }

  return { handlePaste, handleDrop, menuPaste, menuCopy, copy: copyEvent(false), cut: copyEvent(true) }
}
