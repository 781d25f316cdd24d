import { describe, expect, it } from 'vitest'
import { noteImageIdsOf } from '../../model/rich-note/document'
import { stepRecord, todoRecord } from '../../stores/app/test-records'
import { IMAGE_TOTAL_LIMIT, prepareTodoDocument } from './prepare'
import { fakeRemarkSources, picture, pictureId, pngBlob, remarkWith } from './testing'

const PNG_URL = 'data:image/png;base64,iVBORw=='

describe('preparing to-do remarks', () => {
  it('builds a remark without pictures from the notes and the stored remark, listing no pictures', async () => {
    const todo = todoRecord('t', { title: '周报', notes: '先写提纲' })
    const sources = fakeRemarkSources({ t: remarkWith('先写提纲') })
    let listed = 0
    const prepared = await prepareTodoDocument([todo], {}, undefined, undefined, { ...sources, listImages: async () => (listed++, []) })
    expect(listed).toBe(0)
    expect(prepared.remarks.get(todo)?.content?.[0]).toEqual({ type: 'paragraph', content: [{ type: 'text', text: '先写提纲' }] })
    expect(prepared.html).toContain('<p>详情：</p><p>先写提纲</p>')
  })

  it('inlines the pictures of to-do and steps, reading a shared picture once and counting it once', async () => {
    const step = stepRecord('s', { title: '配图', notes: '图' })
    const todo = todoRecord('t', { title: '周报', notes: '正文', steps: [step] })
    const sources = fakeRemarkSources(
      { t: remarkWith('正文', pictureId(1)), 't/s': remarkWith('图', pictureId(1), pictureId(2)) },
      { t: [picture(1)], 't/s': [picture(1), picture(2)] },
      { [pictureId(1)]: pngBlob(), [pictureId(2)]: pngBlob([1, 2, 3]) },
    )
    const prepared = await prepareTodoDocument([todo], {}, undefined, undefined, sources)
    expect(sources.reads).toEqual([pictureId(1), pictureId(2)])
    expect(prepared.imageCount).toBe(2)
    expect(prepared.images.get(pictureId(1))).toBe(PNG_URL)
    expect(prepared.html.match(/<img /g)).toHaveLength(3)
  })

  it('puts every listed picture into a remark that has none stored, named by its file', async () => {
    const todo = todoRecord('t', { notes: '看图' })
    const sources = fakeRemarkSources({}, { t: [picture(1, '白板.png')] }, { [pictureId(1)]: pngBlob() })
    const prepared = await prepareTodoDocument([todo], {}, undefined, undefined, sources)
    expect(noteImageIdsOf(prepared.remarks.get(todo)!)).toEqual([pictureId(1)])
    expect(prepared.html).toContain('alt="白板.png"')
  })

  it.each([
    ['a remark that does not parse', { t: 'zq-rich-note-v1:{oops' }],
    ['no remark at all', {}],
  ])('gives no remark document for %s without pictures', async (_name, remarks) => {
    const todo = todoRecord('t', { notes: '纯文字' })
    const prepared = await prepareTodoDocument([todo], {}, undefined, undefined, fakeRemarkSources(remarks))
    expect(prepared.remarks.size).toBe(0)
    expect(prepared.html).toContain('<p>详情：纯文字</p>')
  })

  it.each([
    ['a picture the list no longer has', { t: remarkWith('x', pictureId(1)) }, {}, {}, '无法导出「周报」的详情图片，图片不存在或已删除'],
    ['a picture of another type', { t: remarkWith('x', pictureId(1)) }, { t: [picture(1, 'a.gif')] }, { [pictureId(1)]: new Blob(['GIF'], { type: 'image/gif' }) }, '无法导出「周报」的详情图片「a.gif」：图片大小或格式异常'],
    ['an empty picture', { t: remarkWith('x', pictureId(1)) }, { t: [picture(1, 'a.png')] }, { [pictureId(1)]: pngBlob([]) }, '无法导出「周报」的详情图片「a.png」：图片大小或格式异常'],
    ['a picture that cannot be read', { t: remarkWith('x', pictureId(1)) }, { t: [picture(1, 'a.png')] }, {}, '无法导出「周报」的详情图片「a.png」：图片不存在'],
  ])('stops on %s', async (_name, remarks, images, blobs, message) => {
    const todo = todoRecord('t', { title: '周报', notes: 'x' })
    await expect(prepareTodoDocument([todo], {}, undefined, undefined, fakeRemarkSources(remarks, images, blobs))).rejects.toThrow(message)
  })

  it('stops once the pictures of the whole call pass the total', async () => {
    const big = pngBlob(new Uint8Array(6_000_000).fill(7))
    // Each picture is 8,000,022 characters as a data URL: seven fit, the eighth passes the total.
    const todos = [1, 2, 3, 4, 5, 6, 7, 8].map((n) => todoRecord(`t${n}`, { notes: '' }))
    const remarks = Object.fromEntries(todos.map((t, i) => [t.id, remarkWith('', pictureId(i + 1))]))
    const images = Object.fromEntries(todos.map((t, i) => [t.id, [picture(i + 1)]]))
    const blobs = Object.fromEntries(todos.map((_t, i) => [pictureId(i + 1), big]))
    expect([7, 8].map((n) => n * 8_000_022 > IMAGE_TOTAL_LIMIT)).toEqual([false, true])
    const sources = fakeRemarkSources(remarks, images, blobs)
    await expect(prepareTodoDocument(todos, {}, undefined, undefined, sources)).rejects.toThrow('图片总量过大，请减少本次导出的待办数量后重试')
    expect(sources.reads).toHaveLength(8)
    // Encoding 48 MB of pictures takes seconds on a busy machine.
  }, 60_000)

  it('prepares only the listed items and leaves the document to the caller', async () => {
    const steps = [stepRecord('a', { notes: 'A' }), stepRecord('b', { notes: 'B' })]
    const todo = todoRecord('t', { notes: 'T', steps })
    const sources = fakeRemarkSources({ t: remarkWith('T'), 't/a': remarkWith('A'), 't/b': remarkWith('B') })
    const prepared = await prepareTodoDocument([todo], {}, undefined, new Set(['b']), sources)
    expect(prepared.html).toBe('')
    expect([...prepared.remarks.keys()]).toEqual([steps[1]])
  })

  it('reads a projected occurrence from the to-do it came from and the step at the same place', async () => {
    const source = todoRecord('src', { steps: [stepRecord('s1'), stepRecord('s2')] })
    const occurrence = todoRecord('occ:series:2026-03-12', { notes: '来自源', repeatProjectionSourceId: 'src', steps: [stepRecord('o1'), stepRecord('o2', { notes: '第二步' })] })
    const sources = fakeRemarkSources({ src: remarkWith('来自源'), 'src/s2': remarkWith('第二步') })
    const prepared = await prepareTodoDocument([occurrence], {}, [source, occurrence], undefined, sources)
    expect(prepared.remarks.size).toBe(2)
    expect(prepared.html).toContain('<p>详情：</p><p>来自源</p>')
    expect(prepared.html).toContain('<p>详情：</p><p>第二步</p>')
  })
})
