// The data-home commands of the real program, called from the main page: where the data lives, where a
// move would put it, the file manager on it, and a move refused before anything is touched while no
// account data space is open. A restart finds the data where it was.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, existsSync, lstatSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Session, waitFor } from './harness.mjs';

const session = new Session();
// A stand-in for the desktop's file manager, found on PATH before the real one.
const bin = mkdtempSync(join(tmpdir(), 'quorvelle-e2e-bin-'));
const opened = join(bin, 'opened.txt');
let page;
let appData;
let home;
let chosen;

before(async () => {
  writeFileSync(join(bin, 'xdg-open'), `#!/bin/sh\nprintf '%s|%s\\n' "$#" "$1" >> '${opened}'\n`);
  chmodSync(join(bin, 'xdg-open'), 0o755);
  await session.start({ env: { PATH: `${bin}:${process.env.PATH}` } });
  page = await session.attach();
  appData = join(session.env.XDG_DATA_HOME, 'cn.tivelark.desktop');
  home = join(session.env.XDG_DATA_HOME, 'Quorvelle');
  chosen = join(session.root, 'chosen folder');
  mkdirSync(chosen);
});

after(async () => {
  await session.stop();
  rmSync(bin, { recursive: true, force: true });
});

const pointer = () => readFileSync(join(appData, 'data-home.txt'), 'utf8').trim();

test('the data home is the default folder beside the app data folder, from the pointer', async () => {
  assert.deepEqual(await page.invoke('data_directory'), { ok: true, value: home });
  assert.equal(pointer(), home);
});

test('a planned move names the Quorvelle folder of the chosen one and refuses folders it cannot use', async () => {
  mkdirSync(join(chosen, 'named', 'Quorvelle'), { recursive: true });
  const cases = [
    [chosen, { ok: true, value: join(chosen, 'Quorvelle') }],
    [join(chosen, 'named', 'Quorvelle'), { ok: true, value: join(chosen, 'named', 'Quorvelle') }],
    [join(home, 'logs'), { ok: false, value: '新位置不能放在当前数据目录内部' }],
    [join(chosen, 'missing'), { ok: false, value: '请选择一个已存在且可写入的文件夹' }],
  ];
  for (const [parentDirectory, expected] of cases) {
    assert.deepEqual(await page.invoke('plan_data_home_directory', { parentDirectory }), expected, parentDirectory);
  }
  assert.deepEqual(await page.invoke('plan_data_home_directory', {}), {
    ok: false,
    value: 'invalid args `parentDirectory` for command `plan_data_home_directory`: command plan_data_home_directory missing required key parentDirectory',
  });
  assert.ok(!existsSync(join(chosen, 'Quorvelle')), 'planning creates nothing');
  rmSync(join(chosen, 'named'), { recursive: true });
});

test('the file manager is started on the data home with it as its only argument', async () => {
  assert.deepEqual(await page.invoke('open_data_directory'), { ok: true, value: null });
  const lines = await waitFor(() => existsSync(opened) && readFileSync(opened, 'utf8'), 'the file manager to start');
  assert.equal(lines, `1|${home}\n`);
});

test('a move while no account data space is open is refused and touches neither place', async () => {
  const before = readdirSync(home).sort();
  // A chosen folder that already holds data is refused the same way: the account comes first.
  mkdirSync(join(chosen, 'held', 'Quorvelle'), { recursive: true });
  writeFileSync(join(chosen, 'held', 'Quorvelle', 'tivelark.db'), 'other data');
  for (const parentDirectory of [chosen, join(chosen, 'held')]) {
    assert.deepEqual(await page.invoke('migrate_data_directory', { parentDirectory }), {
      ok: false,
      value: 'ACCOUNT_DATA_LOCKED: 请先登录并选择当前账号的数据空间',
    });
  }
  assert.ok(!existsSync(join(chosen, 'Quorvelle')));
  assert.ok(!existsSync(join(chosen, '.quorvelle-moving')));
  assert.equal(readFileSync(join(chosen, 'held', 'Quorvelle', 'tivelark.db'), 'utf8'), 'other data');
  assert.ok(!existsSync(join(appData, 'relocate-hold-locked')));
  assert.ok(!existsSync(join(appData, 'data-home-move.json')));
  assert.deepEqual(readdirSync(home).sort(), before);
  assert.equal(pointer(), home);
  // The locked data context is still the one in the slot: data commands answer as before.
  assert.deepEqual(await page.invoke('load_snapshot'), { ok: false, value: 'ACCOUNT_DATA_LOCKED: 请先登录并选择当前账号的数据空间' });
});

test('after a restart the program finds its data where it was', async () => {
  const log = readFileSync(join(home, 'logs', 'tivelark.log'), 'utf8');
  const ended = await session.restart();
  assert.equal(ended.code, 0, session.output);
  page = await session.attach();
  assert.deepEqual(await page.invoke('data_directory'), { ok: true, value: home });
  assert.equal(pointer(), home);
  assert.ok(existsSync(join(home, 'session-locked', 'tivelark.db')));
  const events = readFileSync(join(home, 'logs', 'tivelark.log'), 'utf8');
  assert.ok(events.startsWith(log), 'the earlier log is kept');
  assert.ok(events.slice(log.length).includes('"app.session_started"'), 'the new start is logged in the same place');
});

// Every entry under `root` that is not private to the user (folders 0700, files 0600), links left out.
function openEntries(root) {
  const open = [];
  const walk = (folder) => {
    for (const name of readdirSync(folder)) {
      const path = join(folder, name);
      const status = lstatSync(path);
      if (status.isSymbolicLink()) continue;
      const mode = status.mode & 0o7777;
      if (mode !== (status.isDirectory() ? 0o700 : 0o600)) open.push(`${path.slice(root.length + 1)} ${mode.toString(8)}`);
      if (status.isDirectory()) walk(path);
    }
  };
  walk(root);
  return open;
}

test("what the program and its web engine wrote is the user's alone, also after a start on looser files", async () => {
  const webview = join(appData, 'webview');
  // The pages' own storage must be there to be checked.
  await waitFor(() => existsSync(join(webview, 'Local Storage')), 'the web profile on disk');
  const folders = [appData, home, join(session.env.XDG_CACHE_HOME, 'cn.tivelark.desktop')];
  for (const folder of folders) assert.deepEqual(openEntries(folder), [], folder);

  // Files as an earlier version left them: readable by everyone.
  const loosen = (folder) => {
    for (const name of readdirSync(folder)) {
      const path = join(folder, name);
      const status = lstatSync(path);
      if (status.isSymbolicLink()) continue;
      chmodSync(path, status.isDirectory() ? 0o755 : 0o644);
      if (status.isDirectory()) loosen(path);
    }
  };
  loosen(webview);
  chmodSync(webview, 0o755);
  assert.notDeepEqual(openEntries(appData), []);
  const ended = await session.restart();
  assert.equal(ended.code, 0, session.output);
  page = await session.attach();
  await waitFor(() => page.evaluate(`!!document.querySelector('[data-testid="login-screen"]')`), 'the login surface');
  for (const folder of folders) assert.deepEqual(openEntries(folder), [], folder);
});
