// node:test as the suite runs it (loaded in its place by `preload.mjs`): tests, suites and hooks get the
// suite's time limit unless they name their own, and with QUORVELLE_E2E_ORDER=reversed the tests and
// suites of each level are registered in the reverse of the written order. Everything else is node:test's.
import * as real from 'node:test';
import { limits } from './limits.mjs';

export * from 'node:test';

const reversed = process.env.QUORVELLE_E2E_ORDER === 'reversed';

// The registrations of the level being collected: the file's top level until the next turn of the
// event loop, a suite's body while it runs; null when registering directly.
let pending = null;
if (reversed) {
  pending = [];
  setImmediate(() => flush(pending, null));
}

function flush(list, outer) {
  pending = outer;
  for (const register of list.reverse()) register();
}

// A suite's body collects its own tests and registers them reversed when it returns.
function collectingBody(fn) {
  return function body(...args) {
    const outer = pending;
    const mine = [];
    pending = mine;
    try {
      return fn.apply(this, args);
    } finally {
      flush(mine, outer);
    }
  };
}

// (name?, options?, fn?) with `timeout` filled in when the caller gave none.
function withLimit(args, timeout) {
  const at = args.findIndex((arg) => typeof arg === 'function');
  const before = at < 0 ? args : args.slice(0, at);
  const optionsAt = before.findIndex((arg) => arg !== null && typeof arg === 'object');
  if (optionsAt >= 0) {
    if (before[optionsAt].timeout === undefined) args[optionsAt] = { ...before[optionsAt], timeout };
    return args;
  }
  const nameCount = typeof args[0] === 'string' ? 1 : 0;
  return [...args.slice(0, nameCount), { timeout }, ...args.slice(nameCount)];
}

function registering(original, { suite = false, timeout = limits.test } = {}) {
  return function registered(...given) {
    let args = withLimit(given, timeout);
    if (suite && reversed) {
      const at = args.findLastIndex((arg) => typeof arg === 'function');
      if (at >= 0) args[at] = collectingBody(args[at]);
    }
    if (!pending) return original(...args);
    return new Promise((resolve, reject) => {
      pending.push(() => Promise.resolve(original(...args)).then(resolve, reject));
    });
  };
}

function wrap(original, options) {
  const wrapped = registering(original, options);
  for (const variant of ['skip', 'todo', 'only']) {
    if (typeof original[variant] === 'function') wrapped[variant] = registering(original[variant].bind(original), options);
  }
  return wrapped;
}

// A hook is (fn, options?).
function hook(original) {
  return (fn, options = {}) => original(fn, options.timeout === undefined ? { ...options, timeout: limits.hook } : options);
}

export const test = wrap(real.test);
export const it = wrap(real.it);
export const describe = wrap(real.describe, { suite: true, timeout: Infinity });
export const suite = wrap(real.suite, { suite: true, timeout: Infinity });
export const skip = registering(real.skip);
export const todo = registering(real.todo);
export const only = registering(real.only);
export const before = hook(real.before);
export const after = hook(real.after);
export const beforeEach = hook(real.beforeEach);
export const afterEach = hook(real.afterEach);
export default test;
