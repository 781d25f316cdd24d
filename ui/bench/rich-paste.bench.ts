// The pictures of a 40 MiB clipboard document against one indexOf scan of the same text: the ratio
// should stay linear (at most 3x).
// Run: npx vitest run --config bench/vitest.config.ts bench/rich-paste.bench.ts
import { it } from 'vitest'
import { rtfPictures } from '../src/notes/editor/paste/rtf'

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]!
const SIZE = 40 * 1024 * 1024 - 4096

// Three PNG pictures of about 6 MiB of hex each (lines of 128 digits), word-processor text between.
function document(): string {
  const line = '89504e470d0a1a0a'.repeat(8) + '\r\n'
  const picture = `{\\*\\shppict{\\pict\\picscalex100\\picw800\\pich600\\pngblip\r\n${line.repeat(Math.floor((6 * 1024 * 1024) / line.length))}}}`
  const words = '{\\rtlch\\fcs1 \\af0 \\ltrch\\fcs0 \\lang1033\\langfe2052 \\loch\\f0 \\hich\\af0 \\dbch\\af13 \\cf1 会议纪要}\\par '
  const head = `{\\rtf1\\ansi\\ansicpg936 ${[picture, picture, picture].join(words)}`
  return head + words.repeat(Math.floor((SIZE - head.length) / words.length)) + '}'
}

it('reads the pictures of a 40 MiB document', () => {
  const rtf = document()
  let found = 0
  const scan = () => {
    const started = performance.now()
    found = rtf.indexOf('{\\nosuchword')
    return performance.now() - started
  }
  const pictures = () => {
    const started = performance.now()
    found = rtfPictures(rtf).length
    return performance.now() - started
  }
  scan()
  pictures()
  const scans = Array.from({ length: 5 }, scan)
  const reads = Array.from({ length: 5 }, pictures)
  const ratio = median(reads) / median(scans)
  console.log(`rtfPictures on ${(rtf.length / 1048576).toFixed(1)} MiB (${found} pictures): ${median(reads).toFixed(1)} ms; one indexOf scan ${median(scans).toFixed(1)} ms; ratio ${ratio.toFixed(1)}x`)
})
