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

// The two programs alternate (which goes first swaps every run), and each run's pair gives one ratio.
const results = { program: [], bare: [] };
for (let i = 0; i < runs; i += 1) {
  const measureBare = () => measure(bare, (url) => url.startsWith('bare://'), 'true');
  const measureProgram = () => measure(programPath, (url) => /^quorvelle:\/\/localhost\/index\.html/.test(url));
  if (i % 2 === 0) {
    results.bare.push(await measureBare());
    results.program.push(await measureProgram());
  } else {
    results.program.push(await measureProgram());
    results.bare.push(await measureBare());
  }
}
const summary = Object.fromEntries(
  Object.entries(results).map(([name, list]) => [name, { startMs: median(list.map((r) => r.startMs)), memoryMiB: median(list.map((r) => r.memoryKiB)) / 1024 }]),
);
const paired = (key) => {
  const ratios = results.program.map((run, i) => run[key] / results.bare[i][key]);
  return { median: median(ratios), min: Math.min(...ratios), max: Math.max(...ratios) };
};
const line = (ratio) => `${ratio.median.toFixed(2)} (min ${ratio.min.toFixed(2)}, max ${ratio.max.toFixed(2)})`;
const start = paired('startMs');
const memory = paired('memoryKiB');
console.log(`runs: ${runs} pairs, alternating (medians)`);
console.log(`bare window: start ${summary.bare.startMs.toFixed(0)} ms, memory ${summary.bare.memoryMiB.toFixed(1)} MiB`);
console.log(`quorvelle:   start ${summary.program.startMs.toFixed(0)} ms, memory ${summary.program.memoryMiB.toFixed(1)} MiB`);
console.log(`start-up ratio, median of pairs: ${line(start)} (goal ≤ 1.30) ${start.median <= 1.3 ? 'MET' : 'NOT MET'}`);
console.log(`memory ratio, median of pairs:   ${line(memory)} (goal ≤ 1.30) ${memory.median <= 1.3 ? 'MET' : 'NOT MET'}`);
