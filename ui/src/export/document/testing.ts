// Remark sources for tests: remarks and picture lists by "todo" or "todo/step", picture bytes by id.
import { serializeRichNote, type RichMark, type RichNode } from '../../model/rich-note/document'
import type { TodoImage } from '../../shell/native-commands'
import type { RemarkSources } from './prepare'

export interface FakeRemarkSources extends RemarkSources {
  reads: string[]
}

const keyOf = (todoId: string, stepId: string | null) => (stepId ? `${todoId}/${stepId}` : todoId)

export function fakeRemarkSources(
  remarks: Record<string, string> = {},
  images: Record<string, TodoImage[]> = {},
  blobs: Record<string, Blob> = {},
): FakeRemarkSources {
  const reads: string[] = []
  return {
    reads,
    loadRemark: async (todoId, stepId) => remarks[keyOf(todoId, stepId)] ?? null,
    listImages: async (todoId, stepId) => images[keyOf(todoId, stepId)] ?? [],
    async readImage(image) {
      reads.push(image.id)
      const blob = blobs[image.id]
      if (!blob) throw new Error('图片不存在')
      return blob
    },
  }
}

export const pictureId = (n: number) => String(n).padStart(2, '0').repeat(16)
export const picture = (n: number, fileName = `图${n}.png`): TodoImage => ({ id: pictureId(n), fileName, mimeType: 'image/png', byteSize: 4, width: 10, height: 10 })
export const pngBlob = (bytes: ArrayLike<number> = [0x89, 0x50, 0x4e, 0x47]) => new Blob([Uint8Array.from(bytes)], { type: 'image/png' })

const para = (...content: RichNode[]): RichNode => ({ type: 'paragraph', content })
// A stored remark with a line of text and the given pictures after it.
export const remarkWith = (text: string, ...ids: string[]) =>
  serializeRichNote({ type: 'doc', content: [para({ type: 'text', text }), ...(ids.length ? [para(...ids.map((id) => ({ type: 'noteImage', attrs: { attachmentId: id, alt: `alt-${id.slice(0, 2)}` } })))] : [])] })

// Note content that tries to smuggle markup, scripts or styles into an export, and what must not
// come out of it.
export const HOSTILE_ID = 'cd'.repeat(16)
const text = (value: string, ...marks: RichMark[]): RichNode => ({ type: 'text', text: value, marks })
export const HOSTILE_CASES: [string, RichNode, RegExp][] = [
  ['a script tag in text', para(text('<script>alert(1)</script>')), /<script/i],
  ['an attribute break in text', para(text('" onerror="alert(1)')), /"\s*onerror=/i],
  ['a javascript link', para(text('点我', { type: 'link', attrs: { href: 'javascript:alert(1)' } })), /javascript:/i],
  ['a style with url(', para(text('x', { type: 'textStyle', attrs: { color: 'red;background:url(http://x)', fontFamily: 'a;background:url(x)' } })), /url\(/i],
  ['a style with expression(', para(text('x', { type: 'highlight', attrs: { color: 'expression(alert(1))' } })), /expression\(/i],
  ['an overlong colour and font', para(text('x', { type: 'textStyle', attrs: { color: 'a'.repeat(25), fontFamily: 'F'.repeat(101), fontSize: '1234px' } })), /aaaaaaaaaaaaaaaaaaaaaaaaa|FFFFFFFFFF|1234px/],
  ['an alt that breaks out', para({ type: 'noteImage', attrs: { attachmentId: HOSTILE_ID, alt: '"><script>x</script>', width: 100 } }), /<script|"><s/i],
  ['a cell colour that breaks out', { type: 'table', content: [{ type: 'tableRow', content: [{ type: 'tableCell', attrs: { backgroundColor: 'red" onclick="x', colspan: '2"' }, content: [para(text('c'))] }] }] }, /onclick|colspan/i],
]
