// Module hooks of `preload.mjs`: node:test resolves to the suite's wrapper, except inside the wrapper.
const wrapper = new URL('./suite-test.mjs', import.meta.url).href;

export async function resolve(specifier, context, nextResolve) {
  if (specifier === 'node:test' && context.parentURL !== wrapper) return { url: wrapper, shortCircuit: true };
  return nextResolve(specifier, context);
}
