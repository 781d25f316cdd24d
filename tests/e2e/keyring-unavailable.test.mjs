// Signing in when the Secret Service cannot keep the sign-in: a keyring that stays locked (gnome-keyring
// started by the bus without a password, and no prompter can show), no Secret Service on the bus at all,
// and an unlock prompt (gnome-keyring's own prompter on the test display) that the user cancels. Each
// time the user is signed in for this run, the panel says that the next start asks again, the restart
// shows the login surface, and no file holds the session in the clear.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { Session, waitFor } from './harness.mjs';
import { AccountFixture, click, signInWithSms, startSessionBus, typeInto, visible } from './account-fixture.mjs';

const run = promisify(execFile);
const roots = [];
const fixtures = [];
after(async () => {
  for (const fixture of fixtures.reverse()) await fixture.stop();
  for (const root of roots) rmSync(root, { recursive: true, force: true });
});

// A session bus of the test's own: `activation` false gives one that starts no service (so no Secret
// Service answers); otherwise the bus starts gnome-keyring when the program first asks, locked, over a
// login keyring made beforehand with a password nobody gives.
async function startBus(fixture, root, { activation }) {
  const folders = { HOME: join(root, 'home'), XDG_DATA_HOME: join(root, 'keyring-data'), XDG_RUNTIME_DIR: join(root, 'keyring-run') };
  for (const dir of Object.values(folders)) mkdirSync(dir, { recursive: true, mode: 0o700 });
  const env = { PATH: process.env.PATH, ...folders };
  const config = join(root, 'bus.conf');
  writeFileSync(
    config,
    `<busconfig><type>session</type><listen>unix:tmpdir=${root}</listen>${activation ? '<standard_session_servicedirs/>' : ''}` +
      '<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy></busconfig>',
  );
  const spawnBus = () => startSessionBus([`--config-file=${config}`], env);
  if (activation) {
    // The login keyring, made and unlocked once on a bus of its own, then left locked on disk.
    // Its daemon leaves with that bus; a control folder of its own keeps the next one from joining it.
    const firstRun = join(root, 'keyring-run-first');
    mkdirSync(firstRun, { recursive: true, mode: 0o700 });
    const first = await spawnBus();
    await new Promise((resolveUnlock, reject) => {
      const keyring = execFile('gnome-keyring-daemon', ['--unlock', '--components=secrets'], { env: { ...env, XDG_RUNTIME_DIR: firstRun, DBUS_SESSION_BUS_ADDRESS: first.address } }, (error) => (error ? reject(error) : resolveUnlock()));
      keyring.stdin.end('a-password-nobody-gives');
    });
    await waitFor(() => readdirSync(join(folders.XDG_DATA_HOME, 'keyrings')).includes('login.keyring'), 'the login keyring on disk');
    await first.stop();
  }
  const bus = await spawnBus();
  fixture.started.push(bus.stop);
  return bus.address;
}

// The program under `root` on `bus`, the account service started, the login surface up.
async function startOn(name, { activation }) {
  const root = mkdtempSync(join(tmpdir(), `quorvelle-e2e-keyring-${name}-`));
  roots.push(root);
  const fixture = new AccountFixture(root);
  fixtures.push(fixture);
  const bus = await startBus(fixture, root, { activation });
  const service = await fixture.startAccountService();
  const session = new Session();
  fixture.started.push(() => session.stop());
  await session.start({ root, env: { DBUS_SESSION_BUS_ADDRESS: bus, ...service.env } });
  return { root, bus, service, session, page: await session.attach() };
}

const NOTICE = '下次启动时需要重新登录';
const noticeText = (page) => page.evaluate(`document.querySelector('[data-testid="app-notice"]')?.textContent ?? ''`);

// Every file the program may write under `root` (not the keyring's, not the stand-in's).
function programFiles(root) {
  const files = [];
  const walk = (folder) => {
    for (const entry of readdirSync(folder, { withFileTypes: true })) {
      const path = join(folder, entry.name);
      if (entry.isDirectory()) walk(path);
      else if (entry.isFile()) files.push(path);
    }
  };
  for (const dir of ['data', 'config', 'cache', 'state']) walk(join(root, dir));
  return files;
}

// Signed in for this run with the notice, then a restart shows the login surface and nothing of the
// session lies in a plain file.
async function expectSignedInThisRunOnly(context, screenshot) {
  const { page, session, root } = context;
  await waitFor(async () => (await noticeText(page)).includes(NOTICE), 'the notice that the next start asks again');
  assert.match(await noticeText(page), /登录状态未保存到本机/);
  await page.screenshot(screenshot);
  assert.ok(await visible(page, 'todo-composer'), 'signed in for this run');

  await session.restart();
  context.page = await session.attach();
  await waitFor(() => visible(context.page, 'login-screen'), 'the login surface after the restart', 30000);
  for (const file of programFiles(root)) {
    const text = readFileSync(file).toString('latin1');
    assert.ok(!text.includes('refreshToken') && !text.includes('accessToken'), `${file} holds the session in the clear`);
  }
}

test('a keyring that stays locked leaves the user signed in for this run and says the next start asks again', { timeout: 240000 }, async () => {
  const context = await startOn('locked', { activation: true });
  await signInWithSms(context.page, context.service, '13800000011');
  await expectSignedInThisRunOnly(context, 'keyring-locked-notice.png');
});

test('without a Secret Service on the bus the user is signed in for this run and told so', { timeout: 240000 }, async () => {
  const context = await startOn('absent', { activation: false });
  await signInWithSms(context.page, context.service, '13800000012');
  await expectSignedInThisRunOnly(context, 'keyring-absent-notice.png');
});

test('while the unlock prompt is up the page answers, and cancelling it leaves the user signed in for this run', { timeout: 240000 }, async () => {
  const context = await startOn('prompt', { activation: true });
  const { page, service, session, bus } = context;
  // gnome-keyring's prompter, started by the bus, shows on the test display.
  await run('dbus-update-activation-environment', [`DISPLAY=${session.display}`], { env: { PATH: process.env.PATH, DBUS_SESSION_BUS_ADDRESS: bus } });

  await waitFor(() => visible(page, 'login-screen'), 'the login surface');
  if (await visible(page, 'login-password')) await click(page, 'login-switch');
  await typeInto(page, 'login-phone', '13800000013');
  const offset = service.logLength();
  await click(page, 'login-send-code');
  await typeInto(page, 'login-code', await service.codeFor('13800000013', offset));
  await click(page, 'login-submit');

  // The prompter's windows on the display (xdotool fails when there is none).
  const prompts = async () => (await session.x('xdotool', ['search', '--onlyvisible', '--class', 'gcr-prompter']).catch(() => '')).split('\n').filter(Boolean);
  const prompt = await waitFor(async () => (await prompts())[0] ?? null, 'the unlock prompt', 30000);
  const promptUp = async () => (await prompts()).includes(prompt);
  await page.screenshot('keyring-prompt.png');
  assert.equal(await page.evaluate(`document.querySelector('[data-testid="login-submit"]').textContent`), '正在处理…');
  // A real click on another control is handled while the store call waits on the prompt.
  const box = await page.evaluate(`(() => { const r = document.querySelector('[data-testid="login-switch"]').getBoundingClientRect(); return { x: r.left + r.width / 2, y: r.top + r.height / 2 }; })()`);
  for (const type of ['mousePressed', 'mouseReleased']) await page.client.Input.dispatchMouseEvent({ type, x: box.x, y: box.y, button: 'left', buttons: type === 'mousePressed' ? 1 : 0, clickCount: 1 });
  await waitFor(() => page.evaluate(`document.querySelector('[data-testid="login-switch"]').textContent.trim() === '验证码登录'`), 'the mode switch answered during the prompt');
  assert.ok(await promptUp(), 'the prompt is still up');

  // The user cancels the prompt: Escape in the focused prompt, again if a busy desktop lost the key.
  await waitFor(async () => {
    if (!(await promptUp())) return true;
    await session.x('xdotool', ['windowactivate', '--sync', prompt]).catch(() => {});
    await session.x('xdotool', ['key', 'Escape']).catch(() => {});
    return !(await promptUp());
  }, 'the prompt cancelled', 20000, 500);
  await expectSignedInThisRunOnly(context, 'keyring-prompt-cancelled.png');
});
