// The ownership dialog in the real program: data from before accounts existed (the data home's own
// database) is offered to the next account that signs in, taken over by its primary button, and no
// second account is offered it again.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { copyFileSync, existsSync, readdirSync, rmSync } from 'node:fs';
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { waitFor } from './harness.mjs';
import { AccountFixture, addTodo, click, signInWithSms, signOut, startSignedIn, todoTitles, visible } from './account-fixture.mjs';

const root = mkdtempSync(join(tmpdir(), 'quorvelle-e2e-legacy-claim-'));
const accounts = new AccountFixture(root);
after(async () => {
  await accounts.stop();
  rmSync(root, { recursive: true, force: true });
});

const text = (page, testid) => page.evaluate(`document.querySelector('[data-testid="${testid}"]')?.innerText ?? ''`);

test('older local data is claimed from the ownership dialog into the signed-in account, once', { timeout: 240000 }, async () => {
  // Real rows for the older data: one account's database becomes the data home's own.
  const { page, service } = await startSignedIn(accounts, root, '13800000011');
  await addTodo(page, '旧的待办');
  await waitFor(() => page.evaluate(`window.__e2eBridge.invoke('load_snapshot', {}).then((r) => r.ok && (r.value.todos ?? []).length === 1)`), 'the to-do saved');
  await signOut(page);
  // The default data home lies beside the app data folder.
  const home = join(root, 'data', 'Quorvelle');
  const [profile] = readdirSync(join(home, 'profiles')).filter((name) => /^[0-9a-f]{64}$/.test(name));
  for (const side of ['-wal', '-shm']) rmSync(join(home, `tivelark.db${side}`), { force: true });
  copyFileSync(join(home, 'profiles', profile, 'tivelark.db'), join(home, 'tivelark.db'));

  await signInWithSms(page, service, '13900000012', 'ownership-dialog');
  assert.equal(await page.evaluate(`document.querySelector('[data-testid="ownership-dialog"]').dataset.status`), 'claim_required');
  assert.match(await text(page, 'ownership-dialog'), /发现这台电脑上的原有内容/);
  assert.deepEqual(await page.evaluate(`[...document.querySelectorAll('[data-testid="ownership-counts"] li')].map((e) => e.textContent.trim())`), ['1 项待办']);
  await page.screenshot('legacy-claim-dialog.png');
  await click(page, 'ownership-claim');
  await waitFor(() => visible(page, 'todo-composer'), 'the panel after the claim', 30000);
  assert.deepEqual(await todoTitles(page), ['旧的待办']);
  await page.screenshot('legacy-claim-panel.png');
  assert.ok(existsSync(join(home, '.legacy-data-owner')));
  assert.ok(!existsSync(join(home, '.legacy-data-claim')));

  // A third account gets its own empty data without being offered the older data.
  await signOut(page);
  await signInWithSms(page, service, '13700000013');
  assert.deepEqual(await todoTitles(page), []);
});
