// The account menu in the real program, signed in against the account service stand-in: the nickname
// typed into its editor is kept by the service and comes back from it after a reload.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { waitFor } from './harness.mjs';
import { AccountFixture, clickSelector, js, mouseClicks, startSignedIn, typeInto, visible } from './account-fixture.mjs';

const PHONE = '13800000067';
const root = mkdtempSync(join(tmpdir(), 'quorvelle-e2e-account-menu-'));
const accounts = new AccountFixture(root);
let page;
before(async () => {
  ({ page } = await startSignedIn(accounts, root, PHONE));
  await waitFor(() => visible(page, 'todo-board'), 'the board');
}, { timeout: 180000 });
after(async () => {
  await accounts.stop();
  rmSync(root, { recursive: true, force: true });
});

const serviceNickname = () => JSON.parse(readFileSync(join(root, 'account-service', 'accounts.json'), 'utf8')).accounts.find((a) => a.phone === PHONE)?.nickname;
const text = (testid) => page.evaluate(`document.querySelector('[data-testid=${js(testid)}]')?.textContent.trim() ?? null`);
const boxOf = (selector) =>
  page.evaluate(`(() => { const r = document.querySelector(${js(selector)}).getBoundingClientRect(); return { left: r.left, top: r.top, width: r.width, height: r.height }; })()`);

test('the nickname edited in the menu is saved on the account service and read back from it', { timeout: 180000 }, async () => {
  await clickSelector(page, '[data-testid="account-menu"]');
  await waitFor(() => visible(page, 'account-identifier'), 'the open menu');
  await mouseClicks(page, await boxOf('[data-testid="account-identifier"]'), [1, 2]);
  await waitFor(() => visible(page, 'account-nickname-input'), 'the nickname editor');

  // Eleven characters are cut to ten while typing.
  await typeInto(page, 'account-nickname-input', '晨间计划与晚间回顾表格');
  assert.equal(await page.evaluate(`document.querySelector('[data-testid="account-nickname-input"]').value`), '晨间计划与晚间回顾表');
  await clickSelector(page, '[data-testid="account-nickname-save"]');
  await waitFor(async () => (await text('account-nickname')) === '晨间计划与晚间回顾表', 'the saved nickname in the menu', 20000).catch(async (error) => {
    throw new Error(`${error.message}; the editor says: ${await text('account-nickname-error')}`);
  });
  assert.equal(serviceNickname(), '晨间计划与晚间回顾表');

  // Without the page's cached copy the name comes from the service.
  await page.evaluate(`(() => { for (const key of Object.keys(localStorage)) if (key.startsWith('quorvelle-nickname:')) localStorage.removeItem(key); location.reload(); })()`);
  await waitFor(() => visible(page, 'todo-board'), 'the board after a reload');
  await clickSelector(page, '[data-testid="account-menu"]');
  await waitFor(async () => (await text('account-nickname')) === '晨间计划与晚间回顾表', 'the nickname read from the service');
});
