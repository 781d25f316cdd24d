// Signing in against the account service stand-in started as `make run` starts it: an SMS sign-in
// opens the account's own data space, a restart keeps the account signed in with its to-dos, and a
// second phone number sees only its own data.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Session, waitFor } from './harness.mjs';
import { AccountFixture, addTodo, click, signInWithSms, signOut, todoTitles, typeInto, visible } from './account-fixture.mjs';

const root = mkdtempSync(join(tmpdir(), 'quorvelle-e2e-sign-in-'));
const accounts = new AccountFixture(root);
after(async () => {
  await accounts.stop();
  rmSync(root, { recursive: true, force: true });
});

test('an SMS sign-in opens the account own data, which survives a restart and stays apart from another account', { timeout: 240000 }, async () => {
  const bus = await accounts.startSecretService();
  const service = await accounts.startAccountService();
  const session = new Session();
  accounts.started.push(() => session.stop());
  await session.start({ root, env: { DBUS_SESSION_BUS_ADDRESS: bus, ...service.env } });
  let page = await session.attach();

  await waitFor(() => visible(page, 'login-screen'), 'the login surface');
  // Field rules and a wrong code leave the user on the login surface with the texts.
  await typeInto(page, 'login-phone', '13800000001');
  await typeInto(page, 'login-password', '一二三四五六七八九十一二三四五六七');
  assert.equal(await page.evaluate(`document.querySelector('[data-testid="login-password-message"]')?.textContent`), '密码最多 16 个字符');
  await typeInto(page, 'login-password', '一二三四五六七八九十一二三四五六');
  assert.equal(await page.evaluate(`document.querySelector('[data-testid="login-password-message"]')?.textContent ?? ''`), '');
  await typeInto(page, 'login-password', 'pass word1');
  assert.equal(await page.evaluate(`document.querySelector('[data-testid="login-password-message"]')?.textContent`), '密码不能包含空格');
  await page.screenshot('sign-in-login-surface.png');

  await click(page, 'login-switch');
  await typeInto(page, 'login-phone', '13700000003');
  await click(page, 'login-send-code');
  await service.codeFor('13700000003');
  await typeInto(page, 'login-code', '000000');
  await click(page, 'login-submit');
  await waitFor(() => page.evaluate(`document.querySelector('[data-testid="login-code-message"]')?.textContent`), 'the wrong-code message');
  assert.ok(await visible(page, 'login-screen'));

  await signInWithSms(page, service, '13800000001');
  await addTodo(page, '买牛奶');
  await addTodo(page, '写周报');
  await page.screenshot('sign-in-panel.png');
  // Let the save loop write both.
  await waitFor(() => page.evaluate(`window.__e2eBridge.invoke('load_snapshot', {}).then((r) => r.ok && (r.value.todos ?? []).length === 2)`), 'both to-dos saved');

  await session.restart();
  page = await session.attach();
  await waitFor(() => visible(page, 'todo-composer'), 'the panel after the restart', 30000);
  assert.deepEqual((await todoTitles(page)).sort(), ['买牛奶', '写周报'].sort());

  await signOut(page);
  await signInWithSms(page, service, '13900000002');
  assert.deepEqual(await todoTitles(page), []);

  await signOut(page);
  await signInWithSms(page, service, '13800000001');
  assert.deepEqual((await todoTitles(page)).sort(), ['买牛奶', '写周报'].sort());
});
