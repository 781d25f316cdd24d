// The page's docking controller on the real desktop: signed in against the stand-in, the panel is reset
// to the right edge, collapses when the pointer leaves it and expands again, read back with xwininfo.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { waitFor, sleep } from './harness.mjs';
import { AccountFixture, startSignedIn } from './account-fixture.mjs';
import { onDocking, windowGeometry, windowShape, workArea as workAreaOf } from './x11-window.mjs';

const root = mkdtempSync(join(tmpdir(), 'quorvelle-e2e-docking-controller-'));
const accounts = new AccountFixture(root);
let session;
let page;

const docking = (expression) => onDocking(page, expression);

// Qt may make the window anew (a sign-in does): the id is looked up each time.
const geometry = async () => windowGeometry(session, await session.windowId('Quorvelle'));

const workArea = () => workAreaOf(session);

before(async () => {
  ({ session, page } = await startSignedIn(accounts, root, '13800000031'));
  await waitFor(() => docking('docking !== null'), 'the docking controller');
}, { timeout: 180000 });

after(async () => {
  await accounts.stop();
  rmSync(root, { recursive: true, force: true });
});

test('resetLayout stands the panel 480 wide at the right edge and says so', async () => {
  const area = await workArea();
  await session.x('xdotool', ['mousemove', String(area.right - 200), String(area.top + 200)]);
  await docking('docking.resetLayout().then(() => true)');
  const g = await waitFor(async () => {
    const now = await geometry();
    return now.width === 480 && now.left + now.width === area.right ? now : null;
  }, 'the panel at the right edge');
  assert.equal(g.height, Math.min(680, area.bottom - area.top));
  assert.equal(await docking('docking.state.value'), 'docked-expanded');
  assert.match(await page.evaluate(`document.querySelector('[data-testid="app-notice"]')?.textContent ?? ''`), /面板已复位/);
  await page.screenshot('docking-controller-expanded.png');
});

test('the pointer leaving the panel collapses it, a tab request expands it again', async () => {
  const area = await workArea();
  await session.x('xdotool', ['mousemove', String(area.left + 40), String(area.top + 300)]);
  await waitFor(async () => (await docking('docking.state.value')) === 'docked-collapsed', 'the collapse', 8000);
  const collapsed = await waitFor(async () => {
    const g = await geometry();
    return g.width <= 160 ? g : null;
  }, 'the narrow window');
  // The collapsed tab may reach a few pixels past the edge: the native strip overscans it.
  assert.ok(Math.abs(collapsed.left + collapsed.width - area.right) <= 4, JSON.stringify(collapsed));
  await sleep(300);
  await session.screenshotRoot('docking-controller-collapsed.png');

  // The clickable shape is the strip's tabs: every tab's middle is in it, the space beside them is not.
  const id = await session.windowId('Quorvelle');
  const rects = await waitFor(async () => windowShape(session, id), 'the shaped strip', 5000);
  const tabs = await page.evaluate(`[...document.querySelectorAll('[data-rail-tab]')].map((t) => { const r = t.getBoundingClientRect(); return [r.left, r.top, r.width, r.height]; }).filter(([, , w, h]) => w > 0 && h > 0)`);
  const inside = (x, y) => rects.some(([rx, ry, rw, rh]) => x >= rx && x < rx + rw && y >= ry && y < ry + rh);
  assert.ok(tabs.length >= 2, JSON.stringify(tabs));
  for (const [x, y, w, h] of tabs) assert.ok(inside(Math.floor(x + w / 2), Math.floor(y + h / 2)), `tab ${[x, y, w, h]} in ${JSON.stringify(rects)}`);
  const lowest = Math.max(...tabs.map(([, y, , h]) => y + h));
  assert.ok(!inside(2, Math.min(collapsed.height - 2, lowest + 40)), 'below the tabs is not clickable');

  // Into the strip and a click on the to-do tab: the panel opens again.
  const [tx, ty, tw, th] = await page.evaluate(`(() => { const r = document.querySelector('[data-rail-tab="todo"]').getBoundingClientRect(); return [r.left, r.top, r.width, r.height]; })()`);
  const now = await geometry();
  await session.x('xdotool', ['mousemove', String(Math.round(now.left + tx + tw / 2)), String(Math.round(now.top + ty + th / 2)), 'click', '1']);
  const expanded = await waitFor(async () => {
    const g = await geometry();
    return g.width === 480 ? g : null;
  }, 'the expanded window');
  assert.equal(expanded.left + expanded.width, area.right);
  assert.equal(await docking('docking.state.value'), 'docked-expanded');
  // The pointer is inside: the panel stays open.
  await sleep(600);
  assert.equal((await geometry()).width, 480);
});

test('rail to top-rail keeps the panel expanded at the top edge', async () => {
  await docking(`docking.setDockMode('top-rail').then(() => true)`);
  const area = await workArea();
  const g = await waitFor(async () => {
    const now = await geometry();
    return now.top === area.top ? now : null;
  }, 'the panel at the top edge');
  assert.equal(g.width, 480);
  assert.equal(await docking('docking.state.value'), 'docked-expanded');
  assert.equal(await docking('docking.dockMode.value'), 'top-rail');
  await docking(`docking.setDockMode('rail').then(() => true)`);
});

// Changes the stored settings and starts the program again on them.
async function restartWith(change) {
  const stored = await page.invoke('load_snapshot', {});
  assert.equal(stored.ok, true);
  change(stored.value.settings);
  assert.equal((await page.invoke('save_snapshot', { snapshot: stored.value })).ok, true);
  // Ended at once: an orderly quit would save the page's own copy over this one.
  await session.restart({ signal: 'SIGKILL' });
  page = await session.attach();
  await waitFor(() => docking('docking !== null'), 'the docking controller after the restart', 30000);
}

// The collapsed strip's visible tabs as X shows them: the window's shape moved to the screen.
async function collapsedStrip() {
  const id = await session.windowId('Quorvelle');
  return waitFor(async () => {
    const g = await windowGeometry(session, id);
    const rects = g.width <= 160 ? await windowShape(session, id) : null;
    if (!rects?.length) return null;
    return { left: g.left + Math.min(...rects.map(([x]) => x)), right: g.left + Math.max(...rects.map(([x, , w]) => x + w)) };
  }, 'the shaped strip', 8000);
}

test('the collapsed strip touches its screen edge on either side, also after a restart', { timeout: 150000 }, async () => {
  const area = await workArea();
  for (const [mode, away, edge] of [['rail', area.left + 40, (s) => s.right], ['left-rail', area.right - 40, (s) => s.left]]) {
    const target = mode === 'rail' ? area.right : area.left;
    await restartWith((settings) => Object.assign(settings, { dockMode: mode, isCollapsed: false, isSideDocked: true, isSideDockExpanded: true, isAutoSideCollapseEnabled: true }));
    await session.x('xdotool', ['mousemove', String(area.left + (area.right - area.left) / 2), String(area.top + 200)]);
    await docking('docking.resetLayout().then(() => true)');
    // The pointer leaves the panel for the far side of the screen.
    await session.x('xdotool', ['mousemove', String(away), String(area.top + 300)]);
    await waitFor(async () => (await docking('docking.state.value')) === 'docked-collapsed', `the ${mode} collapse`, 8000);
    const strip = await waitFor(async () => {
      const now = await collapsedStrip();
      return edge(now) === target ? now : null;
    }, `the ${mode} strip at its edge`, 8000).catch(async () => assert.fail(`${mode}: ${JSON.stringify(await collapsedStrip())} against the edge ${target}`));
    await sleep(300);
    await session.screenshotRoot(`docking-controller-${mode}-strip.png`);

    // Started again collapsed, the strip comes back to the same edge: once the page has saved the
    // collapse (a busy machine may save it a moment after the strip moved).
    await waitFor(async () => {
      const stored = await page.invoke('load_snapshot', {});
      return stored.ok && stored.value.settings.isCollapsed === true;
    }, `the ${mode} collapse saved`, 15000);
    await restartWith(() => {});
    await waitFor(async () => (await docking('docking.state.value')) === 'docked-collapsed', `the ${mode} panel collapsed after the restart`);
    const again = await waitFor(async () => {
      const now = await collapsedStrip();
      return edge(now) === target ? now : null;
    }, `the ${mode} strip at its edge after the restart`, 8000).catch(async () => assert.fail(`${mode} after the restart: ${JSON.stringify(await collapsedStrip())}`));
    assert.equal(again.right - again.left, strip.right - strip.left, mode);
    await sleep(300);
    await session.screenshotRoot(`docking-controller-${mode}-strip-restarted.png`);
  }
});
