// The export pipeline shared by the export window and the search page: asks for the path, checks it,
// builds the document formats, and hands the content to the host's writer (the shell's commands, or the
// browser's download), which the window gives it.
import type { CategoryRecord, TodoRecord } from '../model/records'
import { EXPORT_FORMATS, type ExportFormat } from './formats'
import { base64OfBytes } from '../attachments/bytes'

export const EXPORT_LIMIT_BYTES = 67108864

export const PIPELINE_TEXTS = {
  nothing: '请选择需要导出的内容',
  pdfInBrowser: 'PDF 导出请在 Windows 桌面版中使用；浏览器中可先导出 HTML 图文文档',
  extension: (extension: string) => `请选择 .${extension} 文件名，避免文件内容与扩展名不一致`,
  tooLarge: '导出内容过大，请缩小导出范围后重试',
  dialogTitle: '选择导出文件的保存位置',
  filter: '导出文件',
} as const

const DOCUMENT_FORMATS: ReadonlySet<ExportFormat> = new Set(['html', 'pdf', 'docx'])
export const isDocumentFormat = (format: ExportFormat) => DOCUMENT_FORMATS.has(format)

export interface ExportResult {
  path: string
  fileName: string
  format: string
  protected: boolean
  browser: boolean
}

export const isExportResult = (value: unknown): value is ExportResult =>
  !!value && typeof value === 'object' && typeof (value as ExportResult).path === 'string' && typeof (value as ExportResult).format === 'string'

export interface ExportJob {
  fileName: string
  format: ExportFormat
  content?: string
  notes: readonly CategoryRecord[]
  todos: readonly TodoRecord[]
  tagNamesById: ReadonlyMap<string, string>
}

// What the pipeline needs of the shell; tests hand in their own.
export interface ExportHost {
  desktop(): boolean
  saveDialog(options: { title: string; defaultPath: string; filters: { name: string; extensions: string[] }[] }): Promise<string | null>
  checkNotes(noteIds: string[]): Promise<unknown>
  writeText(path: string, content: string, noteIds: string[]): Promise<unknown>
  writeDocument(path: string, content: string, noteIds: string[]): Promise<unknown>
  download(fileName: string, data: string | Uint8Array, type: string): void
  notesHtml(notes: readonly CategoryRecord[]): Promise<string>
  todosHtml(todos: readonly TodoRecord[], tagNamesById: ReadonlyMap<string, string>): Promise<string>
  wordPackage(html: string): Promise<Uint8Array>
}

const WORD_TYPE = 'application/vnd.openxmlformats-officedocument.wordprocessingml.document'

const lastComponent = (path: string) => path.split(/[\\/]/).filter(Boolean).pop() ?? path
const utf8Length = (text: string) => new TextEncoder().encode(text).length

export async function runExport(job: ExportJob, host: ExportHost): Promise<ExportResult | null> {
  const notes = [...job.notes]
  const todos = JSON.parse(JSON.stringify(job.todos)) as TodoRecord[]
  const document = isDocumentFormat(job.format)
  const extension = EXPORT_FORMATS[job.format].extension
  const desktop = host.desktop()
  if (document && !notes.length && !todos.length) throw new Error(PIPELINE_TEXTS.nothing)
  if (job.format === 'pdf' && !desktop) throw new Error(PIPELINE_TEXTS.pdfInBrowser)
  let path = job.fileName
  if (desktop) {
    const chosen = await host.saveDialog({ title: PIPELINE_TEXTS.dialogTitle, defaultPath: job.fileName, filters: [{ name: PIPELINE_TEXTS.filter, extensions: [extension] }] })
    if (!chosen) return null
    path = chosen
  }
  if (!path.toLowerCase().endsWith(`.${extension}`)) throw new Error(PIPELINE_TEXTS.extension(extension))
  const noteIds = notes.map((note) => note.id)
  const isProtected = notes.some((note) => note.privacyProtected === true)
  if (desktop && notes.length) await host.checkNotes(noteIds)
  let content = job.content ?? ''
  let bytes: Uint8Array | null = null
  if (document) {
    content = notes.length ? await host.notesHtml(notes) : await host.todosHtml(todos, job.tagNamesById)
    if (job.format === 'docx') {
      bytes = await host.wordPackage(content)
      content = base64OfBytes(bytes)
    }
  }
  if (utf8Length(content) > EXPORT_LIMIT_BYTES) throw new Error(PIPELINE_TEXTS.tooLarge)
  if (desktop) {
    await (document ? host.writeDocument(path, content, noteIds) : host.writeText(path, content, noteIds))
  } else {
    const type = job.format === 'docx' ? WORD_TYPE : job.format === 'html' ? 'text/html;charset=utf-8' : 'text/plain;charset=utf-8'
    host.download(job.fileName, bytes ?? content, type)
  }
  return { path, fileName: desktop ? lastComponent(path) : job.fileName, format: extension.toUpperCase(), protected: isProtected, browser: !desktop }
}

// The local time as YYYYMMDD-HHMMSS-mmm.
const pad = (value: number, width = 2) => String(value).padStart(width, '0')
export function exportStamp(at: Date): string {
  return `${pad(at.getFullYear(), 4)}${pad(at.getMonth() + 1)}${pad(at.getDate())}-${pad(at.getHours())}${pad(at.getMinutes())}${pad(at.getSeconds())}-${pad(at.getMilliseconds(), 3)}`
}
export const proposedFileName = (kind: 'todo' | 'note', at: Date, format: ExportFormat) =>
  `Quorvelle-${kind === 'todo' ? '待办' : '便签'}-${exportStamp(at)}.${EXPORT_FORMATS[format].extension}`

export const EXPORT_ERROR_TEXTS = {
  inUse: '导出失败：同名文件正在被其他程序使用，请关闭该文件后重试，或更换文件名、保存位置。',
  disk: '导出失败：磁盘空间不足，请更换保存位置或腾出空间后重试。',
  permission: '导出失败：没有该位置的写入权限，请选择有权限的文件夹或检查文件是否只读。',
  privacy: '导出失败：请重新验证隐私锁密码后，再导出受保护便签。',
  prefix: '导出失败：',
} as const

const osError = (codes: string) => new RegExp(`os error (?:${codes})(?!\\d)`, 'i')
const ERROR_RULES: ReadonlyArray<{ match: RegExp; text: string }> = [
  { match: osError('32|33'), text: EXPORT_ERROR_TEXTS.inUse },
  { match: /sharing violation|另一个程序正在使用|being used by another process/i, text: EXPORT_ERROR_TEXTS.inUse },
  { match: osError('112|28'), text: EXPORT_ERROR_TEXTS.disk },
  { match: /no space left|磁盘空间不足/i, text: EXPORT_ERROR_TEXTS.disk },
  { match: osError('5|13'), text: EXPORT_ERROR_TEXTS.permission },
  { match: /permission denied|拒绝访问/i, text: EXPORT_ERROR_TEXTS.permission },
  { match: /PRIVACY_EXPORT/, text: EXPORT_ERROR_TEXTS.privacy },
]

export function messageOf(error: unknown): string {
  if (error instanceof Error) return error.message
  if (typeof error === 'string') return error
  if (error && typeof error === 'object' && typeof (error as { message?: unknown }).message === 'string') return (error as { message: string }).message
  return String(error)
}

export function exportErrorText(error: unknown): string {
  const message = messageOf(error)
  const rule = ERROR_RULES.find((candidate) => candidate.match.test(message))
  if (rule) return rule.text
  return message.startsWith(EXPORT_ERROR_TEXTS.prefix) ? message : EXPORT_ERROR_TEXTS.prefix + message
}
