// A required update as a user meets it, signed in against the account service stand-in: with the
// calendar open, the stand-in starts offering a release whose minimum supported version is above this
// program's; "检查更新" on the settings' "关于" page finds it, and from then on the account is read-only:
// the panel's dialog cannot be closed, the calendar offers viewing only and a card's tick changes
// nothing; withdrawing the release and checking again lets the same tick through.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { sleep, waitFor } from './harness.mjs';
import { AccountFixture, addTodo, appStore, clickSelector, fromSystemMenu, js, mouseClicks, startSignedIn } from './account-fixture.mjs';
import { openCalendar } from './calendar-fixture.mjs';
import { shownMainWindow } from './x11-window.mjs';

const root = mkdtempSync(join(tmpdir(), 'quorvelle-e2e-required-update-'));
const accounts = new AccountFixture(root);
const serviceState = join(root, 'account-service');
const TITLE = '升级前写下的待办';
let session;
let page;

function offerRequiredRelease() {
  const { origin } = JSON.parse(readFileSync(join(serviceState, 'endpoint.json'), 'utf8'));
  const arch = execFileSync('dpkg', ['--print-architecture'], { encoding: 'utf8' }).trim();
  const now = Math.floor(Date.now() / 1000);
  writeFileSync(join(serviceState, 'release.json'), JSON.stringify({
    platform: 'linux', arch, kind: 'quorvelle-release-v1', channel: 'stable', version: '1.2.0', minimumSupportedVersion: '1.2.0',
    downloadUrl: `${origin}/download/quorvelle-1.2.0.deb`, sha256: 'a'.repeat(64), fileSizeBytes: 4096,
    notes: ['【修复】数据安全'], issuedAt: now - 60, expiresAt: now + 3600,
  }));
}

before(async () => {
  mkdirSync(serviceState, { recursive: true });
  ({ session, page } = await startSignedIn(accounts, root, '13800000092', {
    started: () => waitFor(() => existsSync(join(serviceState, 'endpoint.json')), 'the stand-in endpoint'),
  }));
  await shownMainWindow(session);
});

after(async () => {
  await accounts.stop();
  rmSync(root, { recursive: true, force: true });
});

const text = (target, selector) => target.evaluate(`document.querySelector(${js(selector)})?.textContent.trim() ?? null`);
const card = `[...document.querySelectorAll('.calendar-day .calendar-card')].find((e) => e.querySelector('.calendar-task-title')?.textContent === ${js(TITLE)})`;
const boxOf = (target, expression) => target.evaluate(`(() => { const r = (${expression}).getBoundingClientRect(); return { left: r.left, top: r.top, width: r.width, height: r.height }; })()`);
const isDone = () => page.evaluate(appStore(`app.snapshot.todos.find((t) => t.title === ${js(TITLE)})?.isDone ?? null`));

test('a required update makes the account read-only until it is withdrawn', { timeout: 240000 }, async () => {
  await addTodo(page, TITLE);
  const today = await page.evaluate(`((d) => [d.getFullYear(), String(d.getMonth() + 1).padStart(2, '0'), String(d.getDate()).padStart(2, '0')].join('-'))(new Date())`);
  await page.evaluate(appStore(`(() => { const todo = app.snapshot.todos.find((t) => t.title === ${js(TITLE)}); app.scheduleTodos([todo.id], ${js(today)} + 'T00:00:00', null, false); return true; })()`));
  const { calendar } = await openCalendar(session, page);
  const checkbox = `${card}?.querySelector('input[type="checkbox"]')`;
  await waitFor(() => calendar.evaluate(`!!${checkbox}`), 'the to-do on the calendar', 15000);
  assert.equal(await calendar.evaluate(`!!document.querySelector('.calendar-readonly')`), false, 'the calendar starts writable');

  offerRequiredRelease();
  await fromSystemMenu(page, 'settings');
  const settings = await session.attach((url) => url.includes('settings=1'), `!!document.querySelector('.settings-dialog')`);
  await clickSelector(settings, '#settings-tab-about');
  await clickSelector(settings, '[data-testid="update-check"]');
  await waitFor(async () => (await text(settings, '[data-testid="update-card"]'))?.includes('必须升级'), 'the card saying the update is required', 30000);
  await settings.screenshot('required-update-settings.png');

  await waitFor(async () => (await text(page, '[data-testid="update-dialog"]'))?.includes('当前版本需要升级'), "the panel's required-update dialog", 30000);
  assert.match(await text(page, '[data-testid="update-dialog"]'), /完成升级后才能继续新增和编辑。/);
  assert.equal(await page.evaluate(`!!document.querySelector('[aria-label="关闭更新提醒"]')`), false, 'a required update cannot be put off');
  await page.screenshot('required-update-dialog.png');

  await waitFor(async () => (await text(calendar, '.calendar-readonly')) === '当前仅可查看已有内容', 'the calendar offering viewing only', 15000);
  assert.equal(await calendar.evaluate(`[...document.querySelectorAll('.calendar-add')].every((b) => b.disabled)`), true, 'no day offers a new to-do');
  assert.equal(await calendar.evaluate(`${checkbox}.disabled`), true, "the card's tick is off");
  await mouseClicks(calendar, await boxOf(calendar, checkbox));
  await sleep(500);
  assert.equal(await isDone(), false, 'nothing changed while read-only');
  await calendar.screenshot('required-update-calendar.png');

  rmSync(join(serviceState, 'release.json'));
  await clickSelector(settings, '[data-testid="update-check"]');
  await waitFor(() => calendar.evaluate(`!document.querySelector('.calendar-readonly')`), 'the calendar writable again', 30000);
  await waitFor(() => calendar.evaluate(`${checkbox}?.disabled === false`), "the card's tick on again", 15000);
  await mouseClicks(calendar, await boxOf(calendar, checkbox));
  await waitFor(isDone, 'the tick going through once the update is no longer required', 15000);
});
