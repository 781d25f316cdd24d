// Quick recording in the real program, signed in against the account service stand-in, recording from a
// private PulseAudio daemon whose default source is a pipe the test feeds: the microphone in the empty
// composer starts, the live line counts and its meter rises with the tone, stop saves a file into
// {root}/{phone}/{today}/ that ffprobe reads, the dialog renames it on disk, and a quit from the tray
// while recording asks first and, cancelled, leaves the recording running.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { closeSync, existsSync, mkdirSync, mkdtempSync, openSync, readdirSync, rmSync, statSync, write } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { waitFor, sleep } from './harness.mjs';
import { AccountFixture, appStore, click, clickSelector, js, pressKey, startSignedIn, visible } from './account-fixture.mjs';
import { startTrayer, trayIcon } from './lifecycle-support.mjs';
import { openSettingsTab } from './data-page-support.mjs';

const run = promisify(execFile);
const root = mkdtempSync(join(tmpdir(), 'quorvelle-e2e-recording-'));
const accounts = new AccountFixture(root);
const PHONE = '13800000074';
const RATE = 48000;
let session;
let page;
let pulse;
let feeding;

// A PulseAudio daemon of the test's own with the pipe source "testmic" as the default source.
async function startSoundServer() {
  const dir = join(root, 'pulse');
  for (const sub of ['run', 'home']) mkdirSync(join(dir, sub), { recursive: true, mode: 0o700 });
  const env = { PATH: process.env.PATH, XDG_RUNTIME_DIR: join(dir, 'run'), HOME: join(dir, 'home') };
  const fifo = join(dir, 'mic');
  const daemon = spawn(
    'pulseaudio',
    ['-n', '--daemonize=no', '--exit-idle-time=-1', '-L', 'module-native-protocol-unix', '-L', `module-pipe-source source_name=testmic file=${fifo} format=s16le rate=${RATE} channels=1`],
    { env, stdio: 'ignore' },
  );
  await waitFor(async () => {
    await run('pactl', ['set-default-source', 'testmic'], { env });
    return true;
  }, 'the sound server', 15000, 100);
  return { daemon, fifo, server: `unix:${join(dir, 'run', 'pulse', 'native')}` };
}

// Feeds the pipe in real time: a 440 Hz tone at `amplitude` (0 is silence), 50 ms at a time.
function startFeeding(fifo) {
  const fd = openSync(fifo, 'w');
  const state = { amplitude: 0, phase: 0, stopped: false, busy: false };
  const chunk = RATE / 20;
  const timer = setInterval(() => {
    if (state.busy) return;
    const bytes = Buffer.alloc(chunk * 2);
    for (let i = 0; i < chunk; i += 1) {
      bytes.writeInt16LE(Math.round(Math.sin(state.phase) * state.amplitude * 32767), i * 2);
      state.phase += (2 * Math.PI * 440) / RATE;
    }
    state.busy = true;
    write(fd, bytes, () => (state.busy = false));
  }, 50);
  state.stop = () => {
    clearInterval(timer);
    closeSync(fd);
  };
  return state;
}

const recording = (expression) => `(() => { const recording = document.querySelector('#app').__vue_app__.config.globalProperties.$pinia._s.get('local-recording'); return ${expression}; })()`;
const text = (testid) => page.evaluate(`document.querySelector('[data-testid=${js(testid)}]')?.textContent?.trim() ?? null`);
const barHeights = () => page.evaluate(`[...document.querySelectorAll('.quick-recording-composer__bar')].map((bar) => parseFloat(bar.style.height))`);
const today = () => {
  const now = new Date();
  return `${now.getFullYear()}-${String(now.getMonth() + 1).padStart(2, '0')}-${String(now.getDate()).padStart(2, '0')}`;
};

// Every folder named `name` under `folder`.
function foldersNamed(folder, name, found = []) {
  for (const entry of readdirSync(folder, { withFileTypes: true })) {
    if (!entry.isDirectory()) continue;
    const path = join(folder, entry.name);
    if (entry.name === name) found.push(path);
    foldersNamed(path, name, found);
  }
  return found;
}

before(async () => {
  pulse = await startSoundServer();
  feeding = startFeeding(pulse.fifo);
  ({ session, page } = await startSignedIn(accounts, root, PHONE, { env: { PULSE_SERVER: pulse.server }, started: (started) => void startTrayer(started) }));
}, { timeout: 240000 });

after(async () => {
  feeding?.stop();
  await accounts.stop();
  if (pulse?.daemon.exitCode === null) pulse.daemon.kill('SIGTERM');
  rmSync(root, { recursive: true, force: true });
});

test('the settings row switches quick recording on and shows where recordings go', { timeout: 120000 }, async () => {
  assert.equal(await page.evaluate(`document.querySelector('[data-testid="todo-add"]').dataset.icon`), 'send');
  const settings = await openSettingsTab(session, page, 'panel', `!!document.querySelector('[data-testid="quick-recording-enabled"]')`);
  await clickSelector(settings, '[data-testid="quick-recording-enabled"]');
  await waitFor(() => page.evaluate(appStore(`app.settings.quickRecordingEnabled === true`)), 'the setting on in the panel');
  const folder = await waitFor(() => settings.evaluate(`document.querySelector('[data-testid="recording-folder"]')?.textContent || null`), 'the recording folder');
  assert.match(folder, /录音$/);
  await settings.screenshot('quick-recording-setting.png');
  await pressKey(settings, 'Escape', 'Escape', 27);
  await waitFor(() => page.evaluate(`document.querySelector('[data-testid="todo-add"]')?.dataset.icon === 'microphone'`), 'the microphone in the empty composer');
});

test('the microphone records: the live line counts and the meter follows the tone', async () => {
  await click(page, 'todo-add');
  await waitFor(async () => (await text('recording-live-label')) === '正在录音', 'the live line', 20000);
  assert.equal(await visible(page, 'todo-composer'), false, 'the input gives way to the live line');
  assert.deepEqual(await barHeights(), [3, 3, 3, 3, 3], 'silence draws the lowest bars');
  feeding.amplitude = 0.5;
  await waitFor(async () => (await barHeights()).every((height, index) => height === (index % 2 === 0 ? 18 : 12)), 'the meter at full height', 10000);
  await waitFor(async () => (await text('recording-live-time')) >= '00:02', 'the time counting', 10000);
  await page.screenshot('quick-recording-live.png');
});

let saved;
test('stop saves the recording into the account and day folder, and the dialog names it', async () => {
  await click(page, 'todo-add');
  await waitFor(() => visible(page, 'recording-dialog'), 'the result dialog', 60000);
  assert.equal(await page.evaluate(`document.querySelector('[data-testid="recording-dialog"] h2').textContent`), '录音已保存');
  const name = await text('recording-file-name');
  assert.match(name, /^Quorvelle录音_\d{8}_\d{6}\.(m4a|wav)$/);
  await page.screenshot('quick-recording-saved.png');
  const days = foldersNamed(session.root, today()).filter((folder) => folder.endsWith(join(PHONE, today())));
  assert.equal(days.length, 1, `one day folder of the account: ${days.join(', ')}`);
  saved = { day: days[0], name };
  assert.ok(existsSync(join(saved.day, name)));
  const { stdout } = await run('ffprobe', ['-v', 'error', '-show_entries', 'format=duration', '-of', 'csv=p=0', join(saved.day, name)]);
  assert.ok(Number(stdout.trim()) >= 2, `ffprobe reads ${stdout.trim()} s`);
});

test('renaming in the dialog renames the file on disk', async () => {
  await click(page, 'recording-rename');
  await waitFor(() => visible(page, 'recording-rename-input'), 'the name input');
  await page.evaluate(`(() => {
    const input = document.querySelector('[data-testid="recording-rename-input"]');
    input.value = '  会议记录  ';
    input.dispatchEvent(new Event('input', { bubbles: true }));
    input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
  })()`);
  const extension = saved.name.slice(saved.name.lastIndexOf('.'));
  await waitFor(async () => (await text('recording-file-name')) === `会议记录${extension}`, 'the new name in the dialog');
  assert.ok(existsSync(join(saved.day, `会议记录${extension}`)));
  assert.equal(existsSync(join(saved.day, saved.name)), false);
  assert.ok(statSync(join(saved.day, `会议记录${extension}`)).size > 0);
  await click(page, 'recording-dismiss');
  await waitFor(async () => !(await visible(page, 'recording-dialog')), 'the dialog closed');
});

test('a quit from the tray while recording asks first; cancelled, the recording goes on', async () => {
  await click(page, 'todo-add');
  await waitFor(async () => (await text('recording-live-label')) === '正在录音', 'the second recording', 20000);
  const icon = await waitFor(() => trayIcon(session), 'the icon docked in trayer', 15000);
  await session.x('xdotool', ['mousemove', '--sync', String(icon.center[0]), String(icon.center[1])]);
  await session.x('xdotool', ['click', '3']);
  await sleep(500);
  // The third item, after 快速添加待办 and 设置.
  await session.x('xdotool', ['key', 'Down', 'Down', 'Down', 'Return']);
  await waitFor(() => visible(page, 'action-confirmation'), 'the question before quitting', 15000);
  assert.equal(await page.evaluate(`document.querySelector('.action-confirmation__message').textContent`), '当前正在录音或保存。需要先保存录音，再继续此操作。');
  assert.equal(await page.evaluate(`document.querySelector('.action-confirmation__title').textContent`), '正在录音');
  // Once the question has faded in.
  await sleep(500);
  await page.screenshot('quick-recording-quit-question.png');
  await page.evaluate(`document.querySelector('[data-confirm-cancel]').click()`);
  await waitFor(async () => !(await visible(page, 'action-confirmation')), 'the question closed');
  await sleep(1000);
  assert.equal(session.program.exitCode, null, 'the program still runs');
  assert.equal(await page.evaluate(recording(`recording.status.phase`)), 'recording');
  const before = await text('recording-live-time');
  await waitFor(async () => (await text('recording-live-time')) > before, 'the time still counting', 10000);
  await click(page, 'todo-add');
  await waitFor(() => visible(page, 'recording-dialog'), 'the second recording saved', 60000);
});

test('switching quick recording off in the settings window saves the running recording first', { timeout: 120000 }, async () => {
  await click(page, 'recording-dismiss');
  await click(page, 'todo-add');
  await waitFor(async () => (await text('recording-live-label')) === '正在录音', 'the third recording', 20000);
  const settings = await openSettingsTab(session, page, 'panel', `!!document.querySelector('[data-testid="quick-recording-enabled"]')`);
  await clickSelector(settings, '[data-testid="quick-recording-enabled"]');
  await waitFor(() => settings.evaluate(`!!document.querySelector('[data-testid="action-confirmation"]')`), 'the question in the settings window');
  assert.equal(await settings.evaluate(`document.querySelector('.action-confirmation__message').textContent`), '关闭快速录音前，需要结束并保存当前录音。');
  await clickSelector(settings, '[data-confirm-accept]');
  await waitFor(() => page.evaluate(appStore(`app.settings.quickRecordingEnabled === false`)), 'the setting off in the panel', 60000);
  assert.equal(await page.evaluate(recording(`recording.status.phase`)), 'saved');
  await waitFor(async () => !(await settings.evaluate(`!!document.querySelector('[data-testid="recording-folder"]')`)), 'the folder row gone with the switch');
  await pressKey(settings, 'Escape', 'Escape', 27);
  await waitFor(() => visible(page, 'recording-dialog'), 'the third recording reported');
  await click(page, 'recording-dismiss');
  await waitFor(() => page.evaluate(`document.querySelector('[data-testid="todo-add"]')?.dataset.icon === 'send'`), 'the send button back');
});
