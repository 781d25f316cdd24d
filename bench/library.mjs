// Note library benchmark in the real program's web view (signed in against the account service
// stand-in): the library opened from its rail tab with 2,000 and 10,000 notes (short rich notes, every
// fifth a timeline), to render, style and layout. Each opening is paired with a floor run right after
// it: the page as a user sees it written as static markup into the same panel (its header, search and
// tool bar, the section's title and one screenful of cards, each with what the card shows: check box,
// mark, title, more button, text or records, tab switch), with the page's own style. Prints the median ratio of the pairs, and the growth between the sizes.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { waitFor } from '../tests/e2e/harness.mjs';
import { AccountFixture, startSignedIn, visible } from '../tests/e2e/account-fixture.mjs';
import { profileSummary } from './lib/profile-summary.mjs';

const SIZES = [2000, 10000];
const PAIRS = Math.max(7, Number(process.env.BENCH_RUNS ?? 9));
// BENCH_PROFILE=1 adds the functions that took the most time during the openings (DevTools Profiler).
const PROFILE = process.env.BENCH_PROFILE === '1';

const fill = (count) => `(async () => {
  const app = document.querySelector('#app').__vue_app__.config.globalProperties.$pinia._s.get('app');
  const rich = (text) => 'zq-rich-note-v1:' + JSON.stringify({ type: 'doc', content: [{ type: 'paragraph', content: [{ type: 'text', text }] }] });
  const template = app.snapshot.categories.find((c) => c.title === '基准模板') ?? app.addNoteCategory('基准模板');
  const raw = JSON.parse(JSON.stringify(app.snapshot));
  const base = raw.categories.find((c) => c.id === template.id);
  const timeline = (i) => 'zq-timeline-v1:' + JSON.stringify({ version: 1, entries: [{ id: 'e' + i, text: '记录 ' + i, createdAt: '2026-03-01T08:00:00' }] });
  const notes = Array.from({ length: ${count} }, (_, i) => ({ ...base, id: 'bench-note-' + i, title: '基准便签 ' + i, sortOrder: i + 1, content: i % 5 === 4 ? timeline(i) : rich('项目进度与会议纪要 ' + i) }));
  app.applyDataManagementSnapshot({ ...raw, categories: [...raw.categories.filter((c) => !String(c.id).startsWith('bench-note-') && c.id !== base.id), ...notes] });
  await Promise.resolve();
  return app.activeNoteCategories.length;
})()`;

// One pair: the library opened from the rail, then the floor in the same panel; both to layout.
const pair = `(async () => {
  const settle = async () => { await Promise.resolve(); await Promise.resolve(); await new Promise((r) => setTimeout(r, 0)); document.body.getBoundingClientRect(); };
  const q = (s) => document.querySelector(s);
  // Seen when the cards enter the page, before any frame is drawn: the floor's time has no frame in it either.
  const appeared = (test) => new Promise((resolve, reject) => {
    if (test()) return resolve();
    const seen = new MutationObserver(() => test() && (seen.disconnect(), clearTimeout(timer), resolve()));
    const timer = setTimeout(() => (seen.disconnect(), reject(new Error('the library did not open'))), 60_000);
    seen.observe(document.body, { childList: true, subtree: true });
  });
  const until = async (test) => { for (let i = 0; i < 5000 && !test(); i++) await new Promise((r) => setTimeout(r, 0)); if (!test()) throw new Error('the page did not change'); };
  q('[data-testid="rail-tab-todo"]').click();
  await until(() => q('[data-testid="todo-board"]'));
  await settle();
  await new Promise((r) => requestAnimationFrame(() => r()));
  let t = performance.now();
  q('[data-testid="rail-library"]').click();
  await appeared(() => q('[data-testid="library-list"] [data-card-key]'));
  document.body.getBoundingClientRect();
  const library = performance.now() - t;
  // Left open for two frames, as a user would see it: its observers settle the columns and the
  // window, and the next opening starts from them.
  for (let i = 0; i < 2; i++) await new Promise((r) => requestAnimationFrame(() => r()));
  const list = q('[data-testid="library-list"]');
  const box = list.getBoundingClientRect();
  const cards = [...list.querySelectorAll('[data-card-key]')];
  const seen = cards.filter((c) => { const r = c.getBoundingClientRect(); return r.bottom > box.top && r.top < box.bottom; });
  const screenful = seen.length;
  const inPage = cards.length;
  // What the user sees of the page, read off it: the floor shows the same texts and marks with the
  // page's own classes (and its scoped style's attribute), so only the way they are made differs.
  const pageEl = q('[data-testid="note-navigator"]');
  const scope = [...pageEl.attributes].map((a) => a.name).find((n) => n.startsWith('data-v-')) ?? '';
  const esc = (text) => String(text).replace(/[&<>"]/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' })[c]);
  const icon = (card) => card.querySelector('.library-card__icon').outerHTML;
  const body = (card) => {
    const summary = card.querySelector('.library-card__summary');
    if (summary) return '<p class="library-card__summary" ' + scope + '>' + esc(summary.textContent) + '</p>';
    const entries = [...card.querySelectorAll('.library-card__entries li')].map((li) => { const time = li.querySelector('time'); return '<li ' + scope + '><time ' + scope + ' title="' + esc(time.title) + '">' + esc(time.textContent) + '</time> ' + esc(li.textContent.slice(time.textContent.length + 1)) + '</li>'; });
    return entries.length ? '<ul class="library-card__entries" ' + scope + '>' + entries.join('') + '</ul>' : '';
  };
  const shown = seen.map((card) => ({ title: card.querySelector('.library-card__title').textContent, icon: icon(card), body: body(card), switchLabel: card.querySelector('.library-card__switch').textContent.trim() }));
  const header = pageEl.querySelector('.note-navigator__header').outerHTML;
  const search = pageEl.querySelector('.note-navigator__search').outerHTML;
  const bar = pageEl.querySelector('.note-navigator__bar').outerHTML;
  const section = list.querySelector('.note-navigator__section-title')?.outerHTML ?? '';
  const columns = getComputedStyle(list.querySelector('.note-navigator__cards')).gridTemplateColumns.split(' ').length;
  const pageClass = pageEl.className;
  q('[data-testid="rail-tab-todo"]').click();
  await until(() => q('[data-testid="todo-board"]'));
  await settle();
  await new Promise((r) => requestAnimationFrame(() => r()));
  const host = q('[data-testid="todo-board"]').parentElement;
  t = performance.now();
  // The same header, search and tool bar, then the screenful of cards in one grid: each card with its
  // check box, mark, title, more button, text and tab switch.
  const floor = document.createElement('section');
  floor.className = pageClass;
  if (scope) floor.setAttribute(scope, '');
  let html = header + search + bar + '<div class="note-navigator__list" ' + scope + '>' + section + '<div class="note-navigator__cards" ' + scope + ' style="grid-template-columns:repeat(' + columns + ',minmax(0,1fr))">';
  for (const card of shown) {
    html += '<article class="library-card is-note" ' + scope + ' tabindex="0" role="button" aria-label="' + esc(card.title) + '">' +
      '<input type="checkbox" class="library-card__check" ' + scope + ' aria-label="选中' + esc(card.title) + '">' +
      '<div class="library-card__head" ' + scope + '>' + card.icon +
      '<strong class="library-card__title" ' + scope + '>' + esc(card.title) + '</strong>' +
      '<button type="button" class="ui-icon-button library-card__menu" ' + scope + ' aria-label="更多">⋯</button></div>' +
      card.body + '<button type="button" class="library-card__switch" ' + scope + '>' + esc(card.switchLabel) + '</button></article>';
  }
  floor.innerHTML = html + '</div></div>';
  host.append(floor);
  document.body.getBoundingClientRect();
  const plain = performance.now() - t;
  floor.remove();
  return { library, plain, screenful, inPage };
})()`;

const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
const root = mkdtempSync(join(tmpdir(), 'quorvelle-bench-library-'));
const accounts = new AccountFixture(root);
try {
  const { page } = await startSignedIn(accounts, root, '13800000072');
  await waitFor(() => visible(page, 'todo-board'), 'the board');
  const results = {};
  const profiles = {};
  if (PROFILE) {
    await page.client.Profiler.enable();
    await page.client.Profiler.setSamplingInterval({ interval: 100 });
  }
  for (const size of SIZES) {
    await page.evaluate(fill(size), { timeoutMs: 300_000 });
    await page.evaluate(pair, { timeoutMs: 120_000 });
    const runs = [];
    profiles[size] = [];
    for (let i = 0; i < PAIRS; i++) {
      if (PROFILE) await page.client.Profiler.start();
      runs.push(await page.evaluate(pair, { timeoutMs: 120_000 }));
      if (PROFILE) profiles[size].push((await page.client.Profiler.stop()).profile);
    }
    results[size] = { library: median(runs.map((r) => r.library)), plain: median(runs.map((r) => r.plain)), ratio: median(runs.map((r) => r.library / r.plain)), screenful: runs[0].screenful, inPage: runs[0].inPage };
  }
  console.log(`note library opening in the program's web view (medians of ${PAIRS} pairs, each with the same page as static markup right after)`);
  for (const size of SIZES) {
    const r = results[size];
    console.log(
      `  ${String(size).padStart(6)} notes: open ${r.library.toFixed(1)} ms, static page ${r.plain.toFixed(1)} ms (${r.screenful} cards; ${r.inPage} cards in the page);` +
        ` ratio ${r.ratio.toFixed(2)}x the floor (goal at most 2x)`,
    );
    if (PROFILE) console.log(profileSummary(profiles[size], 15));
  }
  const [small, large] = SIZES.map((size) => results[size]);
  console.log(`  ratio ${SIZES[1]}/${SIZES[0]}: open ${(large.library / small.library).toFixed(2)} (goal at most 1.3; linear would be ${(SIZES[1] / SIZES[0]).toFixed(2)})`);
} finally {
  await accounts.stop();
  rmSync(root, { recursive: true, force: true });
}
