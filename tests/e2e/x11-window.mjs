// Helpers of the window-system tests: a window's XShape rectangles and a page command that must succeed.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { buildDir } from './harness.mjs';

// The bounding rectangles as [x, y, width, height] lists, or null for an unshaped window.
export async function windowShape(session, windowId) {
  const out = await session.x(join(buildDir, 'tests', 'x11_shape_rectangles'), [windowId]);
  if (out.trim() === 'unshaped') return null;
  return out.split('\n').filter(Boolean).map((line) => line.split(',').map(Number));
}

export async function invokeOk(page, command, args) {
  const answer = await page.invoke(command, args);
  assert.equal(answer.ok, true, `${command}: ${JSON.stringify(answer.value)}`);
  return answer.value;
}
