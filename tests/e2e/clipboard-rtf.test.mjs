// The clipboard's RTF read back through `read_clipboard_document_rtf` from the main page, with another
// program owning the X CLIPBOARD: the test's Qt helper (plain text and RTF together, changed on cue)
// and xclip (one type only). The chunks, the text gate, a copy in the middle of a read, the limits.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { Session, buildDir, waitFor } from './harness.mjs';

const CHUNK = 196608;
const files = mkdtempSync(join(tmpdir(), 'quorvelle-e2e-clipboard-'));
let session;
let page;
let owner;
let answers;

// The helper takes the clipboard with `text` and `rtf` (null: not offered) and says when it holds it.
async function put(text, rtf) {
  const name = `${Date.now()}-${Math.random().toString(16).slice(2)}`;
  const textFile = text === null ? '-' : join(files, `${name}.txt`);
  const rtfFile = rtf === null ? '-' : join(files, `${name}.rtf`);
  if (text !== null) writeFileSync(textFile, text);
  if (rtf !== null) writeFileSync(rtfFile, rtf);
  const owned = new Promise((resolve) => answers.push(resolve));
  owner.stdin.write(`put ${textFile} ${rtfFile}\n`);
  assert.equal(await owned, 'owned');
}

const read = (expectedText, offset, sequence) =>
  page.invoke('read_clipboard_document_rtf', sequence === undefined ? { expectedText, offset } : { expectedText, offset, sequence }, { timeoutMs: 60000 });

// Reads as a paste does, up to `done`.
async function paste(text) {
  const chunks = [];
  let reply = await read(text, 0);
  for (;;) {
    assert.equal(reply.ok, true, JSON.stringify(reply).slice(0, 300));
    chunks.push(reply.value);
    if (reply.value.done || chunks.length > 230) return chunks;
    reply = await read('', reply.value.nextOffset, reply.value.sequence);
  }
}

const rtfOf = (length, fill = 'r') => {
  const head = '{\\rtf1\\ansi ';
  return head + fill.repeat(length - head.length - 1) + '}';
};

before(async () => {
  session = new Session();
  await session.start();
  page = await session.attach();
  owner = spawn(join(buildDir, 'tests', 'clipboard_owner'), [], { env: session.env, stdio: ['pipe', 'pipe', 'inherit'] });
  answers = [];
  createInterface({ input: owner.stdout }).on('line', (line) => answers.shift()?.(line));
});

after(async () => {
  owner?.stdin.end('quit\n');
  await session?.stop();
  rmSync(files, { recursive: true, force: true });
});

test('RTF of one chunk and of one byte more; the pasted text must match after CR LF and trimming', async () => {
  const exact = rtfOf(CHUNK);
  await put('第一段\r\n第二段\n', exact);
  const one = await paste('  第一段\n第二段');
  assert.equal(one.length, 1);
  assert.equal(one[0].done, true);
  assert.equal(one[0].nextOffset, CHUNK);
  assert.equal(one[0].data, exact);
  assert.deepEqual(Object.keys(one[0]), ['data', 'nextOffset', 'sequence', 'done']);

  const longer = rtfOf(CHUNK + 1, 's');
  await put('第一段', longer);
  const two = await paste('第一段');
  assert.deepEqual(two.map((c) => [c.nextOffset, c.done]), [[CHUNK, false], [CHUNK + 1, true]]);
  assert.equal(two[0].sequence, two[1].sequence);
  assert.notEqual(two[0].sequence, one[0].sequence, 'a new copy is a new sequence');
  assert.equal(two.map((c) => c.data).join(''), longer);

  const empty = { data: '', nextOffset: 0, sequence: 0, done: true };
  assert.deepEqual(await read('别的文字', 0), { ok: true, value: empty }, 'another text: the empty reply');
  assert.deepEqual(await read('', 0), { ok: true, value: empty }, 'no text: the empty reply');
  await put(null, longer);
  assert.deepEqual(await read('第一段', 0), { ok: true, value: empty }, 'a clipboard without text: the empty reply');
});

test('a copy elsewhere between chunks ends the read; refusals of offsets and sizes', async () => {
  await put('正文', rtfOf(3 * CHUNK));
  const first = await read('正文', 0);
  assert.equal(first.ok, true);
  assert.equal(first.value.done, false);
  assert.deepEqual(await read('', CHUNK), { ok: false, value: '剪贴板读取序号缺失' });

  // xclip takes the clipboard (RTF only) while the paste is under way.
  const xclip = spawn('xclip', ['-quiet', '-selection', 'clipboard', '-t', 'text/rtf'], { env: session.env, stdio: ['pipe', 'pipe', 'pipe'] });
  let said = '';
  xclip.stdout.on('data', (d) => (said += d));
  xclip.stderr.on('data', (d) => (said += d));
  xclip.stdin.end('{\\rtf1 from xclip}');
  await waitFor(() => said.includes('Waiting for selection requests'), 'xclip to own the clipboard');
  await waitFor(async () => {
    const next = await read('', first.value.nextOffset, first.value.sequence);
    return next.ok === false && next.value === '复制的内容已改变，请重新粘贴';
  }, 'the change to be seen');
  // xclip offers RTF alone: no text, so nothing is read.
  assert.deepEqual((await read('正文', 0)).value, { data: '', nextOffset: 0, sequence: 0, done: true });
  xclip.kill();

  const nul = '{\\rtf1 before\0after}';
  await put('正文', nul);
  const stopped = await paste('正文');
  assert.deepEqual(stopped.map((c) => [c.data, c.nextOffset, c.done]), [['{\\rtf1 before', 13, true]]);

  await put('正文', rtfOf(1000));
  const start = await read('正文', 0);
  assert.deepEqual(await read('', 1001, start.value.sequence), { ok: false, value: '剪贴板文档数据过大或读取位置无效' });

  await put('正文', rtfOf(41943040 + 1));
  assert.deepEqual(await read('正文', 0), { ok: false, value: '剪贴板文档数据过大或读取位置无效' });
});

test('40 MiB of RTF, the most allowed, comes in 214 chunks', async () => {
  const big = rtfOf(41943040);
  await put('大文档', big);
  const chunks = await paste('大文档');
  assert.equal(chunks.length, Math.ceil(41943040 / CHUNK));
  assert.equal(chunks.at(-1).nextOffset, 41943040);
  assert.equal(chunks.map((c) => c.data).join('').length, big.length);
});
