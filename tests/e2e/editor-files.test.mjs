// Attached files through the real file dialogs, signed in against the account service stand-in: from
// "main", a file is inserted into a note by typing its path into the Qt dialog, and saved back under
// another name through the save dialog; the copy has the same bytes.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Session, waitFor } from './harness.mjs';
import { AccountFixture, signInWithSms, visible } from './account-fixture.mjs';

const root = mkdtempSync(join(tmpdir(), 'quorvelle-e2e-editor-files-'));
const accounts = new AccountFixture(root);
after(async () => {
  await accounts.stop();
  rmSync(root, { recursive: true, force: true });
});

// The X window of a dialog titled `title`, once it is mapped.
const dialogWindow = (session, title) =>
  waitFor(async () => (await session.x('xdotool', ['search', '--onlyvisible', '--name', title]).catch(() => '')).trim().split('\n')[0] || null, `the dialog ${title}`);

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
  const bus = await accounts.startSecretService();
  const service = await accounts.startAccountService();
  const session = new Session();
  accounts.started.push(() => session.stop());
  await session.start({ root, env: { DBUS_SESSION_BUS_ADDRESS: bus, ...service.env } });
  const page = await session.attach();
  await signInWithSms(page, service, '13800000043');
  await waitFor(() => visible(page, 'todo-board'), 'the board');

  const loaded = await page.invoke('load_snapshot');
  assert.equal(loaded.ok, true, JSON.stringify(loaded));
  const snapshot = loaded.value;
  snapshot.categories.push({ ...snapshot.categories[0], id: 'e2e-files', title: '附件便签', kind: 0, content: '', sortOrder: snapshot.categories.length });
  assert.deepEqual(await page.invoke('save_snapshot', { snapshot }), { ok: true, value: null });

  const source = join(root, 'quarterly report.pdf');
  const bytes = Buffer.from(Array.from({ length: 70000 }, (_, i) => (i * 37 + (i >> 8)) & 0xff));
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
  await choosePath(session, '另存附件', target);
  assert.deepEqual(await saving, { ok: true, value: true });
  assert.deepEqual(readFileSync(target), bytes);

  // Cancelling replies false and writes nothing.
  const cancelled = page.invoke('save_editor_file_as', { owner, id: inserted.value.id }, { timeoutMs: 60000 });
  const window = await dialogWindow(session, '另存附件');
  await session.x('xdotool', ['key', '--window', window, 'Escape']);
  assert.deepEqual(await cancelled, { ok: true, value: false });
});
