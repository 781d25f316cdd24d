// The account secrets from the page to a real Secret Service (gnome-keyring on a private session bus)
// and back after the program, the bus and the keyring have been restarted.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Session } from './harness.mjs';
import { startSessionBus } from './account-fixture.mjs';

const root = mkdtempSync(join(tmpdir(), 'quorvelle-e2e-secrets-'));
const started = [];

after(async () => {
  for (const stop of started.reverse()) await stop();
  rmSync(root, { recursive: true, force: true });
});

// A session bus of our own with an unlocked keyring whose files live under `root`; it ends with the bus.
async function startSecretService() {
  for (const dir of ['home', 'data', 'runtime']) mkdirSync(join(root, dir), { recursive: true, mode: 0o700 });
  const env = { PATH: process.env.PATH, HOME: join(root, 'home'), XDG_DATA_HOME: join(root, 'data'), XDG_RUNTIME_DIR: join(root, 'runtime') };
  const { address, stop } = await startSessionBus(['--session'], env);
  await new Promise((resolveUnlock, reject) => {
    const keyring = execFile('gnome-keyring-daemon', ['--unlock', '--components=secrets'], { env: { ...env, DBUS_SESSION_BUS_ADDRESS: address } }, (error) => (error ? reject(error) : resolveUnlock()));
    keyring.stdin.end('keyring-password');
  });
  started.push(stop);
  return { address, stop };
}

async function startProgram(busAddress) {
  const session = new Session();
  started.push(() => session.stop());
  await session.start({ root, env: { DBUS_SESSION_BUS_ADDRESS: busAddress } });
  return { session, page: await session.attach() };
}

function filesUnder(folder) {
  const files = [];
  for (const entry of readdirSync(folder, { withFileTypes: true })) {
    const path = join(folder, entry.name);
    if (entry.isDirectory()) files.push(...filesUnder(path));
    else if (entry.isFile()) files.push(path);
  }
  return files;
}

const token = `rt-${'0123456789abcdef'.repeat(4)}`;
const accountSession = JSON.stringify({ userId: 'e2e-user', phone: '138****0000', recordingPhone: '13800000000', serverTime: new Date().toISOString() });
const password = '记住的密码-e2e-secret';

test('the secrets stored from the page are read back after a restart and are in no plain file', async () => {
  const first = await startSecretService();
  let { session, page } = await startProgram(first.address);

  const never = [
    ['secure_load_refresh_token', {}],
    ['secure_load_account_session', {}],
    ['secure_load_login_password', { phone: '13800000000' }],
  ];
  for (const [command, args] of never) assert.deepEqual(await page.invoke(command, args), { ok: true, value: null }, command);

  const calls = [
    ['secure_store_refresh_token', { token: 'too-short' }, { ok: false, value: '刷新令牌格式不正确' }],
    ['secure_store_login_password', { phone: '2380000000', password }, { ok: false, value: '手机号格式不正确' }],
    ['secure_store_account_session', { session: 's'.repeat(1281) }, { ok: false, value: '无法安全保存账号状态' }],
    ['secure_store_refresh_token', { token }, { ok: true, value: null }],
    ['secure_store_account_session', { session: accountSession }, { ok: true, value: null }],
    ['secure_store_login_password', { phone: ' 13800000000 ', password: 'an-earlier-password' }, { ok: true, value: null }],
    ['secure_store_login_password', { phone: '13800000000', password }, { ok: true, value: null }],
  ];
  for (const [command, args, reply] of calls) assert.deepEqual(await page.invoke(command, args), reply, command);
  await session.stop();
  await first.stop();

  const second = await startSecretService();
  ({ session, page } = await startProgram(second.address));
  assert.deepEqual(await page.invoke('secure_load_refresh_token'), { ok: true, value: token });
  assert.deepEqual(await page.invoke('secure_load_account_session'), { ok: true, value: accountSession });
  assert.deepEqual(await page.invoke('secure_load_login_password', { phone: '13800000000' }), { ok: true, value: password });

  assert.deepEqual(await page.invoke('secure_delete_login_password', { phone: '13800000000' }), { ok: true, value: null });
  assert.deepEqual(await page.invoke('secure_delete_login_password', { phone: '13800000000' }), { ok: true, value: null });
  assert.deepEqual(await page.invoke('secure_load_login_password', { phone: '13800000000' }), { ok: true, value: null });
  assert.deepEqual(await page.invoke('secure_load_refresh_token'), { ok: true, value: token });

  // The keyring keeps its items encrypted; nothing else under the home and data folders holds them,
  // and the program's output does not name them.
  for (const file of filesUnder(root)) {
    if (statSync(file).size > 64 * 1024 * 1024) continue;
    const bytes = readFileSync(file);
    for (const secret of [token, password, 'an-earlier-password']) {
      assert.equal(bytes.includes(Buffer.from(secret, 'utf8')), false, `${secret} in ${file}`);
      assert.equal(bytes.includes(Buffer.from(secret, 'utf16le')), false, `${secret} in ${file}`);
    }
  }
  for (const secret of [token, password]) assert.equal(session.output.includes(secret), false, 'in the output');
});
