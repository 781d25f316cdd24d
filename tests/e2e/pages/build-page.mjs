// Bundles a page piece with the web side's own toolchain into one script and one style sheet, to be
// evaluated in a running page (DevTools evaluation is not bound by the page's script policy).
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { repoRoot } from '../harness.mjs';

const ui = join(repoRoot, 'ui');
const load = (path) => import(pathToFileURL(join(ui, 'node_modules', path)).href);

export async function buildPagePiece(entry, name) {
  const { build } = await load('vite/dist/node/index.js');
  const { default: vue } = await load('@vitejs/plugin-vue/dist/index.mjs');
  const outputs = await build({
    root: ui,
    configFile: false,
    logLevel: 'warn',
    plugins: [vue()],
    resolve: { dedupe: ['vue', 'pinia'] },
    define: { 'process.env.NODE_ENV': '"production"' },
    build: { write: false, minify: false, cssCodeSplit: false, lib: { entry, formats: ['iife'], name, fileName: () => 'piece.js' } },
  });
  const files = (Array.isArray(outputs) ? outputs : [outputs]).flatMap((o) => o.output);
  const script = files.find((f) => f.type === 'chunk')?.code;
  const style = files.filter((f) => f.type === 'asset' && f.fileName.endsWith('.css')).map((f) => String(f.source)).join('\n');
  if (!script) throw new Error('the page piece did not build');
  return { script, style };
}
