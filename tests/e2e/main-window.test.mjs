// The real program under Xvfb: the main window, the bridge, the capability check, the embedded front
// end and its content-security policy. The tests that only look share one program; each test that
// changes the window gets a program of its own, all started together, so that no test depends on the
// order of the others. Closing the main window is main-window-close.test.mjs.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { execFile } from 'node:child_process';
import { existsSync, readdirSync, readFileSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { Session, programPath, repoRoot, waitFor, sleep } from './harness.mjs';

const run = promisify(execFile);
const session = new Session();
let page;
// A program for each test that hides, resizes or navigates the window.
const own = { shortcut: new Session(), size: new Session(), navigation: new Session() };
const ownPages = {};

before(async () => {
  const pages = await Promise.all([session, ...Object.values(own)].map(async (s) => {
    await s.start();
    return s.attach();
  }));
  page = pages[0];
  Object.keys(own).forEach((name, i) => (ownPages[name] = pages[i + 1]));
});

after(async () => {
  await Promise.all([session, ...Object.values(own)].map((s) => s.stop()));
});

async function geometry(windowId, of = session) {
  const info = await of.x('xwininfo', ['-id', windowId]);
  const field = (name) => Number(new RegExp(`${name}:\\s+(-?\\d+)`).exec(info)[1]);
  return { width: field('Width'), height: field('Height'), mapState: /Map State:\s+(\w+)/.exec(info)[1] };
}

test('signed out, the main window is the login surface: frameless, 460 × 680 centred in the work area, in the taskbar and not above', async () => {
  const id = await session.windowId('Quorvelle');
  const shown = await waitFor(async () => {
    const g = await geometry(id);
    return g.mapState === 'IsViewable' ? g : null;
  }, 'the main window to be shown');
  assert.equal(shown.width, 460);
  assert.equal(shown.height, 680);
  const area = (await session.x('xprop', ['-root', '_NET_WORKAREA'])).split('=')[1].split(',').slice(0, 4).map((v) => Number(v.trim()));
  const info = await session.x('xwininfo', ['-id', id]);
  const at = (name) => Number(new RegExp(`Absolute upper-left ${name}:\\s+(-?\\d+)`).exec(info)[1]);
  assert.ok(Math.abs(at('X') - (area[0] + (area[2] - 460) / 2)) <= 1, `x ${at('X')} in ${area}`);
  assert.ok(Math.abs(at('Y') - (area[1] + (area[3] - 680) / 2)) <= 1, `y ${at('Y')} in ${area}`);
  const state = await session.x('xprop', ['-id', id, '_NET_WM_STATE']);
  assert.doesNotMatch(state, /SKIP_TASKBAR|ABOVE/);
  const hints = await session.x('xprop', ['-id', id, '_MOTIF_WM_HINTS']);
  // flags, functions, decorations: decorations 0 means no frame and no title bar
  const fields = hints.split('=')[1].split(',').map((v) => Number(v.trim()));
  assert.equal(fields[2], 0, `decorations in ${hints}`);
  const title = await page.evaluate(`document.querySelector('[data-testid="app-title"]')?.textContent?.trim()`);
  assert.equal(title, 'Quorvelle');
  assert.equal(await page.evaluate('document.documentElement.lang'), 'zh-CN');
  assert.equal(await page.evaluate('document.title'), '待办');
  await sleep(300);
  await page.screenshot('main-window.png');
  await session.screenshotRoot('main-window-desktop.png');
});

test('the bridge stamps the window label', async () => {
  assert.equal(await page.evaluate('window.__e2eBridge.label()'), 'main');
});

const commandCases = [
  ['an unknown name', 'Save_snapshot', {}, { ok: false, value: 'Command Save_snapshot not found' }],
  ['a trailing blank', 'set_tray_attention ', { active: true }, { ok: false, value: 'Command set_tray_attention  not found' }],
  ['a missing key', 'set_tray_attention', {}, { ok: false, value: 'invalid args `active` for command `set_tray_attention`: command set_tray_attention missing required key active' }],
  ['a null required key', 'set_tray_attention', { active: null }, { ok: false, value: 'invalid args `active` for command `set_tray_attention`: invalid type: null, expected a boolean' }],
  ['a wrong type', 'set_tray_attention', { active: 'yes' }, { ok: false, value: 'invalid args `active` for command `set_tray_attention`: invalid type: string "yes", expected a boolean' }],
  ['an extra member', 'set_tray_attention', { active: false, other: 1 }, { ok: true, value: null }],
  ['loading data before an account data space is open', 'load_snapshot', {}, { ok: false, value: 'ACCOUNT_DATA_LOCKED: 请先登录并选择当前账号的数据空间' }],
  ['saving without the snapshot', 'save_snapshot', {}, { ok: false, value: 'invalid args `snapshot` for command `save_snapshot`: command save_snapshot missing required key snapshot' }],
  ['saving a malformed snapshot', 'save_snapshot', { snapshot: { todos: null } }, { ok: false, value: 'invalid args `snapshot` for command `save_snapshot`: invalid type: null, expected a sequence' }],
  ['saving before an account data space is open', 'save_snapshot', { snapshot: {} }, { ok: false, value: 'ACCOUNT_DATA_LOCKED: 请先登录并选择当前账号的数据空间' }],
  ['opening account data while nobody is signed in', 'activate_account_data', {}, { ok: false, value: '尚未登录' }],
  ['a test-build account subject', 'activate_account_data', { qaSubject: '' }, { ok: false, value: '正式版本不接受前端账号标识' }],
  ['closing account data while nobody is signed in', 'deactivate_account_data', {}, { ok: true, value: null }],
  ['saving device preferences while nobody is signed in', 'save_local_preferences', { settings: { themeId: 'mint' } }, { ok: false, value: 'ACCOUNT_DATA_LOCKED: 请先登录并选择当前账号的数据空间' }],
  ['the start-up health of a first start', 'get_startup_health', {}, { ok: true, value: { previousExitUnclean: false, databaseStatus: 'healthy', recoveredBackup: null, quarantinedDatabase: null } }],
  ['no uninstaller beside the program', 'launch_installed_uninstaller', {}, { ok: false, value: '安装目录没有卸载程序，请从 Windows 已安装的应用中卸载' }],
  ['maximize is not granted', 'plugin:window|maximize', {}, { ok: false, value: 'Command plugin:window|maximize not allowed by ACL' }],
  ['decorations are not granted', 'plugin:window|set_decorations', { value: true }, { ok: false, value: 'Command plugin:window|set_decorations not allowed by ACL' }],
  ['the message dialog is not granted', 'plugin:dialog|message', { message: 'x' }, { ok: false, value: 'Command plugin:dialog|message not allowed by ACL' }],
  ['global shortcuts are not granted', 'plugin:global-shortcut|register', { shortcut: 'Ctrl+A' }, { ok: false, value: 'Command plugin:global-shortcut|register not allowed by ACL' }],
  ['a window argument missing', 'plugin:window|set_size', {}, { ok: false, value: 'invalid args `value` for command `plugin:window|set_size`: command plugin:window|set_size missing required key value' }],
];

for (const [name, command, args, expected] of commandCases) {
  test(`a call from the page: ${name}`, async () => {
    assert.deepEqual(await page.invoke(command, args), expected);
  });
}

// The pointer file in the app data folder names the data home the start settled on.
function dataHome() {
  const pointer = join(session.env.XDG_DATA_HOME, 'cn.tivelark.desktop', 'data-home.txt');
  return readFileSync(pointer, 'utf8').trim();
}

test('the start marks the session and opens the locked data context in the data home', async () => {
  const home = dataHome();
  assert.equal(home, join(session.env.XDG_DATA_HOME, 'Quorvelle'));
  assert.match(readFileSync(join(home, 'session-active'), 'utf8'), /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}/);
  assert.ok(statSync(join(home, 'session-locked', 'tivelark.db')).isFile());
  assert.ok(existsSync(join(home, 'tivelark.db')));
});

test('the start is logged in the data home and registers the program with the desktop', async () => {
  const home = dataHome();
  const lines = readFileSync(join(home, 'logs', 'tivelark.log'), 'utf8').trim().split('\n').map((line) => JSON.parse(line));
  const events = lines.map((line) => line.event);
  assert.deepEqual(events.slice(0, 2), ['app.session_started', 'storage.startup_check']);
  assert.deepEqual(lines[0].context, { plannedUpgrade: false, previousExitUnclean: false, version: '1.1.1' });
  assert.ok(!existsSync(join(home, 'profiles')), 'no account data space is created while nobody is signed in');

  const autostart = readFileSync(join(session.env.XDG_CONFIG_HOME, 'autostart', 'Quorvelle.desktop'), 'utf8');
  assert.match(autostart, /^Exec=".*quorvelle" --tivelark-autostart$/m);
  const identity = readFileSync(join(session.env.XDG_DATA_HOME, 'applications', 'cn.tivelark.desktop.desktop'), 'utf8');
  assert.match(identity, /^Name=Quorvelle提醒$/m);
});

test('the global shortcut Ctrl+Shift+Space brings the hidden main panel back', async () => {
  const [session, page] = [own.shortcut, ownPages.shortcut];
  assert.deepEqual(await page.invoke('plugin:window|hide', {}), { ok: true, value: null });
  await waitFor(async () => (await page.invoke('plugin:window|is_visible', {})).value === false, 'the panel hidden');
  await session.x('xdotool', ['key', 'ctrl+shift+space']);
  await waitFor(async () => (await page.invoke('plugin:window|is_visible', {})).value === true, 'the panel shown by the shortcut');
});

test('a start without a reveal request never answers true, however often it is asked', async () => {
  for (let i = 0; i < 2; i += 1) {
    assert.deepEqual(await page.invoke('consume_startup_force_reveal', {}), { ok: true, value: false });
  }
});

test('a payload that is not JSON is answered too', async () => {
  const answer = await page.evaluate(`window.__e2eBridge.invoke('set_tray_attention', '{not json')`);
  assert.equal(answer.ok, false);
  assert.equal(typeof answer.value, 'string');
});

test('plugin:window|set_size works from main, and a null label means the calling window', async () => {
  const [session, page] = [own.size, ownPages.size];
  const id = await session.windowId('Quorvelle');
  assert.deepEqual(await page.invoke('plugin:window|set_size', { label: null, value: { width: 420, height: 600 } }), { ok: true, value: null });
  const resized = await waitFor(async () => {
    const g = await geometry(id, session);
    return g.width === 420 && g.height === 600 ? g : null;
  }, 'the window to take the new size');
  assert.equal(resized.width, 420);
  const size = await page.invoke('plugin:window|inner_size', {});
  assert.equal(size.ok, true);
  assert.deepEqual(size.value, { width: 420, height: 600 });
  assert.deepEqual(await page.invoke('show_main_window', {}), { ok: true, value: null });
});

test('events travel from the page through the native side back to listeners', async () => {
  const received = await page.evaluate(`(async () => {
    const listened = await window.__e2eBridge.invoke('plugin:event|listen', { event: 'e2e-ping' });
    if (!listened.ok) return listened;
    const got = new Promise((resolve) => {
      const transport = window.qt.webChannelTransport;
      const previous = transport.onmessage;
      transport.onmessage = (m) => {
        previous.call(transport, m);
        const data = JSON.parse(m.data);
        if (data.type === 1 && data.args && data.args[0] === 'e2e-ping') resolve(JSON.parse(data.args[1]));
      };
    });
    await window.__e2eBridge.invoke('plugin:event|emit', { event: 'e2e-ping', payload: { n: 7 } });
    return await Promise.race([got, new Promise((r) => setTimeout(() => r('no event'), 3000))]);
  })()`);
  assert.deepEqual(received, { n: 7 });
});

function distFiles() {
  const root = join(repoRoot, 'ui', 'dist-ui');
  const walk = (dir) => readdirSync(dir, { withFileTypes: true }).flatMap((e) => (e.isDirectory() ? walk(join(dir, e.name)) : [join(dir, e.name)]));
  return { root, files: walk(root) };
}

test('embedded assets come back byte-identical to the built files', async () => {
  const { root, files } = distFiles();
  const assets = files.filter((f) => !f.endsWith('.html'));
  assert.ok(assets.length > 0, 'the front end has assets');
  for (const file of assets) {
    const path = file.slice(root.length);
    const digest = await page.evaluate(`fetch(${JSON.stringify(path)}).then((r) => r.arrayBuffer()).then((b) => crypto.subtle.digest('SHA-256', b)).then((d) => Array.from(new Uint8Array(d)).map((x) => x.toString(16).padStart(2, '0')).join(''))`);
    assert.equal(digest, createHash('sha256').update(readFileSync(file)).digest('hex'), path);
  }
});

test('pages carry the content-security policy and unknown paths fall back to index.html', async () => {
  const policy = await page.evaluate(`document.querySelector('meta[http-equiv="Content-Security-Policy"]')?.content`);
  assert.match(policy, /^default-src 'self'; img-src 'self' asset: data: blob: note-image: http:\/\/note-image\.localhost; /);
  assert.match(policy, /script-src 'self'( 'sha256-[A-Za-z0-9+/]{43}=')+/);
  const index = await page.evaluate(`fetch('/index.html?x=1').then((r) => r.text())`);
  const nope = await page.evaluate(`fetch('/nope').then((r) => r.text())`);
  assert.equal(nope, index);
  assert.match(index, /<div id="app">/);
});

test('an image from a foreign origin is blocked by the policy', async () => {
  let requests = 0;
  const server = createServer((req, res) => {
    requests += 1;
    res.writeHead(200, { 'content-type': 'image/png' });
    res.end();
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const url = `http://127.0.0.1:${server.address().port}/pixel.png`;
  try {
    const outcome = await page.evaluate(`new Promise((resolve) => {
      const violations = [];
      document.addEventListener('securitypolicyviolation', (e) => violations.push(e.violatedDirective));
      const img = new Image();
      img.onload = () => resolve({ loaded: true, violations });
      img.onerror = () => setTimeout(() => resolve({ loaded: false, violations }), 100);
      img.src = ${JSON.stringify(url)};
      document.body.appendChild(img);
    })`);
    assert.equal(outcome.loaded, false);
    assert.ok(outcome.violations.some((d) => d.startsWith('img-src')), JSON.stringify(outcome));
    assert.equal(requests, 0);
  } finally {
    server.close();
  }
});

test('the page cannot navigate to a foreign origin', async () => {
  const page = ownPages.navigation;
  await page.client.Page.navigate({ url: 'http://127.0.0.1:9/' }).catch(() => {});
  await sleep(500);
  const url = await page.evaluate('location.href');
  assert.match(url, /^quorvelle:\/\/localhost\//);
});

test('the runtime check mode reports the Chromium version of Qt WebEngine without starting the program', async () => {
  const { stdout } = await run(programPath, ['--tivelark-check-webview2'], { env: { ...session.env, DISPLAY: '' } });
  assert.match(stdout, /^\d+\.\d+\.\d+\.\d+$/);
});
