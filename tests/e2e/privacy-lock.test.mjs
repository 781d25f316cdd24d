// The privacy lock in the real program, signed in against the account service stand-in: a note locked
// from its tab's menu (the first lock asks for a new password twice), still locked after a restart,
// and unlocked again with its password; a forgotten password reset with the stand-in's printed SMS code.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { waitFor, sleep } from './harness.mjs';
import { AccountFixture, appStore, clickSelector, js, mouseClicks, pressKey, startSignedIn, visible } from './account-fixture.mjs';
import { openSettingsTab } from './data-page-support.mjs';

const root = mkdtempSync(join(tmpdir(), 'quorvelle-e2e-privacy-'));
const accounts = new AccountFixture(root);
let session;
let page;
let service;
let signedInAt;

const SECRET = '<p>银行卡尾号 4821</p>';
const PASSWORD = 'a1b2c3';
const PHONE = '13800000058';

before(async () => {
  ({ session, page, service } = await startSignedIn(accounts, root, PHONE));
  signedInAt = Date.now();
  // Arranged through the stored data: one note with its tab on the strip.
  const stored = await page.invoke('load_snapshot', {});
  assert.equal(stored.ok, true);
  const snapshot = stored.value;
  const todo = snapshot.categories.find((c) => c.kind === 1);
  snapshot.categories = snapshot.categories.filter((c) => c.kind !== 0);
  snapshot.categories.push({ ...todo, id: 'n-secret', kind: 0, title: '私密日记', sortOrder: 1, content: SECRET, railPinOrder: 0 });
  snapshot.settings.dockMode = 'rail';
  assert.equal((await page.invoke('save_snapshot', { snapshot })).ok, true);
  await session.restart({ signal: 'SIGKILL' });
  page = await session.attach();
  await waitFor(() => visible(page, 'side-rail'), 'the tab strip', 30000);
}, { timeout: 180000 });

after(async () => {
  await accounts.stop();
  rmSync(root, { recursive: true, force: true });
});

const TAB = '[data-rail-tab="note:n-secret"]';
const boxOf = (expression) => page.evaluate(`(() => { const e = ${expression}; if (!e) return null; const r = e.getBoundingClientRect(); return r.width ? { left: r.left, top: r.top, width: r.width, height: r.height } : null; })()`);

// The note tab's context menu (as the side rail's own test opens it), then a real click on the entry `label`.
async function fromTabMenu(label) {
  const tab = await waitFor(() => boxOf(`document.querySelector(${js(TAB)})`), 'the note tab');
  const x = tab.left + tab.width / 2;
  const y = tab.top + tab.height / 2;
  await page.evaluate(`document.querySelector(${js(TAB)}).dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: ${x}, clientY: ${y} }))`);
  await waitFor(() => visible(page, 'rail-menu'), 'the tab menu');
  // The menu takes its place a tick after it shows.
  await sleep(200);
  const entry = `[...document.querySelectorAll('[data-testid="rail-menu"] [role="menuitem"]')].find((e) => e.textContent.trim() === ${js(label)})`;
  const box = await waitFor(() => boxOf(entry), `the entry ${label}`);
  await mouseClicks(page, box);
}

// Waits as waitFor does; on a timeout leaves a picture of the page and its text in the error.
async function until(check, what, ms) {
  try {
    return await waitFor(check, what, ms);
  } catch (error) {
    await page.screenshot('privacy-failure.png').catch(() => {});
    throw new Error(`${error.message}; the page shows: ${await page.evaluate('document.body.innerText').catch(() => '?')}`);
  }
}

const dialogTitle = () => page.evaluate(`document.querySelector('[data-testid="privacy-dialog"] strong')?.textContent ?? null`);
const focused = () => page.evaluate(`document.activeElement?.dataset.testid ?? null`);
const typeText = (text) => page.client.Input.insertText({ text });
// Enter as a keyboard types it (with its character), which submits the form the focus is in.
async function pressEnter() {
  await page.client.Input.dispatchKeyEvent({ type: 'keyDown', key: 'Enter', code: 'Enter', windowsVirtualKeyCode: 13, nativeVirtualKeyCode: 13, text: '\r' });
  await page.client.Input.dispatchKeyEvent({ type: 'keyUp', key: 'Enter', code: 'Enter', windowsVirtualKeyCode: 13, nativeVirtualKeyCode: 13 });
}
// Every byte of the account's database files (with its write-ahead log) as they are on disk.
function databaseBytes() {
  const home = join(root, 'data', 'Quorvelle');
  const [profile] = readdirSync(join(home, 'profiles')).filter((name) => /^[0-9a-f]{64}$/.test(name));
  const folder = join(home, 'profiles', profile);
  return Buffer.concat(readdirSync(folder).filter((name) => name.startsWith('tivelark.db')).map((name) => readFileSync(join(folder, name))));
}
const storedNote = async () => (await page.invoke('load_snapshot', {})).value.categories.find((c) => c.id === 'n-secret');
const shownNote = () => page.evaluate(appStore(`(() => { const n = app.snapshot.categories.find((c) => c.id === 'n-secret'); return { content: n.content, protected: n.privacyProtected === true, locked: n.privacyLocked === true }; })()`));

test('a note locked from its tab menu stays locked across a restart and opens with its password', { timeout: 180000 }, async () => {
  await fromTabMenu('加隐私锁');
  await until(async () => (await dialogTitle()) === '设置隐私锁密码', 'the set-up dialog');
  assert.equal(await focused(), 'privacy-password');
  await typeText(PASSWORD);
  await pressKey(page, 'Tab', 'Tab', 9);
  assert.equal(await focused(), 'privacy-confirmation');
  await typeText('a1b2c4');
  await pressEnter();
  await until(() => visible(page, 'privacy-error'), 'the mismatch');
  assert.equal(await page.evaluate(`document.querySelector('[data-testid="privacy-error"]').textContent`), '两次输入的隐私锁密码不一致');
  await sleep(200);
  await page.screenshot('privacy-setup-mismatch.png');
  await page.evaluate(`(() => { const i = document.querySelector('[data-testid="privacy-confirmation"]'); i.focus(); i.select(); })()`);
  await typeText(PASSWORD);
  await pressEnter();
  await waitFor(async () => !(await visible(page, 'privacy-dialog')), 'the dialog closed after the lock', 30000);
  await waitFor(async () => (await shownNote()).locked, 'the note locked in the panel');
  assert.deepEqual(await shownNote(), { content: '', protected: true, locked: true });
  const locked = await storedNote();
  assert.equal(locked.privacyLocked, true);
  assert.equal(locked.content, '');

  await session.restart();
  page = await session.attach();
  await waitFor(() => visible(page, 'side-rail'), 'the tab strip after the restart', 30000);
  await waitFor(() => page.evaluate(appStore('app.ready')), 'the data loaded');
  assert.deepEqual(await shownNote(), { content: '', protected: true, locked: true });
  // On disk the note is only in its sealed form.
  const disk = databaseBytes();
  assert.equal(disk.indexOf(Buffer.from('银行卡尾号 4821')), -1, 'the locked note is on disk in the clear');
  assert.notEqual(disk.indexOf(Buffer.from('quorvelle-private-v1:')), -1);

  await fromTabMenu('解锁便签');
  await until(async () => (await dialogTitle()) === '解锁便签', 'the unlock dialog');
  assert.equal(await visible(page, 'privacy-confirmation'), false);
  await typeText('zzzz99');
  await pressEnter();
  await waitFor(() => page.evaluate(`document.querySelector('[data-testid="privacy-error"]')?.textContent === '隐私锁密码不正确'`), 'the wrong password refused', 30000);
  assert.equal((await shownNote()).locked, true);
  await sleep(200);
  await page.screenshot('privacy-unlock-wrong.png');
  await page.evaluate(`(() => { const i = document.querySelector('[data-testid="privacy-password"]'); i.focus(); i.select(); })()`);
  await typeText(PASSWORD);
  await pressEnter();
  await waitFor(async () => !(await visible(page, 'privacy-dialog')), 'the dialog closed after the unlock', 30000);
  await waitFor(async () => (await shownNote()).content === SECRET, 'the note content back');
  assert.deepEqual(await shownNote(), { content: SECRET, protected: true, locked: false });
});

test('with 30 seconds of idle time an open note stays open while the user keeps working and locks once input stops', { timeout: 180000 }, async () => {
  if ((await shownNote()).locked) {
    await fromTabMenu('解锁便签');
    await until(async () => (await dialogTitle()) === '解锁便签', 'the unlock dialog');
    await typeText(PASSWORD);
    await pressEnter();
    await until(async () => !(await shownNote()).locked, 'the note open');
  }
  // "30秒" chosen with the pointer on the settings window's privacy page.
  const settings = await openSettingsTab(session, page, 'panel', `!!document.querySelector('[data-testid="privacy-idle"]')`);
  assert.equal(await settings.evaluate(`document.querySelector('[data-testid="privacy-idle"]').value`), '3');
  await clickSelector(settings, '[data-testid="privacy-idle"]');
  const option = `[...document.querySelectorAll('.themed-native-menu button[role="option"]')].find((b) => b.textContent.trim() === '30秒')`;
  const box = await waitFor(() => settings.evaluate(`(() => { const e = ${option}; if (!e) return null; const r = e.getBoundingClientRect(); return r.width ? { left: r.left, top: r.top, width: r.width, height: r.height } : null; })()`), 'the idle choices');
  await sleep(200);
  await settings.screenshot('privacy-settings-idle-choices.png');
  await mouseClicks(settings, box);
  await waitFor(async () => (await page.invoke('privacy_status', {})).value?.idleSeconds === 30, 'the idle time of 30 seconds');
  await waitFor(() => settings.evaluate(`document.querySelector('[data-testid="privacy-idle"]').value === '0'`), 'the settings page showing 30秒');
  await sleep(200);
  await settings.screenshot('privacy-settings-idle.png');
  // The pointer moves every 5 s for 45 s, longer than the idle time.
  for (let i = 0; i < 9; i++) {
    await session.x('xdotool', ['mousemove_relative', '--', i % 2 ? '-3' : '3', '0']);
    await sleep(5000);
    assert.equal((await shownNote()).locked, false, `locked after ${(i + 1) * 5} s of input`);
  }
  // Then nothing: the note locks 30 s after the last input.
  await until(async () => (await shownNote()).locked, 'the idle relock', 45000);
  assert.deepEqual(await shownNote(), { content: '', protected: true, locked: true });
  await page.screenshot('privacy-idle-relocked.png');
});

test('a forgotten lock password is reset with a new SMS code of the signed-in account and opens the note', { timeout: 240000 }, async () => {
  if (!(await shownNote()).locked) {
    await fromTabMenu('立即锁定');
    await until(async () => (await shownNote()).locked, 'the note locked');
  }
  await fromTabMenu('解锁便签');
  await until(async () => (await dialogTitle()) === '解锁便签', 'the unlock dialog');
  await clickSelector(page, '[data-testid="privacy-forgot"]');
  await until(async () => (await dialogTitle()) === '重设隐私锁密码', 'the reset dialog');
  assert.equal(await page.evaluate(`document.querySelector('[data-testid="privacy-reset-phone"]').value`), PHONE);
  await clickSelector(page, '[data-testid="privacy-reset-sms-method"]');
  await until(() => visible(page, 'privacy-reset-send'), 'the SMS button');

  // The sign-in's code for the same number has its cool-down at the stand-in.
  const wait = signedInAt + 62000 - Date.now();
  if (wait > 0) await sleep(wait);
  const offset = service.logLength();
  await clickSelector(page, '[data-testid="privacy-reset-send"]');
  const code = await service.codeFor(PHONE, offset);
  await until(() => page.evaluate(`/秒后重发$/.test(document.querySelector('[data-testid="privacy-reset-send"]').textContent.trim())`), 'the countdown');

  // A wrong code first: the service refuses it, and the old password still holds.
  const wrong = code === '000000' ? '111111' : '000000';
  await clickSelector(page, '[data-testid="privacy-reset-credential"]');
  await typeText(wrong);
  await clickSelector(page, '[data-testid="privacy-password"]');
  await typeText('n3w9');
  await pressKey(page, 'Tab', 'Tab', 9);
  await typeText('n3w9');
  await pressEnter();
  await until(() => page.evaluate(`document.querySelector('[data-testid="privacy-error"]')?.textContent.startsWith('短信验证码不正确或已失效，请重新获取后重试（INVALID_CODE；诊断编号 ') === true`), 'the wrong code refused', 30000);
  await sleep(200);
  await page.screenshot('privacy-reset-wrong-code.png');
  assert.equal((await shownNote()).locked, true);
  // The failure reported with one click: through the feedback outbox to the service, with its trace.
  // Clicked again only when the first click did not reach the link (it still reads "反馈此问题").
  const link = () => page.evaluate(`document.querySelector('[data-testid="privacy-report-link"]')?.textContent.trim() ?? ''`);
  for (let attempt = 1; attempt <= 3 && (await link()) === '反馈此问题'; attempt++) {
    await clickSelector(page, '[data-testid="privacy-report-link"]');
    await waitFor(async () => (await link()) !== '反馈此问题', 'the report started', 3000).catch(() => {});
  }
  // A report left queued names why its sending failed (the outbox keeps the last error).
  const queuedWhy = `new Promise((resolve) => { const open = indexedDB.open('tivelark-feedback'); open.onupgradeneeded = () => { open.transaction.abort(); resolve('no outbox'); }; open.onerror = () => resolve('no outbox'); open.onsuccess = () => { try { const all = open.result.transaction('outbox').objectStore('outbox').getAll(); all.onsuccess = () => resolve(JSON.stringify(all.result.map((r) => ({ status: r.status, attempts: r.attemptCount, lastError: r.lastError })))); all.onerror = () => resolve('unreadable'); } catch (error) { resolve(String(error)); } }; })`;
  await until(() => page.evaluate(`document.querySelector('[data-testid="privacy-report-status"]')?.textContent === '已反馈，可在设置－反馈中查看回复。'`), 'the report sent', 60000).catch(async (error) => {
    const sessions = service.log().split('\n').filter((line) => /refresh|revoked|signed (in|out)/.test(line)).slice(-8).join(' | ');
    throw new Error(`${error.message}; the outbox holds: ${await page.evaluate(queuedWhy).catch(() => '?')}; the service's sign-ins and renewals: ${sessions}`);
  });
  const kept = JSON.parse(readFileSync(join(root, 'account-service', 'feedback.json'), 'utf8')).items;
  assert.equal(kept.length, 1);
  assert.equal(kept[0].title, '隐私锁重设：账号验证失败');
  assert.match(kept[0].description, /错误类型：VERIFICATION_FAILED；诊断编号：[0-9a-f]{8}。/);
  await sleep(200);
  await page.screenshot('privacy-reset-report.png');

  await page.evaluate(`(() => { const i = document.querySelector('[data-testid="privacy-reset-credential"]'); i.focus(); i.select(); })()`);
  await typeText(code);
  await sleep(200);
  await page.screenshot('privacy-reset-form.png');
  await pressEnter();
  await waitFor(async () => !(await visible(page, 'privacy-dialog')), 'the dialog closed after the reset', 30000);
  assert.equal((await shownNote()).locked, true);
  assert.match(service.log().slice(offset), /signed out /);

  // The old password no longer opens the note; the new one does.
  await fromTabMenu('解锁便签');
  await until(async () => (await dialogTitle()) === '解锁便签', 'the unlock dialog after the reset');
  await typeText(PASSWORD);
  await pressEnter();
  await until(() => page.evaluate(`document.querySelector('[data-testid="privacy-error"]')?.textContent === '隐私锁密码不正确'`), 'the old password refused', 30000);
  await page.evaluate(`(() => { const i = document.querySelector('[data-testid="privacy-password"]'); i.focus(); i.select(); })()`);
  await typeText('n3w9');
  await pressEnter();
  await waitFor(async () => !(await visible(page, 'privacy-dialog')), 'the dialog closed after the unlock', 30000);
  await waitFor(async () => (await shownNote()).content === SECRET, 'the note content back');
});
