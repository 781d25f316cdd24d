// The page's own route to the account service on the real program, reached as a user reaches it: the
// "日历同步" page lists the account's cloud calendars, which the page asks the stand-in's HTTPS origin for
// over its own fetch ("/v1/calendar/connections", outside the native transport's paths). The engine
// resolves the API host to the stand-in's loopback address and accepts its certificate through the test
// authority only, and the stand-in answers the CORS check of the program's page origin.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { waitFor } from './harness.mjs';
import { AccountFixture, fromSystemMenu, pressKey, startSignedIn, visible } from './account-fixture.mjs';

const root = mkdtempSync(join(tmpdir(), 'quorvelle-e2e-fetch-route-'));
const accounts = new AccountFixture(root);
after(async () => {
  await accounts.stop();
  rmSync(root, { recursive: true, force: true });
});

const ACCOUNT_STATE = `document.querySelector('#app').__vue_app__.config.globalProperties.$pinia._s.get('accountState')`;
const listedNames = (page) => page.evaluate(`[...document.querySelectorAll('[data-testid="calendar-sync-source"] strong')].map((e) => e.textContent)`);
const content = ['BEGIN:VCALENDAR', 'VERSION:2.0', 'PRODID:-//e2e//e2e', 'BEGIN:VEVENT', 'UID:cloud-1', 'DTSTART;VALUE=DATE:20260105', 'SUMMARY:云端例会', 'END:VEVENT', 'END:VCALENDAR', ''].join('\r\n');

async function openSyncPage(page) {
  await fromSystemMenu(page, 'calendar-sync');
  await waitFor(() => visible(page, 'calendar-sync'), 'the sync page');
  await waitFor(async () => !(await page.evaluate(`document.querySelector('.calendar-sync__pick')?.textContent.includes('正在读取') ?? false`)), 'the sources read', 90000);
}

// The page asks the service again only when its last list is 30 s old, so the row is there before the
// page first opens.
test('a cloud calendar the service keeps for the signed-in user shows on the sync page; Escape closes the page', { timeout: 240000 }, async () => {
  const { page, service } = await startSignedIn(accounts, root, '13700002222');
  assert.equal(await page.evaluate('location.origin'), 'quorvelle://localhost', 'the page runs on its own origin, not the service');

  // Another device added a calendar file to the account on the service.
  const userId = await page.evaluate(`${ACCOUNT_STATE}.signedInUserId`);
  assert.match(String(userId), /\S/);
  const row = { id: 'c0ffee00c0ffee00c0ffee00c0ffee00', name: '云端日历', color: '#3A7BD5', visible: true, revision: 1, updatedAt: new Date().toISOString(), provider: 'file', content, lastError: null };
  writeFileSync(join(root, 'account-service', 'calendar-connections.json'), `${JSON.stringify({ [userId]: [row] })}\n`);

  await openSyncPage(page);
  try {
    await waitFor(async () => (await listedNames(page)).includes('云端日历'), 'the cloud calendar listed', 60000);
  } catch (error) {
    await page.screenshot('fetch-route-failure.png').catch(() => {});
    throw new Error(`${error.message}\n${service.log()}`);
  }
  await page.screenshot('fetch-route-cloud-listed.png');

  await pressKey(page, 'Escape', 'Escape', 27);
  await waitFor(async () => !(await visible(page, 'calendar-sync')), 'the sync page closed');
});
