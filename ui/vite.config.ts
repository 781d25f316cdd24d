import { defineConfig } from 'vitest/config'
import vue from '@vitejs/plugin-vue'

// The page is served as quorvelle://localhost/index.html under a content-security policy whose
// script-src allows only 'self' and the hashes of the script files: no inline script may appear.
export default defineConfig({
  base: '/',
  plugins: [vue()],
  build: {
    target: 'chrome102',
    outDir: 'dist-ui',
    emptyOutDir: true,
    assetsDir: 'assets',
    modulePreload: { polyfill: false },
    // Inlined assets become data: URLs; keep every asset a file of its own so the embedded table
    // and the policy see it.
    assetsInlineLimit: 0,
  },
  test: {
    environment: 'happy-dom',
    include: ['src/**/*.test.ts'],
    restoreMocks: true,
    // A loaded machine runs the heavier store passes several times slower; a test that hangs still fails.
    testTimeout: 20000,
  },
})
