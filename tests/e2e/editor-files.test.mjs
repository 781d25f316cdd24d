// Attached files through the real file dialogs, signed in against the account service stand-in: from
// "main", a file is inserted into a note by typing its path into the Qt dialog, and saved back under
// another name through the save dialog; the copy has the same bytes. Opening it hands a private copy to
// the desktop's default application (a stub registered for application/pdf), which is gone after the
// program ends; a copy folder a killed run left behind is gone after the next start.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { waitFor } from './harness.mjs';
import { AccountFixture, startSignedIn, visible } from './account-fixture.mjs';

const root = mkdtempSync(join(tmpdir(), 'quorvelle-e2e-editor-files-'));
const accounts = new AccountFixture(root);
after(async () => {
  await accounts.stop();
  rmSync(root, { recursive: true, force: true });
});

// The X window of a dialog titled `title`, once it is mapped; `not` is a dialog that has just closed and
// may still be listed.
const dialogWindow = (session, title, not = null) =>
  waitFor(async () => {
    const found = (await session.x('xdotool', ['search', '--onlyvisible', '--name', title]).catch(() => '')).trim().split('\n');
    return found.find((id) => id && id !== not) ?? null;
  }, `the dialog ${title}`);

// Types `path` into the dialog's file name field and accepts it.
async function choosePath(session, title, path) {
  const window = await dialogWindow(session, title);
  await session.x('xdotool', ['windowactivate', '--sync', window]).catch(() => session.x('xdotool', ['windowfocus', '--sync', window]));
  // Keys go through XTEST to the focused dialog, as a user's would.
  await session.x('xdotool', ['key', 'ctrl+a']);
  await session.x('xdotool', ['type', '--delay', '5', path]);
  await session.screenshotRoot(`editor-file-${title}-typed.png`);
  await session.x('xdotool', ['key', 'Return']);
  return window;
}

test('a file inserted through the open dialog is saved back through the save dialog unchanged', { timeout: 240000 }, async () => {
  // The desktop's default application for PDF files records the path it was given.
  const temp = join(root, 'tmp');
  const got = join(root, 'opened-with.txt');
  mkdirSync(temp, { recursive: true });
  mkdirSync(join(root, 'data', 'applications'), { recursive: true });
  mkdirSync(join(root, 'config'), { recursive: true });
  writeFileSync(join(root, 'record.sh'), `#!/bin/sh\nprintf '%s\\n' "$@" > '${got}'\n`);
  chmodSync(join(root, 'record.sh'), 0o755);
  writeFileSync(join(root, 'data', 'applications', 'stub.desktop'), `[Desktop Entry]\nType=Application\nName=Stub\nExec=${join(root, 'record.sh')} %f\nMimeType=application/pdf;\n`);
  writeFileSync(join(root, 'config', 'mimeapps.list'), '[Default Applications]\napplication/pdf=stub.desktop\n');
  const { session, page } = await startSignedIn(accounts, root, '13800000043', { env: { TMPDIR: temp } });
  await waitFor(() => visible(page, 'todo-board'), 'the board');

  const loaded = await page.invoke('load_snapshot');
  assert.equal(loaded.ok, true, JSON.stringify(loaded));
  const snapshot = loaded.value;
  snapshot.categories.push({ ...snapshot.categories[0], id: 'e2e-files', title: '附件便签', kind: 0, content: '', sortOrder: snapshot.categories.length });
  assert.deepEqual(await page.invoke('save_snapshot', { snapshot }), { ok: true, value: null });

  const source = join(root, 'quarterly report.pdf');
  const bytes = Buffer.concat([Buffer.from('%PDF-1.4\n'), Buffer.from(Array.from({ length: 70000 }, (_, i) => (i * 37 + (i >> 8)) & 0xff))]);
  writeFileSync(source, bytes);
  const owner = { kind: 'note', id: 'e2e-files' };

  const inserting = page.invoke('insert_editor_file', { owner, activeIds: [] }, { timeoutMs: 60000 });
  await dialogWindow(session, '插入附件');
  await session.screenshotRoot('editor-file-insert-dialog.png');
  await choosePath(session, '插入附件', source);
  const inserted = await inserting;
  assert.equal(inserted.ok, true, JSON.stringify(inserted));
  assert.equal(inserted.value.fileName, 'quarterly report.pdf');
  assert.equal(inserted.value.extension, 'pdf');
  assert.equal(inserted.value.byteSize, bytes.length);

  const target = join(root, 'saved copy.pdf');
  const saving = page.invoke('save_editor_file_as', { owner, id: inserted.value.id }, { timeoutMs: 60000 });
  await dialogWindow(session, '另存附件');
  await session.screenshotRoot('editor-file-save-dialog.png');
  const saveDialog = await choosePath(session, '另存附件', target);
  assert.deepEqual(await saving, { ok: true, value: true });
  assert.deepEqual(readFileSync(target), bytes);

  // Cancelling replies false and writes nothing.
  const cancelled = page.invoke('save_editor_file_as', { owner, id: inserted.value.id }, { timeoutMs: 60000 });
  const window = await dialogWindow(session, '另存附件', saveDialog);
  await session.x('xdotool', ['windowactivate', '--sync', window]).catch(() => {});
  await session.x('xdotool', ['key', 'Escape']);
  assert.deepEqual(await cancelled, { ok: true, value: false });

  // Opening hands a private copy to the default application.
  assert.deepEqual(await page.invoke('open_editor_file', { owner, id: inserted.value.id }), { ok: true, value: null });
  const copy = (await waitFor(() => existsSync(got) && readFileSync(got, 'utf8'), 'the stub application')).trim();
  assert.equal(copy, join(temp, copy.split('/').at(-2), 'Quorvelle-quarterly report.pdf'));
  assert.match(copy.split('/').at(-2), /^Quorvelle-attachment-[0-9a-f]{32}$/);
  assert.deepEqual(readFileSync(copy), bytes);
  assert.equal(statSync(copy).mode & 0o777, 0o600);
  assert.equal(statSync(join(copy, '..')).mode & 0o777, 0o700);

  // An orderly end removes the copy and its folder.
  for (const client of session.clients) await client.close().catch(() => {});
  session.clients = [];
  session.program.kill('SIGTERM');
  assert.notEqual(await session.waitForExit(), 'still running');
  session.children = session.children.filter((child) => child !== session.program);
  assert.equal(existsSync(copy), false);
  assert.equal(existsSync(join(copy, '..')), false);

  // What a killed run left is removed at the next start; a link inside is not followed.
  const outside = join(root, 'outside.txt');
  writeFileSync(outside, 'not ours');
  const left = join(temp, `Quorvelle-attachment-${'ab'.repeat(16)}`);
  mkdirSync(left);
  writeFileSync(join(left, 'Quorvelle-a.pdf'), 'left behind');
  symlinkSync(outside, join(left, 'link'));
  await session.spawnProgram(session.launch);
  await waitFor(() => !existsSync(left), 'the leftover copy folder to be removed');
  assert.equal(readFileSync(outside, 'utf8'), 'not ours');
});
