// The note format surface from a window that is not a note window: the surface page is embedded
// (blank, no script), but a pop-up of it from "main" opens nothing and the surface commands reach no
// window of main's.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { Session, sleep } from './harness.mjs';

const session = new Session();
after(() => session.stop());

test('a pop-up of the surface page from main opens no window', async () => {
  await session.start();
  const page = await session.attach();
  const token = '0123456789abcdef0123456789ABCDEF';

  const served = await page.evaluate(`fetch('/note-format-surface.html').then(async (r) => ({ ok: r.ok, text: await r.text() }))`);
  assert.equal(served.ok, true);
  assert.match(served.text, /<body><\/body>/);
  assert.doesNotMatch(served.text, /<script/i);

  const before = (await session.targets()).filter((t) => t.type === 'page').length;
  await page.evaluate(`window.__surface = window.open('/note-format-surface.html?token=${token}', '', 'width=300,height=40'), true`);
  await sleep(1000);
  assert.equal(await page.evaluate(`window.__surface === null || window.__surface.closed`), true, 'the pop-up is gone at once');
  assert.equal((await session.targets()).filter((t) => t.type === 'page').length, before);
  const tree = await session.x('xwininfo', ['-root', '-tree']);
  assert.doesNotMatch(tree, /便签格式/);

  assert.deepEqual(await page.invoke('show_note_format_surface', { token, left: 0, bottom: 100, width: 200, height: 36 }), {
    ok: false,
    value: '便签窗口已关闭或账号已切换',
  });
  assert.deepEqual(await page.invoke('close_note_format_surface', { token }), { ok: true, value: null });
  assert.deepEqual(await page.invoke('close_note_format_surface', { token: token.slice(1) }), { ok: false, value: '便签格式浮层标识无效' });
});
