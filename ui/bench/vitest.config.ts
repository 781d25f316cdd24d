import { defineConfig } from 'vitest/config'

// Benchmarks run apart from the tests: `npx vitest run --config bench/vitest.config.ts`.
export default defineConfig({
  test: {
    environment: 'happy-dom',
    include: ['bench/**/*.bench.ts'],
    testTimeout: 300_000,
  },
})
