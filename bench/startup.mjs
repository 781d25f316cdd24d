// Start-up benchmark: time from exec to the main page's DOMContentLoaded and the resident memory of
// all processes, for the program and for a bare Qt WebEngine window, in the same run.
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { Session, buildDir, programPath, sleep } from '../tests/e2e/harness.mjs';

const runs = Number(process.env.BENCH_RUNS ?? 5);
const bare = join(buildDir, 'bench', 'bare_webengine');

// Proportional set size of a process and all its descendants, in KiB.
function treeMemoryKiB(rootPid) {
  const children = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(entry));
    } catch {}
  }
  let total = 0;
  const stack = [rootPid];
  while (stack.length) {
    const pid = stack.pop();
    try {
      const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
      total += Number(/^Pss:\s+(\d+)/m.exec(rollup)[1]);
    } catch {}
    stack.push(...(children.get(pid) ?? []));
  }
  return total;
}

async function measure(program, match, ready) {
  const session = new Session();
  try {
    await session.start({ program });
    const page = await session.attach(match, ready);
    const contentLoaded = await page.evaluate(
      `new Promise((resolve) => { const t = () => { const n = performance.getEntriesByType('navigation')[0]; if (n && n.domContentLoadedEventEnd > 0) resolve(performance.timeOrigin + n.domContentLoadedEventEnd); else setTimeout(t, 20); }; t(); })`,
    );
    await sleep(1500);
    return { startMs: contentLoaded - session.spawnedAt, memoryKiB: treeMemoryKiB(session.program.pid) };
  } finally {
    await session.stop();
  }
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const results = { program: [], bare: [] };
for (let i = 0; i < runs; i += 1) {
  results.bare.push(await measure(bare, (url) => url.startsWith('bare://'), 'true'));
  results.program.push(await measure(programPath, (url) => /^quorvelle:\/\/localhost\/index\.html/.test(url)));
}
const summary = Object.fromEntries(
  Object.entries(results).map(([name, list]) => [name, { startMs: median(list.map((r) => r.startMs)), memoryMiB: median(list.map((r) => r.memoryKiB)) / 1024 }]),
);
console.log(`runs: ${runs} each (medians)`);
console.log(`bare window: start ${summary.bare.startMs.toFixed(0)} ms, memory ${summary.bare.memoryMiB.toFixed(1)} MiB`);
console.log(`quorvelle:   start ${summary.program.startMs.toFixed(0)} ms, memory ${summary.program.memoryMiB.toFixed(1)} MiB`);
console.log(`start-up ratio: ${(summary.program.startMs / summary.bare.startMs).toFixed(2)} (goal ≤ 1.30)`);
console.log(`memory ratio:   ${(summary.program.memoryMiB / summary.bare.memoryMiB).toFixed(2)} (goal ≤ 1.30)`);
