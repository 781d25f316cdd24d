// The settings window's feedback page, signed in against the account service stand-in: a problem
// filed with a pasted PNG reaches the stand-in with its metadata and the same bytes; a staff reply
// arrives through the panel's long poll; a report filed while the service fails stays on the machine
// and the panel's flusher sends it once the service is back.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { sleep, waitFor } from './harness.mjs';
import { AccountFixture, clickSelector, fromSystemMenu, startSignedIn } from './account-fixture.mjs';
import { shownMainWindow } from './x11-window.mjs';
import { png } from './png.mjs';

const root = mkdtempSync(join(tmpdir(), 'quorvelle-e2e-feedback-'));
const accounts = new AccountFixture(root);
const serviceState = join(root, 'account-service');
let session;
let page;
let settings;

const stored = () => {
  try {
    return JSON.parse(readFileSync(join(serviceState, 'feedback.json'), 'utf8'));
  } catch {
    return { revision: 0, items: [], keys: {} };
  }
};
const shown = (selector) => settings.evaluate(`document.querySelector(${JSON.stringify(selector)})?.innerText ?? null`);

// xclip keeps owning the clipboard in the background until another program takes it.
function putOnClipboard(type, file) {
  return new Promise((resolve, reject) => {
    const child = spawn('xclip', ['-selection', 'clipboard', '-t', type, '-i', file], { env: session.env, stdio: 'ignore' });
    child.on('error', reject);
    child.on('exit', (code) => (code === 0 ? resolve() : reject(new Error(`xclip ended with ${code}`))));
  });
}

async function typeInto(selector, text) {
  await clickSelector(settings, selector);
  await settings.client.Input.insertText({ text });
}

async function fileProblem(title) {
  await typeInto('[data-testid="feedback-title"]', title);
  await typeInto('[data-testid="feedback-description"]', '保存时程序没有反应');
  await clickSelector(settings, '[data-testid="feedback-submit"]');
  await waitFor(() => shown('[data-testid="feedback-result-message"]'), 'the result card', 30000);
  return shown('[data-testid="feedback-result-message"]');
}

before(async () => {
  ({ session, page } = await startSignedIn(accounts, root, '13800000181'));
  await shownMainWindow(session);
  await fromSystemMenu(page, 'settings');
  settings = await session.attach((url) => url.includes('settings=1'), `!!document.querySelector('.settings-window')`);
  const chosen = () => settings.evaluate(`document.querySelector('#settings-tab-feedback')?.getAttribute('aria-selected') === 'true'`);
  await waitFor(async () => {
    if (await chosen()) return true;
    await clickSelector(settings, '#settings-tab-feedback');
    await sleep(250);
    return chosen();
  }, 'the feedback tab chosen');
  await waitFor(() => settings.evaluate(`!!document.querySelector('[data-testid="feedback-form"]')`), 'the feedback form', 60000);
});

after(async () => {
  await accounts.stop();
  rmSync(root, { recursive: true, force: true });
});

test('a problem with a pasted PNG reaches the service with its metadata and the same bytes', { timeout: 180000 }, async () => {
  await settings.screenshot('feedback-submit.png');
  const picture = Buffer.from(png(48, 32));
  const file = join(root, 'shot.png');
  writeFileSync(file, picture);
  await putOnClipboard('image/png', file);
  await typeInto('[data-testid="feedback-title"]', '保存时闪退');
  await clickSelector(settings, '[data-testid="feedback-description"]');
  // The engine hands the page its own encoding of the clipboard's image: the test keeps what the page got.
  await settings.evaluate(`document.addEventListener('paste', (event) => { window.__pastedImage = event.clipboardData.files[0] ?? null; }, { capture: true, once: true })`);
  for (const type of ['rawKeyDown', 'keyUp'])
    await settings.client.Input.dispatchKeyEvent({ type, key: 'v', code: 'KeyV', windowsVirtualKeyCode: 86, nativeVirtualKeyCode: 86, modifiers: 2, commands: type === 'rawKeyDown' ? ['paste'] : [] });
  await waitFor(() => settings.evaluate(`document.querySelectorAll('[data-testid="feedback-image"]').length === 1`), 'the pasted image added');
  await clickSelector(settings, '[data-testid="feedback-submit"]');
  await waitFor(() => shown('[data-testid="feedback-result-message"]'), 'the result card', 30000);
  assert.equal(await shown('[data-testid="feedback-result-message"]'), '反馈已发送成功');
  const [item] = stored().items;
  assert.equal(item.metadata.title, '保存时闪退');
  assert.equal(item.metadata.kind, 'problem');
  const environment = item.metadata.diagnostics.environment;
  assert.equal(environment.os, 'linux', JSON.stringify(environment));
  assert.match(String(environment.webviewVersion), /^\d+\.\d+\.\d+\.\d+$/, JSON.stringify(environment));
  assert.equal(environment.webviewSource, 'active-environment');
  assert.equal(item.attachments.length, 1);
  const pasted = Buffer.from(
    await settings.evaluate(`(async () => { const bytes = new Uint8Array(await window.__pastedImage.arrayBuffer()); let text = ''; for (const b of bytes) text += String.fromCharCode(b); return btoa(text); })()`),
    'base64',
  );
  const kept = readFileSync(join(serviceState, 'feedback', item.feedbackId, item.attachments[0].id));
  assert.deepEqual(kept, pasted);
  // The picture pasted: a PNG of 48 × 32 pixels.
  assert.deepEqual([kept.subarray(1, 4).toString('latin1'), kept.readUInt32BE(16), kept.readUInt32BE(20)], ['PNG', picture.readUInt32BE(16), picture.readUInt32BE(20)]);
});

test('a staff reply arrives through the long poll as "新回复"', { timeout: 180000 }, async () => {
  const state = stored();
  state.items[0].messages.push({ id: 'M-admin-1', role: 'admin', content: '已经定位到原因，下个版本修复。', createdAt: new Date().toISOString(), attachments: [] });
  state.revision += 1;
  writeFileSync(join(serviceState, 'feedback.json'), JSON.stringify(state));
  const unread = `(() => document.querySelector('#app').__vue_app__.config.globalProperties.$pinia._s.get('feedback-inbox')?.unread.length ?? -1)()`;
  await waitFor(async () => (await page.evaluate(unread)) === 1, 'the panel inbox unread reply', 60000);
  await clickSelector(settings, '[data-testid="feedback-again"]');
  await clickSelector(settings, '[data-testid="feedback-history"]');
  await waitFor(() => shown('[data-testid="feedback-new-reply"]'), 'the "新回复" badge', 30000);
  assert.equal(await shown('[data-testid="feedback-new-reply"]'), '新回复');
  await settings.screenshot('feedback-history.png');
  await clickSelector(settings, '[data-testid="feedback-row"]');
  await waitFor(() => shown('[data-testid="feedback-thread"]'), 'the thread');
  assert.match(await shown('[data-testid="feedback-messages"]'), /Quorvelle回复[\s\S]*已经定位到原因/);
  await sleep(300);
  await settings.screenshot('feedback-thread.png');
  await clickSelector(settings, '[data-testid="feedback-thread-back"]');
  await clickSelector(settings, '[data-testid="feedback-back"]');
});

test('a report filed while the service fails stays on the machine and is sent once when it is back', { timeout: 300000 }, async () => {
  writeFileSync(join(serviceState, 'feedback-mode'), 'fail');
  const message = await fileProblem('离线时提交');
  assert.match(message, /；反馈已保存在本机，将在联网或重新登录后自动重试$/);
  assert.equal(await shown('[data-testid="feedback-queue"]'), '本机待提交 1 条');
  await settings.screenshot('feedback-queued.png');
  writeFileSync(join(serviceState, 'feedback-mode'), '');
  await waitFor(() => stored().items.some((item) => item.title === '离线时提交'), 'the queued report sent by the flusher', 200000);
  await sleep(2000);
  assert.equal(stored().items.filter((item) => item.title === '离线时提交').length, 1);
});
