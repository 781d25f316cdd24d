import { describe, expect, it } from 'vitest'
import { NOT_READY_TEXT, answerExportFlush, createSearchExportWriter } from './export-main'
import type { ExportHost } from '../../export/pipeline'

function store(state: { ready?: boolean; uploads?: boolean; dirtyAfterSave?: boolean; saveFails?: boolean } = {}) {
  let dirty = true
  return {
    ready: state.ready ?? true,
    snapshot: { categories: [], todos: [] },
    flushPendingNoteUploads: async () => state.uploads ?? true,
    saveNow: async () => {
      if (state.saveFails) throw new Error('数据存储暂时不可用')
      dirty = state.dirtyAfterSave ?? false
    },
    hasUnsavedChanges: () => dirty,
  }
}

describe('the main window answers the export window', () => {
  it.each([
    ['saved', {}, true, ''],
    ['not loaded yet', { ready: false }, true, NOT_READY_TEXT],
    ['signed out', {}, false, NOT_READY_TEXT],
    ['pictures still uploading', { uploads: false }, true, '图片尚未保存完成，请稍后重试'],
    ['changes the save left', { dirtyAfterSave: true }, true, '最新内容尚未保存，请稍后重试'],
    ['a failing save', { saveFails: true }, true, '数据存储暂时不可用'],
  ])('%s', async (_name, state, signedIn, error) => {
    const replies: unknown[] = []
    await answerExportFlush({ id: 'r1' }, { store: store(state), signedIn: () => signedIn, reply: async (payload) => void replies.push(payload) })
    expect(replies).toEqual([{ id: 'r1', error }])
  })

  it('ignores a request without an id', async () => {
    const replies: unknown[] = []
    for (const request of [null, {}, { id: 7 }, { id: '' }]) await answerExportFlush(request, { store: store(), signedIn: () => true, reply: async (payload) => void replies.push(payload) })
    expect(replies).toEqual([])
  })
})

describe("the search page's writer", () => {
  it('writes the text formats with the tag names and describes failures in the shared wording', async () => {
    const written: string[] = []
    const host = {
      desktop: () => true,
      saveDialog: async () => '/d/a.csv',
      checkNotes: async () => null,
      writeText: async (_path: string, content: string) => void written.push(content),
    } as unknown as ExportHost
    const writer = createSearchExportWriter({ host, tags: () => [{ id: 't', name: '工作', color: '#000', sortOrder: 0 }], setActive: async () => undefined, grantProtectedExport: async () => true })
    const result = await writer.write({ tab: 'todo', format: 'csv', fileName: 'quorvelle-todo-x.csv', notes: [], todos: [{ id: '1', title: '写报告', tagIds: ['t'], steps: [] } as never] })
    expect(result).toMatchObject({ path: '/d/a.csv', format: 'CSV' })
    expect(written[0]).toContain('写报告')
    expect(written[0]).toContain('工作')
    expect(writer.describe(new Error('(os error 32)'))).toContain('同名文件正在被其他程序使用')
  })
})
