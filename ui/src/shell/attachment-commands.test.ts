import { afterEach, describe, expect, it } from 'vitest'
import * as commands from './native-commands'
import { setPageBridge } from '../native/bridge'
import { createFakeBridge } from '../testing/fake-bridge'

afterEach(() => setPageBridge(undefined))

const context = { imageIds: ['i'], fileIds: ['f'], timelineRecord: true }
const finish = { uploadId: 'u', fileName: 'a.png', mimeType: 'image/png', expectedSize: 3, width: 1, height: 2 }

describe('picture command names and argument keys', () => {
  type Case = [name: string, run: () => Promise<unknown>, command: string, args: Record<string, unknown>]
  const cases: Case[] = [
    ['beginNoteAttachmentUpload', () => commands.beginNoteAttachmentUpload(3), 'begin_note_attachment_upload', { expectedSize: 3 }],
    ['appendNoteAttachmentUpload', () => commands.appendNoteAttachmentUpload('u', 0, 'AAAA'), 'append_note_attachment_upload', { uploadId: 'u', offset: 0, base64Data: 'AAAA' }],
    ['abortNoteAttachmentUpload', () => commands.abortNoteAttachmentUpload('u'), 'abort_note_attachment_upload', { uploadId: 'u' }],
    [
      'finishNoteAttachmentUpload',
      () => commands.finishNoteAttachmentUpload({ ...finish, context, categoryId: 'n' }),
      'finish_note_attachment_upload',
      { context, uploadId: 'u', categoryId: 'n', fileName: 'a.png', mimeType: 'image/png', expectedSize: 3, width: 1, height: 2 },
    ],
    [
      'finishNoteAttachmentUpload without a context',
      () => commands.finishNoteAttachmentUpload({ ...finish, context: null, categoryId: 'n' }),
      'finish_note_attachment_upload',
      { uploadId: 'u', categoryId: 'n', fileName: 'a.png', mimeType: 'image/png', expectedSize: 3, width: 1, height: 2 },
    ],
    [
      'finishTodoImageUpload for a step',
      () => commands.finishTodoImageUpload({ ...finish, context, todoId: 't', stepId: 's' }),
      'finish_todo_image_upload',
      { context, uploadId: 'u', todoId: 't', stepId: 's', fileName: 'a.png', mimeType: 'image/png', expectedSize: 3, width: 1, height: 2 },
    ],
    ['listTodoImages', () => commands.listTodoImages('t'), 'list_todo_images', { todoId: 't' }],
    ['listTodoImages for a step', () => commands.listTodoImages('t', 's'), 'list_todo_images', { todoId: 't', stepId: 's' }],
    ['readTodoImageChunk', () => commands.readTodoImageChunk('i', 196608, 3392), 'read_todo_image_chunk', { id: 'i', offset: 196608, length: 3392 }],
    ['loadNoteAttachmentInfo', () => commands.loadNoteAttachmentInfo('i'), 'load_note_attachment_info', { id: 'i' }],
    ['reconcileNoteAttachments', () => commands.reconcileNoteAttachments('n', ['i']), 'reconcile_note_attachments', { categoryId: 'n', activeIds: ['i'] }],
  ]
  it.each(cases)('%s', async (_name, run, command, args) => {
    const bridge = createFakeBridge()
    setPageBridge(bridge)
    await run()
    expect(bridge.calls).toEqual([{ command, args }])
  })
})
