// The account's picture in the real program, signed in against the account service stand-in: the picture
// button of the account menu opens the system's open dialog, the chosen 1000 × 400 PNG becomes its centred
// square at 256 × 256 in the menu, and it stays the account's own across a restart of the page.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { deflateSync } from 'node:zlib';
import { waitFor } from './harness.mjs';
import { AccountFixture, clickSelector, startSignedIn, visible } from './account-fixture.mjs';

const root = mkdtempSync(join(tmpdir(), 'quorvelle-e2e-profile-avatar-'));
const accounts = new AccountFixture(root);
let session;
let page;
before(async () => {
  ({ session, page } = await startSignedIn(accounts, root, '13800000066'));
  await waitFor(() => visible(page, 'todo-board'), 'the board');
}, { timeout: 180000 });
after(async () => {
  await accounts.stop();
  rmSync(root, { recursive: true, force: true });
});

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
const crc32 = (bytes) => {
  let c = 0xffffffff;
  for (const byte of bytes) c = crcTable[(c ^ byte) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
};
const chunk = (type, data) => {
  const body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
  const length = Buffer.alloc(4);
  length.writeUInt32BE(data.length);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([length, body, crc]);
};
// A 1000 × 400 picture: red left band, green centre square, blue right band.
function bandedPng() {
  const width = 1000;
  const height = 400;
  const rows = [];
  for (let y = 0; y < height; y += 1) {
    const row = Buffer.alloc(1 + width * 3);
    for (let x = 0; x < width; x += 1) {
      const colour = x < 300 ? [220, 30, 30] : x < 700 ? [30, 180, 60] : [30, 60, 220];
      row.set(colour, 1 + x * 3);
    }
    rows.push(row);
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk('IHDR', header), chunk('IDAT', deflateSync(Buffer.concat(rows))), chunk('IEND', Buffer.alloc(0))]);
}

const dialogWindow = (session, title) =>
  waitFor(async () => {
    const found = (await session.x('xdotool', ['search', '--onlyvisible', '--name', title]).catch(() => '')).trim().split('\n');
    return found.find(Boolean) ?? null;
  }, `the dialog ${title}`);

// The menu button's picture: its size and the colours at its corner and centre.
const shownPicture = () =>
  page.evaluate(`(async () => {
    const img = document.querySelector('[data-testid="account-menu"] img');
    if (!img || !img.src.startsWith('data:image/webp')) return null;
    const image = new Image();
    image.src = img.src;
    await image.decode();
    const canvas = document.createElement('canvas');
    canvas.width = image.naturalWidth;
    canvas.height = image.naturalHeight;
    const context = canvas.getContext('2d');
    context.drawImage(image, 0, 0);
    const at = (x, y) => [...context.getImageData(x, y, 1, 1).data.slice(0, 3)];
    return { width: image.naturalWidth, height: image.naturalHeight, corner: at(2, 2), centre: at(128, 128) };
  })()`);

test('the picture chosen in the dialog becomes the centred square of the account', { timeout: 240000 }, async () => {
  const picture = join(root, 'wide picture.jpg');
  writeFileSync(picture, bandedPng());

  await clickSelector(page, '[data-testid="account-menu"]');
  await clickSelector(page, '[data-testid="account-avatar"]');
  const dialog = await dialogWindow(session, '选择头像');
  await session.x('xdotool', ['windowactivate', '--sync', dialog]).catch(() => session.x('xdotool', ['windowfocus', '--sync', dialog]));
  await session.x('xdotool', ['key', 'ctrl+a']);
  await session.x('xdotool', ['type', '--delay', '5', picture]);
  await session.x('xdotool', ['key', 'Return']);

  const shown = await waitFor(() => shownPicture(), 'the new picture in the menu');
  assert.equal(shown.width, 256);
  assert.equal(shown.height, 256);
  for (const colour of [shown.corner, shown.centre]) {
    assert.ok(colour[1] > 140 && colour[0] < 90 && colour[2] < 110, `green, not a band: ${colour}`);
  }
  assert.equal(await page.evaluate(`document.querySelector('[data-testid="account-avatar-note"]')?.textContent.trim()`), '头像已更新');
  await page.screenshot('profile-avatar-menu.png');

  await page.evaluate('location.reload()');
  await waitFor(() => visible(page, 'todo-board'), 'the board after a reload');
  const again = await waitFor(() => shownPicture(), 'the picture after a reload');
  assert.deepEqual([again.width, again.height], [256, 256]);
});

