// Getting an update as a user does, signed in against the account service stand-in, which offers a
// test-signed release 1.2.0 with a test Debian package: the dialog, its banner, the download with its
// progress events, an installer that cannot start (no "pkexec" on PATH), then the hand-off to a
// recording "pkexec" that ends the program, the planned upgrade at the next start, the "关于" card, and
// a shortcut recorded on the "快捷键" page that brings the hidden panel back.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createHash, randomBytes } from 'node:crypto';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { waitFor } from './harness.mjs';
import { AccountFixture, clickSelector, fromSystemMenu, js, pressKey, startSignedIn } from './account-fixture.mjs';
import { dataHome, eventsNamed, RECORD_EVENTS } from './lifecycle-support.mjs';
import { shownMainWindow, windowGeometry } from './x11-window.mjs';

const root = mkdtempSync(join(tmpdir(), 'quorvelle-e2e-updates-'));
const accounts = new AccountFixture(root);
const bin = join(root, 'bin');
const serviceState = join(root, 'account-service');
const pkexecRecord = join(root, 'pkexec-record');
const NOTES = ['提要：更新检查与安装', '【新增】快速录音', '<b>不是标记</b>'];
let session;
let page;
let service;
let packageSha;

// A Debian package of this program for this machine, as the release offers it.
function buildPackage() {
  const arch = execFileSync('dpkg', ['--print-architecture'], { encoding: 'utf8' }).trim();
  const tree = join(root, 'package');
  mkdirSync(join(tree, 'DEBIAN'), { recursive: true });
  mkdirSync(join(tree, 'opt', 'quorvelle'), { recursive: true });
  writeFileSync(join(tree, 'DEBIAN', 'control'), `Package: quorvelle\nVersion: 1.2.0\nArchitecture: ${arch}\nMaintainer: Quorvelle <dev@quorvelle.test>\nDescription: test package\n`);
  // Incompressible, so that the download reports progress on its way.
  writeFileSync(join(tree, 'opt', 'quorvelle', 'payload.bin'), randomBytes(1200 * 1024));
  const file = join(serviceState, 'downloads', 'quorvelle-1.2.0.deb');
  mkdirSync(join(serviceState, 'downloads'), { recursive: true });
  execFileSync('dpkg-deb', ['--root-owner-group', '--build', tree, file], { stdio: 'ignore' });
  const bytes = readFileSync(file);
  return { arch, sha256: createHash('sha256').update(bytes).digest('hex'), size: bytes.length };
}

function offerRelease() {
  const { origin } = JSON.parse(readFileSync(join(serviceState, 'endpoint.json'), 'utf8'));
  const built = buildPackage();
  packageSha = built.sha256;
  const now = Math.floor(Date.now() / 1000);
  const release = {
    platform: 'linux',
    arch: built.arch,
    kind: 'quorvelle-release-v1',
    channel: 'stable',
    version: '1.2.0',
    minimumSupportedVersion: '1.0.0',
    downloadUrl: `${origin}/download/quorvelle-1.2.0.deb`,
    sha256: built.sha256,
    fileSizeBytes: built.size,
    notes: NOTES,
    issuedAt: now - 60,
    expiresAt: now + 3600,
  };
  writeFileSync(join(serviceState, 'release.json'), JSON.stringify(release));
}

// The recording stand-in of "pkexec": its arguments, one a line, and the digest of the file it was given.
function installPkexec() {
  writeFileSync(join(bin, 'pkexec'), `#!/bin/sh\nprintf '%s\\n' "$@" > ${js(pkexecRecord)}\nfor last; do :; done\nsha256sum "$last" | cut -d' ' -f1 >> ${js(pkexecRecord)}\n`);
  chmodSync(join(bin, 'pkexec'), 0o755);
}

before(async () => {
  mkdirSync(bin, { recursive: true });
  mkdirSync(serviceState, { recursive: true });
  ({ session, page, service } = await startSignedIn(accounts, root, '13800000091', {
    env: { PATH: `${bin}:${process.env.PATH}` },
    started: async () => {
      await waitFor(() => existsSync(join(serviceState, 'endpoint.json')), 'the stand-in endpoint');
      offerRelease();
    },
  }));
  await shownMainWindow(session);
});

after(async () => {
  await accounts.stop();
  rmSync(root, { recursive: true, force: true });
});

const text = (target, selector) => target.evaluate(`document.querySelector(${js(selector)})?.textContent.trim() ?? null`);
const mainButton = (target = page) => text(target, '[data-testid="update-main"]');
// Counts the main panel's hand-off attempts by watching its store's state become "installing".
const WATCH_HANDOFFS = `(() => {
  window.__updateStates = [];
  const updates = document.querySelector('#app').__vue_app__.config.globalProperties.$pinia._s.get('updates');
  updates.$subscribe(() => updates.downloadState === 'installing' && window.__updateStates.push(updates.downloadState));
})()`;
const downloadRequests = () => service.log().split('\n').filter((line) => line.includes('download GET quorvelle-1.2.0.deb')).length;

test('update: dialog, banner, download with progress, an installer that cannot start, then the hand-off ends the program', { timeout: 240000 }, async () => {
  await waitFor(() => text(page, '[data-testid="update-dialog"]'), 'the update dialog after the quiet check', 30000);
  await page.screenshot('updates-dialog.png');
  assert.match(await text(page, '[data-testid="update-dialog"]'), /1\.2\.0 可更新，您现在的版本是 1\.1\.1。要现在更新吗？/);

  await clickSelector(page, '[aria-label="关闭更新提醒"]');
  await waitFor(async () => (await text(page, '[data-testid="update-banner"]'))?.includes('发现新版本 v1.2.0'), 'the banner');
  await page.screenshot('updates-banner.png');
  await clickSelector(page, '[data-testid="update-banner"] button');
  await waitFor(() => text(page, '[data-testid="release-notes"]'), "the dialog's notes");
  const notes = await page.evaluate(`[...document.querySelectorAll('[data-testid="release-notes"] li')].map((li) => li.textContent.trim())`);
  assert.deepEqual(notes, ['提要：更新检查与安装', '【新增】快速录音', '<b>不是标记</b>']);
  assert.equal(await page.evaluate(`document.querySelectorAll('[data-testid="update-dialog"] b').length`), 0, 'notes are text, never markup');
  assert.equal(await mainButton(), '下载并安装');

  // No "pkexec" on PATH yet: the verified package stays ready and the button offers the installation again.
  await page.evaluate(RECORD_EVENTS);
  await clickSelector(page, '[data-testid="update-main"]');
  await waitFor(async () => (await text(page, '[data-testid="update-failure"]'))?.includes('无法启动安装程序'), 'the failed hand-off', 60000);
  assert.match(await text(page, '[data-testid="update-failure"]'), /安装包已下载并校验，但无法启动安装程序：/);
  assert.equal(await mainButton(), '安装并重启');
  await page.screenshot('updates-cannot-start.png');
  const progress = await eventsNamed(page, 'update-download');
  assert.ok(progress.some((status) => status.state === 'downloading' && status.version === '1.2.0' && status.downloadedBytes > 0), JSON.stringify(progress));
  assert.equal(progress.at(-1).state, 'ready');
  assert.equal(await shownMainWindow(session).then(Boolean), true, 'nothing is hidden when the installer cannot start');
  assert.equal(downloadRequests() > 0, true);

  installPkexec();
  await clickSelector(page, '[data-testid="update-main"]');
  const ended = await session.waitForExit(30000);
  assert.notEqual(ended, 'still running', 'the program quits for the installer');
  const record = readFileSync(pkexecRecord, 'utf8').trim().split('\n');
  assert.deepEqual(record.slice(0, 4), ['apt-get', 'install', '-y', '--reinstall']);
  assert.match(record[4], /quorvelle-1\.2\.0\.deb$/);
  assert.equal(record[5], packageSha, 'pkexec was given the verified package');
});

test('update: the next start reports the planned upgrade; without pkexec the ready package is offered again; the "关于" card; a recorded shortcut', { timeout: 240000 }, async () => {
  rmSync(join(bin, 'pkexec'));
  await session.restart();
  page = await session.attach();
  await shownMainWindow(session);
  const log = readFileSync(join(dataHome(session), 'logs', 'tivelark.log'), 'utf8').trim().split('\n').map((line) => JSON.parse(line));
  const started = log.filter((entry) => entry.event === 'app.session_started').at(-1);
  assert.equal(started?.context?.plannedUpgrade ?? started?.plannedUpgrade, true, JSON.stringify(started));

  await waitFor(() => text(page, '[data-testid="update-dialog"]'), 'the update dialog at the next start', 60000);
  const requests = downloadRequests();
  await clickSelector(page, '[data-testid="update-main"]');
  await waitFor(async () => (await text(page, '[data-testid="update-failure"]'))?.includes('无法启动安装程序'), 'the failed hand-off of the second run', 60000);
  assert.equal(await mainButton(), '安装并重启');
  assert.equal(downloadRequests(), requests, 'the verified package on disk is not downloaded again');
  await page.screenshot('updates-second-run.png');
  await clickSelector(page, '[aria-label="关闭更新提醒"]');

  await fromSystemMenu(page, 'settings');
  const settings = await session.attach((url) => url.includes('settings=1'), `!!document.querySelector('.settings-dialog')`);
  await clickSelector(settings, '#settings-tab-about');
  await waitFor(async () => (await text(settings, '[data-testid="update-card"]'))?.includes('发现新版本'), 'the update card');
  assert.match(await text(settings, '[data-testid="update-card"]'), /v1\.2\.0/);
  // The card's button acts in the main panel, which alone may hand over to the installer.
  await page.evaluate(WATCH_HANDOFFS);
  await clickSelector(settings, '[data-testid="update-settings-main"]');
  await waitFor(() => page.evaluate(`window.__updateStates.length > 0`), 'the main panel to run the card\'s installation');
  await waitFor(async () => (await text(settings, '[data-testid="update-card"]'))?.includes('可再次点击“安装并重启”，无需重新下载。'), 'the card showing the failed hand-off');
  await settings.screenshot('updates-settings-about.png');

  await clickSelector(settings, '#settings-tab-shortcuts');
  const recorder = '[data-shortcut="showPanel"] [data-testid="shortcut-recorder"]';
  await waitFor(() => text(settings, recorder), 'the shortcut page');
  await clickSelector(settings, recorder);
  await waitFor(async () => (await text(settings, recorder)) === '请按组合键…', 'recording');
  await pressKey(settings, 'p', 'KeyP', 80, 3);
  await waitFor(async () => (await text(settings, recorder)) === 'Ctrl+Alt+P', 'the new combination');
  assert.match(await settings.evaluate(`document.querySelector('[data-testid="shortcut-settings"]').textContent`), /快捷键已保存并生效/);
  await settings.screenshot('updates-shortcuts.png');
  // Recording again pauses the global shortcuts; Escape keeps the combination and resumes them, which
  // the key below then shows.
  await clickSelector(settings, recorder);
  await waitFor(async () => (await text(settings, recorder)) === '请按组合键…', 'recording again');
  await pressKey(settings, 'Escape', 'Escape', 27);
  await waitFor(async () => (await text(settings, recorder)) === 'Ctrl+Alt+P', 'the combination kept after Escape');
  assert.equal(await settings.evaluate(`!!document.querySelector('.settings-dialog')`), true, 'Escape while recording does not close the settings');

  const id = await session.windowId('Quorvelle');
  assert.deepEqual(await page.invoke('plugin:window|hide', {}), { ok: true, value: null });
  await waitFor(async () => (await windowGeometry(session, id)).mapState === 'IsUnMapped', 'the panel hidden');
  await session.x('xdotool', ['key', 'ctrl+alt+p']);
  await waitFor(async () => (await windowGeometry(session, id)).mapState === 'IsViewable', 'the panel back by the recorded shortcut');
});
