// A program ended while a session renewal is on its way back: the service has rotated the refresh
// token, the program never hears the answer. After the next start the account is still signed in,
// with the renewal sent again under its first key and answered again, never taken for a stolen token.
// A program asked to end while such an answer is awaited ends at once.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { waitFor } from './harness.mjs';
import { AccountFixture, clickSelector, js, mouseClicks, startSignedIn, typeInto, visible } from './account-fixture.mjs';

const PHONE = '13800000095';
const root = mkdtempSync(join(tmpdir(), 'quorvelle-e2e-session-renewal-'));
const accounts = new AccountFixture(root);
after(async () => {
  await accounts.stop();
  rmSync(root, { recursive: true, force: true });
});

const hold = join(root, 'account-service', 'hold-renewals');

test('a renewal cut off by a killed program is sent again under its first key, the account stays signed in, and an end asked meanwhile is not held back', { timeout: 300000 }, async () => {
  const { session, service } = await startSignedIn(accounts, root, PHONE);
  const renewals = () => service.log().split('\n').filter((line) => /refresh|revoked|held/.test(line));

  // Ended as a crash ends it (so that no quit waits on the held answer below).
  const kill = () => session.end({ signal: 'SIGKILL' });
  await kill();

  // The next start renews the session as its panel comes into view; its answer is held, the program
  // killed, and the answer then let go to a program that is gone.
  writeFileSync(hold, '');
  const offset = renewals().length;
  await session.spawnProgram(session.launch);
  await waitFor(() => renewals().slice(offset).some((line) => line.includes('is held')), 'a renewal held by the service', 30000).catch((error) => {
    throw new Error(`${error.message}; the service's renewals: ${renewals().join(' | ')}`);
  });
  await kill();
  rmSync(hold);
  await session.spawnProgram(session.launch);
  const page = await session.attach();
  await waitFor(() => visible(page, 'todo-board'), 'the board after the restart', 30000);
  await waitFor(() => renewals().slice(offset).some((line) => line.includes('replayed')), 'the renewal answered again', 30000).catch((error) => {
    throw new Error(`${error.message}; the service's renewals: ${renewals().slice(offset).join(' | ')}`);
  });
  assert.ok(!renewals().some((line) => line.includes('revoked')), renewals().join(' | '));

  // The sign-in works on the service: the nickname typed in the account menu is kept there.
  const boxOf = (selector) => page.evaluate(`(() => { const r = document.querySelector(${js(selector)}).getBoundingClientRect(); return { left: r.left, top: r.top, width: r.width, height: r.height }; })()`);
  const text = (testid) => page.evaluate(`document.querySelector('[data-testid=${js(testid)}]')?.textContent.trim() ?? null`);
  await clickSelector(page, '[data-testid="account-menu"]');
  await waitFor(() => visible(page, 'account-identifier'), 'the open menu');
  await mouseClicks(page, await boxOf('[data-testid="account-identifier"]'), [1, 2]);
  await waitFor(() => visible(page, 'account-nickname-input'), 'the nickname editor');
  await typeInto(page, 'account-nickname-input', '续期之后');
  await clickSelector(page, '[data-testid="account-nickname-save"]');
  await waitFor(async () => (await text('account-nickname')) === '续期之后', 'the saved nickname', 20000).catch(async (error) => {
    throw new Error(`${error.message}; the editor says: ${await text('account-nickname-error')}`);
  });
  await page.screenshot('session-renewal-signed-in.png');
  const kept = JSON.parse(readFileSync(join(root, 'account-service', 'accounts.json'), 'utf8')).accounts.find((a) => a.phone === PHONE);
  assert.equal(kept?.nickname, '续期之后');

  // Asked to end while a renewal waits for its answer, the program ends without waiting out the
  // request (the harness gives up 15 s after SIGTERM; the request's own limit is 20 s).
  const later = renewals().length;
  writeFileSync(hold, '');
  try {
    await session.restart();
    await waitFor(() => renewals().slice(later).some((line) => line.includes('is held')), 'a second renewal held', 30000);
    const asked = Date.now();
    await session.restart();
    assert.ok(Date.now() - asked < 12000, `the program took ${Date.now() - asked} ms to end`);
  } finally {
    rmSync(hold, { force: true });
  }
  const again = await session.attach();
  await waitFor(() => visible(again, 'todo-board'), 'the board after the last start', 30000);
  await waitFor(() => renewals().slice(later).some((line) => line.includes('replayed')), 'the second renewal answered again', 30000);
  assert.ok(!renewals().some((line) => line.includes('revoked')), renewals().join(' | '));
});
