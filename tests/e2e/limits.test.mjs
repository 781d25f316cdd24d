// The suite's own limits: a page call that never answers fails its test with the command's name, a test
// that hangs fails at its limit, and the run ends instead of hanging.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));

// The fixture runs as a test run of its own, not as part of this one.
const { NODE_TEST_CONTEXT, ...outside } = process.env;

test('a page call without an answer and a hanging test each fail within their limits', async () => {
  const child = spawn(process.execPath, ['--import', join(here, 'preload.mjs'), '--test', '--test-reporter=tap', join(here, 'fixtures', 'never-answers.mjs')], {
    env: { ...outside, QUORVELLE_E2E_CALL_TIMEOUT_MS: '2000', QUORVELLE_E2E_TEST_TIMEOUT_MS: '4000', QUORVELLE_E2E_ORDER: '' },
    stdio: ['ignore', 'pipe', 'pipe'],
    // Far beyond both limits and the program's start: reaching it means the run hung.
    timeout: 90000,
  });
  let output = '';
  child.stdout.on('data', (d) => (output += d));
  child.stderr.on('data', (d) => (output += d));
  const { code, signal } = await new Promise((r) => child.on('exit', (code, signal) => r({ code, signal })));
  assert.equal(signal, null, `the run hung:\n${output}`);
  assert.equal(code, 1, output);
  assert.match(output, /not ok \d+ - a command that is never answered\n[^]*?the command plugin:app\|name did not answer within 2000 ms/, output);
  assert.match(output, /not ok \d+ - a test that waits forever\n[^]*?test timed out after 4000ms/, output);
});
