// The account menu in the real program, signed in against the account service stand-in: the nickname
// typed into its editor is kept by the service and comes back from it after a reload; its 设置 leads to
// the account page, where a wrong current password is named and the sign-in phone changes.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { sleep, waitFor } from './harness.mjs';
import { AccountFixture, clickSelector, js, mouseClicks, startSignedIn, typeInto, visible } from './account-fixture.mjs';

const PHONE = '13800000067';
const root = mkdtempSync(join(tmpdir(), 'quorvelle-e2e-account-menu-'));
const accounts = new AccountFixture(root);
let session;
let page;
let service;
before(async () => {
  ({ session, page, service } = await startSignedIn(accounts, root, PHONE));
  await waitFor(() => visible(page, 'todo-board'), 'the board');
}, { timeout: 180000 });
after(async () => {
  await accounts.stop();
  rmSync(root, { recursive: true, force: true });
});

const serviceAccounts = () => JSON.parse(readFileSync(join(root, 'account-service', 'accounts.json'), 'utf8')).accounts;
const NEW_PHONE = '13900000067';
// The account whichever of its numbers it has now: the tests run in either order.
const serviceNickname = () => serviceAccounts().find((a) => a.phone === PHONE || a.phone === NEW_PHONE)?.nickname;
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

test('the account page names a wrong current password and changes the sign-in phone', { timeout: 240000 }, async () => {
  const menuOpen = () => page.evaluate(`document.querySelector('[data-testid="account-menu"]').getAttribute('aria-expanded') === 'true'`);
  if (!(await menuOpen())) await clickSelector(page, '[data-testid="account-menu"]');
  await clickSelector(page, '[data-testid="app-settings"]');
  const settings = await session.attach((url) => url.includes('settings=1'), `!!document.querySelector('.settings-window')`);
  const shown = (selector) => settings.evaluate(`document.querySelector(${js(selector)})?.innerText ?? null`);
  const chosen = () => settings.evaluate(`document.querySelector('#settings-tab-account')?.getAttribute('aria-selected') === 'true'`);
  await waitFor(async () => {
    if (await chosen()) return true;
    await clickSelector(settings, '#settings-tab-account');
    await sleep(250);
    return chosen();
  }, 'the account tab chosen');
  await waitFor(() => shown('[data-testid="account-password-open"]'), 'the account page', 60000);

  const typeIn = async (selector, text) => {
    await clickSelector(settings, selector);
    await settings.client.Input.insertText({ text });
  };
  await clickSelector(settings, '[data-testid="account-password-open"]');
  await typeIn('[data-testid="account-password-current"]', 'not-the-one-1');
  await typeIn('[data-testid="account-password-next"]', 'new-password-2');
  await typeIn('[data-testid="account-password-repeat"]', 'new-password-2');
  await clickSelector(settings, '[data-testid="account-password-confirm"]');
  await waitFor(() => shown('[data-testid="account-password-error"]'), 'the password refusal', 30000);
  assert.equal(await shown('[data-testid="account-password-error"]'), '当前密码不正确');
  await settings.screenshot('account-page-password.png');
  await clickSelector(settings, '[data-testid="account-password-dialog"] button[type="button"]');

  await clickSelector(settings, '[data-testid="account-phone-toggle"]');
  await typeIn('[data-testid="account-phone-input"]', NEW_PHONE);
  const offset = service.logLength();
  await clickSelector(settings, '[data-testid="account-phone-send"]');
  const code = await service.codeFor(NEW_PHONE, offset);
  // The service logs the code before its reply reaches the page.
  await waitFor(async () => (await shown('[data-testid="account-phone-note"]')) === '验证码已发送到新手机号', 'the sent note');
  await typeIn('[data-testid="account-phone-code"]', code);
  await clickSelector(settings, '[data-testid="account-phone-confirm"]');
  await waitFor(async () => (await shown('[data-testid="account-phone-note"]')) === '手机号换绑成功，账号数据保持不变', 'the phone change', 30000).catch(async (error) => {
    throw new Error(`${error.message}; the page says: ${await shown('[data-testid="account-phone-note"]')}`);
  });
  assert.equal(await shown('[data-testid="account-security-identifier"]'), '139****0067');
  assert.ok(serviceAccounts().some((a) => a.phone === NEW_PHONE));
  // The main panel shows the new number.
  await waitFor(() => page.evaluate(`document.querySelector('[data-testid="account-menu"]').getAttribute('aria-label') === '账号：139****0067'`), 'the new number in the panel');
});
