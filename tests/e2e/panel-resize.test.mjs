// The docked panel resized by dragging its edge with the real pointer keeps its new size after a
// restart, signed in against the account service stand-in.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { waitFor } from './harness.mjs';
import { AccountFixture, startSignedIn, visible, APP_STORE as STORE } from './account-fixture.mjs';
import { shownMainWindow, windowGeometry } from './x11-window.mjs';

const root = mkdtempSync(join(tmpdir(), 'quorvelle-e2e-panel-resize-'));
const accounts = new AccountFixture(root);
after(async () => {
  await accounts.stop();
  rmSync(root, { recursive: true, force: true });
});

test('the panel dragged wider from its edge keeps its width after a restart', { timeout: 240000 }, async () => {
  const { session, page: signedIn } = await startSignedIn(accounts, root, '13800000093');
  let page = signedIn;
  await waitFor(() => visible(page, 'todo-board'), 'the board');
  await waitFor(() => visible(page, 'panel-resize-west'), 'the resize edge');
  const id = await shownMainWindow(session);
  const before = await windowGeometry(session, id);
  // The edge's middle on screen, from its place in the page.
  const edge = await page.evaluate(`(() => { const r = document.querySelector('[data-testid="panel-resize-west"]').getBoundingClientRect(); return { x: r.left + r.width / 2, y: r.top + r.height / 2 }; })()`);
  const x = Math.round(before.left + edge.x);
  const y = Math.round(before.top + edge.y);
  await session.x('xdotool', ['mousemove', String(x), String(y)]);
  await session.x('xdotool', ['mousedown', '1']);
  for (const step of [20, 40, 60, 80]) await session.x('xdotool', ['mousemove', String(x - step), String(y)]);
  await session.x('xdotool', ['mouseup', '1']);
  const widened = await waitFor(async () => {
    const now = await windowGeometry(session, id);
    return now.width >= before.width + 40 ? now : null;
  }, 'the panel wider');
  await waitFor(() => page.evaluate(`${STORE}.settings.expandedWidth === ${widened.width} && !${STORE}.hasUnsavedChanges()`), 'the new width stored');
  await page.screenshot('panel-resized.png');

  // The window's size is a delayed preference save; it is written before the restart.
  assert.equal(await page.evaluate(`(async () => { await ${STORE}.saveNow(true); return ${STORE}.lastError; })()`), '');
  await session.restart();
  page = await session.attach();
  await waitFor(() => page.evaluate(`${STORE}.ready`), 'the account loaded after the restart', 60000);
  const again = await shownMainWindow(session);
  const after = await waitFor(async () => {
    const now = await windowGeometry(session, again);
    return now.width === widened.width ? now : null;
  }, 'the width kept after the restart');
  assert.equal(after.width, widened.width);
  await page.screenshot('panel-resized-restarted.png');
});
