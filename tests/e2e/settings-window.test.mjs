// The settings window as a user meets it, signed in against the account service stand-in: opened from
// the panel's menu it is one window with its page list; keys move through the pages, the south-east grip
// resizes it through the window manager, and Escape saves a change into the panel before it closes.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { waitFor, sleep } from './harness.mjs';
import { AccountFixture, clickSelector, fromSystemMenu, pressKey, startSignedIn, appStore as store } from './account-fixture.mjs';
import { shownMainWindow, windowGeometry } from './x11-window.mjs';

const TITLE = '设置 - Quorvelle';
const PAGES = ['general', 'layout', 'panel', 'shortcuts', 'account', 'data', 'feedback', 'about'];
const root = mkdtempSync(join(tmpdir(), 'quorvelle-e2e-settings-window-'));
const accounts = new AccountFixture(root);
let session;
let page;

before(async () => {
  ({ session, page } = await startSignedIn(accounts, root, '13800000073'));
  await shownMainWindow(session);
});

after(async () => {
  await accounts.stop();
  rmSync(root, { recursive: true, force: true });
});

const settingsWindows = async () => {
  const tree = await session.x('xwininfo', ['-root', '-tree']);
  return tree.split('\n').filter((line) => line.includes(`"${TITLE}": (`)).map((line) => line.trim().split(/\s+/)[0]);
};
const selectedTab = (settings) => settings.evaluate(`document.querySelector('[role="tab"][aria-selected="true"]')?.id ?? null`);

test('settings: one window, pages by keys, the grip resizes, Escape saves and closes', { timeout: 180000 }, async () => {
  const before = await page.evaluate(store('!!app.settings.showTodoProgress'));
  await fromSystemMenu(page, 'settings');
  const settings = await session.attach((url) => url.includes('settings=1'), `!!document.querySelector('.settings-dialog')`);
  const windows = await waitFor(async () => ((await settingsWindows()).length ? settingsWindows() : null), 'the settings window');
  assert.equal(windows.length, 1, `settings windows: ${windows}`);
  const id = windows[0];
  await waitFor(() => settings.evaluate(`!!document.querySelector('[data-testid="settings-form"]')`), 'the bootstrapped settings');
  assert.equal(await selectedTab(settings), 'settings-tab-general');

  // Arrow down from "通用" is "面板设置"; End and Home reach the ends; every page gets a picture.
  await clickSelector(settings, '#settings-tab-general');
  await pressKey(settings, 'ArrowDown', 'ArrowDown', 40);
  await waitFor(async () => (await selectedTab(settings)) === 'settings-tab-layout', 'the panel settings tab');
  assert.equal(await settings.evaluate(`document.activeElement?.id`), 'settings-tab-layout');
  await pressKey(settings, 'End', 'End', 35);
  await waitFor(async () => (await selectedTab(settings)) === 'settings-tab-about', 'the about tab');
  assert.equal(await settings.evaluate(`document.querySelector('[data-testid="settings-version"]').textContent`), 'v1.1.1');
  await pressKey(settings, 'ArrowDown', 'ArrowDown', 40);
  await waitFor(async () => (await selectedTab(settings)) === 'settings-tab-general', 'the general tab again');
  for (const id of PAGES) {
    await clickSelector(settings, `#settings-tab-${id}`);
    await waitFor(async () => (await selectedTab(settings)) === `settings-tab-${id}`, `the ${id} tab`);
    await waitFor(() => settings.evaluate(`!document.querySelector('[role="tabpanel"] [role="status"]')`), `the ${id} page loaded`);
    await settings.screenshot(`settings-window-${id}.png`);
  }

  // The south-east grip, pressed and dragged by the pointer, hands the resize to the window manager.
  const start = await windowGeometry(session, id);
  const x = start.left + start.width - 3;
  const y = start.top + start.height - 3;
  await session.x('xdotool', ['mousemove', String(x), String(y)]);
  await session.x('xdotool', ['mousedown', '1']);
  for (let step = 1; step <= 8; step += 1) {
    await session.x('xdotool', ['mousemove', String(x + step * 10), String(y + step * 8)]);
    await sleep(30);
  }
  await session.x('xdotool', ['mouseup', '1']);
  const grown = await waitFor(async () => {
    const now = await windowGeometry(session, id);
    return now.width > start.width + 20 && now.height > start.height + 20 ? now : null;
  }, 'the settings window to grow');
  assert.ok(grown.width > start.width && grown.height > start.height, JSON.stringify({ start, grown }));
  await session.screenshotRoot('settings-window-resized.png');

  // A change, then Escape: the panel holds the change and the window is gone.
  await clickSelector(settings, '#settings-tab-panel');
  await waitFor(() => settings.evaluate(`!!document.querySelector('[data-key="showTodoProgress"]')`), 'the page 个性化');
  await clickSelector(settings, '[data-key="showTodoProgress"]');
  await pressKey(settings, 'Escape', 'Escape', 27);
  await waitFor(async () => (await settingsWindows()).length === 0, 'the settings window to close');
  assert.equal(await page.evaluate(store('!!app.settings.showTodoProgress')), !before);
});

// The window manager's close (Alt+F4) runs the same sequence: the change reaches the panel first.
test('settings: closing the window from the window manager saves the change first', { timeout: 120000 }, async () => {
  const before = await page.evaluate(store('!!app.settings.quietHoursEnabled'));
  await fromSystemMenu(page, 'settings');
  const settings = await session.attach((url) => url.includes('settings=1'), `!!document.querySelector('[data-testid="settings-form"]')`);
  const [id] = await waitFor(async () => ((await settingsWindows()).length ? settingsWindows() : null), 'the settings window');
  await clickSelector(settings, '[data-key="quietHoursEnabled"]');
  await session.x('xdotool', ['windowactivate', '--sync', id]).catch(() => {});
  await session.x('xdotool', ['key', 'alt+F4']);
  await waitFor(async () => (await settingsWindows()).length === 0, 'the settings window to close');
  assert.equal(await page.evaluate(store('!!app.settings.quietHoursEnabled')), !before);
});
