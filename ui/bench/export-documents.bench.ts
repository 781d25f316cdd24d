// The notes document and the Word package of 100 and 1,000 notes of 2 KiB of text, against
// JSON.stringify plus a plain concatenation of the same texts. The growth from 100 to 1,000 notes
// should stay linear.
// Run: npx vitest run --config bench/vitest.config.ts bench/export-documents.bench.ts
import { it } from 'vitest'
import { serializeRichNote } from '../src/model/rich-note/document'
import { buildNotesDocument } from '../src/export/document'
import { buildWordDocument } from '../src/export/word/word'

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]!
const words = '今天整理了会议纪要，下周一前发给大家。Follow up with the design review. '

function notes(count: number) {
  return Array.from({ length: count }, (_, i) => {
    const lines = Array.from({ length: 8 }, (_l, j) => `${i}-${j} ${words.repeat(4)}`.slice(0, 256))
    const content = serializeRichNote({ type: 'doc', content: lines.map((text, j) => ({ type: 'paragraph', content: [{ type: 'text', text, marks: j % 3 === 0 ? [{ type: 'bold' }] : [] }] })) })
    return { title: `便签 ${i}`, content, texts: lines, isArchived: false, createdAt: '2026-03-01T08:00:00', updatedAt: '2026-03-02T09:00:00' }
  })
}

async function timed(run: () => unknown, rounds: number): Promise<number> {
  await run()
  const times: number[] = []
  for (let i = 0; i < rounds; i++) {
    const started = performance.now()
    await run()
    times.push(performance.now() - started)
  }
  return median(times)
}

it('builds the documents of 100 and 1,000 notes', { timeout: 600_000 }, async () => {
  const results: Record<number, { baseline: number; html: number; word: number }> = {}
  for (const count of [100, 1000]) {
    const set = notes(count)
    const baseline = await timed(() => JSON.stringify(set) + set.map((note) => note.title + note.texts.join('')).join(''), 5)
    const html = await timed(() => buildNotesDocument(set), 5)
    const page = buildNotesDocument(set)
    const word = await timed(() => buildWordDocument(page), 3)
    results[count] = { baseline, html, word }
    console.log(
      `${count} notes: baseline ${baseline.toFixed(1)} ms; buildNotesDocument ${html.toFixed(1)} ms (${(html / baseline).toFixed(1)}x); ` +
        `buildWordDocument ${word.toFixed(1)} ms (${(word / baseline).toFixed(1)}x)`,
    )
  }
  const growth = (key: 'baseline' | 'html' | 'word') => (results[1000]![key] / results[100]![key]).toFixed(1)
  console.log(`growth 100 -> 1,000 notes: baseline ${growth('baseline')}x, buildNotesDocument ${growth('html')}x, buildWordDocument ${growth('word')}x (linear: about 10x)`)
})
