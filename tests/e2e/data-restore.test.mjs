// A backup brought back through the settings window's data page, signed in against the account service
// stand-in: the restore itself with its warnings and the calendar shown again, the release of a read
// backup when the window closes, the backup folder opened from an export's result, and an export with
// the to-do editor open. A recording `xdg-open` stands first on PATH.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { sleep, waitFor } from './harness.mjs';
import { AccountFixture, addTodo, clickSelector, openEditorWindow, startSignedIn, todoTitles, visible } from './account-fixture.mjs';
import { CALENDAR_TITLE, openCalendar } from './calendar-fixture.mjs';
import { dataPage, openDataPage } from './data-page-support.mjs';
import { shownMainWindow, windowByTitle, windowGeometry } from './x11-window.mjs';

const root = mkdtempSync(join(tmpdir(), 'quorvelle-e2e-data-restore-'));
const accounts = new AccountFixture(root);
const bin = join(root, 'bin');
const opened = join(root, 'xdg-open.log');
const MISSING_FONT = 'E2E Missing Face';
let session;
let page;

before(async () => {
  mkdirSync(bin);
  writeFileSync(join(bin, 'xdg-open'), `#!/bin/sh\nprintf '%s|%s\\n' "$#" "$1" >> '${opened}'\n`);
  chmodSync(join(bin, 'xdg-open'), 0o755);
  ({ session, page } = await startSignedIn(accounts, root, '13800000122', { env: { PATH: `${bin}:${process.env.PATH}` } }));
  await shownMainWindow(session);
});

after(async () => {
  await accounts.stop();
  rmSync(root, { recursive: true, force: true });
});

const savedTitles = async () => {
  const loaded = await page.invoke('load_snapshot');
  return loaded.ok ? loaded.value.todos.map((todo) => todo.title) : [];
};
const calendarShown = async () => {
  const id = await windowByTitle(session, CALENDAR_TITLE).catch(() => null);
  return !!id && (await windowGeometry(session, id).catch(() => ({}))).mapState === 'IsViewable';
};

// A backup made by the native export, under an ASCII name: the keys typed into the file dialog have no
// key for the backup name's Chinese part.
async function nativeBackup(name) {
  const folder = join(root, name);
  mkdirSync(folder);
  const made = await page.invoke('export_migration_backup', { directory: folder, selection: { data: true, settings: true }, password: '' }, { timeoutMs: 60000 });
  assert.equal(made.ok, true, JSON.stringify(made));
  const file = join(folder, `${name}.qvlbackup`);
  renameSync(made.value, file);
  return file;
}

// The folders a read backup is unpacked into, under the data folder.
const workFolders = () => execFileSync('find', [join(root, 'data'), '-name', '.qvl-*'], { encoding: 'utf8' }).split('\n').filter(Boolean);

// The titles of the to-dos inside a backup's database.
const backupTitles = (file) =>
  JSON.parse(
    execFileSync('python3', ['-c', `
import sys, zipfile, json, sqlite3, tempfile, os
with tempfile.TemporaryDirectory() as d:
    zipfile.ZipFile(sys.argv[1]).extract('payload/profile.sqlite', d)
    db = sqlite3.connect(os.path.join(d, 'payload', 'profile.sqlite'))
    print(json.dumps([r[0] for r in db.execute('select title from todos')]))
    db.close()
`, file], { encoding: 'utf8' }),
  );

test('"导入备份" brings back the backup\'s to-dos, lists its warnings and shows the calendar again', { timeout: 300000 }, async () => {
  await addTodo(page, '备份里的待办');
  await waitFor(async () => (await savedTitles()).includes('备份里的待办'), 'the to-do saved');
  // Arranged: a font this machine lacks, and the calendar open when the backup is made.
  const loaded = await page.invoke('load_snapshot');
  const snapshot = loaded.value;
  snapshot.settings = { ...snapshot.settings, uiFontFamily: MISSING_FONT };
  assert.deepEqual(await page.invoke('save_snapshot', { snapshot }), { ok: true, value: null });
  await openCalendar(session, page);
  const file = await nativeBackup('restore-me');

  await addTodo(page, '备份之后的待办');
  await waitFor(async () => (await savedTitles()).includes('备份之后的待办'), 'the later to-do saved');
  const settings = await openDataPage(session, page);
  const { shown, dialog, choosePath, shot, closeResult } = dataPage(session, settings);
  await clickSelector(settings, '[data-testid="backup-import"]');
  await choosePath('选择Quorvelle备份', file);
  await waitFor(async () => (await dialog())?.title === '导入备份', 'the restore confirmation', 60000);
  assert.match((await dialog()).message, /^备份时间：\d{4}\/\d{1,2}\/\d{1,2} \d{2}:\d{2}:\d{2}\n包含内容：数据和设置\n\n将替换本机对应内容，不是追加合并。$/);
  await clickSelector(settings, '[data-confirm-accept]');
  await waitFor(() => shown('[data-testid="backup-result"]'), 'the restore result', 120000).catch(async (error) => {
    await session.screenshotRoot('data-restore-failure.png').catch(() => {});
    throw new Error(`${error.message}; the page shows: ${await settings.evaluate('document.body.innerText').catch(() => '?')}\n${session.output.slice(-4000)}`);
  });
  await shot('data-restore-result.png');
  const result = await shown('[data-testid="backup-result"]');
  assert.match(result, /导入成功/);
  assert.match(result, /已恢复数据和设置。/);
  assert.equal(await shown('[data-testid="backup-result-warnings"]'), `本机未安装字体“${MISSING_FONT}”，暂用系统备用字体；原字体选择已保留。`);

  // The panel shows what the backup held, not what came after it.
  await waitFor(async () => {
    const titles = await todoTitles(page);
    return titles.includes('备份里的待办') && !titles.includes('备份之后的待办');
  }, 'the restored to-dos in the panel', 30000);
  assert.equal(await visible(page, 'todo-board'), true);
  assert.equal((await savedTitles()).includes('备份之后的待办'), false);
  // The restore closed the calendar; the page opens it again as it was.
  await waitFor(calendarShown, 'the calendar shown again', 30000);
  await closeResult();
});

test('closing the settings window releases a backup that was read but not restored', { timeout: 240000 }, async () => {
  const file = await nativeBackup('left-open');
  const settings = await openDataPage(session, page);
  const { dialog, choosePath } = dataPage(session, settings);
  await clickSelector(settings, '[data-testid="backup-import"]');
  await choosePath('选择Quorvelle备份', file);
  await waitFor(async () => (await dialog())?.title === '导入备份', 'the restore confirmation', 60000);
  assert.equal(workFolders().length, 1, 'the read backup unpacked');
  // The window closed by its window manager, the confirmation still asking.
  await session.x('xdotool', ['search', '--onlyvisible', '--name', '设置']).then(async (ids) => {
    const window = ids.trim().split('\n').filter(Boolean).at(-1);
    await session.x('xdotool', ['windowactivate', '--sync', window]).catch(() => '');
  });
  await session.x('xdotool', ['key', 'alt+F4']);
  await waitFor(async () => !(await session.targets()).some((t) => t.type === 'page' && t.url.includes('settings=1')), 'the settings window gone', 30000);
  await waitFor(() => workFolders().length === 0, 'the unpacked backup removed', 15000);
  // One call only: a backup still held would be taken by it and refused as stale.
  assert.deepEqual(await page.invoke('restore_migration_backup', { token: '', frontend: null, historyId: null }), { ok: false, value: '请重新选择备份文件' });
});

test('an export with the to-do editor open saves its edit first; its result opens the backup folder', { timeout: 240000 }, async () => {
  await waitFor(async () => (await todoTitles(page)).includes('备份里的待办'), 'the restored to-do');
  const editor = await openEditorWindow(session, page, '备份里的待办');
  const settings = await openDataPage(session, page);
  const { shown, choosePath, shot, closeResult } = dataPage(session, settings);

  await editor.evaluate(`(() => {
    const field = document.querySelector('[data-testid="editor-title"] [contenteditable="true"]');
    field.focus();
    document.execCommand('selectAll');
    return true;
  })()`);
  await editor.client.Input.insertText({ text: '编辑器里改过' });
  const folder = join(root, 'with editor');
  mkdirSync(folder);
  await clickSelector(settings, '[data-testid="backup-export"]');
  await choosePath('选择备份文件保存位置', folder);
  await waitFor(() => shown('[data-testid="backup-result"]'), 'the export result', 60000).catch(async (error) => {
    throw new Error(`${error.message}; the page shows: ${await settings.evaluate('document.body.innerText')}`);
  });
  assert.match(await shown('[data-testid="backup-result"]'), /导出成功/);
  const files = readdirSync(folder).filter((name) => name.endsWith('.qvlbackup'));
  assert.equal(files.length, 1, readdirSync(folder).join(', '));
  const titles = backupTitles(join(folder, files[0]));
  assert.ok(titles.includes('编辑器里改过') && !titles.includes('备份里的待办'), JSON.stringify(titles));

  rmSync(opened, { force: true });
  await clickSelector(settings, '.backup-result__actions button:not([data-result-accept])');
  await waitFor(() => existsSync(opened), 'the folder opened', 15000);
  await sleep(300);
  assert.equal(readFileSync(opened, 'utf8'), `1|${folder}\n`);
  await shot('data-restore-export-folder.png');
  await closeResult();
});
