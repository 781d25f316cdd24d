// The image preview window on the real desktop, signed in against the account service stand-in: an
// inline picture opens it owned by the panel, it is mapped only once its page reports ready, the
// picture is drawn, and Escape hides it with "note-image-preview-closed".
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { waitFor, sleep } from './harness.mjs';
import { AccountFixture, startSignedIn } from './account-fixture.mjs';
import { invokeOk, windowByTitle, windowGeometry } from './x11-window.mjs';

const TITLE = '查看图片 - Quorvelle';
const root = mkdtempSync(join(tmpdir(), 'quorvelle-e2e-image-preview-'));
const accounts = new AccountFixture(root);
let session;
let page;

before(async () => {
  ({ session, page } = await startSignedIn(accounts, root, '13800000057'));
});

after(async () => {
  await accounts.stop();
  rmSync(root, { recursive: true, force: true });
});

const findWindow = (name) => windowByTitle(session, name);

const mapped = async (id) => (await windowGeometry(session, id)).mapState === 'IsViewable';

// A 320 × 200 PNG drawn by the panel's own canvas: four coloured quarters and a white diagonal.
const pictureUrl = () =>
  page.evaluate(`(() => {
    const c = document.createElement('canvas');
    c.width = 320; c.height = 200;
    const g = c.getContext('2d');
    [['#d03030', 0, 0], ['#30a040', 160, 0], ['#3050d0', 0, 100], ['#e0b020', 160, 100]].forEach(([colour, x, y]) => { g.fillStyle = colour; g.fillRect(x, y, 160, 100); });
    g.strokeStyle = '#ffffff'; g.lineWidth = 8; g.beginPath(); g.moveTo(0, 0); g.lineTo(320, 200); g.stroke();
    return c.toDataURL('image/png');
  })()`);

// Records the events the panel receives (registered for it first), leaving them to its own handlers too.
const recordEvents = async (names) => {
  for (const event of names) await invokeOk(page, 'plugin:event|listen', { event });
  return page.evaluate(`(() => {
    const transport = window.qt.webChannelTransport;
    window.__seen = [];
    const previous = transport.onmessage;
    transport.onmessage = (message) => {
      const text = typeof message.data === 'string' ? message.data : JSON.stringify(message.data);
      for (const name of ${JSON.stringify(names)}) if (text.includes(name)) window.__seen.push(name);
      previous.call(transport, message);
    };
    return true;
  })()`);
};

const showInline = async (imageSrc) =>
  assert.equal(await invokeOk(page, 'show_note_image_preview', { attachmentId: '0'.repeat(32), attachmentIds: [], imageSrc }), null);

// A real key press on the active preview (XTEST), not an event sent to the window.
async function pressEscape(id) {
  await session.x('xdotool', ['windowactivate', '--sync', id]).catch(() => {});
  await waitFor(async () => Number(await session.x('xdotool', ['getactivewindow'])) === Number(id), 'the preview active');
  await session.x('xdotool', ['key', 'Escape']);
}

test('an inline picture opens the preview owned by the panel; Escape hides it', { timeout: 180000 }, async () => {
  const mainId = await waitFor(async () => {
    const id = await findWindow('Quorvelle');
    return id && (await mapped(id)) ? id : null;
  }, 'the panel to be shown');
  const src = await pictureUrl();
  assert.match(src, /^data:image\/png;base64,/);
  const refused = await page.invoke('show_note_image_preview', { attachmentId: '0'.repeat(32), attachmentIds: [], imageSrc: 'data:image/gif;base64,R0lGODlh' });
  assert.deepEqual(refused, { ok: false, value: '图片格式无效' });

  await recordEvents(['note-image-preview-closed']);
  await showInline(src);
  const previewId = await waitFor(() => findWindow(TITLE), 'the preview window');
  await waitFor(() => mapped(previewId), 'the preview mapped once its page is ready');

  const transient = await session.x('xprop', ['-id', previewId, 'WM_TRANSIENT_FOR']);
  const owner = /window id # (0x[0-9a-f]+)/.exec(transient);
  assert.ok(owner, `WM_TRANSIENT_FOR set: ${transient}`);
  assert.equal(Number(owner[1]), Number(mainId), 'owned by the panel');
  const g = await windowGeometry(session, previewId);
  assert.deepEqual({ width: g.width, height: g.height }, { width: 820, height: 620 });

  // The picture is drawn on the canvas: its middle holds a coloured quarter or the diagonal.
  const preview = await session.attach((url) => url.includes('note-image-preview=1'), `!!document.querySelector('.image-preview__canvas')`);
  const drawn = await waitFor(
    () =>
      preview.evaluate(`(() => {
        const c = document.querySelector('.image-preview__canvas');
        const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
        let coloured = 0;
        for (let i = 0; i < d.length; i += 4 * 97) if (d[i + 3] > 0 && (d[i] > 150 || d[i + 1] > 150 || d[i + 2] > 150)) coloured++;
        return coloured > 100 ? { coloured, width: c.width, height: c.height } : null;
      })()`),
    'the picture drawn',
  );
  assert.ok(drawn.width > 0 && drawn.height > 0);
  assert.equal(await preview.evaluate(`document.querySelector('.image-preview__zoom').textContent`), '100%');
  await sleep(500);
  await session.screenshotRoot('image-preview.png');

  await pressEscape(previewId);
  await waitFor(async () => !(await mapped(previewId)), 'the preview hidden');
  await waitFor(() => page.evaluate('window.__seen.includes("note-image-preview-closed")'), 'note-image-preview-closed in the panel');
  assert.equal(await findWindow(TITLE), previewId, 'kept for the next picture');
  assert.deepEqual(await invokeOk(page, 'note_image_preview_status'), { open: false, keepsPanelOpen: false });

  // The page's ready report held back: the window stays unmapped until it arrives.
  await preview.evaluate(`(() => {
    const transport = window.qt.webChannelTransport;
    const send = transport.send.bind(transport);
    window.__held = [];
    window.__release = () => { for (const m of window.__held.splice(0)) send(m); return true; };
    transport.send = (m) => { if (String(m).includes('note_image_preview_ready')) window.__held.push(m); else send(m); };
    return true;
  })()`);
  await showInline(src);
  assert.equal(await mapped(previewId), false, 'not mapped right after the call');
  await waitFor(() => preview.evaluate('window.__held.length > 0'), 'the page asking to be shown');
  await sleep(1000);
  assert.equal(await mapped(previewId), false, 'not mapped before the page is ready');
  assert.deepEqual(await invokeOk(page, 'note_image_preview_status'), { open: true, keepsPanelOpen: true });
  await preview.evaluate('window.__release()');
  await waitFor(() => mapped(previewId), 'mapped once the page reported ready');
  await pressEscape(previewId);
  await waitFor(async () => !(await mapped(previewId)), 'the preview hidden again');
});
