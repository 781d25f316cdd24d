import { describe, expect, it } from 'vitest'
import { serializeRichNote } from '../../model/rich-note/document'
import { serializeTimeline } from '../../model/rich-note/timeline'
import { characterCount, nextTagColor, noteSaveStatusText, tagChoice, TAG_COLORS } from './status'

const NOW = new Date(2026, 2, 10, 12, 0, 0)
const at = (h: number, m: number, s: number, day = 10) => new Date(2026, 2, day, h, m, s).getTime()

describe('the save status of a note', () => {
  it.each([
    ['read-only', { readOnly: true, error: 'x', pending: true, savedAt: at(9, 5, 3) }, '只读'],
    ['error and pending', { readOnly: false, error: '磁盘已满', pending: true, savedAt: null }, '保存失败，正在重试'],
    ['pending', { readOnly: false, error: '', pending: true, savedAt: at(9, 5, 3) }, '保存中...'],
    ['saved today', { readOnly: false, error: '', pending: false, savedAt: at(9, 5, 3) }, '已保存 09:05:03'],
    ['saved yesterday', { readOnly: false, error: '', pending: false, savedAt: at(23, 0, 0, 9) }, '已加载最新内容'],
    ['an error with nothing pending', { readOnly: false, error: 'x', pending: false, savedAt: null }, '已加载最新内容'],
  ])('reads %s as %s', (_name, state, text) => expect(noteSaveStatusText(state, NOW)).toBe(text))
})

describe('the bottom line and new tags', () => {
  const doc = (text: string) => serializeRichNote({ type: 'doc', content: [{ type: 'paragraph', content: [{ type: 'text', text }] }] })
  it.each([
    ['a b', 'a b', 2],
    ['a rich note', doc(' 你好 \t世界😀 '), 5],
    ['a timeline', serializeTimeline({ version: 1, entries: [{ id: 'r', text: 'x y', createdAt: '2026-03-10T08:00:00' }] }), 2],
    ['nothing', '', 0],
  ])('counts %s without white space', (_name, content, count) => expect(characterCount(content)).toBe(count))

  const tags = [
    { id: 't1', name: 'work' },
    { id: 't2', name: '家' },
  ]
  it.each([
    ['Work', { kind: 'select', id: 't1' }],
    [' 家 ', { kind: 'select', id: 't2' }],
    ['字'.repeat(21), { kind: 'error', message: '标签名称最多 20 个字符' }],
    ['  ', { kind: 'error', message: '无法创建标签，请换一个名称' }],
    [' 新标签 ', { kind: 'create', name: '新标签', color: TAG_COLORS[2] }],
  ])('takes "%s" as %j', (name, choice) => expect(tagChoice(name, tags)).toEqual(choice))

  it('cycles the tag colours by the number of tags', () => {
    expect([nextTagColor(0), nextTagColor(20), nextTagColor(21)]).toEqual(['#E8734A', '#515B6B', '#E8734A'])
  })
})
