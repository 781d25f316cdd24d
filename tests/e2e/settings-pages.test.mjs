// The settings pages "通用", "个性化" and "面板设置" in the real settings window, signed in against the
// account service stand-in: a box switched off stays off after a restart, the dock mode chosen there
// moves the panel to its edge, and the font chosen there draws the preview line.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { sleep, waitFor } from './harness.mjs';
import { AccountFixture, clickSelector, clickToClose, fromSystemMenu, js, pressKey, startSignedIn, visible, appStore as store } from './account-fixture.mjs';
import { shownMainWindow, windowByTitle, windowGeometry, workArea } from './x11-window.mjs';

const root = mkdtempSync(join(tmpdir(), 'quorvelle-e2e-settings-pages-'));
const accounts = new AccountFixture(root);
let session;
let page;

before(async () => {
  ({ session, page } = await startSignedIn(accounts, root, '13800000112'));
  await shownMainWindow(session);
});

after(async () => {
  await accounts.stop();
  rmSync(root, { recursive: true, force: true });
});

const settingsOpen = async () => (await session.targets()).some((t) => t.type === 'page' && t.url.includes('settings=1'));

async function openSettings(tab) {
  await fromSystemMenu(page, 'settings');
  // Attached once its window is on the screen: the page of a launch still under way may be replaced.
  await waitFor(() => windowByTitle(session, '设置 - Quorvelle'), 'the settings window');
  const settings = await session.attach((url) => url.includes('settings=1'), `!!document.querySelector('[data-testid="settings-form"]')`);
  await clickSelector(settings, `#settings-tab-${tab}`);
  await waitFor(() => settings.evaluate(`!!document.querySelector('[data-page=${js(tab)}]')`), `the page ${tab}`);
  return settings;
}

async function closeSettings(settings) {
  await clickToClose(settings, '[aria-label="关闭设置"]');
  await waitFor(async () => !(await settingsOpen()), 'the settings window gone');
}

const selectValue = (settings, key) => settings.evaluate(`document.querySelector('[data-key=${js(key)}]').value`);

// Clicks `selector` until `opened` holds. The click helper scrolls its target into view first, and the
// scroll's event, dispatched with the next frame, can arrive after the click and close what it opened.
async function clickUntil(settings, selector, opened, what) {
  for (let attempt = 1; attempt <= 5; attempt++) {
    await clickSelector(settings, selector);
    if (await waitFor(() => settings.evaluate(opened), what, 1500).catch(() => false)) return;
  }
  throw new Error(`${what} did not open after five clicks`);
}

// The select opens its list with a click and the option is clicked in it, as a user picks one.
async function choose(settings, key, value) {
  const menuOpen = () => settings.evaluate(`!!document.querySelector('.themed-native-menu')`);
  await waitFor(async () => !(await menuOpen()), 'no list open');
  // A click given while the page still scrolls the select into view can land beside it: click again
  // until its list opens.
  await clickUntil(settings, `[data-key=${js(key)}]`, `!!document.querySelector('.themed-native-menu')`, `the list of ${key}`);
  const index = await settings.evaluate(`[...document.querySelector('[data-key=${js(key)}]').options].findIndex((o) => o.value === ${js(value)})`);
  assert.ok(index >= 0, `${value} offered for ${key}`);
  await clickSelector(settings, `.themed-native-menu [data-index="${index}"]`);
  await waitFor(async () => (await selectValue(settings, key)) === value, `${key} set to ${value}`);
}

test('"系统通知" switched off and the window closed: the panel holds it off after a restart', { timeout: 180000 }, async () => {
  assert.equal(await page.evaluate(store('app.settings.systemNotificationEnabled')), true);
  const settings = await openSettings('general');
  assert.equal(await settings.evaluate(`document.querySelector('[data-key="systemNotificationEnabled"]').checked`), true);
  await clickSelector(settings, '[data-key="systemNotificationEnabled"]');
  await waitFor(() => settings.evaluate(`!document.querySelector('[data-key="systemNotificationEnabled"]').checked`), 'the box off');
  await settings.screenshot('settings-pages-general.png');
  await closeSettings(settings);
  assert.equal(await page.evaluate(store('app.settings.systemNotificationEnabled')), false);

  await session.restart();
  page = await session.attach();
  await waitFor(() => visible(page, 'todo-board'), 'the board after the restart', 30000);
  assert.equal(await page.evaluate(store('app.settings.systemNotificationEnabled')), false);
  await shownMainWindow(session);
});

test('the page 个性化 shows its rows, the privacy lock and the divider before the quick recording row', { timeout: 120000 }, async () => {
  const settings = await openSettings('panel');
  const titles = await settings.evaluate(`[...document.querySelectorAll('[data-page="panel"] .settings-row__title')].map((e) => e.textContent)`);
  assert.deepEqual(titles.slice(0, 3), ['一周开始日', '待办日期归属', '逾期待办']);
  assert.equal(await settings.evaluate(`!!document.querySelector('[aria-label="隐私锁与快速录音分隔"]')`), true);
  await settings.screenshot('settings-pages-panel.png');
  await settings.evaluate(`document.querySelector('[aria-label="隐私锁与快速录音分隔"]').scrollIntoView({ block: 'end' })`);
  await settings.screenshot('settings-pages-panel-privacy.png');
  await closeSettings(settings);
});

test('"左侧保留页签" docks the panel to the left edge; "Noto Sans CJK SC" draws the preview line', { timeout: 180000 }, async () => {
  const main = await shownMainWindow(session);
  const work = await workArea(session);
  const settings = await openSettings('layout');
  await choose(settings, 'dockMode', 'left-rail');
  await waitFor(() => page.evaluate(store(`app.settings.dockMode === 'left-rail'`)), 'the panel in the left dock mode');
  const docked = await waitFor(async () => {
    const g = await windowGeometry(session, main);
    return g.left === work.left ? g : null;
  }, 'the panel on the left edge');
  assert.equal(docked.left, work.left);

  await waitFor(() => settings.evaluate(`!document.querySelector('[data-page="layout"] [role="status"]')`), 'the installed fonts');
  const before = await settings.evaluate(`getComputedStyle(document.querySelector('[data-testid="font-preview"]')).fontFamily`);
  const offered = await settings.evaluate(`[...document.querySelector('[data-key="uiFontFamily"]').options].map((o) => o.value)`);
  assert.ok(offered.includes('Noto Sans CJK SC'), `fonts offered: ${offered}`);
  assert.ok(!offered.includes('DejaVu Sans'), `fonts offered: ${offered}`);
  await clickSelector(settings, '[data-key="uiFontFamily"]');
  await waitFor(() => settings.evaluate(`!!document.querySelector('.themed-native-menu')`), 'the font list open');
  const drawn = await settings.evaluate(`[...document.querySelectorAll('.themed-native-menu__label')].map((e) => [e.textContent, getComputedStyle(e).fontFamily])`);
  assert.deepEqual(drawn.find(([name]) => name === 'Noto Sans CJK SC'), ['Noto Sans CJK SC', '"Noto Sans CJK SC", "Microsoft YaHei UI", "Microsoft YaHei", sans-serif']);
  await settings.screenshot('settings-pages-font-list.png');
  await pressKey(settings, 'Escape', 'Escape', 27);
  await waitFor(() => settings.evaluate(`!document.querySelector('.themed-native-menu')`), 'the font list closed');
  await choose(settings, 'uiFontFamily', 'Noto Sans CJK SC');
  const after = await waitFor(async () => {
    const family = await settings.evaluate(`getComputedStyle(document.querySelector('[data-testid="font-preview"]')).fontFamily`);
    return family !== before ? family : null;
  }, 'the preview line in the chosen font');
  assert.match(after, /^"Noto Sans CJK SC"/);
  await settings.screenshot('settings-pages-layout.png');

  // Custom text colours: a dot of the swatch's popup colours the sample line and reaches the panel.
  await choose(settings, 'uiContrast', 'custom');
  await clickUntil(settings, '[aria-label="待办标题颜色"]', `!!document.querySelector('.text-color-choice__popup')`, 'the colour popup');
  const dot = await settings.evaluate(`document.querySelector('.text-color-choice__dot:not([aria-pressed="true"])').getAttribute('aria-label')`);
  await clickSelector(settings, `.text-color-choice__dot[aria-label=${js(dot)}]`);
  await waitFor(() => settings.evaluate(`!document.querySelector('.text-color-choice__popup')`), 'the popup closed by the dot');
  const colour = await settings.evaluate(`document.querySelector('[data-sample="todo"]').style.color`);
  await settings.evaluate(`document.querySelector('[data-sample="todo"]').scrollIntoView({ block: 'end' })`);
  await settings.screenshot('settings-pages-colours.png');
  await closeSettings(settings);
  assert.equal(await page.evaluate(store('app.settings.uiFontFamily')), 'Noto Sans CJK SC');
  assert.equal(await page.evaluate(store('app.settings.uiContrast')), 'custom');
  const stored = await page.evaluate(store(`JSON.stringify(app.settings.uiTextColors)`));
  assert.match(stored, /"todo":"#[0-9a-f]{6}"/, `${stored}; the sample shows ${colour}`);
  await session.screenshotRoot('settings-pages-left-dock.png');
});
