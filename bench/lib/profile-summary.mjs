// The functions with the most self time over DevTools Profiler profiles, and those with the most
// total time (self and callees, each sample counted once per function), one line each.
export function profileSummary(profiles, top = 15) {
  const self = new Map();
  const inclusive = new Map();
  let total = 0;
  const nameOf = (frame) => `${frame.functionName || '(anonymous)'} ${frame.url.split('/').pop()}:${frame.lineNumber + 1}:${frame.columnNumber + 1}`;
  for (const profile of profiles) {
    const nodes = new Map(profile.nodes.map((node) => [node.id, node]));
    const parents = new Map();
    for (const node of profile.nodes) for (const child of node.children ?? []) parents.set(child, node.id);
    const deltas = profile.timeDeltas ?? [];
    for (let i = 0; i < profile.samples.length; i++) {
      const frame = nodes.get(profile.samples[i]).callFrame;
      if (frame.functionName === '(idle)' || frame.functionName === '(program)') continue;
      const ms = (deltas[i] ?? 0) / 1000;
      self.set(nameOf(frame), (self.get(nameOf(frame)) ?? 0) + ms);
      total += ms;
      const seen = new Set();
      for (let id = profile.samples[i]; id !== undefined; id = parents.get(id)) {
        const name = nameOf(nodes.get(id).callFrame);
        if (seen.has(name) || name.startsWith('(root)')) continue;
        seen.add(name);
        inclusive.set(name, (inclusive.get(name) ?? 0) + ms);
      }
    }
  }
  const lines = (map) => [...map].sort((a, b) => b[1] - a[1]).slice(0, top).map(([name, ms]) => `    ${(ms / profiles.length).toFixed(2).padStart(8)} ms  ${name}`);
  return [
    `    profile: ${(total / profiles.length).toFixed(1)} ms of samples per run; by self time:`,
    ...lines(self),
    '    by total time:',
    ...lines(inclusive),
  ].join('\n');
}
