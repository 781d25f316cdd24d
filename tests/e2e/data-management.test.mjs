// The settings window's data page, signed in against the account service stand-in: a backup through
// the real folder dialog, a backup file read back through the file dialog, and the data folder's
// location and path, each by clicks and keys as a user gives them.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readdirSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { waitFor } from './harness.mjs';
import { AccountFixture, addTodo, clickSelector, startSignedIn } from './account-fixture.mjs';
import { dataPage, openDataPage } from './data-page-support.mjs';
import { shownMainWindow } from './x11-window.mjs';

const root = mkdtempSync(join(tmpdir(), 'quorvelle-e2e-data-page-'));
const accounts = new AccountFixture(root);
const home = join(root, 'data', 'Quorvelle');
let session;
let page;
let settings;
let shown;
let dialog;
let choosePath;
let shot;
let closeResult;

before(async () => {
  ({ session, page } = await startSignedIn(accounts, root, '13800000121'));
  await shownMainWindow(session);
  settings = await openDataPage(session, page);
  ({ shown, dialog, choosePath, shot, closeResult } = dataPage(session, settings));
});

after(async () => {
  await accounts.stop();
  rmSync(root, { recursive: true, force: true });
});

// Entries of a ZIP file with their encryption flag, read by Python's zipfile.
const zipEntries = (file) =>
  JSON.parse(execFileSync('python3', ['-c', 'import sys,zipfile,json; print(json.dumps([[i.filename, i.flag_bits & 1] for i in zipfile.ZipFile(sys.argv[1]).infolist()]))', file], { encoding: 'utf8' }));

test('"导出备份" writes an unencrypted backup into the chosen folder and says where', { timeout: 180000 }, async () => {
  await shot('data-page-sections.png');
  const folder = join(root, 'backups here');
  mkdirSync(folder);
  await clickSelector(settings, '[data-testid="backup-export"]');
  await choosePath('选择备份文件保存位置', folder, 'data-page-export-folder.png');
  await waitFor(() => shown('[data-testid="backup-result"]'), 'the export result', 60000);
  await shot('data-page-export-result.png');
  const text = await shown('[data-testid="backup-result"]');
  assert.match(text, /导出成功/);
  assert.match(text, /备份已保存，包含数据和设置。/);
  const files = readdirSync(folder).filter((name) => name.endsWith('.qvlbackup'));
  assert.equal(files.length, 1, readdirSync(folder).join(', '));
  assert.equal(await shown('[data-testid="backup-result-path"]'), `保存位置：${join(folder, files[0])}`);
  // An export from the page never sends a password: no entry is encrypted.
  const entries = zipEntries(join(folder, files[0]));
  assert.ok(entries.some(([name]) => name === 'manifest.json'), JSON.stringify(entries));
  assert.deepEqual(entries.filter(([, encrypted]) => encrypted), []);
  await closeResult();
});

test('an encrypted backup asks for its password and stays chosen; a file that is no backup changes nothing', { timeout: 180000 }, async () => {
  const folder = join(root, 'locked');
  mkdirSync(folder);
  // Arranged by the native export with a password, which the page never sends.
  const made = await page.invoke('export_migration_backup', { directory: folder, selection: { data: true, settings: true }, password: 'backup-pw-1' }, { timeoutMs: 60000 });
  assert.equal(made.ok, true, JSON.stringify(made));
  // The keys typed into the dialog are ASCII only: XTEST has no key for the backup name's Chinese part.
  const chosen = join(folder, 'locked-backup.qvlbackup');
  renameSync(made.value, chosen);
  await clickSelector(settings, '[data-testid="backup-import"]');
  await choosePath('选择Quorvelle备份', chosen);
  await waitFor(() => shown('[data-testid="backup-password-error"]'), 'the password request', 60000).catch(async (error) => {
    await session.screenshotRoot('data-page-failure.png');
    throw new Error(`${error.message}; the page shows: ${await settings.evaluate('document.body.innerText')}`);
  });
  assert.equal(await shown('[data-testid="backup-password-error"]'), '此备份已加密，请输入备份密码。');
  assert.equal(await shown('[data-testid="backup-file"]'), 'locked-backup.qvlbackup');
  await shot('data-page-password.png');

  await clickSelector(settings, '[data-testid="backup-password"]');
  await settings.client.Input.insertText({ text: 'wrong-pw' });
  await clickSelector(settings, '[data-testid="backup-read"]');
  await waitFor(async () => (await shown('[data-testid="backup-password-error"]')) !== '此备份已加密，请输入备份密码。' || !(await dialog()), 'the wrong password read', 60000);
  await waitFor(async () => !(await dialog()), 'the read ended', 60000);
  assert.ok(await shown('[data-testid="backup-password-error"]'));
  assert.equal(await settings.evaluate(`document.querySelector('[data-testid="backup-password"]').value`), '');

  await clickSelector(settings, '[data-testid="backup-password"]');
  await settings.client.Input.insertText({ text: 'backup-pw-1' });
  await clickSelector(settings, '[data-testid="backup-read"]');
  await waitFor(async () => (await dialog())?.title === '导入备份', 'the restore confirmation', 60000);
  const asked = await dialog();
  assert.match(asked.message, /^备份时间：\d{4}\/\d{1,2}\/\d{1,2} \d{2}:\d{2}:\d{2}\n包含内容：数据和设置\n\n将替换本机对应内容，不是追加合并。$/);
  await shot('data-page-restore-confirmation.png');
  // Declined: nothing restored, the prepared backup released.
  await clickSelector(settings, '[data-confirm-cancel]');
  await waitFor(async () => !(await dialog()), 'the confirmation closed');
  assert.equal(await shown('[data-testid="backup-read-form"]'), null);

  const junk = join(root, 'not a backup.qvlbackup');
  writeFileSync(junk, 'plain text, no archive');
  await clickSelector(settings, '[data-testid="backup-import"]');
  await choosePath('选择Quorvelle备份', junk);
  await waitFor(() => shown('[data-testid="backup-password-error"]'), 'the refusal', 60000);
  assert.equal(await shown('[data-testid="backup-password-error"]'), '不是有效的Quorvelle备份文件');
  await shot('data-page-not-a-backup.png');
  await clickSelector(settings, '[data-testid="backup-read-cancel"]');
});

test('"更改位置" to the current folder says so; "复制路径" puts the path on the clipboard', { timeout: 180000 }, async () => {
  assert.equal(await shown('[data-testid="data-path"]'), home);
  await clickSelector(settings, '[data-testid="data-move"]');
  await choosePath('选择新的Quorvelle数据保存位置', join(root, 'data'));
  await waitFor(async () => (await dialog())?.title === '保存位置', 'the notice', 60000);
  assert.equal((await dialog()).message, `已经是这个位置：\n${home}`);
  await shot('data-page-same-location.png');
  await clickSelector(settings, '[data-confirm-accept]');
  await waitFor(async () => !(await dialog()), 'the notice closed');

  await clickSelector(settings, '[data-testid="data-copy"]');
  await waitFor(async () => (await dialog())?.title === '数据保存位置', 'the copy notice');
  assert.equal((await dialog()).message, `路径已复制：\n${home}`);
  const clipboard = await waitFor(async () => {
    const text = (await session.x('xclip', ['-o', '-selection', 'clipboard']).catch(() => '')).trim();
    return text === home ? text : null;
  }, 'the path on the clipboard');
  assert.equal(clipboard, home);
  await shot('data-page-copied.png');
  await clickSelector(settings, '[data-confirm-accept]');
});

const LOCK = 'lk2468'
const pressKey = async (key, code, keyCode, text) => {
  await settings.client.Input.dispatchKeyEvent({ type: 'keyDown', key, code, windowsVirtualKeyCode: keyCode, nativeVirtualKeyCode: keyCode, ...(text ? { text } : {}) });
  await settings.client.Input.dispatchKeyEvent({ type: 'keyUp', key, code, windowsVirtualKeyCode: keyCode, nativeVirtualKeyCode: keyCode });
};
const privacyDialog = () => settings.evaluate(`(() => { const d = document.querySelector('[data-testid="privacy-dialog"]'); return d ? { action: d.dataset.action, error: d.querySelector('[data-testid="privacy-error"]')?.textContent ?? '' } : null; })()`);

test('with the privacy lock set, both exports ask for its password first; a wrong one writes nothing', { timeout: 180000 }, async () => {
  // Arranged: a protected note under a configured lock.
  const loaded = await page.invoke('load_snapshot');
  const snapshot = loaded.value;
  snapshot.categories.push({ ...snapshot.categories[0], id: 'e2e-secret', title: '私密便签', kind: 0, content: '<p>只给自己看</p>', sortOrder: snapshot.categories.length });
  assert.deepEqual(await page.invoke('save_snapshot', { snapshot }), { ok: true, value: null });
  for (const [action, noteId] of [['setup', null], ['protect', 'e2e-secret']]) {
    const done = await page.invoke('privacy_action', { action, password: LOCK, noteId, minutes: null });
    assert.equal(done.ok, true, JSON.stringify(done));
  }

  const folder = join(root, 'guarded');
  mkdirSync(folder);
  await clickSelector(settings, '[data-testid="backup-export"]');
  await choosePath('选择备份文件保存位置', folder);
  await waitFor(async () => (await privacyDialog())?.action === 'export', 'the lock asking for the export', 60000);
  await settings.client.Input.insertText({ text: 'bad1357' });
  await pressKey('Enter', 'Enter', 13, '\r');
  await waitFor(async () => (await privacyDialog())?.error, 'the refusal of the wrong password', 30000);
  await shot('data-page-export-lock.png');
  await clickSelector(settings, '[data-testid="privacy-cancel"]');
  await waitFor(async () => !(await privacyDialog()), 'the lock dialog closed');
  await waitFor(async () => !(await settings.evaluate(`!!document.querySelector('[data-testid="backup-export"]').disabled`)), 'the page idle again');
  assert.deepEqual(readdirSync(folder), []);
  assert.equal(await dialog(), null);
  assert.equal(await shown('[data-testid="backup-result"]'), null);

  const copies = join(root, 'readable');
  mkdirSync(copies);
  await clickSelector(settings, '[data-testid="readable-export"]');
  await choosePath('选择可阅读副本保存位置', copies);
  await waitFor(async () => (await privacyDialog())?.action === 'export', 'the lock asking for the readable copy', 60000);
  await settings.client.Input.insertText({ text: LOCK });
  await pressKey('Enter', 'Enter', 13, '\r');
  await waitFor(() => shown('[data-testid="backup-result"]'), 'the readable copy result', 60000);
  await shot('data-page-readable-result.png');
  const text = await shown('[data-testid="backup-result"]');
  assert.match(text, /可阅读副本已生成。/);
  assert.match(text, /打开文件/);
  const written = readdirSync(copies).filter((name) => name.endsWith('.html'));
  assert.equal(written.length, 1, readdirSync(copies).join(', '));
  await closeResult();
});

test('"更改位置" to another folder moves the data there, and a restart finds it', { timeout: 240000 }, async () => {
  await addTodo(page, '搬家后还在');
  await waitFor(() => page.evaluate(`window.__e2eBridge.invoke('load_snapshot', {}).then((r) => r.ok && r.value.todos.some((t) => t.title === '搬家后还在'))`), 'the to-do saved');
  const parent = join(root, 'new place');
  mkdirSync(parent);
  await clickSelector(settings, '[data-testid="data-move"]');
  await choosePath('选择新的Quorvelle数据保存位置', parent);
  await waitFor(async () => (await dialog())?.title === '更改保存位置', 'the move confirmation', 60000);
  const target = /移到：\n(.*)\n/.exec((await dialog()).message)?.[1];
  assert.ok(target?.startsWith(parent), (await dialog()).message);
  await shot('data-page-move-confirmation.png');
  await clickSelector(settings, '[data-confirm-accept]');
  await waitFor(async () => (await dialog())?.title === '保存位置已更改', 'the move done', 120000);
  assert.equal((await dialog()).message, `已改到新位置，原位置已清空：\n${target}`);
  assert.equal(await shown('[data-testid="data-path"]'), target);
  await shot('data-page-moved.png');
  await clickSelector(settings, '[data-confirm-accept]');

  // Ended at once: what the next start finds is what the move left on disk.
  await session.restart({ signal: 'SIGKILL' });
  page = await session.attach();
  assert.deepEqual(await page.invoke('data_directory'), { ok: true, value: target });
  await waitFor(() => page.evaluate(`window.__e2eBridge.invoke('load_snapshot', {}).then((r) => r.ok && r.value.todos.some((t) => t.title === '搬家后还在'))`), 'the to-do after the restart', 30000);
});
