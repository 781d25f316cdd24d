// Closing the account in the real program, signed in against the account service stand-in: from the
// account menu to the settings window's account page, the closure form writes a backup into the folder
// chosen in the system dialog, asks the service for a code, the
// code from the service's log confirms it with "同时清除此设备上的本账号数据", and the login screen
// returns while the account's profile folder keeps only its markers.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { sleep, waitFor } from './harness.mjs';
import { AccountFixture, addTodo, clickSelector, startSignedIn, visible } from './account-fixture.mjs';
import { shownMainWindow } from './x11-window.mjs';
import { dataPage } from './data-page-support.mjs';

const PHONE = '13800000068';
const root = mkdtempSync(join(tmpdir(), 'quorvelle-e2e-account-closure-'));
const accounts = new AccountFixture(root);
const profiles = join(root, 'data', 'Quorvelle', 'profiles');
let session;
let page;
let service;
before(async () => {
  ({ session, page, service } = await startSignedIn(accounts, root, PHONE));
  await shownMainWindow(session);
  await addTodo(page, '注销前的待办');
}, { timeout: 180000 });
after(async () => {
  await accounts.stop();
  rmSync(root, { recursive: true, force: true });
});

const profileWithDatabase = () => readdirSync(profiles).find((name) => existsSync(join(profiles, name, 'tivelark.db')));

test('the closure with local clean-up signs out and leaves the profile with its markers only', { timeout: 240000 }, async () => {
  const profile = await waitFor(() => profileWithDatabase(), 'the account profile with its database');

  await clickSelector(page, '[data-testid="account-menu"]');
  await clickSelector(page, '[data-testid="app-settings"]');
  const settings = await session.attach((url) => url.includes('settings=1'), `!!document.querySelector('.settings-window')`);
  const shown = (selector) => settings.evaluate(`document.querySelector(${JSON.stringify(selector)})?.innerText ?? null`);
  // A click given while the new window still takes its size can land beside the tab: again until chosen.
  const chosen = () => settings.evaluate(`document.querySelector('#settings-tab-account')?.getAttribute('aria-selected') === 'true'`);
  await waitFor(async () => {
    if (await chosen()) return true;
    await clickSelector(settings, '#settings-tab-account');
    await sleep(250);
    return chosen();
  }, 'the account tab chosen');
  await waitFor(() => shown('[data-testid="account-closure-open"]'), 'the closure card', 60000).catch(async (error) => {
    throw new Error(`${error.message}; the page shows: ${JSON.stringify(await shown('.settings-dialog__page'))}`);
  });
  assert.equal(await shown('[data-testid="account-security-identifier"]'), '138****0068');

  await clickSelector(settings, '[data-testid="account-closure-open"]');
  await waitFor(() => shown('[data-testid="account-closure-dialog"]'), 'the closure dialog');
  assert.equal(await settings.evaluate(`document.querySelector('[data-testid="account-closure-confirm"]').disabled`), true);
  // The backup first, into a folder typed into the system's folder dialog.
  const folder = join(root, 'before closing');
  mkdirSync(folder);
  await clickSelector(settings, '[data-testid="account-closure-backup"]');
  await dataPage(session, settings).choosePath('选择备份文件保存位置', folder);
  await waitFor(() => shown('[data-testid="account-closure-backup-note"]'), 'the backup result', 60000);
  assert.equal(await shown('[data-testid="account-closure-backup-note"]'), '导出成功：备份已保存，包含数据和设置。');
  assert.equal(readdirSync(folder).filter((name) => name.endsWith('.qvlbackup')).length, 1, readdirSync(folder).join(', '));

  await clickSelector(settings, '[data-testid="account-closure-clear-local"]');
  const offset = service.logLength();
  await clickSelector(settings, '[data-testid="account-closure-send"]');
  const code = await service.codeFor(PHONE, offset);
  await waitFor(async () => (await shown('[data-testid="account-closure-hint"]')) === '验证码已发送到绑定的手机号。', 'the sent hint').catch(async (error) => {
    throw new Error(`${error.message}; the dialog says: ${await shown('[data-testid="account-closure-error"]')}`);
  });
  await clickSelector(settings, '[data-testid="account-closure-code"]');
  await settings.client.Input.insertText({ text: code });
  await waitFor(() => settings.evaluate(`!document.querySelector('[data-testid="account-closure-confirm"]').disabled`), 'the confirmation enabled');
  await settings.screenshot('account-closure-dialog.png');
  await clickSelector(settings, '[data-testid="account-closure-confirm"]');

  await waitFor(() => visible(page, 'login-screen'), 'the login screen after the closure', 60000).catch(async (error) => {
    throw new Error(`${error.message}; the panel shows: ${await page.evaluate('document.body.innerText').catch(() => '?')}`);
  });
  await page.screenshot('account-closure-login.png');
  assert.equal(await page.evaluate(`document.body.innerText.includes('本机数据处理未完成')`), false);

  const left = readdirSync(join(profiles, profile)).sort();
  assert.ok(left.includes('.owner'), left.join(', '));
  for (const gone of ['tivelark.db', 'tivelark.db-wal', 'tivelark.db-shm', 'backups', 'logs', 'recordings']) assert.ok(!left.includes(gone), `${gone} is still there: ${left.join(', ')}`);
  assert.deepEqual(left.filter((name) => !name.startsWith('.')), []);
  // The service no longer knows the account.
  const known = JSON.parse(readFileSync(join(root, 'account-service', 'accounts.json'), 'utf8')).accounts.map((a) => a.phone);
  assert.ok(!known.includes(PHONE));
});
