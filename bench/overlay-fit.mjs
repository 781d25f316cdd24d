// The overlay fitting pass in the real program's main window: one pass with 10 and with 100 open
// fitted elements (half dialog cards in fixed backdrops, half popovers in clipping boxes) against an
// empty pass in the same page, medians of the pass's own time; the cost should grow at most linearly.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { waitFor } from '../tests/e2e/harness.mjs';
import { AccountFixture, startSignedIn, visible } from '../tests/e2e/account-fixture.mjs';

const SIZES = [10, 100];
const RUNS = Number(process.env.BENCH_RUNS ?? 31);

// Runs in the page: places `count` overlays, then triggers `runs` passes by a change below the body
// and reads each pass's time from its mark.
const pageBench = (count, runs) => `(async () => {
  const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  const holder = document.createElement('div');
  holder.setAttribute('data-bench-fit', '');
  let html = '';
  for (let i = 0; i < ${count}; i++) {
    html += i % 2 === 0
      ? '<div class="dialog-backdrop" style="position: fixed; inset: 0; pointer-events: none"><section style="width: 480px; max-width: 480px; height: 80px">卡片 ' + i + '</section></div>'
      : '<div style="position: fixed; left: 40px; top: ' + (60 + (i % 20) * 10) + 'px; width: 200px; height: 200px; overflow: hidden; pointer-events: none"><div class="popup" style="position: absolute; left: 150px; top: 20px; width: 100px; height: 50px; animation: none">菜单</div></div>';
  }
  holder.innerHTML = html;
  document.body.appendChild(holder);
  await frames();
  await frames();
  const times = [];
  for (let run = 0; run < ${runs}; run++) {
    holder.setAttribute('class', 'run-' + run);
    await frames();
    times.push(performance.getEntriesByName('overlay-fit-pass', 'mark').at(-1).detail.ms);
  }
  holder.remove();
  await frames();
  return [...times].sort((a, b) => a - b)[Math.floor(times.length / 2)];
})()`;

const root = mkdtempSync(join(tmpdir(), 'quorvelle-bench-fit-'));
const accounts = new AccountFixture(root);
try {
  const { page } = await startSignedIn(accounts, root, '13800000084');
  await waitFor(() => visible(page, 'todo-board'), 'the board');
  const empty = await page.evaluate(pageBench(0, RUNS));
  const times = {};
  for (const size of SIZES) times[size] = await page.evaluate(pageBench(size, RUNS));
  console.log(`overlay fitting pass in the program's main window, medians of ${RUNS} passes`);
  console.log(`  empty pass (no fitted elements): ${empty.toFixed(3)} ms`);
  for (const size of SIZES) console.log(`  ${String(size).padStart(3)} fitted elements: ${times[size].toFixed(3)} ms (${(times[size] - empty).toFixed(3)} ms above the empty pass)`);
  const [small, large] = SIZES.map((size) => Math.max(times[size] - empty, 1e-3));
  console.log(`  growth ${SIZES[1]}/${SIZES[0]} above the empty pass: ${(large / small).toFixed(2)} (linear would be ${(SIZES[1] / SIZES[0]).toFixed(2)})`);
} finally {
  await accounts.stop();
  rmSync(root, { recursive: true, force: true });
}
