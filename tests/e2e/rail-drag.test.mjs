// Moving the collapsed strip along the right edge in the real program: a held press on the to-do tab
// and a pointer move carry the window down, and it stays there; Alt+ArrowDown moves it 40 px more.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { waitFor, sleep } from './harness.mjs';
import { AccountFixture, startSignedIn } from './account-fixture.mjs';
import { onDocking, windowGeometry, workArea as workAreaOf } from './x11-window.mjs';

const root = mkdtempSync(join(tmpdir(), 'quorvelle-e2e-rail-drag-'));
const accounts = new AccountFixture(root);
let session;
let page;

const docking = (expression) => onDocking(page, expression);

const geometry = async () => windowGeometry(session, await session.windowId('Quorvelle'));

const workArea = () => workAreaOf(session);

// The settings the page keeps (and saves) for the panel.
const stored = () => page.evaluate(`(() => { const s = document.querySelector('#app').__vue_app__.config.globalProperties.$pinia._s.get('app').settings; return { top: s.top, physicalTop: s.physicalTop, railPhysicalTop: s.railPhysicalTop, railOffset: s.railOffset }; })()`);

before(async () => {
  ({ session, page } = await startSignedIn(accounts, root, '13800000051'));
  await waitFor(() => docking('docking !== null'), 'the docking controller');
}, { timeout: 180000 });

after(async () => {
  await accounts.stop();
  rmSync(root, { recursive: true, force: true });
});

test('a held press on the collapsed strip moves it down the edge and it stays there', { timeout: 90000 }, async () => {
  const area = await workArea();
  await session.x('xdotool', ['mousemove', String(area.right - 200), String(area.top + 200)]);
  await docking('docking.resetLayout().then(() => true)');
  await waitFor(async () => (await geometry()).width === 480, 'the reset panel');
  await session.x('xdotool', ['mousemove', String(area.left + 40), String(area.top + 300)]);
  await waitFor(async () => (await docking('docking.state.value')) === 'docked-collapsed', 'the collapse', 8000);
  const before = await waitFor(async () => {
    const g = await geometry();
    return g.width <= 160 ? g : null;
  }, 'the narrow window');
  await sleep(600);
  await session.screenshotRoot('rail-drag-before.png');

  const [tx, ty, tw, th] = await page.evaluate(`(() => { const r = document.querySelector('[data-rail-tab="todo"]').getBoundingClientRect(); return [r.left, r.top, r.width, r.height]; })()`);
  const x = Math.round(before.left + tx + tw / 2);
  const y = Math.round(before.top + ty + th / 2);
  await session.x('xdotool', ['mousemove', String(x), String(y)]);
  await sleep(200);
  await session.x('xdotool', ['mousedown', '1']);
  await sleep(500);
  assert.equal(await page.evaluate(`document.documentElement.classList.contains('rail-pointer-grabbing')`), true, 'ready to move');
  for (const dy of [50, 100, 150]) {
    await session.x('xdotool', ['mousemove', String(x), String(y + dy)]);
    await sleep(100);
  }
  await session.x('xdotool', ['mouseup', '1']);

  const moved = await waitFor(async () => {
    const g = await geometry();
    return Math.abs(g.top - (before.top + 150)) <= 4 ? g : null;
  }, `the strip 150 px lower than ${JSON.stringify(before)}`, 5000);
  assert.equal(moved.left, before.left);
  // The release was no click: the panel stays collapsed, and the next ticks leave the strip where it is.
  await sleep(1500);
  const later = await geometry();
  assert.deepEqual(later, moved);
  assert.equal(await docking('docking.state.value'), 'docked-collapsed');
  assert.equal(await page.evaluate(`document.documentElement.classList.contains('rail-pointer-grabbing')`), false);
  let seen = null;
  const settings = await waitFor(async () => {
    seen = await stored();
    return seen.physicalTop === moved.top ? seen : null;
  }, 'the stored position', 5000).catch((error) => {
    throw new Error(`${error.message}: ${JSON.stringify({ moved, seen })}`);
  });
  // The strip keeps its place inside the window: on the screen it moved exactly as far as the window.
  const tabTop = await page.evaluate(`document.querySelector('[data-rail-tab="todo"]').getBoundingClientRect().top`);
  assert.equal(tabTop, ty);
  assert.equal(settings.railPhysicalTop, moved.top + Math.round(ty), JSON.stringify(settings));
  await session.x('xdotool', ['mousemove', String(area.left + 40), String(area.top + 300)]);
  await sleep(300);
  await session.screenshotRoot('rail-drag-moved.png');
});

test('Alt+ArrowDown on the collapsed strip moves it 40 px lower', { timeout: 30000 }, async () => {
  const before = await geometry();
  await page.evaluate(`document.querySelector('[data-rail-tab="todo"]').dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowDown', altKey: true, bubbles: true, cancelable: true }))`);
  const moved = await waitFor(async () => {
    const g = await geometry();
    return g.top === before.top + 40 ? g : null;
  }, `the strip 40 px lower than ${JSON.stringify(before)}`, 5000);
  await sleep(1000);
  assert.deepEqual(await geometry(), moved);
  let seen = null;
  await waitFor(async () => {
    seen = await stored();
    return seen.physicalTop === moved.top;
  }, 'the stored position', 5000).catch((error) => {
    throw new Error(`${error.message}: ${JSON.stringify({ before, moved, seen })}`);
  });
});
