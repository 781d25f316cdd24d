// The attachment policy (the same JSON text, key for key, as the native side's), the counting of a
// document's attachments, and the user's reading of the native refusal texts.
import { distinctIdsOf, forEachNode, type RichNode } from './document'

export const ATTACHMENT_POLICY_JSON =
  '{"itemLimit":100,"recordLimit":20,"todoBytes":104857600,' +
  '"noteBytes":209715200,"recordBytes":104857600,"timelineWarningBytes":524288000,"imageBytes":10485760,' +
  '"fileBytes":26214400,"largeBytes":104857600,' +
  '"largeExtensions":["psd","psb","ai","fig","xd","sketch","dwg","dxf","step","stp","stl","obj","blend",' +
  '"zip","7z","rar","tar","gz","bz2","xz","tgz","mp3","wav","m4a","aac","flac","ogg","opus","mp4","webm",' +
  '"mov","mkv","avi","wmv","mpeg","mpg"],' +
  '"externalExtensions":["docx","doc","xlsx","xls","pptx","ppt","pdf","txt","md","csv","tsv","json","log",' +
  '"xml","yaml","yml","rtf","odt","ods","odp","pages","numbers","key","psd","psb","ai","fig","xd","sketch",' +
  '"dwg","dxf","step","stp","stl","obj","blend","zip","7z","rar","tar","gz","bz2","xz","tgz","png","jpg",' +
  '"jpeg","webp","gif","bmp","heic","heif","tif","tiff","mp3","wav","m4a","aac","flac","ogg","opus","mp4",' +
  '"webm","mov","mkv","avi","wmv","mpeg","mpg"],' +
  '"imageExtensions":["png","jpg","jpeg","jpe","webp","gif","bmp","heic","heif","tif","tiff","avif","svg"]}'

export interface AttachmentPolicy {
  itemLimit: number
  recordLimit: number
  todoBytes: number
  noteBytes: number
  recordBytes: number
  timelineWarningBytes: number
  imageBytes: number
  fileBytes: number
  largeBytes: number
  largeExtensions: readonly string[]
  externalExtensions: readonly string[]
  imageExtensions: readonly string[]
}

export const attachmentPolicy: Readonly<AttachmentPolicy> = Object.freeze(JSON.parse(ATTACHMENT_POLICY_JSON) as AttachmentPolicy)

export type AttachmentOwnerLabel = '待办' | '便签' | '记录'

export interface AttachmentQuota {
  label: AttachmentOwnerLabel
  countLimit: number
  byteLimit: number
}

// The quota of an editor: a to-do's pool, one timeline record, or a note.
export function attachmentQuotaOf(owner: 'todo' | 'record' | 'note'): AttachmentQuota {
  if (owner === 'todo') return { label: '待办', countLimit: attachmentPolicy.itemLimit, byteLimit: attachmentPolicy.todoBytes }
  if (owner === 'record') return { label: '记录', countLimit: attachmentPolicy.recordLimit, byteLimit: attachmentPolicy.recordBytes }
  return { label: '便签', countLimit: attachmentPolicy.itemLimit, byteLimit: attachmentPolicy.noteBytes }
}

export interface AttachmentRefs {
  imageIds: string[]
  fileIds: string[]
}

const idOf = (node: RichNode): string | null => {
  const id = node.type === 'noteImage' ? node.attrs?.attachmentId : node.type === 'editorFile' ? node.attrs?.fileId : undefined
  return typeof id === 'string' && id !== '' ? id : null
}

// The ids a document references, each once in the order met (the upload and insertion `context`).
export function collectAttachmentRefs(node: RichNode, excludedId?: string): AttachmentRefs {
  const images = new Set<string>()
  const files = new Set<string>()
  forEachNode(node, (child) => {
    const id = idOf(child)
    if (id === null || id === excludedId) return
    ;(child.type === 'noteImage' ? images : files).add(id)
  })
  return { imageIds: [...images], fileIds: [...files] }
}

export interface AttachmentMeasure {
  count: number
  bytes: number
}

export function measureAttachments(node: RichNode): AttachmentMeasure {
  const sizes = new Map<string, number>()
  forEachNode(node, (child) => {
    const id = idOf(child)
    if (id === null) return
    const key = `${child.type}:${id}`
    const raw = child.attrs?.byteSize
    const size = typeof raw === 'number' && Number.isFinite(raw) ? raw : 0
    sizes.set(key, Math.max(sizes.get(key) ?? 0, size))
  })
  let bytes = 0
  for (const size of sizes.values()) bytes += size
  return { count: sizes.size, bytes }
}

export interface QuotaRefusal {
  title: string
  message: string
}

// The editor's check of one change: only growth past a limit is refused, so a document already
// above it may keep or shed attachments.
export function attachmentChangeRefusal(before: RichNode, after: RichNode, quota: AttachmentQuota): QuotaRefusal | null {
  const was = measureAttachments(before)
  const now = measureAttachments(after)
  if (now.count > quota.countLimit && now.count > was.count)
    return { title: '附件数量已达上限', message: attachmentCountMessage(quota.label, quota.countLimit, was.count) }
  if (now.bytes > quota.byteLimit && now.bytes > was.bytes)
    return { title: '附件总大小已达上限', message: `此${quota.label}附件总大小最多 ${quota.byteLimit / 1048576} MB。` }
  return null
}

export const attachmentCountMessage = (label: string, limit: number | string, count: number | string) =>
  `此${label}最多添加 ${limit} 个附件，目前已有 ${count} 个。`

// Made at the first size shown: a number format loads its locale's data, which costs the panel's
// start over 10 ms when this module is read.
let oneDecimal: Intl.NumberFormat | null = null

export function formatByteSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`
  oneDecimal ??= new Intl.NumberFormat('zh-CN', { maximumFractionDigits: 1 })
  return bytes >= 1048576 ? `${oneDecimal.format(bytes / 1048576)} MB` : `${oneDecimal.format(bytes / 1024)} KB`
}

export const isExternalExtension = (extension: string) => attachmentPolicy.externalExtensions.includes(extension.toLowerCase())

const FILE_ID = /^[0-9a-f]{32}$/

// The stored file ids of a document (the `activeIds` of a file insertion).
export const activeEditorFileIds = (node: RichNode) => distinctIdsOf(node, 'editorFile', 'fileId', FILE_ID)

export interface AttachmentErrorMessage {
  title: string
  message: string
  retry: boolean
}

function textOf(error: unknown): string {
  if (typeof error === 'string') return error
  if (error instanceof Error) return error.message
  return error === null || error === undefined ? '' : String(error)
}

const COUNT_REFUSAL = /ATTACHMENT_COUNT\|([^|]+)\|(\d+)\|(\d+)$/
const TOTAL_REFUSAL = /ATTACHMENT_TOTAL\|([^|]+)\|(\d+)$/
const FILE_LIMIT_REFUSAL = /^EDITOR_FILE_LIMIT\|(\d+)\|(\d+)\|/

// A native refusal as the dialog shows it; texts that carry no code are shown as they are.
export function describeAttachmentError(error: unknown): AttachmentErrorMessage {
  const text = textOf(error).replace(/^Error:\s*/, '')
  const count = COUNT_REFUSAL.exec(text)
  if (count) return { title: '附件数量已达上限', message: attachmentCountMessage(count[1]!, count[2]!, count[3]!), retry: false }
  const total = TOTAL_REFUSAL.exec(text)
  if (total) return { title: '附件总大小已达上限', message: `此${total[1]}附件总大小最多 ${formatByteSize(Number(total[2]))}。`, retry: false }
  const file = FILE_LIMIT_REFUSAL.exec(text)
  if (file) return { title: '附件太大', message: `单个附件最多 ${formatByteSize(Number(file[2]))}。`, retry: true }
  return { title: '无法插入附件', message: text, retry: false }
}
