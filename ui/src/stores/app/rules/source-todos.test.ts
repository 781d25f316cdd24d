import { describe, expect, it } from 'vitest'
import { parseRichNote, serialiseRichNote, type RichNode } from '../../../model/remark'
import { dialogSchedule, furtherTargetsError, listChoiceExists, markSelectionSource, remarkDraftContent, TODO_SOURCE_MARK } from './source-todos'

describe('the schedule a dialog hands in', () => {
  it.each([
    ['no value', '', { dueDate: null, scheduleHasTime: false }],
    ['a day', '2026-03-05', { dueDate: '2026-03-05T00:00:00', scheduleHasTime: false }],
    ['a time in minutes gets seconds', '2026-03-05T09:30', { dueDate: '2026-03-05T09:30:00', scheduleHasTime: true }],
    ['a full time', '2026-03-05T09:30:15', { dueDate: '2026-03-05T09:30:15', scheduleHasTime: true }],
    ['a day that does not exist', '2026-02-30', null],
    ['a clock out of range', '2026-03-05T25:00', null],
    ['a day with trailing text', '2026-03-05x', null],
    ['no text', 20260305, null],
  ] as const)('%s', (_, value, expected) => {
    expect(dialogSchedule(value)).toEqual(expected)
  })
})

describe('the checks on a chosen list and on further objects', () => {
  const lists = [{ id: 'L1' }]
  it.each([
    [undefined, true],
    ['', true],
    ['__default__', true],
    ['L1', true],
    ['L2', false],
  ] as const)('list %s exists: %s', (id, expected) => {
    expect(listChoiceExists(id, lists)).toBe(expected)
  })

  it.each([
    ['none', undefined, ''],
    ['an empty list', [], ''],
    ['valid objects', [{ id: 'a', kind: 'todo' }, { id: 'n', kind: 'note', entryId: 'e' }], ''],
    ['fifty-one objects', Array.from({ length: 51 }, (_, i) => ({ id: `t${i}`, kind: 'todo' })), '最多关联 5 项，请先移除一项'],
    ['an invalid object', [{ id: 'a b', kind: 'todo' }], '请选择有效的关联对象'],
    ['no list', { id: 'a', kind: 'todo' }, '请选择有效的关联对象'],
  ] as const)('%s', (_, targets, expected) => {
    expect(furtherTargetsError(targets)).toBe(expected)
  })
})

describe('the remark sent with a new to-do', () => {
  const image = { type: 'noteImage', attrs: { attachmentId: 'img' } }
  const file = { type: 'editorFile', attrs: { fileId: 'f'.repeat(32), fileName: '报告.pdf' } }
  const remark = serialiseRichNote({ type: 'doc', content: [{ type: 'paragraph', content: [{ type: 'text', text: '旧备注' }, image] }, { type: 'paragraph', content: [file] }] })

  it('keeps a document whose text is the notes', () => {
    expect(remarkDraftContent(remark, '旧备注')).toBe(remark)
  })

  it('rebuilds other notes keeping the images and files', () => {
    const doc = parseRichNote(remarkDraftContent(remark, '新备注'))!
    const text = JSON.stringify(doc)
    expect(text).toContain('新备注')
    expect(text).not.toContain('旧备注')
    expect(text).toContain('"noteImage"')
    expect(text).toContain('"editorFile"')
  })

  it.each([null, '', 'plain text', 'zq-rich-note-v1:{broken'])('sends nothing for %j', (value) => {
    expect(remarkDraftContent(value, '备注')).toBeNull()
  })
})

describe('marking the selected note text as a to-do source', () => {
  // Positions: paragraph opens at 0, "ab" at 1-2, image 3, "cd" 4-5, paragraph closes at 6; the
  // second paragraph opens at 7 and holds "ef" at 8-9.
  const doc: RichNode = {
    type: 'doc',
    content: [
      { type: 'paragraph', content: [{ type: 'text', text: 'ab', marks: [{ type: 'bold' }] }, { type: 'noteImage', attrs: {} }, { type: 'text', text: 'cd' }] },
      { type: 'paragraph', content: [{ type: 'text', text: 'ef', marks: [{ type: TODO_SOURCE_MARK, attrs: { todoId: 'old' } }] }] },
    ],
  }
  const markedText = (node: RichNode): string[] =>
    node.type === 'text'
      ? (node.marks ?? []).some((m) => (m as { type: string; attrs?: { todoId?: string } }).attrs?.todoId === 'new')
        ? [node.text!]
        : []
      : (node.content ?? []).flatMap(markedText)

  it.each([
    ['within one text node', 2, 3, 'b', ['b']],
    ['across an image', 2, 6, 'bcd', ['b', 'cd']],
    ['across paragraphs, white space aside', 4, 10, 'cd\nef', ['cd', 'ef']],
  ] as const)('%s', (_, from, to, text, expected) => {
    const marked = markSelectionSource(doc, { from, to, text }, 'new')!
    expect(markedText(marked)).toEqual(expected)
  })

  it('keeps other marks and replaces an earlier source mark', () => {
    const marked = markSelectionSource(doc, { from: 1, to: 10, text: 'abcdef' }, 'new')!
    const texts = marked.content!.flatMap((p) => p.content ?? []).filter((n) => n.type === 'text')
    expect(texts[0]!.marks).toEqual([{ type: 'bold' }, { type: TODO_SOURCE_MARK, attrs: { todoId: 'new' } }])
    expect(texts[2]!.marks).toEqual([{ type: TODO_SOURCE_MARK, attrs: { todoId: 'new' } }])
    expect(JSON.stringify(doc)).toContain('"old"')
  })

  it.each([
    ['text that differs', 1, 3, 'xy'],
    ['a range over no text', 3, 4, ''],
    ['a reversed range', 3, 1, 'ab'],
    ['a range past the end', 20, 30, 'zz'],
  ] as const)('leaves the note alone for %s', (_, from, to, text) => {
    expect(markSelectionSource(doc, { from, to, text }, 'new')).toBeNull()
  })
})
