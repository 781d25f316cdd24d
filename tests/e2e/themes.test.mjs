// The real program under Xvfb, signed in with two to-dos: the main panel in every theme, a theme chosen
// in another window arriving as a broadcast event, and the interface's Chinese text in the CJK font.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { waitFor, sleep } from './harness.mjs';
import { AccountFixture, addTodo, startSignedIn } from './account-fixture.mjs';

const root = mkdtempSync(join(tmpdir(), 'quorvelle-e2e-themes-'));
const accounts = new AccountFixture(root);
let session;
let page;
// The theme the page showed before any test broadcast one.
let startTheme;

const THEMES = [
  ['warm-order', '暖白秩序'],
  ['paper-companion', '纸感陪伴'],
  ['modern-warm', '现代暖调'],
  ['matcha-calm', '抹茶清宁'],
  ['honey-apricot', '蜜糖杏'],
  ['caramel-latte', '焦糖拿铁'],
  ['rose-mist', '玫瑰晨雾'],
  ['butter-chestnut', '奶油栗'],
  ['sea-salt-blue', '海盐蓝'],
  ['minimal-fresh', '极简清爽'],
  ['dark-heal', '深色治愈'],
];

before(async () => {
  ({ session, page } = await startSignedIn(accounts, root, '13800000011'));
  await addTodo(page, '整理书桌');
  await addTodo(page, '给花浇水');
  await waitFor(() => page.evaluate(`!!document.querySelector('[data-testid="theme-switcher"]')`), 'the panel');
  startTheme = await page.evaluate('document.documentElement.dataset.theme');
}, { timeout: 180000 });

after(async () => {
  await accounts.stop();
  rmSync(root, { recursive: true, force: true });
});

// Sends the event as another window would: through the native side to every window.
async function broadcastTheme(themeId) {
  const reply = await page.invoke('plugin:event|emit', { event: 'tivelark-theme-changed', payload: { themeId } });
  assert.equal(reply.ok, true, JSON.stringify(reply));
}

const shown = () =>
  page.evaluate(`({
    theme: document.documentElement.dataset.theme,
    name: document.querySelector('[data-testid="theme-name"]')?.textContent,
    paper: getComputedStyle(document.querySelector('.main-panel')).backgroundColor,
  })`);

test('the page starts in the default theme with the CJK font', async () => {
  assert.equal(startTheme, 'warm-order');
  const font = await page.evaluate(`(async () => {
    await document.fonts.ready;
    return { family: getComputedStyle(document.body).fontFamily, cjk: document.fonts.check('14px "Noto Sans CJK SC"', '待办与便签') };
  })()`);
  assert.match(font.family, /^"Noto Sans CJK SC"/);
  assert.equal(font.cjk, true);
});

test('a theme broadcast by another window reaches the page, in every theme of the catalogue', async () => {
  const papers = new Set();
  for (const [id, name] of THEMES) {
    await broadcastTheme(id);
    const now = await waitFor(async () => {
      const s = await shown();
      return s.theme === id && s.name === name ? s : null;
    }, `the theme ${id}`);
    papers.add(now.paper);
    await sleep(150);
    await page.screenshot(`theme-${id}.png`);
  }
  // Every theme paints its own paper.
  assert.ok(papers.size >= 10, [...papers].join(' '));
});

test('an older theme id arrives as its successor and an unknown one as the default', async () => {
  await broadcastTheme('clear-night');
  await waitFor(async () => (await shown()).theme === 'dark-heal', 'dark-heal');
  await broadcastTheme('no-such-theme');
  await waitFor(async () => (await shown()).theme === 'warm-order', 'warm-order');
});

test('the panel opacity and reading settings broadcast by another window reach the page', async () => {
  const send = (event, payload) => page.invoke('plugin:event|emit', { event, payload });
  assert.equal((await send('tivelark-opacity-changed', { percent: 7 })).ok, true);
  assert.equal((await send('tivelark-reading-changed', { uiChromeFontSize: 20, railTabSizePercent: 180 })).ok, true);
  const applied = await waitFor(async () => {
    const s = await page.evaluate(`({
      opacity: document.documentElement.style.getPropertyValue('--panel-opacity'),
      low: document.documentElement.dataset.lowOpacity,
      chrome: document.documentElement.dataset.chromeSize,
      rail: document.documentElement.style.getPropertyValue('--reading-rail-scale'),
    })`);
    return s.opacity === '0.1' && s.chrome === '17' ? s : null;
  }, 'the opacity and the reading settings');
  assert.deepEqual(applied, { opacity: '0.1', low: 'true', chrome: '17', rail: '1.54' });
  await sleep(150);
  await page.screenshot('theme-translucent.png');
  await send('tivelark-opacity-changed', { percent: 100 });
  await send('tivelark-reading-changed', { uiChromeFontSize: 13, railTabSizePercent: 100 });
});
