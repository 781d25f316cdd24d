// The real program under Xvfb: what a page sends is kept within bounds. Window geometry beyond the
// screens, the native side's window events and oversized payloads are refused or fitted, every call
// is answered, and the program goes on answering.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { Session } from './harness.mjs';

const session = new Session();
let page;

// The Xvfb screen of the harness.
const screen = { width: 1280, height: 800 };
const payloadLimit = 128 * 1024 * 1024;

before(async () => {
  await session.start();
  page = await session.attach();
});

after(async () => {
  await session.stop();
});

async function stillAnswers() {
  assert.deepEqual(await page.invoke('plugin:app|name'), { ok: true, value: 'Quorvelle' });
  assert.equal(await page.evaluate('1 + 1'), 2);
}

const argumentError = (operation, reason) => `invalid args \`value\` for command \`plugin:window|${operation}\`: ${reason}`;

// [operation, members of its value]
const operations = [
  ['set_size', (n) => ({ width: n, height: n })],
  ['set_min_size', (n) => ({ width: n, height: n })],
  ['set_max_size', (n) => ({ width: n, height: n })],
  ['set_position', (n) => ({ x: n, y: n })],
];
// 1e400 cannot come out of JSON.stringify: a page has to write the text itself, and may.
const numbers = [0, -1, 16000, 40000, 1e308, NaN, '1e400'];

function expected(operation, number) {
  if (operation === 'set_max_size') return { ok: false, value: 'Command plugin:window|set_max_size not allowed by ACL' };
  if (Number.isNaN(number)) return { ok: false, value: argumentError(operation, 'invalid type: null, expected f64') };
  if (number === -1 && operation !== 'set_position') {
    return { ok: false, value: argumentError(operation, 'invalid value: integer `-1`, expected a width that is not negative') };
  }
  return { ok: true, value: null };
}

test('geometry beyond the screens is refused or fitted, and the program lives on', async () => {
  for (const [operation, value] of operations) {
    for (const number of numbers) {
      const what = `${operation} ${number}`;
      const command = `plugin:window|${operation}`;
      if (number === '1e400') {
        const members = JSON.stringify(value(0)).replaceAll('0', '1e400');
        const answer = await page.invoke(command, `{"value": ${members}}`);
        assert.equal(answer.ok, false, what);
        if (operation !== 'set_max_size') assert.match(answer.value, /number overflow parsing '1e400'/, what);
      } else {
        assert.deepEqual(await page.invoke(command, { value: value(number) }), expected(operation, number), what);
      }
      await stillAnswers();
    }
  }
  const size = await page.invoke('plugin:window|inner_size');
  assert.equal(size.ok, true);
  assert.ok(size.value.width <= screen.width && size.value.height <= screen.height, JSON.stringify(size.value));
  const position = await page.invoke('plugin:window|outer_position');
  assert.ok(position.value.x <= screen.width && position.value.y <= screen.height, JSON.stringify(position.value));

  for (const [command, args] of [
    ['plugin:window|set_min_size', { value: null }],
    ['plugin:window|set_size', { value: { width: 480, height: 680 } }],
    ['plugin:window|set_position', { value: { x: 100, y: 60 } }],
  ]) {
    assert.deepEqual(await page.invoke(command, args), { ok: true, value: null }, command);
  }
  assert.deepEqual(await page.invoke('plugin:window|inner_size'), { ok: true, value: { width: 480, height: 680 } });
});

test('a page cannot send the window events of the native side', async () => {
  for (const event of ['window:close-requested', 'window:moved', 'window:focus-changed']) {
    assert.deepEqual(await page.invoke('plugin:event|emit', { event, payload: {} }), {
      ok: false,
      value: 'Command plugin:event|emit not allowed by ACL',
    });
    assert.deepEqual(await page.invoke('plugin:event|emit_to', { target: 'main', event, payload: {} }), {
      ok: false,
      value: 'Command plugin:event|emit_to not allowed by ACL',
    });
  }
  assert.deepEqual(await page.invoke('plugin:window|is_visible'), { ok: true, value: true }, 'the main window was not closed');
  await stillAnswers();
});

// The payloads are built inside the page: only the answers cross the DevTools connection.
function sendFromPage(command, prefix, fill, suffix, bytes) {
  return page.evaluate(`(() => {
    const prefix = ${JSON.stringify(prefix)}, suffix = ${JSON.stringify(suffix)};
    const text = prefix + ${JSON.stringify(fill)}.repeat(${bytes} - prefix.length - suffix.length) + suffix;
    return window.__e2eBridge.invoke(${JSON.stringify(command)}, text);
  })()`);
}

test('a payload over the limit is refused unread, one of an export’s size still goes through', async () => {
  assert.deepEqual(await sendFromPage('set_tray_attention', '{"active": false, "pad": "', 'x', '"}', payloadLimit + 1), {
    ok: false,
    value: 'the IPC payload is larger than 134217728 bytes',
  });
  await stillAnswers();
  // The largest legitimate argument, a 64 MiB document export, stays well under the limit.
  assert.deepEqual(await sendFromPage('set_tray_attention', '{"active": false, "pad": "', 'x', '"}', 64 * 1024 * 1024 + 512), {
    ok: true,
    value: null,
  });
  await stillAnswers();
});
