// The main panel's root in the real program: the title bar with today's date and the account, the
// theme switcher and its opacity, the choice kept over a restart, and the celebration when the last
// open to-do of today is done.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { waitFor, sleep } from './harness.mjs';
import { AccountFixture, addTodo, click, js, startSignedIn, todoTitles, visible } from './account-fixture.mjs';

const root = mkdtempSync(join(tmpdir(), 'quorvelle-e2e-main-root-'));
const accounts = new AccountFixture(root);
let session;
let page;

before(async () => {
  ({ session, page } = await startSignedIn(accounts, root, '13800000021'));
  await addTodo(page, '整理书桌');
  await addTodo(page, '给花浇水');
}, { timeout: 180000 });

after(async () => {
  await accounts.stop();
  rmSync(root, { recursive: true, force: true });
});

const text = (testid) => page.evaluate(`document.querySelector('[data-testid=${js(testid)}]')?.textContent.trim() ?? null`);
const saved = (check) =>
  waitFor(() => page.evaluate(`window.__e2eBridge.invoke('load_snapshot', {}).then((r) => r.ok && (${check})(r.value))`), 'the save');

test('the title bar shows today and the account, in the CJK font with no text of the toolkit', async () => {
  const now = new Date();
  const today = `${now.getMonth() + 1}月${now.getDate()}日 周${'日一二三四五六'[now.getDay()]}`;
  assert.equal(await text('app-date'), today);
  assert.equal(await text('account-identifier'), '138****0021');
  const bar = await page.evaluate(`(() => {
    const bar = document.querySelector('[data-testid="app-title-bar"]');
    return { font: getComputedStyle(bar).fontFamily, text: bar.innerText, labels: [...bar.querySelectorAll('[aria-label]')].map((e) => e.getAttribute('aria-label')) };
  })()`);
  assert.match(bar.font, /^"Noto Sans CJK SC"/);
  // Every word a user reads or hears is Chinese (the account number and the date's digits aside).
  for (const label of [bar.text, ...bar.labels]) assert.doesNotMatch(label, /[A-Za-z]{2,}/, label);
  await sleep(150);
  await page.screenshot('main-panel.png');
  await click(page, 'account-menu');
  await waitFor(() => page.evaluate(`getComputedStyle(document.querySelector('[role="menu"]')).display !== 'none'`), 'the account menu');
  assert.deepEqual(await page.evaluate(`[...document.querySelectorAll('[role="menuitem"]')].map((e) => e.textContent.trim())`), ['设置', '退出登录', '关闭应用']);
  await sleep(200);
  await page.screenshot('main-account-menu.png');
  await page.evaluate(`document.querySelector('[role="menu"]').dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))`);
  await waitFor(() => page.evaluate(`getComputedStyle(document.querySelector('[role="menu"]')).display === 'none'`), 'the account menu to close');
});

test('the theme switcher changes the theme and the opacity, and closes on Escape', async () => {
  await click(page, 'theme-switcher');
  await waitFor(() => visible(page, 'theme-popover'), 'the theme popover');
  await sleep(200);
  await page.screenshot('main-theme-switcher.png');
  await click(page, 'theme-option-matcha-calm');
  await waitFor(() => page.evaluate(`document.documentElement.dataset.theme === 'matcha-calm'`), 'matcha-calm');
  assert.equal(await text('theme-announcement'), '已切换为抹茶清宁');
  await page.evaluate(`[...document.querySelectorAll('.theme-switcher__preset')].find((b) => b.textContent.trim() === '80%').click()`);
  await waitFor(() => page.evaluate(`document.documentElement.style.getPropertyValue('--panel-opacity') === '0.8'`), 'the opacity');
  assert.equal(await text('opacity-value'), '80%');
  await sleep(200);
  await page.screenshot('main-theme-switcher-matcha.png');
  await page.evaluate(`document.querySelector('[data-testid="theme-popover"]').dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))`);
  await waitFor(async () => !(await visible(page, 'theme-popover')), 'the popover to close');
  assert.equal(await page.evaluate(`document.activeElement?.dataset.testid`), 'theme-switcher');
  await saved(`(s) => s.settings.themeId === 'matcha-calm' && s.settings.panelOpacityPercent === 80`);
});

test('the chosen theme and opacity come back after a restart, and finishing today celebrates', { timeout: 120000 }, async () => {
  // The celebration is an account setting without its page yet: it goes into the stored data.
  const stored = await page.invoke('load_snapshot', {});
  assert.equal(stored.ok, true);
  stored.value.settings.todayCompletionAnimation = 'cat';
  assert.equal((await page.invoke('save_snapshot', { snapshot: stored.value })).ok, true);

  await session.restart();
  page = await session.attach();
  await waitFor(() => visible(page, 'todo-composer'), 'the panel after the restart', 30000);
  assert.equal(await page.evaluate(`document.documentElement.dataset.theme`), 'matcha-calm');
  assert.equal(await page.evaluate(`document.documentElement.style.getPropertyValue('--panel-opacity')`), '0.8');
  assert.equal(await text('theme-name'), '抹茶清宁');

  const openChecks = `document.querySelectorAll('[data-testid="open-list"] [data-testid="todo-check"]')`;
  await page.evaluate(`${openChecks}[0].click()`);
  await waitFor(() => page.evaluate(`${openChecks}.length === 1`), 'one open to-do');
  assert.equal(await visible(page, 'completion-celebration'), false);
  await page.evaluate(`${openChecks}[0].click()`);
  await waitFor(() => visible(page, 'completion-celebration'), 'the celebration');
  assert.equal(await text('completion-celebration'), '今天的待办都完成啦辛苦了，给自己一点轻松的时间吧。');
  await sleep(700);
  await page.screenshot('main-celebration.png');
  await waitFor(async () => !(await visible(page, 'completion-celebration')), 'the celebration to go', 5000, 100);
});

test('without a tray on the desktop the close button saves, keeps the panel and says why', { timeout: 60000 }, async () => {
  await addTodo(page, '绕湖散步');
  await click(page, 'app-close');
  await waitFor(async () => (await text('app-notice')) !== null, 'the notice', 10000);
  assert.equal(await text('app-notice'), '暂时无法隐藏面板系统托盘不可用，面板无法隐藏到托盘');
  assert.ok(await visible(page, 'app-title-bar'));
  await saved(`(s) => s.todos.some((todo) => todo.title === '绕湖散步')`);
  await page.screenshot('main-hide-without-tray.png');
  // The to-do added just before is in the store after a restart.
  await session.restart();
  page = await session.attach();
  await waitFor(async () => (await todoTitles(page)).includes('绕湖散步'), 'the to-do after the restart', 30000);
});
