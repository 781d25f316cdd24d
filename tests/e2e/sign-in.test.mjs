// Signing in against the account service stand-in started as `make run` starts it: an SMS sign-in
// opens the account's own data space, a restart keeps the account signed in with its to-dos, and a
// second phone number sees only its own data.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Session, repoRoot, waitFor } from './harness.mjs';

const root = mkdtempSync(join(tmpdir(), 'quorvelle-e2e-sign-in-'));
const started = [];
after(async () => {
  for (const stop of started.reverse()) await stop();
  rmSync(root, { recursive: true, force: true });
});

async function startSecretService() {
  for (const dir of ['home', 'data', 'runtime']) mkdirSync(join(root, dir), { recursive: true, mode: 0o700 });
  const env = { PATH: process.env.PATH, HOME: join(root, 'home'), XDG_DATA_HOME: join(root, 'data'), XDG_RUNTIME_DIR: join(root, 'runtime') };
  const bus = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], { env, stdio: ['ignore', 'pipe', 'ignore'] });
  const address = await new Promise((resolveAddress, reject) => {
    let text = '';
    bus.stdout.on('data', (d) => {
      text += d;
      if (text.includes('\n')) resolveAddress(text.trim());
    });
    bus.on('error', reject);
  });
  await new Promise((resolveUnlock, reject) => {
    const keyring = execFile('gnome-keyring-daemon', ['--unlock', '--components=secrets'], { env: { ...env, DBUS_SESSION_BUS_ADDRESS: address } }, (error) => (error ? reject(error) : resolveUnlock()));
    keyring.stdin.end('keyring-password');
  });
  started.push(async () => {
    if (bus.exitCode === null) bus.kill('SIGTERM');
  });
  return address;
}

// The stand-in as scripts/run.sh starts it; its log holds the SMS codes.
async function startAccountService() {
  const state = join(root, 'account-service');
  mkdirSync(state, { recursive: true });
  const service = spawn('node', [join(repoRoot, 'tests/peers/account-service/server.mjs'), '--state', state, '--port', '0'], { stdio: ['ignore', 'pipe', 'pipe'] });
  let log = '';
  service.stdout.on('data', (d) => (log += d));
  service.stderr.on('data', (d) => (log += d));
  started.push(async () => {
    if (service.exitCode === null) service.kill('SIGTERM');
  });
  const endpoint = await waitFor(() => {
    try {
      return JSON.parse(readFileSync(join(state, 'endpoint.json'), 'utf8'));
    } catch {
      return null;
    }
  }, 'the account service');
  return {
    env: { QUORVELLE_API_ORIGIN: endpoint.origin, QUORVELLE_API_ADDRESS: endpoint.address, QUORVELLE_API_CA_FILE: endpoint.caFile },
    // The first code for `phone` printed after `offset` characters of the log.
    codeFor: (phone, offset = 0) => waitFor(() => [...log.slice(offset).matchAll(new RegExp(`SMS code for ${phone} \\([^)]*\\): (\\d{6})`, 'g'))][0]?.[1], `the SMS code for ${phone}`),
    logLength: () => log.length,
    log: () => log,
  };
}

const js = (value) => JSON.stringify(value);
const visible = (page, testid) => page.evaluate(`!!document.querySelector('[data-testid=${js(testid)}]')`);
const todoTitles = (page) => page.evaluate(`[...document.querySelectorAll('[data-testid="todo-item"]')].map((e) => e.textContent.trim())`);

async function typeInto(page, testid, text) {
  await page.evaluate(`(() => {
    const input = document.querySelector('[data-testid=${js(testid)}]');
    input.focus();
    input.value = ${js(text)};
    input.dispatchEvent(new Event('input', { bubbles: true }));
    input.dispatchEvent(new Event('blur'));
  })()`);
}
const click = (page, testid) => page.evaluate(`document.querySelector('[data-testid=${js(testid)}]').click()`);

async function signInWithSms(page, service, phone) {
  await waitFor(() => visible(page, 'login-screen'), 'the login surface');
  if (await visible(page, 'login-password')) await click(page, 'login-switch');
  await waitFor(() => visible(page, 'login-code'), 'the SMS mode');
  await typeInto(page, 'login-phone', phone);
  // A number asked for within the last minute waits out its cool-down, shown on the button.
  await waitFor(() => page.evaluate(`!document.querySelector('[data-testid="login-send-code"]').disabled`), 'the cool-down', 90000, 500);
  const offset = service.logLength();
  await click(page, 'login-send-code');
  const code = await service.codeFor(phone, offset);
  await typeInto(page, 'login-code', code);
  await click(page, 'login-submit');
  try {
    await waitFor(() => visible(page, 'todo-composer'), `the panel of ${phone}`, 30000);
  } catch (error) {
    await page.screenshot('sign-in-failure.png').catch(() => {});
    throw new Error(`${error.message}; the page shows: ${await page.evaluate('document.body.innerText').catch(() => '?')}\n${service.log()}`);
  }
}

async function addTodo(page, title) {
  await typeInto(page, 'todo-composer', title);
  await click(page, 'todo-add');
  await waitFor(async () => (await todoTitles(page)).includes(title), `the to-do ${title}`);
}

async function signOut(page) {
  await click(page, 'app-sign-out');
  await waitFor(() => visible(page, 'login-screen'), 'the login surface after sign-out');
}

test('an SMS sign-in opens the account own data, which survives a restart and stays apart from another account', { timeout: 240000 }, async () => {
  const bus = await startSecretService();
  const service = await startAccountService();
  const session = new Session();
  started.push(() => session.stop());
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
