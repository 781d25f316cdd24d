// The suite's time limits in milliseconds, each overridable from the environment: a hang fails the test
// or the page call it happens in instead of holding the run until CI gives up.
const fromEnv = (name, fallback) => {
  const value = Number(process.env[name]);
  return Number.isFinite(value) && value > 0 ? value : fallback;
};

export const limits = {
  // one test without a limit of its own
  test: fromEnv('QUORVELLE_E2E_TEST_TIMEOUT_MS', 120000),
  // one hook (a `before` that starts programs and signs in)
  hook: fromEnv('QUORVELLE_E2E_HOOK_TIMEOUT_MS', 180000),
  // one page call: an evaluation, a command, a screenshot
  call: fromEnv('QUORVELLE_E2E_CALL_TIMEOUT_MS', 30000),
  // a program's start until its DevTools endpoint answers, and its end after SIGTERM
  start: fromEnv('QUORVELLE_E2E_START_TIMEOUT_MS', 60000),
  exit: fromEnv('QUORVELLE_E2E_EXIT_TIMEOUT_MS', 15000),
};
