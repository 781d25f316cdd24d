// The real program under Xvfb: the global shortcuts re-bound from the page and pressed with xdotool, a
// combination another X client holds, the recording pause, the quick recording on release, and start
// with the desktop as the XDG autostart entry.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { Session, waitFor, sleep } from './harness.mjs';

const session = new Session();
let page;
let mainId;

// Grabs one key with modifiers on the root window (argv: keysym, modifier mask) and holds it until its
// standard input closes; a key another client holds ends it with Xlib's BadAccess report.
const GRABBER = `
import ctypes, sys
x = ctypes.cdll.LoadLibrary('libX11.so.6')
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XDefaultRootWindow.restype = ctypes.c_ulong
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x.XStringToKeysym.restype = ctypes.c_ulong
x.XStringToKeysym.argtypes = [ctypes.c_char_p]
x.XKeysymToKeycode.restype = ctypes.c_ubyte
x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x.XGrabKey.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_int]
x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
display = x.XOpenDisplay(None)
code = x.XKeysymToKeycode(display, x.XStringToKeysym(sys.argv[1].encode()))
x.XGrabKey(display, code, int(sys.argv[2]), x.XDefaultRootWindow(display), 1, 1, 1)
x.XSync(display, 0)
print('grabbed', flush=True)
sys.stdin.read()
`;

// Records the events the native side delivers to this page (the `delivered` signal of the channel).
const RECORD_DELIVERED = `new Promise((resolve) => {
  const transport = window.qt.webChannelTransport;
  window.__delivered = [];
  const id = 2000000;
  let signal = null;
  const previous = transport.onmessage;
  transport.onmessage = (message) => {
    if (previous) previous.call(transport, message);
    const data = typeof message.data === 'string' ? JSON.parse(message.data) : message.data;
    if (data.type === 10 && data.id === id) {
      signal = data.data.quorvelle.signals.find(([name]) => name === 'delivered')[1];
      transport.send(JSON.stringify({ type: 7, object: 'quorvelle', signal }));
      resolve(true);
    } else if (data.type === 1 && data.object === 'quorvelle' && data.signal === signal) {
      window.__delivered.push(data.args[0]);
    }
  };
  transport.send(JSON.stringify({ type: 3, id }));
})`;

const DEFAULTS = { showPanel: 'Ctrl+Shift+Space', quickAdd: 'Ctrl+Shift+Enter', quickRecording: 'Ctrl+Alt+Shift+R' };
const shortcutsFile = () => join(session.env.XDG_CONFIG_HOME, 'cn.tivelark.desktop', 'shortcuts.json');

before(async () => {
  await session.start();
  page = await session.attach();
  mainId = await session.windowId('Quorvelle');
  await waitFor(async () => (await mapState()) === 'IsViewable', 'the main window shown');
  await page.evaluate(RECORD_DELIVERED);
}, { timeout: 120000 });

after(async () => {
  await session.stop();
});

async function mapState() {
  const info = await session.x('xwininfo', ['-id', mainId]);
  return /Map State:\s+(\w+)/.exec(info)[1];
}

async function hidePanel() {
  assert.deepEqual(await page.invoke('plugin:window|hide', {}), { ok: true, value: null });
  await waitFor(async () => (await mapState()) === 'IsUnMapped', 'the panel hidden');
}

const CONTROL = 4;
const SHIFT = 1;
const ALT = 8;

// Starts a grabber; resolves once it holds the key, rejects with its exit code when it could not.
function grab(keysym, mask) {
  const grabber = spawn('python3', ['-c', GRABBER, keysym, String(mask)], { env: session.env, stdio: ['pipe', 'pipe', 'ignore'] });
  const held = new Promise((resolve, reject) => {
    grabber.stdout.on('data', (d) => String(d).includes('grabbed') && resolve());
    grabber.on('exit', (code) => reject(new Error(`the grabber ended with ${code}`)));
  });
  return { grabber, held };
}

function release({ grabber }) {
  grabber.stdin.end();
  grabber.kill('SIGTERM');
}

async function setBindings(bindings) {
  return page.invoke('set_shortcut_settings', { bindings });
}

test('showPanel moved to Ctrl+Alt+P shows the hidden panel on the new keys only', async () => {
  const bindings = { ...DEFAULTS, showPanel: 'Ctrl+Alt+P', search: 'Ctrl+J' };
  const reply = await setBindings(bindings);
  assert.deepEqual(reply, { ok: true, value: { bindings, errors: {} } });
  assert.deepEqual(JSON.parse(readFileSync(shortcutsFile(), 'utf8')), { bindings, errors: {} });
  assert.deepEqual(await page.invoke('get_shortcut_settings'), reply);
  // The showPanel action keeps using the window's own show until the lifecycle's activation exists.
  await hidePanel();
  await session.x('xdotool', ['key', 'ctrl+shift+space']);
  await sleep(700);
  assert.equal(await mapState(), 'IsUnMapped', 'the old combination does nothing');
  await session.x('xdotool', ['key', 'ctrl+alt+p']);
  await waitFor(async () => (await mapState()) === 'IsViewable', 'the panel shown by Ctrl+Alt+P');
});

test('in the page a re-bound search key arrives as its default, the default itself as nothing', async () => {
  await page.evaluate(`(window.__keys = [], document.addEventListener('keydown', (e) => window.__keys.push(e.code + (e.ctrlKey ? '+ctrl' : ''))), true)`);
  const press = async (key, code, keyCode) => {
    for (const type of ['rawKeyDown', 'keyUp']) {
      await page.client.Input.dispatchKeyEvent({ type, modifiers: 2, key, code, windowsVirtualKeyCode: keyCode });
    }
  };
  await waitFor(() => page.evaluate(`(window.__keys = [], document.body.focus(), true)`), 'the page');
  await press('j', 'KeyJ', 74);
  await waitFor(async () => (await page.evaluate('window.__keys')).includes('KeyK+ctrl'), 'the synthetic Ctrl+K');
  assert.deepEqual(await page.evaluate('window.__keys'), ['KeyK+ctrl']);
  await press('k', 'KeyK', 75);
  await sleep(200);
  assert.deepEqual(await page.evaluate('window.__keys'), ['KeyK+ctrl'], 'Ctrl+K moved away does nothing');
});

test('a combination another X client holds is refused and the old one stays', async () => {
  const moved = { ...DEFAULTS, showPanel: 'Ctrl+Alt+P', quickAdd: 'Ctrl+Alt+Q' };
  assert.equal((await setBindings(moved)).ok, true);
  const before = readFileSync(shortcutsFile(), 'utf8');
  const other = grab('Return', CONTROL | SHIFT);
  try {
    await other.held;
    const refused = await setBindings({ ...moved, quickAdd: 'Ctrl+Shift+Enter' });
    assert.deepEqual(refused, { ok: false, value: '快捷键被系统或其他应用占用，请更换组合（Ctrl+Shift+Enter 已被其他程序占用）' });
    assert.equal(readFileSync(shortcutsFile(), 'utf8'), before);
    assert.deepEqual(await page.invoke('get_shortcut_settings'), { ok: true, value: { bindings: moved, errors: {} } });
  } finally {
    release(other);
  }
  // The old quickAdd is still held by the program: another client cannot take it.
  const late = grab('q', CONTROL | ALT);
  await assert.rejects(late.held, /ended with/);
});

test('while recording is paused the shortcut does nothing, and resuming brings it back', async () => {
  assert.deepEqual(await page.invoke('set_shortcut_recording', { active: true }), { ok: true, value: null });
  await hidePanel();
  await session.x('xdotool', ['key', 'ctrl+alt+p']);
  await sleep(700);
  assert.equal(await mapState(), 'IsUnMapped', 'paused');
  const changes = await page.evaluate(`window.__delivered.filter((e) => e === 'tivelark-shortcuts-changed').length`);
  assert.deepEqual(await page.invoke('set_shortcut_recording', { active: false }), { ok: true, value: null });
  await session.x('xdotool', ['key', 'ctrl+alt+p']);
  await waitFor(async () => (await mapState()) === 'IsViewable', 'the panel shown after resuming');
  // The page's key handler listens to the change event: resuming tells every window once.
  const count = () => page.evaluate(`window.__delivered.filter((e) => e === 'tivelark-shortcuts-changed').length`);
  await waitFor(async () => (await count()) === changes + 1, 'the change event after resuming');
});

test('the quick recording combination acts on release only', async () => {
  assert.equal((await page.invoke('plugin:event|listen', { event: 'toggle-quick-recording' })).ok, true);
  const toggles = () => page.evaluate(`window.__delivered.filter((e) => e === 'toggle-quick-recording').length`);
  assert.equal(await toggles(), 0);
  await session.x('xdotool', ['keydown', 'ctrl+alt+shift+r']);
  await sleep(700);
  assert.equal(await toggles(), 0, 'nothing while the keys are held');
  await session.x('xdotool', ['keyup', 'ctrl+alt+shift+r']);
  await waitFor(async () => (await toggles()) === 1, 'one toggle on release');
  await sleep(300);
  assert.equal(await toggles(), 1);
});

test('start with the desktop writes and removes the autostart entry and records the choice', async () => {
  const entry = join(session.env.XDG_CONFIG_HOME, 'autostart', 'Quorvelle.desktop');
  const preference = join(session.env.XDG_DATA_HOME, 'cn.tivelark.desktop', 'autostart-preference.json');
  assert.deepEqual(await page.invoke('set_autostart', { enabled: true }), { ok: true, value: null });
  assert.match(readFileSync(entry, 'utf8'), /^Exec=".*quorvelle" --tivelark-autostart$/m);
  assert.deepEqual(await page.invoke('autostart_enabled'), { ok: true, value: true });
  assert.equal(readFileSync(preference, 'utf8'), 'true');

  assert.deepEqual(await page.invoke('set_autostart', { enabled: false }), { ok: true, value: null });
  assert.equal(existsSync(entry), false);
  assert.deepEqual(await page.invoke('autostart_enabled'), { ok: true, value: false });
  assert.equal(readFileSync(preference, 'utf8'), 'false');
  // Switching off again, with no entry left, succeeds too.
  assert.deepEqual(await page.invoke('set_autostart', { enabled: false }), { ok: true, value: null });
  // The stored choice wins over the older one.
  assert.deepEqual(await page.invoke('initialize_autostart', { legacyEnabled: true }), { ok: true, value: null });
  assert.equal(existsSync(entry), false);
});

test('an entry the desktop switched off is reported and no preference is written', async () => {
  const entry = join(session.env.XDG_CONFIG_HOME, 'autostart', 'Quorvelle.desktop');
  const preference = join(session.env.XDG_DATA_HOME, 'cn.tivelark.desktop', 'autostart-preference.json');
  assert.deepEqual(await page.invoke('set_autostart', { enabled: true }), { ok: true, value: null });
  writeFileSync(entry, `${readFileSync(entry, 'utf8').trimEnd()}\nHidden=true\n`);
  assert.deepEqual(await page.invoke('set_autostart', { enabled: false }), { ok: true, value: null });
  writeFileSync(entry, '[Desktop Entry]\nHidden=true\n');
  const refused = await page.invoke('set_autostart', { enabled: true });
  assert.deepEqual(refused, {
    ok: false,
    value: 'Windows 未确认开机启动已生效；请在任务管理器→启动应用中检查Quorvelle。若由组织或安全软件管理，请联系管理员，不会自动修改系统权限',
  });
  assert.equal(readFileSync(preference, 'utf8'), 'false');
  assert.match(readFileSync(entry, 'utf8'), /^Hidden=true$/m);
  assert.deepEqual(await page.invoke('autostart_enabled'), { ok: true, value: false });
  const home = readFileSync(join(session.env.XDG_DATA_HOME, 'cn.tivelark.desktop', 'data-home.txt'), 'utf8').trim();
  const log = readFileSync(join(home, 'logs', 'tivelark.log'), 'utf8');
  const failure = log.trim().split('\n').map((line) => JSON.parse(line)).filter((line) => line.event === 'startup.registration_failed').at(-1);
  assert.deepEqual(failure?.context, { enabled: true, error: refused.value });
});
