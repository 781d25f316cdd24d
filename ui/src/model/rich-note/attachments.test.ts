import { describe, expect, it } from 'vitest'
import nativePolicySource from '../../../../src/core/notes/attachment_policy.cpp?raw'
import {
  activeEditorFileIds,
  attachmentChangeRefusal,
  attachmentQuotaOf,
  ATTACHMENT_POLICY_JSON,
  attachmentCountMessage,
  attachmentPolicy,
  collectAttachmentRefs,
  describeAttachmentError,
  formatByteSize,
  isExternalExtension,
  measureAttachments,
} from './attachments'
import type { RichNode } from './document'

// The native policy text: the adjacent raw string pieces of `kAttachmentPolicyJson`, joined.
function nativePolicyJson(source: string): string {
  const start = source.indexOf('kAttachmentPolicyJson')
  const end = source.indexOf(';', source.indexOf('R"(', start))
  expect(start).toBeGreaterThan(-1)
  return [...source.slice(start, end).matchAll(/R"\((.*?)\)"/gs)].map((piece) => piece[1]).join('')
}

describe('the attachment policy', () => {
  it('is the native policy text, character for character', () => {
    expect(ATTACHMENT_POLICY_JSON).toBe(nativePolicyJson(nativePolicySource))
  })

  it('holds the twelve keys in order with their values', () => {
    expect(Object.keys(attachmentPolicy)).toEqual([
      'itemLimit',
      'recordLimit',
      'todoBytes',
      'noteBytes',
      'recordBytes',
      'timelineWarningBytes',
      'imageBytes',
      'fileBytes',
      'largeBytes',
      'largeExtensions',
      'externalExtensions',
      'imageExtensions',
    ])
    expect(attachmentPolicy).toMatchObject({ itemLimit: 100, recordLimit: 20, timelineWarningBytes: 524288000, largeBytes: 104857600 })
    expect([attachmentPolicy.imageExtensions.length, attachmentPolicy.largeExtensions.length, attachmentPolicy.externalExtensions.length]).toEqual([13, 36, 69])
  })

  it.each([
    ['PDF', true],
    ['md', true],
    ['exe', false],
    ['svg', false],
    ['', false],
  ])('lets %s be opened with the system: %s', (extension, open) => {
    expect(isExternalExtension(extension)).toBe(open)
  })
})

const image = (attachmentId: unknown, byteSize?: unknown): RichNode => ({ type: 'noteImage', attrs: { attachmentId, byteSize } })
const file = (fileId: unknown, byteSize?: unknown): RichNode => ({ type: 'editorFile', attrs: { fileId, byteSize } })
const doc = (...content: RichNode[]): RichNode => ({ type: 'doc', content: [{ type: 'paragraph', content }] })
const hex = (c: string) => c.repeat(32)

describe('counting a document', () => {
  const tree = doc(image('i1', 10), file('f1', 5), image('i1', 30), image(''), file(7), { type: 'blockquote', content: [image('i2', 'big'), file('i1', 1)] })

  it('collects the ids once each, in order, without the excluded one', () => {
    expect(collectAttachmentRefs(tree)).toEqual({ imageIds: ['i1', 'i2'], fileIds: ['f1', 'i1'] })
    expect(collectAttachmentRefs(tree, 'i1')).toEqual({ imageIds: ['i2'], fileIds: ['f1'] })
  })

  it('counts type and id pairs, each with its largest size', () => {
    expect(measureAttachments(tree)).toEqual({ count: 4, bytes: 30 + 5 + 0 + 1 })
  })

  it('lists only stored file ids as active', () => {
    expect(activeEditorFileIds(doc(file(hex('a')), file(hex('A')), file(hex('a')), file('pending-1'), file(hex('b'))))).toEqual([hex('a'), hex('b')])
  })
})

describe('sizes and messages', () => {
  it.each([
    [0, '0 B'],
    [1023, '1023 B'],
    [1024, '1 KB'],
    [1536, '1.5 KB'],
    [1048575, '1,024 KB'],
    [10485760, '10 MB'],
    [26214400, '25 MB'],
    [1153434, '1.1 MB'],
  ])('%d bytes read %s', (bytes, text) => {
    expect(formatByteSize(bytes)).toBe(text)
  })

  const cases: [name: string, error: unknown, title: string, message: string, retry: boolean][] = [
    ['a note at its count', 'ATTACHMENT_COUNT|便签|100|100', '附件数量已达上限', '此便签最多添加 100 个附件，目前已有 100 个。', false],
    ['an old note above it, from the save', '导入数据无效：ATTACHMENT_COUNT|便签|100|120', '附件数量已达上限', '此便签最多添加 100 个附件，目前已有 120 个。', false],
    ['a timeline record, as an Error', new Error('Error:  ATTACHMENT_COUNT|记录|20|20'), '附件数量已达上限', '此记录最多添加 20 个附件，目前已有 20 个。', false],
    ['a to-do over its bytes', 'ATTACHMENT_TOTAL|待办|104857600', '附件总大小已达上限', '此待办附件总大小最多 100 MB。', false],
    ['a file too large', 'EDITOR_FILE_LIMIT|30000000|26214400|报告|终稿.pdf', '附件太大', '单个附件最多 25 MB。', true],
    ['a count code in the middle of a text', 'ATTACHMENT_COUNT|便签|100|100 并且更多', '无法插入附件', 'ATTACHMENT_COUNT|便签|100|100 并且更多', false],
    ['an upload refusal', '图片分块顺序异常，请重新粘贴', '无法插入附件', '图片分块顺序异常，请重新粘贴', false],
    ['a type refusal', 'Error: 图片格式与文件内容不一致', '无法插入附件', '图片格式与文件内容不一致', false],
  ]
  it.each(cases)('reads %s', (_name, error, title, message, retry) => {
    expect(describeAttachmentError(error)).toEqual({ title, message, retry })
  })

  it('words the count message with label, limit and count', () => {
    expect(attachmentCountMessage('待办', 100, 7)).toBe('此待办最多添加 100 个附件，目前已有 7 个。')
  })
})

describe('the editor quota of one change', () => {
  const images = (count: number, byteSize = 1) => doc(...Array.from({ length: count }, (_, i) => image(`i${i}`, byteSize)))
  const count = (label: string, current: number, limit: number) => ({ title: '附件数量已达上限', message: `此${label}最多添加 ${limit} 个附件，目前已有 ${current} 个。` })
  const cases: [name: string, before: RichNode, after: RichNode, owner: 'note' | 'todo' | 'record', refusal: unknown][] = [
    ['a note with 99 gets one', images(99), images(100), 'note', null],
    ['a note with 100 gets one', images(100), images(101), 'note', count('便签', 100, 100)],
    ['a note holding 120 keeps 120', images(120), images(120), 'note', null],
    ['a note holding 120 drops to 110', images(120), images(110), 'note', null],
    ['a note holding 120 grows to 121', images(120), images(121), 'note', count('便签', 120, 100)],
    ['a timeline record at 20 gets one', images(20), images(21), 'record', count('记录', 20, 20)],
    ['a to-do past 100 MiB', images(1, 104857600), images(2, 104857600 / 2 + 1), 'todo', { title: '附件总大小已达上限', message: '此待办附件总大小最多 100 MB。' }],
    ['a to-do already past 100 MiB shrinking', images(3, 52428800), images(2, 52428800), 'todo', null],
  ]
  it.each(cases)('%s', (_name, before, after, owner, refusal) => {
    expect(attachmentChangeRefusal(before, after, attachmentQuotaOf(owner))).toEqual(refusal)
  })
})
