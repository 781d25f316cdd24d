// Preloaded by the suite's scripts (`node --import ./preload.mjs --test`, see package.json): every test
// file's node:test becomes `suite-test.mjs`, which gives each test, suite and hook without a limit of
// its own the suite's limit and, with QUORVELLE_E2E_ORDER=reversed, registers the tests of each level
// in the reverse of the written order.
import { register } from 'node:module';

register('./preload-hooks.mjs', import.meta.url);
