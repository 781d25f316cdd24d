import { describe, expect, it } from 'vitest'
import { splitPastedTodos } from './paste-splitter'

const NOW = new Date(2026, 11, 22, 10, 0, 0)
const list = (n: number) => Array.from({ length: n }, (_, i) => `${i + 1}. 第${i + 1}件事`).join('\n')
const paragraph = (n: number) => '段'.repeat(n)

describe('splitPastedTodos', () => {
  it('splits five numbered lines into five items, and only into an empty field', () => {
    const review = splitPastedTodos(list(5), null, true, NOW)
    expect(review && 'items' in review && review.items.map((i) => i.title)).toEqual(['第1件事', '第2件事', '第3件事', '第4件事', '第5件事'])
    expect(splitPastedTodos(list(5), null, false, NOW)).toBeNull()
    const long = `${paragraph(80)}\n${list(5)}`
    const one = splitPastedTodos(long, null, false, NOW)
    expect(one && 'items' in one && one.items).toHaveLength(1)
  })

  it('a 130-character paragraph becomes one to-do: 100 in the title, 30 in the notes', () => {
    const review = splitPastedTodos(paragraph(130), null, true, NOW)
    expect(review).toEqual({ items: [expect.objectContaining({ title: paragraph(100), details: ['详情备注 30 字'] })] })
    expect(review && 'items' in review && review.items[0]!.todo.notes).toBe(paragraph(30))
  })

  it.each([
    [list(21), { error: '一次最多识别 20 条待办，请分批粘贴。' }],
    ['x'.repeat(204_001), { error: '粘贴内容过长，请分成几段后再粘贴。' }],
    [`${'长'.repeat(101)}\n${'注'.repeat(5001)}`, { error: '单条待办的详情备注最多 5000 字，请分段粘贴。' }],
    ['短短一行', null],
  ])('refuses or passes through (%#)', (text, expected) => {
    expect(splitPastedTodos(text, null, true, NOW)).toEqual(expected)
  })

  it('recognises each item and keeps what waits for confirmation as text', () => {
    const review = splitPastedTodos('1. 明天下午3点开会 #工作\n2. 跑步每天', '2026-12-24', true, NOW)
    expect(review && 'items' in review && review.items.map((i) => [i.title, i.details])).toEqual([
      ['开会', ['安排 12月23日 15:00', '标签 工作']],
      ['跑步每天', ['未确认的信息保留为文字']],
    ])
  })

  it('takes a whole paste of 204,000 units without throwing', () => {
    expect(() => splitPastedTodos(`${'1. 明天开会\n'.repeat(10)}${'字'.repeat(203_000)}`, null, true, NOW)).not.toThrow()
  })
})
