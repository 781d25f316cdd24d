// A signed-in start for end-to-end tests: a private session bus with gnome-keyring (the credential
// store), the account service stand-in started as `make run` starts it (its log holds the SMS codes),
// and the steps of the login surface and the panel a test drives.
import { execFile, spawn } from 'node:child_process';
import { mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { repoRoot, waitFor } from './harness.mjs';

// Everything started for one test file under `root`; `stop()` ends it in reverse order.
export class AccountFixture {
  constructor(root) {
    this.root = root;
    this.started = [];
  }

  async stop() {
    for (const stop of this.started.reverse()) await stop();
    this.started = [];
  }

  async startSecretService() {
    const { root, started } = this;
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
  async startAccountService() {
    const { root, started } = this;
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
}

export const js = (value) => JSON.stringify(value);
export const visible = (page, testid) => page.evaluate(`!!document.querySelector('[data-testid=${js(testid)}]')`);
export const todoTitles = (page) => page.evaluate(`[...document.querySelectorAll('[data-testid="todo-item"]')].map((e) => e.textContent.trim())`);

export async function typeInto(page, testid, text) {
  await page.evaluate(`(() => {
    const input = document.querySelector('[data-testid=${js(testid)}]');
    input.focus();
    input.value = ${js(text)};
    input.dispatchEvent(new Event('input', { bubbles: true }));
    input.dispatchEvent(new Event('blur'));
  })()`);
}
export const click = (page, testid) => page.evaluate(`document.querySelector('[data-testid=${js(testid)}]').click()`);

// `until`: the element that shows the sign-in went through (the panel's composer, or the ownership dialog).
export async function signInWithSms(page, service, phone, until = 'todo-composer') {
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
    await waitFor(() => visible(page, until), `${until} for ${phone}`, 30000);
  } catch (error) {
    await page.screenshot('sign-in-failure.png').catch(() => {});
    throw new Error(`${error.message}; the page shows: ${await page.evaluate('document.body.innerText').catch(() => '?')}\n${service.log()}`);
  }
}

export async function addTodo(page, title) {
  await typeInto(page, 'todo-composer', title);
  await click(page, 'todo-add');
  await waitFor(async () => (await todoTitles(page)).includes(title), `the to-do ${title}`);
}

export async function signOut(page) {
  await click(page, 'app-sign-out');
  await waitFor(() => visible(page, 'login-screen'), 'the login surface after sign-out');
}
