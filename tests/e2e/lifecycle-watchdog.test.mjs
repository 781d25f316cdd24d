// A page that never answers the quit: the recovery prompt "Quorvelle恢复" comes up 15 to 20 s after the
// request, from a process of its own while the program's main thread goes on; "否" keeps the program,
// "是" ends it with 1 and leaves the run marked unclean.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { Session, waitFor, sleep } from './harness.mjs';
import { spawn } from 'node:child_process';
import { availableParallelism } from 'node:os';
import { dataHome, loggedEvents, secondCopy } from './lifecycle-support.mjs';

const session = new Session();
let page;
let main;

before(async () => {
  await session.start();
  page = await session.attach();
  main = await session.windowId();
  await waitFor(async () => (await session.x('xwininfo', ['-id', main])).includes('IsViewable'), 'the main window mapped');
});

after(async () => {
  await session.stop();
});

const prompt = async () => (await session.x('xdotool', ['search', '--name', 'Quorvelle恢复']).catch(() => '')).trim() || null;

// The page's script thread stays busy for `ms`: it receives the quit but cannot answer it.
const hangPage = (ms) =>
  page.client.Runtime.evaluate({ expression: `setTimeout(() => { const until = Date.now() + ${ms}; while (Date.now() < until) {} }, 0)` });

async function unansweredQuit() {
  await session.x('xdotool', ['windowactivate', '--sync', main]);
  await session.x('xdotool', ['key', '--window', main, 'alt+F4']);
  const requestedAt = Date.now();
  const found = await waitFor(prompt, 'the recovery prompt', 30000, 250);
  return { found, after: Date.now() - requestedAt };
}

test('the unsaved-changes dialog "内容尚未保存" answers false for its default "否"', async () => {
  const answer = page.invoke('confirm_unsaved_exit', {}, { timeoutMs: 20000 });
  const dialog = await waitFor(async () => (await session.x('xdotool', ['search', '--name', '内容尚未保存']).catch(() => '')).trim() || null, 'the dialog', 10000, 200);
  await sleep(300);
  await session.screenshotRoot('lifecycle-unsaved-exit.png');
  await session.x('xdotool', ['windowactivate', '--sync', dialog.split('\n')[0]]).catch(() => {});
  await session.x('xdotool', ['key', 'Return']);
  assert.deepEqual(await answer, { ok: true, value: false });
});

// Busy loops on half the cores while `work` runs: a loaded machine, leaving the end-to-end files that run
// beside this one room to go on.
async function loaded(work) {
  const hogs = Array.from({ length: Math.max(1, Math.floor(availableParallelism() / 2)) }, () => spawn('sh', ['-c', 'while :; do :; done'], { stdio: 'ignore' }));
  try {
    return await work();
  } finally {
    for (const hog of hogs) hog.kill('SIGKILL');
  }
}

const completions = () => loggedEvents(session).filter((e) => e === 'window.activation_completed').length;

// Started again, the running copy is asked to come forward; the page answers once it is free again.
async function activateAndWatch(busyMs, watchMs) {
  const before = completions();
  if (busyMs > 0) await hangPage(busyMs);
  assert.equal((await secondCopy(session)).code, 0);
  const found = await waitFor(prompt, 'the recovery prompt', watchMs, 500).catch(() => null);
  // The page is free again before the next case.
  await waitFor(() => page.evaluate('true'), 'the page free again', busyMs + 10000);
  return { found, completed: completions() > before };
}

async function answerNo(found) {
  await session.x('xdotool', ['windowactivate', '--sync', found.split('\n')[0]]).catch(() => {});
  await session.x('xdotool', ['key', 'Return']);
  await waitFor(async () => (await prompt()) === null, 'the prompt closed');
}

test('on a loaded machine an activation the page answers within the limit brings no prompt; one it answers late does', async () => {
  await loaded(async () => {
    const quick = await activateAndWatch(5000, 25000);
    assert.equal(quick.found, null, 'no prompt for a page busy 5 s');
    assert.equal(quick.completed, true, 'the activation completed');

    const late = await activateAndWatch(40000, 30000);
    assert.notEqual(late.found, null, 'the prompt for a page busy 40 s');
    await sleep(300);
    await session.screenshotRoot('lifecycle-activation-prompt.png');
    await answerNo(late.found);
    assert.equal(session.program.exitCode, null, 'the program goes on');
  });
});

test('an unanswered quit brings the prompt up 15 to 20 s later; "否" keeps the program', async () => {
  // Long enough for both prompts: once it answers, the page would carry the quits out.
  await hangPage(90000);
  await sleep(200);
  const { found, after: waited } = await unansweredQuit();
  assert.ok(waited >= 14500 && waited <= 21500, `the prompt after ${waited} ms`);
  await sleep(500);
  await session.screenshotRoot('lifecycle-recovery-prompt.png');
  await session.x('xdotool', ['windowactivate', '--sync', found.split('\n')[0]]).catch(() => {});
  await session.x('xdotool', ['key', 'Return']);
  await waitFor(async () => (await prompt()) === null, 'the prompt closed');
  assert.equal(session.program.exitCode, null, 'the program goes on');
  assert.ok(loggedEvents(session).includes('app.recovery_prompt'));
});

test('"是" in the quit prompt ends the program with 1 and leaves the run unclean', async () => {
  // "否" let a new quit request through: the page, still busy, does not answer it either.
  const { found } = await unansweredQuit();
  await session.x('xdotool', ['windowactivate', '--sync', found.split('\n')[0]]).catch(() => {});
  // No is the default; Tab moves to Yes.
  await session.x('xdotool', ['key', 'Tab', 'space']);
  assert.deepEqual(await session.waitForExit(10000), { code: 1, signal: null });
  assert.equal(existsSync(join(dataHome(session), 'session-active')), true);
});
