// The settings window reads its settings from the main panel and saves through it, signed in against
// the account service stand-in: it opens with the panel's settings, a change made there reaches the
// panel's store and is saved by the panel.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { waitFor } from './harness.mjs';
import { AccountFixture, fromSystemMenu, startSignedIn, appStore as store } from './account-fixture.mjs';
import { shownMainWindow } from './x11-window.mjs';

const root = mkdtempSync(join(tmpdir(), 'quorvelle-e2e-settings-channel-'));
const accounts = new AccountFixture(root);
let session;
let page;

before(async () => {
  ({ session, page } = await startSignedIn(accounts, root, '13800000072'));
  await shownMainWindow(session);
});

after(async () => {
  await accounts.stop();
  rmSync(root, { recursive: true, force: true });
});


test('the settings window shows the panel\'s settings and saves a change through the panel', { timeout: 120000 }, async () => {
  const before = await page.evaluate(store('!!app.settings.showTodoProgress'));
  await fromSystemMenu(page, 'settings');
  const settings = await session.attach((url) => url.includes('settings=1'), `!!document.querySelector('.settings-window')`);
  try {
    await waitFor(() => settings.evaluate(`!!document.querySelector('[data-testid="settings-form"]')`), 'the bootstrapped settings');
  } catch (error) {
    throw new Error(`${error.message}; the window shows: ${await settings.evaluate('document.body.innerText').catch(() => '?')}`);
  }
  assert.equal(await settings.evaluate(`document.querySelector('[data-testid="settings-account"]')?.textContent`), '138****0072');
  await settings.screenshot('settings-channel.png');

  // The box of "待办进度" is on the page 个性化; a click saves by itself.
  await settings.evaluate(`document.querySelector('#settings-tab-panel').click()`);
  await waitFor(() => settings.evaluate(`!!document.querySelector('[data-key="showTodoProgress"]')`), 'the page 个性化');
  assert.equal(await settings.evaluate(`document.querySelector('[data-key="showTodoProgress"]').checked`), before);
  await settings.evaluate(`document.querySelector('[data-key="showTodoProgress"]').click()`);
  await waitFor(() => page.evaluate(store(`!!app.settings.showTodoProgress === ${!before}`)), 'the change in the panel');
  await waitFor(() => page.evaluate(store('!app.hasUnsavedChanges()')), 'the panel to save it');
});

// A panel setting sent as the settings window sends it reaches the desktop: the panel's pin follows it.
test('always-on-top actions from the settings window unpin and pin the panel on the desktop', { timeout: 120000 }, async () => {
  await fromSystemMenu(page, 'settings');
  const settings = await session.attach((url) => url.includes('settings=1'), `!!document.querySelector('.settings-window')`);
  const main = await shownMainWindow(session);
  const states = async () => (await session.x('xprop', ['-id', main, '_NET_WM_STATE'])).split('=')[1]?.trim() ?? '';
  const scope = (await page.invoke('account_data_scope')).value;
  for (const [attempt, enabled] of [['off', false], ['on', true]]) {
    const request = { id: `e2e-always-top-${attempt}`, kind: 'action', value: { name: 'always-top', value: enabled }, scope };
    assert.deepEqual(await settings.invoke('plugin:event|emit_to', { target: 'main', event: 'settings-request', payload: request }), { ok: true, value: null });
    await waitFor(() => page.evaluate(store(`app.settings.alwaysOnTop === ${enabled}`)), `the panel's pin ${attempt}`);
    if (enabled) await waitFor(async () => /_NET_WM_STATE_ABOVE/.test(await states()), 'ABOVE on the panel');
    else await waitFor(async () => !/ABOVE/.test(await states()), 'ABOVE off the panel');
  }
  assert.equal(await page.evaluate(store('app.hasUnsavedChanges()')), false);
});
