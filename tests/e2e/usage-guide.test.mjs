// The first-run card and the usage guide in the real program: a new account sees the three steps, the
// guide opens from the system menu and its chapter jump puts the chapter at the top of the text.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { waitFor } from './harness.mjs';
import { AccountFixture, clickSelector, fromSystemMenu, js, pressKey, startSignedIn, visible } from './account-fixture.mjs';

const root = mkdtempSync(join(tmpdir(), 'quorvelle-e2e-guide-'));
const accounts = new AccountFixture(root);
after(async () => {
  await accounts.stop();
  rmSync(root, { recursive: true, force: true });
});

const text = (page, selector) => page.evaluate(`document.querySelector(${js(selector)})?.textContent ?? null`);

test('a new account walks the first-run card, then opens the guide from the system menu and jumps to a chapter', { timeout: 180000 }, async () => {
  const { page } = await startSignedIn(accounts, root, '13800000081', { keepOnboarding: true });
  await waitFor(() => visible(page, 'onboarding'), 'the first-run card');
  assert.equal(await text(page, '[data-testid="onboarding-title"]'), '选择面板的贴边方式');
  // The card covers the panel: a press in its middle lands on the card.
  assert.ok(await page.evaluate(`(() => { const p = document.querySelector('.main-panel').getBoundingClientRect();
    return !!document.elementFromPoint(p.left + p.width / 2, p.top + p.height / 2)?.closest('.onboarding-backdrop'); })()`));
  await page.screenshot('onboarding-step-1.png');
  await clickSelector(page, '[data-testid="onboarding-primary"]');
  await waitFor(async () => (await text(page, '[data-testid="onboarding-title"]')) === '试试收起，再把面板打开', 'the second step');
  await clickSelector(page, '[data-testid="onboarding-primary"]');
  await waitFor(async () => (await text(page, '[data-testid="onboarding-primary"]')) === '开始使用', 'the last step');
  await page.screenshot('onboarding-step-3.png');
  await clickSelector(page, '[data-testid="onboarding-primary"]');
  await waitFor(async () => !(await visible(page, 'onboarding')), 'the card to close');
  assert.equal(await page.evaluate(`localStorage.getItem('quorvelle-usage-guide-intro-v1')`), '1');

  await fromSystemMenu(page, 'usage-guide');
  await waitFor(() => visible(page, 'usage-guide'), 'the usage guide');
  assert.equal(await text(page, '.usage-guide__heading'), 'Quorvelle使用说明');
  await page.screenshot('usage-guide.png');

  await clickSelector(page, '[data-testid="usage-guide-jump"] .ui-select__trigger');
  await waitFor(() => page.evaluate(`[...document.querySelectorAll('.ui-select-menu__option')].some((o) => o.textContent.includes('七、日历与四象限'))`), 'the chapter list');
  await page.evaluate(`[...document.querySelectorAll('.ui-select-menu__option')].find((o) => o.textContent.includes('七、日历与四象限')).setAttribute('data-e2e-target', '')`);
  await clickSelector(page, '[data-e2e-target]');
  const gap = () => page.evaluate(`(() => { const area = document.querySelector('[data-testid="usage-guide-text"]').getBoundingClientRect();
    const section = document.querySelector('[data-chapter="calendar"]').getBoundingClientRect(); return Math.abs(section.top - area.top); })()`);
  await waitFor(async () => (await gap()) <= 1, 'the chapter at the top of the text');
  await page.screenshot('usage-guide-calendar.png');

  // Ctrl+F opens the finder; the first Escape closes it alone, the second the guide.
  await clickSelector(page, '[data-chapter="calendar"] h3');
  await pressKey(page, 'f', 'KeyF', 70, 2);
  await waitFor(() => page.evaluate(`document.activeElement?.matches('.note-find-input') === true`), 'the finder with the focus');
  await pressKey(page, 'Escape', 'Escape', 27);
  await waitFor(async () => !(await page.evaluate(`!!document.querySelector('.note-find')`)), 'the finder to close');
  assert.ok(await visible(page, 'usage-guide'));
  await pressKey(page, 'Escape', 'Escape', 27);
  await waitFor(async () => !(await visible(page, 'usage-guide')), 'the guide to close');
});
