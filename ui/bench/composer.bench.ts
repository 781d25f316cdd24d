// Composer text tools against one regular-expression scan of the same text in the same run: recognition
// of a 100-character title (it runs on every keystroke) and the split of a 204,000-unit paste.
// Run: npx vitest run --config bench/vitest.config.ts bench/composer.bench.ts
import { it } from 'vitest'
import { recognize } from '../src/composer/recognition'
import { splitPastedTodos } from '../src/composer/paste-splitter'

const NOW = new Date(2026, 11, 22, 10, 0, 0)
const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]!

function timed(run: () => unknown, rounds: number): number {
  const times: number[] = []
  for (let i = 0; i < rounds; i++) {
    const start = performance.now()
    run()
    times.push(performance.now() - start)
  }
  return median(times)
}

// One pass over the text with a pattern of the same kind recognition uses.
const scan = (text: string) => [...text.matchAll(/[零〇一二两三四五六七八九十0-9]{1,3}[点时]|[#＃][^\s#]{1,16}/g)].length

it('recognition and paste split against one scan', () => {
  const title = '明天下午3点到5点和客户开会讨论预算方案，提前30分钟提醒我 #工作 !高 每周一、三 重复，记得带上上周整理的三点建议和材料'.padEnd(100, '备')
  const paste = Array.from({ length: 20 }, (_, i) => `${i + 1}. 周${'一二三四五'[i % 5]}上午${(i % 9) + 1}点 处理第${i}件事`).join('\n') + '\n' + '正文内容，'.repeat(41_000)
  const pasteText = paste.slice(0, 204_000)
  for (let i = 0; i < 20; i++) recognize(title, '2026-12-24', NOW)
  const recognition = timed(() => recognize(title, '2026-12-24', NOW), 200)
  const titleScan = timed(() => scan(title), 200)
  const split = timed(() => splitPastedTodos(pasteText, '2026-12-24', true, NOW), 9)
  const pasteScan = timed(() => scan(pasteText), 9)
  console.log(`recognition of ${title.length} characters: ${recognition.toFixed(3)} ms, scan ${titleScan.toFixed(4)} ms, ratio ${(recognition / titleScan).toFixed(0)}x`)
  console.log(`split of ${pasteText.length} units: ${split.toFixed(2)} ms, scan ${pasteScan.toFixed(2)} ms, ratio ${(split / pasteScan).toFixed(1)}x`)
})
