import { describe, expect, it, vi } from 'vitest'
import type { CategoryRecord, TodoRecord } from '../model/records'
import { bytesOfBase64 } from '../attachments/bytes'
import { EXPORT_LIMIT_BYTES, PIPELINE_TEXTS, exportErrorText, proposedFileName, runExport, type ExportHost, type ExportJob } from './pipeline'

function fakeHost(overrides: Partial<ExportHost> & { path?: string | null } = {}) {
  const calls: string[] = []
  const host: ExportHost = {
    desktop: () => true,
    saveDialog: vi.fn(async () => (overrides.path === undefined ? '/home/u/out.csv' : overrides.path)),
    checkNotes: vi.fn(async (ids: string[]) => void calls.push(`check ${ids.join(',')}`)),
    writeText: vi.fn(async (path: string) => void calls.push(`text ${path}`)),
    writeDocument: vi.fn(async (path: string) => void calls.push(`document ${path}`)),
    download: vi.fn(),
    notesHtml: async (notes) => `<html>${notes.map((n) => n.title).join('|')}</html>`,
    todosHtml: async (todos) => `<html>${todos.map((t) => t.title).join('|')}</html>`,
    wordPackage: async () => new Uint8Array([80, 75, 3, 4, 255]),
    ...overrides,
  }
  return { host, calls }
}

const note = (id: string, extra: Partial<CategoryRecord> = {}) => ({ id, kind: 0, title: `便签${id}`, content: '', ...extra }) as CategoryRecord
const todo = (id: string) => ({ id, title: `待办${id}`, steps: [], createdAt: '2026-03-01T09:00:00' }) as unknown as TodoRecord
const job = (extra: Partial<ExportJob> = {}): ExportJob => ({ fileName: 'Quorvelle-待办-x.csv', format: 'csv', content: 'a,b\r\n', notes: [], todos: [todo('1')], tagNamesById: new Map(), ...extra })

describe('export error wording', () => {
  const permission = '导出失败：没有该位置的写入权限，请选择有权限的文件夹或检查文件是否只读。'
  const inUse = '导出失败：同名文件正在被其他程序使用，请关闭该文件后重试，或更换文件名、保存位置。'
  const disk = '导出失败：磁盘空间不足，请更换保存位置或腾出空间后重试。'
  it.each([
    ['Access is denied. (os error 5)', permission],
    ['Permission denied (os error 13)', permission],
    ['拒绝访问', permission],
    ['(os error 32)', inUse],
    ['(os error 33)', inUse],
    ['The process cannot access the file because it is BEING USED BY ANOTHER PROCESS', inUse],
    ['(os error 28)', disk],
    ['No space left on device', disk],
    ['(os error 112)', disk],
    ['(os error 50)', '导出失败：(os error 50)'],
    ['(os error 52)', '导出失败：(os error 52)'],
    ['(os error 130)', '导出失败：(os error 130)'],
    ['PRIVACY_EXPORT: 请先验证', '导出失败：请重新验证隐私锁密码后，再导出受保护便签。'],
    ['导出失败：已经说明', '导出失败：已经说明'],
    ['写入失败', '导出失败：写入失败'],
  ])('%s', (message, text) => {
    expect(exportErrorText(new Error(message))).toBe(text)
    expect(exportErrorText(message)).toBe(text)
  })
})

describe('export pipeline', () => {
  it.each([
    ['the right extension', '/home/u/a.csv', 'csv', null],
    ['capitals', '/home/u/X.CSV', 'csv', null],
    ['another format', '/home/u/a.txt', 'csv', '请选择 .csv 文件名，避免文件内容与扩展名不一致'],
    ['a name that only contains it', '/home/u/a.csv.bak', 'csv', '请选择 .csv 文件名，避免文件内容与扩展名不一致'],
    ['plain text as txt', '/home/u/a.TXT', 'text', null],
    ['plain text as text', '/home/u/a.text', 'text', '请选择 .txt 文件名，避免文件内容与扩展名不一致'],
  ] as const)('checks the chosen path: %s', async (_name, path, format, refusal) => {
    const { host, calls } = fakeHost({ path })
    const run = runExport(job({ format }), host)
    if (refusal) {
      await expect(run).rejects.toThrow(refusal)
      expect(calls).toEqual([])
    } else {
      expect(await run).toMatchObject({ path, fileName: path.split('/').pop(), browser: false })
      expect(calls).toEqual([`text ${path}`])
    }
  })

  it('ends with nothing when the save dialog is cancelled', async () => {
    const { host, calls } = fakeHost({ path: null })
    expect(await runExport(job(), host)).toBeNull()
    expect(calls).toEqual([])
  })

  it('refuses content over 64 MiB (counted in UTF-8) before any native write', async () => {
    // Three bytes a character: under the limit in characters, over it in bytes.
    const { host, calls } = fakeHost()
    await expect(runExport(job({ content: '字'.repeat(Math.ceil(EXPORT_LIMIT_BYTES / 3) + 1) }), host)).rejects.toThrow(PIPELINE_TEXTS.tooLarge)
    expect(calls).toEqual([])
    const { host: fits, calls: written } = fakeHost()
    await runExport(job({ content: 'a'.repeat(EXPORT_LIMIT_BYTES) }), fits)
    expect(written).toHaveLength(1)
  })

  it('checks the notes, then writes the document with their ids, and marks protected content', async () => {
    const { host, calls } = fakeHost({ path: '/d/n.html' })
    const notes = [note('a'), note('b', { privacyProtected: true })]
    const result = await runExport(job({ format: 'html', content: undefined, notes, todos: [] }), host)
    expect(calls).toEqual(['check a,b', 'document /d/n.html'])
    expect(host.writeDocument).toHaveBeenCalledWith('/d/n.html', '<html>便签a|便签b</html>', ['a', 'b'])
    expect(result).toMatchObject({ format: 'HTML', protected: true })
  })

  it('a refusal of the note check writes nothing', async () => {
    const { host, calls } = fakeHost({ path: '/d/n.pdf', checkNotes: async () => Promise.reject(new Error('PRIVACY_EXPORT: 请验证')) })
    await expect(runExport(job({ format: 'pdf', notes: [note('a')], todos: [] }), host)).rejects.toThrow('PRIVACY_EXPORT')
    expect(calls).toEqual([])
  })

  it('hands Word over as the Base64 text of the package', async () => {
    const { host } = fakeHost({ path: '/d/t.docx' })
    await runExport(job({ format: 'docx', content: undefined }), host)
    const content = vi.mocked(host.writeDocument).mock.calls[0]![1]
    expect([...bytesOfBase64(content)!]).toEqual([80, 75, 3, 4, 255])
    expect(vi.mocked(host.writeDocument).mock.calls[0]![2]).toEqual([])
  })

  it.each([
    ['a document format with nothing chosen', job({ format: 'html', todos: [] }), true, PIPELINE_TEXTS.nothing],
    ['PDF in a browser', job({ format: 'pdf' }), false, PIPELINE_TEXTS.pdfInBrowser],
  ])('refuses %s', async (_name, given, desktop, text) => {
    const { host, calls } = fakeHost({ desktop: () => desktop })
    await expect(runExport(given, host)).rejects.toThrow(text)
    expect(host.saveDialog).not.toHaveBeenCalled()
    expect(calls).toEqual([])
  })

  it('in a browser offers a download under the proposed name', async () => {
    const { host } = fakeHost({ desktop: () => false })
    const result = await runExport(job({ format: 'docx', fileName: 'Quorvelle-待办-x.docx' }), host)
    expect(host.saveDialog).not.toHaveBeenCalled()
    expect(host.download).toHaveBeenCalledWith('Quorvelle-待办-x.docx', new Uint8Array([80, 75, 3, 4, 255]), 'application/vnd.openxmlformats-officedocument.wordprocessingml.document')
    expect(result).toMatchObject({ browser: true, fileName: 'Quorvelle-待办-x.docx', format: 'DOCX' })
  })

  it('does not change the records it was given', async () => {
    const given = [todo('1')]
    const { host } = fakeHost({ path: '/d/t.html', todosHtml: async (todos) => ((todos[0] as { title: string }).title = '改', '<html></html>') })
    await runExport(job({ format: 'html', todos: given }), host)
    expect(given[0]!.title).toBe('待办1')
  })
})

describe('proposed file name', () => {
  it.each([
    [new Date(2026, 0, 5, 7, 8, 9, 4), 'todo', 'csv', 'Quorvelle-待办-20260105-070809-004.csv'],
    [new Date(2026, 11, 31, 23, 59, 59, 999), 'note', 'text', 'Quorvelle-便签-20261231-235959-999.txt'],
  ] as const)('%s', (at, kind, format, name) => {
    expect(proposedFileName(kind, at, format)).toBe(name)
  })
})
