// A signed-in start for end-to-end tests: a private session bus with gnome-keyring (the credential
// store), the account service stand-in started as `make run` starts it (its log holds the SMS codes),
// and the steps of the login surface and the panel a test drives.
import { execFile, spawn } from 'node:child_process';
import { mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { buildDir, repoRoot, Session, waitFor } from './harness.mjs';

// Everything started for one test file under `root`; `stop()` ends it in reverse order.

// A dbus-daemon of the test's own started with `args`: its address once it listens, and a stop that
// waits for it to end.
export async function startSessionBus(args, env) {
  const bus = spawn('dbus-daemon', [...args, '--nofork', '--print-address=1'], { env, stdio: ['ignore', 'pipe', 'ignore'] });
  const address = await new Promise((resolveAddress, reject) => {
    let text = '';
    bus.stdout.on('data', (d) => {
      text += d;
      if (text.includes('\n')) resolveAddress(text.trim());
    });
    bus.on('error', reject);
    bus.on('exit', (code) => reject(new Error(`dbus-daemon exited with ${code}`)));
  });
  const stop = async () => {
    if (bus.exitCode !== null) return;
    const ended = new Promise((r) => bus.once('exit', r));
    bus.kill('SIGTERM');
    await ended;
  };
  return { address, stop };
}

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
    const { address, stop } = await startSessionBus(['--session'], env);
    await new Promise((resolveUnlock, reject) => {
      const keyring = execFile('gnome-keyring-daemon', ['--unlock', '--components=secrets'], { env: { ...env, DBUS_SESSION_BUS_ADDRESS: address } }, (error) => (error ? reject(error) : resolveUnlock()));
      keyring.stdin.end('keyring-password');
    });
    started.push(stop);
    return address;
  }

  // The stand-in as scripts/run.sh starts it; its log holds the SMS codes.
  async startAccountService() {
    const { root, started } = this;
    const state = join(root, 'account-service');
    mkdirSync(state, { recursive: true });
    // It signs a release offered in its state folder's "release.json" with the build's development key.
    const releaseKey = join(buildDir, 'account-service', 'release-signing-key.pem');
    const service = spawn('node', [join(repoRoot, 'tests/peers/account-service/server.mjs'), '--state', state, '--port', '0'], {
      stdio: ['ignore', 'pipe', 'pipe'],
      env: { ...process.env, QUORVELLE_RELEASE_SIGNING_KEY: releaseKey },
    });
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
// The panel's `app` store, as an expression for `page.evaluate`; `appStore` wraps an expression over it
// (named `app`).
export const APP_STORE = `document.querySelector('#app').__vue_app__.config.globalProperties.$pinia._s.get('app')`;
export const appStore = (expression) => `(() => { const app = ${APP_STORE}; return ${expression}; })()`;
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

// The program started under `root` with a fresh account of `phone` signed in by SMS; the session ends
// with the fixture. `env` adds to the program's environment; `started(session, bus)` runs once the
// program is up on its display and before the page is attached (what else the desktop needs: a tray, a
// notification daemon); `until` as for signInWithSms.
export async function startSignedIn(accounts, root, phone, { env = {}, started, until, cwd, keepOnboarding } = {}) {
  const bus = await accounts.startSecretService();
  const service = await accounts.startAccountService();
  const session = new Session();
  session.keepOnboarding = keepOnboarding === true;
  accounts.started.push(() => session.stop());
  await session.start({ root, cwd, env: { DBUS_SESSION_BUS_ADDRESS: bus, ...service.env, ...env } });
  if (started) await started(session, bus);
  const page = await session.attach();
  await signInWithSms(page, service, phone, until, { keepOnboarding });
  return { session, page, service };
}

// `until`: the element that shows the sign-in went through (the panel's composer, or the ownership dialog).
// A new account's first-run card is skipped unless `keepOnboarding`, so that pointer events reach the panel.
export async function signInWithSms(page, service, phone, until = 'todo-composer', { keepOnboarding = false } = {}) {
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
  if (!keepOnboarding) await skipOnboarding(page);
}

export async function skipOnboarding(page) {
  if (!(await visible(page, 'onboarding'))) return;
  await page.evaluate(`document.querySelector('[data-testid="onboarding-skip"]')?.click()`);
  await waitFor(async () => !(await visible(page, 'onboarding')), 'the first-run card to close');
  // The finished flag is saved at once: a test that saves a snapshot of its own reads it saved.
  await waitFor(() => page.evaluate(appStore(`!app.saving && !app.hasUnsavedChanges()`)), 'the first-run flag to be saved');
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

// The row of the to-do titled `title` in the panel, as a page expression.
export const rowOf = (title) => `[...document.querySelectorAll('.todo-item')].find((row) => row.querySelector('[data-testid="todo-item"]')?.textContent === ${js(title)})`;

// Real mouse events: a press and release, then a second one counting two, at the middle of `box`.
export async function mouseClicks(page, box, counts = [1]) {
  const x = box.left + box.width / 2;
  const y = box.top + box.height / 2;
  for (const clickCount of counts) {
    await page.client.Input.dispatchMouseEvent({ type: 'mousePressed', x, y, button: 'left', buttons: 1, clickCount });
    await page.client.Input.dispatchMouseEvent({ type: 'mouseReleased', x, y, button: 'left', buttons: 0, clickCount });
  }
}

const boxOf = (page, expression) => page.evaluate(`(() => { const r = (${expression}).getBoundingClientRect(); return { left: r.left, top: r.top, width: r.width, height: r.height }; })()`);

// A double click on the row opens the to-do editor window; resolves to its page once it shows `title`.
export async function openEditorWindow(session, page, title) {
  await mouseClicks(page, await boxOf(page, `${rowOf(title)}.querySelector('.todo-item__main')`), [1, 2]);
  const editor = await session.attach((url) => url.includes('todo-editor=1'), `!!document.querySelector('[data-testid="editor-title"]')`);
  await waitFor(() => editor.evaluate(`document.querySelector('[data-testid="editor-title"]')?.textContent === ${js(title)}`), `the editor showing ${title}`);
  return editor;
}

// A real press of Enter on whatever has the focus in `page`.
export async function pressEnter(page) {
  for (const type of ['keyDown', 'keyUp']) await page.client.Input.dispatchKeyEvent({ type, key: 'Enter', code: 'Enter', windowsVirtualKeyCode: 13, nativeVirtualKeyCode: 13 });
}

// The editor's close button, clicked with the mouse.
export const clickEditorClose = async (editor) => mouseClicks(editor, await boxOf(editor, `document.querySelector('[data-testid="editor-close"]')`));

// A real click at the middle of the first element `selector` finds, once there.
export async function clickSelector(page, selector) {
  const box = await waitFor(
    // When bringing the target into view scrolled the page, the click waits for the next frames: the
    // scroll's event comes with them and would otherwise close what the click opens.
    () => page.evaluate(`(async () => { const e = document.querySelector(${js(selector)}); if (!e) return null; const was = e.getBoundingClientRect(); e.scrollIntoView({ block: 'nearest' }); const now = e.getBoundingClientRect(); if (now.top !== was.top || now.left !== was.left) await new Promise((done) => { requestAnimationFrame(() => requestAnimationFrame(done)); setTimeout(done, 150); }); const r = e.getBoundingClientRect(); return r.width ? { left: r.left, top: r.top, width: r.width, height: r.height } : null; })()`),
    selector,
  );
  await mouseClicks(page, box);
}

// Brings the cell of `day` into the open date panel (inside `within`, a selector prefix). The panel opens
// on its month, whose grid ends with that month's last week: when the month ends on the week's last
// day, the next month's first day is not in it and the panel pages on.
export async function showDayInPicker(page, day, within = '') {
  const cell = `document.querySelector(${js(`${within}.date-time-picker__day[data-day="${day}"]`)})`;
  await waitFor(() => page.evaluate(`!!document.querySelector(${js(`${within}.date-time-picker__day`)})`), 'the date panel');
  if (await page.evaluate(`!!${cell}`)) return;
  await clickSelector(page, `${within}.date-time-picker button[aria-label="下个月"]`);
  await waitFor(() => page.evaluate(`!!${cell}`), `the day ${day} in the next month`);
}

// A real click that closes its own window: the window may be gone before the release is answered.
export async function clickToClose(page, selector) {
  await clickSelector(page, selector).catch((error) => {
    if (!/WebSocket connection closed/.test(error.message)) throw error;
  });
}

// An entry of the title bar's "···" menu, chosen with the pointer.
export async function fromSystemMenu(page, action) {
  await clickSelector(page, '[data-testid="system-menu-trigger"]');
  await clickSelector(page, `[data-testid="system-menu-${action}"]`);
}

// A real key press on whatever has the focus; `modifiers` as the DevTools protocol counts them (2 Ctrl, 8 Shift).
export async function pressKey(page, key, code, keyCode, modifiers = 0) {
  for (const type of ['rawKeyDown', 'keyUp']) await page.client.Input.dispatchKeyEvent({ type, key, code, windowsVirtualKeyCode: keyCode, nativeVirtualKeyCode: keyCode, modifiers });
}
