// The month picker with its day cells on the program's own engine, inside the real main page with the
// page's theme: February 2026 shows 春节 under the 17th and the make-up working day flag 班.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { Session, waitFor } from './harness.mjs';
import { buildPagePiece } from './pages/build-page.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const session = new Session();
let page;

// The official days of the 2026 spring festival holiday.
const MARKS = { '2026-02-14': 'work', '2026-02-28': 'work' };
for (let day = 15; day <= 23; day++) MARKS[`2026-02-${day}`] = 'off';

before(async () => {
  const piece = await buildPagePiece(join(here, 'pages', 'date-picker-page.ts'), 'QuorvelleDatePicker');
  await session.start();
  page = await session.attach();
  await page.evaluate(piece.script);
  await page.evaluate(`(() => {
    const sheet = new CSSStyleSheet();
    sheet.replaceSync(${JSON.stringify(piece.style)});
    document.adoptedStyleSheets = [...document.adoptedStyleSheets, sheet];
    const host = document.createElement('div');
    host.id = 'date-picker-host';
    host.style.cssText = 'position:fixed;left:24px;top:24px;width:320px;padding:12px;z-index:99999;background:var(--surface, #fff);border-radius:8px;box-shadow:0 8px 28px rgb(0 0 0 / 22%)';
    document.body.append(host);
    QuorvelleDatePicker.mountDatePicker(host, { date: '2026-02-17', marks: ${JSON.stringify(MARKS)} });
  })()`);
  await waitFor(() => page.evaluate(`!!document.querySelector('#date-picker-host .calendar-day-cell')`), 'the day cells');
}, { timeout: 240000 });

after(async () => {
  await session.stop();
});

test('February 2026 shows 春节, 除夕, the days off and the make-up working days', async () => {
  const cells = await page.evaluate(`[...document.querySelectorAll('#date-picker-host .calendar-day-cell')].map((b) => ({
    day: b.dataset.day, text: b.textContent.replace(/\\s/g, ''), classes: b.className, label: b.getAttribute('aria-label'),
  }))`);
  const cell = (day) => cells.find((c) => c.day === day);
  assert.equal(cell('2026-02-17').text, '17春节休');
  assert.match(cell('2026-02-17').classes, /festival/);
  assert.match(cell('2026-02-17').classes, /rest/);
  assert.equal(cell('2026-02-16').text, '16除夕休');
  assert.equal(cell('2026-02-14').text, '14情人节班');
  assert.match(cell('2026-02-28').classes, /work/);
  assert.equal(cell('2026-02-28').label, '2026-02-28 农历正月十二 补班');
  assert.equal(cell('2026-02-02').text, '2十五');
  const header = await page.evaluate(`document.querySelector('#date-picker-host .date-time-picker__month').textContent`);
  assert.equal(header, '2026年2月');
});

test('the cells are drawn with the page theme and the CJK font', async () => {
  const looks = await page.evaluate(`(() => {
    const flag = document.querySelector('#date-picker-host [data-day="2026-02-14"] .calendar-day-cell__flag');
    const lunar = document.querySelector('#date-picker-host [data-day="2026-02-17"] .calendar-day-cell__lunar');
    return { flag: getComputedStyle(flag).color, size: getComputedStyle(lunar).fontSize, width: lunar.getBoundingClientRect().width };
  })()`);
  assert.notEqual(looks.flag, 'rgb(0, 0, 0)');
  assert.equal(looks.size, '10px');
  assert.ok(looks.width > 10, JSON.stringify(looks));
  const file = await page.screenshot('date-picker-spring-festival.png');
  assert.ok(file.endsWith('.png'));
});

test('the composer field offers =36 after a last line of 12*3, Tab takes it, and the counter sits beside the caret', async () => {
  await page.evaluate(`(() => {
    const host = document.createElement('div');
    host.id = 'composer-host';
    host.style.cssText = 'position:fixed;left:24px;top:380px;width:320px;padding:12px;z-index:99999;background:var(--surface, #fff);border-radius:8px';
    document.body.append(host);
    window.__composer = QuorvelleDatePicker.mountComposerField(host, { text: '${'记'.repeat(87)}\\n', maxlength: 100 });
  })()`);
  await page.evaluate(`(() => { const t = document.querySelector('#composer-host textarea'); t.focus(); t.setSelectionRange(t.value.length, t.value.length); })()`);
  await page.client.Input.insertText({ text: '12*3' });
  await waitFor(() => page.evaluate(`document.querySelector('#composer-host .math-ghost-result')?.textContent === '=36'`), 'the offer');
  const badge = await page.evaluate(`(() => {
    const t = document.querySelector('#composer-host textarea').getBoundingClientRect();
    const b = document.querySelector('#composer-host .caret-limit').getBoundingClientRect();
    return { text: document.querySelector('#composer-host .caret-limit').textContent, inside: b.left >= t.left && b.right <= t.right + 1 && b.top >= t.top && b.bottom <= t.bottom + 1 };
  })()`);
  assert.deepEqual(badge, { text: '92/100', inside: true });
  await page.screenshot('composer-offer.png');
  await page.client.Input.dispatchKeyEvent({ type: 'keyDown', key: 'Tab', code: 'Tab', windowsVirtualKeyCode: 9 });
  await page.client.Input.dispatchKeyEvent({ type: 'keyUp', key: 'Tab', code: 'Tab', windowsVirtualKeyCode: 9 });
  await waitFor(() => page.evaluate(`window.__composer.value().endsWith('12*3=36')`), 'the taken offer');
  assert.equal(await page.evaluate(`document.activeElement === document.querySelector('#composer-host textarea')`), true);
});
