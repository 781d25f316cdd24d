// Closing the main window ends the program, in a program of its own.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { Session } from './harness.mjs';

const session = new Session();
let page;

before(async () => {
  await session.start();
  // The page takes quit requests once its root has mounted: the sign-in surface shows then.
  page = await session.attach(undefined, `!!document.querySelector('[data-testid="login-screen"]')`);
});

after(async () => {
  await session.stop();
});

test('closing the main window ends the program', async () => {
  await page.invoke('plugin:window|close', {}).catch(() => {});
  assert.deepEqual(await session.waitForExit(15000), { code: 0, signal: null });
});
