import { defineConfig } from 'vitest/config'
import vue from '@vitejs/plugin-vue'

// Benchmarks run apart from the tests: `npx vitest run --config bench/vitest.config.ts`. Some mount
// windows, so single-file components are compiled here too.
export default defineConfig({
  plugins: [vue()],
  test: {
    environment: 'happy-dom',
    include: ['bench/**/*.bench.ts'],
    testTimeout: 300_000,
  },
})
