// The web-view runtime's failure window of the error mode, under Xvfb with real key presses: the two
// helper buttons keep it open (the copy button puts the report on the clipboard), and the button or key
// that closes it is the process's exit code.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { Session, programPath, waitFor, sleep } from './harness.mjs';

const run = promisify(execFile);
const TITLE = 'Quorvelle · 运行组件准备未完成';
const DETAIL = '阶段：启动前检测\r\nQTWEBENGINE_PROCESS_MISSING: 找不到 QtWebEngineProcess';
let session;
let report;
let env;
let openedFile;

before(async () => {
  session = await new Session().start();
  report = join(session.root, 'report.txt');
  // The report is UTF-16 little-endian with its byte-order mark, as the installer writes it.
  writeFileSync(report, Buffer.from(`\ufeff${DETAIL}`, 'utf16le'));
  // The download page goes to a recording opener, not to whatever the machine would start for a web address.
  const bin = join(session.root, 'bin');
  mkdirSync(bin, { recursive: true });
  openedFile = join(session.root, 'opened.txt');
  writeFileSync(join(bin, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$@" >> '${openedFile}'\n`);
  chmodSync(join(bin, 'xdg-open'), 0o755);
  env = { ...session.env, PATH: `${bin}:${session.env.PATH ?? process.env.PATH}` };
  // The session's own program shows its panel a few seconds after it starts, and the window manager
  // gives that window the focus: a failure window opened before then would lose the keys meant for it.
  await waitFor(async () => (await focusedName()) === 'Quorvelle', 'the panel to take the focus', 60000);
});

after(async () => {
  await session?.stop();
});

async function focusedName() {
  const { stdout } = await run('xdotool', ['getwindowfocus', 'getwindowname'], { env: session.env }).catch(() => ({ stdout: '' }));
  return stdout.trim();
}

// Starts the error mode; resolves to its exit code and the X window of its dialog.
async function openFailure() {
  const child = spawn(programPath, ['--tivelark-webview2-error', report, '0'], { env, stdio: 'ignore' });
  const exited = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
  const id = await waitFor(async () => {
    const { stdout } = await run('xdotool', ['search', '--name', TITLE], { env: session.env }).catch(() => ({ stdout: '' }));
    return stdout.trim().split('\n').filter(Boolean).at(-1) ?? null;
  }, 'the failure window');
  await run('xdotool', ['windowactivate', '--sync', id], { env: session.env }).catch(() => {});
  // Keys go to the focused window, as a user's do: they are pressed once the dialog has it.
  await waitFor(async () => (await focusedName()) === TITLE, 'the failure window to take the focus');
  return { child, exited, id };
}

const keys = (...names) => run('xdotool', ['key', '--delay', '80', ...names], { env: session.env });
const shown = async (id) => run('xwininfo', ['-id', id], { env: session.env }).then(({ stdout }) => /IsViewable/.test(stdout), () => false);

test('"打开微软下载页" and "复制错误信息" keep the window open; the copy is the report with the download address', { timeout: 120000 }, async () => {
  const { exited, id } = await openFailure();
  await keys('Tab', 'space');
  await sleep(500);
  assert.equal(await shown(id), true, 'the download button keeps the window');
  const opened = await waitFor(() => (existsSync(openedFile) ? readFileSync(openedFile, 'utf8') || null : null), 'the download page opened');
  assert.equal(opened, 'https://developer.microsoft.com/microsoft-edge/webview2/\n');
  await keys('Tab', 'space');
  const copied = await waitFor(async () => {
    const { stdout } = await run('xclip', ['-selection', 'clipboard', '-o'], { env: session.env }).catch(() => ({ stdout: '' }));
    return stdout || null;
  }, 'the copied report');
  assert.match(copied, /^Quorvelle 1\.1\.1 WebView2 准备失败\r\n阶段：启动前检测\r\nQTWEBENGINE_PROCESS_MISSING: 找不到 QtWebEngineProcess\r\n官方下载：https:\/\//);
  assert.equal(await shown(id), true, 'the copy button keeps the window');
  await session.screenshotRoot('runtime-failure-copied.png');
  await keys('Escape');
  assert.equal(await exited, 2);
});

for (const [what, presses, code] of [
  ['Escape', ['Escape'], 2],
  ['Enter on the default "重新检测并重试"', ['Return'], 20],
  ['"退出"', ['Tab', 'Tab', 'Tab', 'space'], 23],
]) {
  test(`${what} ends the error mode with ${code}`, { timeout: 60000 }, async () => {
    const { exited } = await openFailure();
    await keys(...presses);
    assert.equal(await exited, code);
  });
}
