// Renders the usage guide's screenshots from the program itself under Xvfb, signed in against the
// account service stand-in with a few sample to-dos, into ui/src/windows/App/guide/screenshots/ at the
// sizes the guide's table lists. A page this script cannot show yet gets a plain grey image of its size,
// replaced when a renderer for it is added here.
// Run: cd tests/e2e && QUORVELLE_BUILD_DIR=$PWD/../../build node guide-screenshots.mjs
import { execFile, spawn } from 'node:child_process';
import { closeSync, mkdirSync, mkdtempSync, openSync, readFileSync, rmSync, write, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { repoRoot, Session, waitFor } from './harness.mjs';
import { AccountFixture, appStore, clickSelector, fromSystemMenu, js, mouseClicks, openEditorWindow, pressKey, signInWithSms, visible } from './account-fixture.mjs';
import { openCalendar } from './calendar-fixture.mjs';
import { onDocking, windowGeometry, windowShape, workArea } from './x11-window.mjs';
import { png } from './png.mjs';

const GUIDE = join(repoRoot, 'ui/src/windows/App/guide');
// GUIDE_SHOTS=name,name renders only those and leaves the other images as they are.
const ONLY = process.env.GUIDE_SHOTS ? new Set(process.env.GUIDE_SHOTS.split(',')) : null;
const wanted = (name) => !ONLY || ONLY.has(name);
const OUT = join(GUIDE, 'screenshots');

// The names and sizes, read from the guide's table so that the two cannot drift apart.
function screenshotTable(source = readFileSync(join(GUIDE, 'screenshots.ts'), 'utf8')) {
  const consts = Object.fromEntries([...source.matchAll(/^const (\w+) = size\((\d+), (\d+)\)/gm)].map((m) => [m[1], [Number(m[2]), Number(m[3])]]));
  const block = source.slice(source.indexOf('export const SCREENSHOTS = {'), source.indexOf('} as const'));
  return Object.fromEntries(
    [...block.matchAll(/^\s+'?([\w-]+)'?: (?:size\((\d+), (\d+)\)|(\w+)),$/gm)].map((m) => [m[1], m[4] ? consts[m[4]] : [Number(m[2]), Number(m[3])]]),
  );
}

const SAMPLE = ['整理本周周报', '给客户回电话', '采购办公用品', '预约体检'];
// The to-do whose remark gets a picture: not the one of the editor's other pictures.
const REMARKED = SAMPLE[2];
// A plain note's text in the stored form of its rich document.
const NOTE = `zq-rich-note-v1:${JSON.stringify({
  type: 'doc',
  content: ['周一例会', '1. 本周重点：上线前的回归测试', '2. 周三前确认客户反馈', '3. 下周一提交周报'].map((text) => ({ type: 'paragraph', content: [{ type: 'text', text }] })),
})}`;

const CHECKLIST = `zq-rich-note-v1:${JSON.stringify({
  type: 'doc',
  content: [
    { type: 'paragraph', content: [{ type: 'text', text: '出发前检查' }] },
    { type: 'taskList', content: [['护照和签证', true], ['充电器', false], ['常用药品', false]].map(([text, checked]) => ({ type: 'taskItem', attrs: { checked }, content: [{ type: 'paragraph', content: [{ type: 'text', text }] }] })) },
  ],
})}`;

// Each renderer brings the page to the state of its screenshot and names the element whose top left
// corner the capture starts at (null: the window's), measured once its opening animation is over.
const board = (scope) => async (page) => {
  await clickSelector(page, '[data-testid="rail-tab-todo"]');
  await clickSelector(page, `[data-testid="nav-${scope}"] button`);
  await waitFor(() => page.evaluate(`document.querySelector('[data-testid="todo-board"]')?.dataset.scope === ${js(scope)}`), `the ${scope} scope`);
  return null;
};
const RENDERERS = {
  main: board('today'),
  week: board('week'),
  month: board('month'),
  unplanned: board('unplanned'),
  'entry-toolbar': async () => '[data-testid="app-title-bar"]',
  menu: async (page) => {
    await clickSelector(page, '[data-testid="system-menu-trigger"]');
    await waitFor(() => visible(page, 'system-menu'), 'the system menu');
    return { selector: '[data-testid="system-menu"]', right: true };
  },
};
// A page of the panel reached by a press on `press`, shown once `shown` is there.
const panelPage = (press, shown) => async (page) => {
  await clickSelector(page, press);
  await waitFor(() => page.evaluate(`!!document.querySelector(${js(shown)})`), shown);
  return null;
};
Object.assign(RENDERERS, {
  'entry-app-menu': RENDERERS.menu,
  messages: panelPage('[data-testid="app-messages"]', '[data-testid="reminder-center"]'),
  quadrant: panelPage('.todo-board__quadrant', '[data-testid="quadrant-board"]'),
  'library-overview': panelPage('[data-testid="rail-library"]', '[data-testid="note-navigator"]'),
  'new-note': panelPage('[data-testid="rail-add"]', '[data-testid="new-note-name"]'),
  search: async (page) => {
    await RENDERERS.menu(page);
    return panelPage('[data-testid="system-menu-search"]', '[data-testid="search-drawer"]')(page);
  },
});
// A popup of the title bar opened by a press on `press`, taken from its corner within the viewport (a
// capture beyond it would lay the page out anew and move the popup).
const popup = (press, shown, right = false) => async (page) => {
  await clickSelector(page, press);
  await waitFor(() => page.evaluate(`(() => { const e = document.querySelector(${js(shown)}); return !!e && e.getClientRects().length > 0; })()`), shown);
  return { selector: shown, right, inView: true };
};
Object.assign(RENDERERS, {
  'entry-avatar-menu': popup('[data-testid="account-menu"]', '.account-menu__menu'),
  'account-menu': popup('[data-testid="account-menu"]', '.account-menu__menu'),
  'entry-theme-menu': popup('[data-testid="theme-switcher"]', '[data-testid="theme-popover"]'),
});

// The element `expression` finds, marked so that a selector reaches it (null: not there yet).
const MARK = '[data-e2e-shot]';
const mark = (page, expression) =>
  page.evaluate(`(() => { document.querySelectorAll('${MARK}').forEach((e) => e.removeAttribute('data-e2e-shot')); const e = ${expression}; if (!e) return false; e.setAttribute('data-e2e-shot', ''); return true; })()`);
// The last shown element of `selector` reading `text`: the topmost dialog's, where several have one.
const shownByText = (selector, text) => `[...document.querySelectorAll(${js(selector)})].filter((e) => e.getClientRects().length > 0 && e.textContent.trim() === ${js(text)}).at(-1)`;
const byText = (selector, text) => `[...document.querySelectorAll(${js(selector)})].find((e) => e.textContent.trim() === ${js(text)})`;
const settle = (page, ms = 300) => page.evaluate(`new Promise((r) => setTimeout(r, ${ms}))`);
// A real click on what `expression` finds, once it is there and its opening animation is over.
async function clickOn(page, expression, what) {
  await waitFor(() => mark(page, expression), what);
  await settle(page);
  await mark(page, expression);
  await clickSelector(page, MARK);
}
async function rightClickOn(page, expression, what) {
  await waitFor(() => mark(page, expression), what);
  const { x, y } = await page.evaluate(`(() => { const e = document.querySelector('${MARK}'); e.scrollIntoView({ block: 'nearest' }); const r = e.getBoundingClientRect(); return { x: r.left + r.width / 2, y: r.top + r.height / 2 }; })()`);
  for (const type of ['mousePressed', 'mouseReleased']) await page.client.Input.dispatchMouseEvent({ type, x, y, button: 'right', buttons: type === 'mousePressed' ? 2 : 0, clickCount: 1 });
}
const shown = (page, selector) => waitFor(() => page.evaluate(`(() => { const e = document.querySelector(${js(selector)}); return !!e && e.getClientRects().length > 0; })()`), selector);
const typeText = (page, text) => page.client.Input.insertText({ text });
// Ctrl+A and Delete in the focused field, so that a typed sample leaves nothing behind.
async function clearField(page) {
  await pressKey(page, 'a', 'KeyA', 65, 2);
  await pressKey(page, 'Delete', 'Delete', 46);
}
// `file` put on the desktop's clipboard as `type`, for a real Ctrl+V.
const toClipboard = (type, file) =>
  new Promise((resolve, reject) =>
    spawn('xclip', ['-selection', 'clipboard', '-t', type, '-i', file], { env: session.env, stdio: 'ignore' }).on('error', reject).on('exit', (code) => (code === 0 ? resolve() : reject(new Error(`xclip ended with ${code}`)))),
  );
const COMPOSER = `document.querySelector('[data-testid="todo-composer"] [contenteditable]')`;
async function emptyComposer(page) {
  if (!(await page.evaluate(`${COMPOSER}?.textContent ?? ''`))) return;
  await clickOn(page, COMPOSER, 'the composer');
  await clearField(page);
}

// Sample notes and a group of them, put on the panel's tab strip once, for the pictures of tabs and the
// note library; made late, so that the board's pictures show the strip as a new account has it.
const NOTES = ['读书笔记', '周计划', '旅行清单', '灵感收集'];
const GROUP = '工作资料';
// Added for the picture of a strip too long to show whole, and removed after it.
const MORE_NOTES = ['会议记录', '学习计划', '健身打卡', '购物清单', '电影清单', '家庭账本', '周末安排', '项目想法'];
async function sampleNotes(page) {
  await page.evaluate(appStore(`(() => {
    if (app.snapshot.categories.some((c) => c.title === ${js(NOTES[0])})) return true;
    const group = app.createNoteGroup(${js(GROUP)});
    ${js(NOTES)}.forEach((title, i) => app.addNoteCategory(title, 'plain', i < 2 ? group : null));
    return true;
  })()`));
  await waitFor(() => page.evaluate(`document.querySelectorAll('[data-testid="rail-tabs"] [data-tab-key], [data-testid="rail-tabs"] button').length > 2`), 'the notes on the tab strip');
}
const noteTab = (title) => `[...document.querySelectorAll('[data-testid="rail-tabs"] *')].find((e) => e.children.length === 0 && e.textContent.trim() === ${js(title)})`;
const openLibrary = async (page) => {
  await sampleNotes(page);
  await panelPage('[data-testid="rail-library"]', '[data-testid="note-navigator"]')(page);
};
// A sample note opened from its tab, with `text` as its content.
async function openSampleNote(page, title, text) {
  await sampleNotes(page);
  await clickOn(page, noteTab(title), 'the note tab');
  const id = await waitFor(() => page.evaluate(appStore(`app.activeCategory?.title === ${js(title)} ? app.activeCategory.id : null`)), 'the note open');
  await page.evaluate(appStore(`(app.updateNote(${js(text)}, ${js(id)}), true)`));
}
const libraryCard = (kind, title) => `[...document.querySelectorAll('.library-card.is-${kind}')].find((c) => c.querySelector('.library-card__title')?.textContent.trim() === ${js(title)})`;
// The library with the menu of one card open.
const libraryCardMenu = (kind, title) => async (page) => {
  await openLibrary(page);
  await clickOn(page, `${libraryCard(kind, title)}?.querySelector('.library-card__menu')`, `the ${kind} card menu`);
  await shown(page, '[data-testid="library-menu"]');
  return { selector: null, inView: true };
};
const SAMPLE_LISTS = [['工作', '#3b82f6'], ['家庭', '#f59e0b']];
async function sampleLists(page) {
  await page.evaluate(appStore(`(() => {
    const lists = Array.isArray(app.snapshot.settings.todoLists) ? app.snapshot.settings.todoLists : [];
    if (!lists.some((l) => l.name === '工作')) {
      const work = app.saveTodoList({ name: '工作', color: '#3b82f6' });
      app.saveTodoList({ name: '家庭', color: '#f59e0b' });
      for (const title of [${js(SAMPLE[0])}, ${js(SAMPLE[1])}]) { const t = app.snapshot.todos.find((t) => t.title === title); if (t) app.setTodoList({ id: t.id }, work.id); }
    }
    app.setBoardScope('today');
    return true;
  })()`));
}
const openListMenu = async (page) => {
  await sampleLists(page);
  if (!(await page.evaluate(`!!document.querySelector('.todo-list-menu')`))) await clickSelector(page, '.todo-list-picker__trigger');
  await shown(page, '.todo-list-menu');
};
const quadrantSettings = (rules) => async (page) => {
  await panelPage('.todo-board__quadrant', '[data-testid="quadrant-board"]')(page);
  await clickSelector(page, '[data-testid="quadrant-settings"]');
  await shown(page, '[data-testid="quadrant-dialog"]');
  if (rules) {
    await clickSelector(page, '[role="tab"][data-tab="rules"]');
    await shown(page, '[data-testid="quadrant-rules-tab"]');
  }
  return null;
};
// The composer with `text` typed into it, taken once what it makes of the text shows; emptied after.
const composerShot = (text, ready) => async (page) => {
  await clickOn(page, COMPOSER, 'the composer');
  await typeText(page, text);
  await waitFor(() => page.evaluate(ready), `what the composer makes of ${text}`);
  await page.client.Input.dispatchMouseEvent({ type: 'mouseMoved', x: 2, y: 2 });
  return { selector: null, after: () => emptyComposer(page) };
};
Object.assign(RENDERERS, {
  'tabs-expanded': async (page) => {
    await sampleNotes(page);
    return '[data-testid="side-rail"]';
  },
  // More notes than the strip shows, its list dragged up straight after the press, as a user looks through it.
  'tabs-all': async (page) => {
    await sampleNotes(page);
    await page.evaluate(appStore(`(${js(MORE_NOTES)}.forEach((title) => app.snapshot.categories.some((c) => c.title === title) || app.addNoteCategory(title, 'plain', null)), true)`));
    const list = `document.querySelector('[data-testid="rail-tabs"]')`;
    await waitFor(() => page.evaluate(`${list}.scrollHeight > ${list}.clientHeight + 40`), 'the strip overflowing');
    const { x, y } = await page.evaluate(`(() => { const r = ${list}.getBoundingClientRect(); return { x: r.left + r.width / 2, y: r.bottom - 30 }; })()`);
    await page.client.Input.dispatchMouseEvent({ type: 'mousePressed', x, y, button: 'left', buttons: 1, clickCount: 1 });
    for (let dy = 10; dy <= 120; dy += 10) await page.client.Input.dispatchMouseEvent({ type: 'mouseMoved', x, y: y - dy, button: 'left', buttons: 1 });
    await page.client.Input.dispatchMouseEvent({ type: 'mouseReleased', x, y: y - 120, button: 'left', buttons: 0, clickCount: 1 });
    await page.client.Input.dispatchMouseEvent({ type: 'mouseMoved', x: 300, y: 600 });
    return {
      selector: '[data-testid="side-rail"]',
      inView: true,
      after: () => page.evaluate(appStore(`(app.snapshot.categories.filter((c) => ${js(MORE_NOTES)}.includes(c.title)).forEach((c) => app.deleteCategory(c)), true)`)),
    };
  },
  'tabs-context': async (page) => {
    await sampleNotes(page);
    await rightClickOn(page, noteTab(NOTES[2]), 'the note tab');
    await shown(page, '[data-testid="rail-menu"]');
    return { selector: '[data-testid="rail-menu"]', x: 0, inView: true };
  },
  'library-new-group': async (page) => {
    await openLibrary(page);
    await clickSelector(page, '[data-testid="library-new-group"]');
    await shown(page, '[data-testid="library-name"]');
    await clickSelector(page, '[data-testid="library-name"]');
    await typeText(page, '项目文档');
    return null;
  },
  'library-note-menu': libraryCardMenu('note', NOTES[2]),
  'library-group-choice': async (page) => {
    await RENDERERS['library-note-menu'](page);
    await clickOn(page, `document.querySelector('[data-testid="library-menu"] [data-entry="move"]')`, 'the move entry');
    await shown(page, '[data-testid="note-group-picker"]');
    // Escape may have closed the dialog already.
    return { selector: null, after: async () => (await mark(page, shownByText('button', '取消'))) && clickSelector(page, MARK) };
  },
  'password-dialog': async (page) => {
    await sampleNotes(page);
    await rightClickOn(page, noteTab(NOTES[3]), 'the note tab');
    await clickOn(page, `document.querySelector('[data-testid="rail-menu-protect"]')`, 'the lock entry');
    await shown(page, '[data-testid="privacy-dialog"]');
    await settle(page);
    return { selector: '[data-testid="privacy-dialog"]', after: () => clickOn(page, `document.querySelector('[data-testid="privacy-cancel"]')`, 'cancel').catch(() => {}) };
  },
  'library-group-menu': libraryCardMenu('group', GROUP),
  'library-delete-group': async (page) => {
    await RENDERERS['library-group-menu'](page);
    await clickOn(page, `document.querySelector('[data-testid="library-menu"] [data-entry="delete"], [data-testid="library-menu"] [data-entry="group-delete"]')`, 'the delete entry');
    await shown(page, '[data-testid="group-delete-summary"]');
    return null;
  },
  'todo-list-main': async (page) => {
    await openListMenu(page);
    await clickOn(page, `${byText('.todo-list-option__name', '工作')}?.closest('button')`, 'the list 工作');
    await waitFor(() => page.evaluate(`document.querySelector('[data-testid="todo-board"]')?.dataset.scope === 'custom'`), 'the list shown');
    return null;
  },
  'quadrant-settings': quadrantSettings(false),
  'quadrant-rules': quadrantSettings(true),
  'composer-recognition': composerShot('明天下午三点开会', `document.querySelector('[data-testid="todo-composer-suggestions"]')?.textContent.includes('安排')`),
  'composer-batch': async (page) => {
    const list = join(root, 'list.txt');
    writeFileSync(list, '1. 买牛奶\n2. 交水电费\n3. 给妈妈打电话');
    await toClipboard('UTF8_STRING', list);
    await clickOn(page, COMPOSER, 'the composer');
    await session.x('xdotool', ['key', '--window', await session.windowId(), 'ctrl+v']);
    await shown(page, '[data-testid="action-confirmation"]');
    await waitFor(() => page.evaluate(`document.querySelector('[data-testid="action-confirmation"]').getAnimations({ subtree: true }).length === 0`), 'the review shown');
    return { selector: null, after: () => emptyComposer(page) };
  },
  // The offer of a result shows as the sum is typed; the composer is reached by a press on its box.
  math: async (page) => {
    await clickSelector(page, '[data-testid="todo-composer"]');
    await typeText(page, '12*3');
    await waitFor(() => page.evaluate(`document.querySelector('.math-ghost-result')?.textContent.includes('36') ?? false`), 'the offered result');
    await page.client.Input.dispatchMouseEvent({ type: 'mouseMoved', x: 2, y: 2 });
    return { selector: null, after: () => emptyComposer(page) };
  },
  // The list menu with one list's own menu opened by a right-click on it.
  'todo-list-menu': async (page) => {
    await openListMenu(page);
    await rightClickOn(page, `[...document.querySelectorAll('.todo-list-option')].find((o) => o.querySelector('.todo-list-option__name')?.textContent === '工作')?.querySelector('.todo-list-option__choose')`, 'the list 工作');
    await shown(page, '.todo-list-actions');
    await settle(page);
    return {
      selector: null,
      after: async () => {
        await pressKey(page, 'Escape', 'Escape', 27);
        await waitFor(() => page.evaluate(`!document.querySelector('.todo-list-actions')`), 'the list\'s menu closed');
        await pressKey(page, 'Escape', 'Escape', 27);
        await waitFor(() => page.evaluate(`!document.querySelector('.todo-list-menu')`), 'the list menu closed');
      },
    };
  },
  'todo-list-create': async (page) => {
    await openListMenu(page);
    await clickSelector(page, '.todo-list-menu__new');
    await shown(page, '.todo-list-editor');
    await clickSelector(page, '#todo-list-name');
    await typeText(page, '学习计划');
    await settle(page);
    // Escape asks whether to drop the typed name; the question is answered with Escape, and the name
    // cleared, so that the dialog's own cancel closes it.
    const confirming = `!!${shownByText('button', '放弃修改')}`;
    return {
      selector: null,
      after: async () => {
        if (await page.evaluate(confirming)) {
          await pressKey(page, 'Escape', 'Escape', 27);
          await waitFor(async () => !(await page.evaluate(confirming)), 'the confirmation closed');
        }
        await clickSelector(page, '#todo-list-name');
        await clearField(page);
        await clickOn(page, `[...document.querySelectorAll('.todo-list-editor button')].find((b) => b.textContent.trim() === '取消')`, 'the cancel button');
        await waitFor(() => page.evaluate(`!document.querySelector('.todo-list-editor')`), 'the list dialog closed');
      },
    };
  },
  // A note of checkbox items, the first ticked, with the format toolbar open on them.
  'note-checkbox': async (page) => {
    await openSampleNote(page, NOTES[2], CHECKLIST);
    // The editor puts back any attribute set inside it, so the item is clicked where it is.
    const item = await waitFor(() => page.evaluate(`(() => { const e = [...document.querySelectorAll('.note-document-body li p')].at(-1); const r = e?.getBoundingClientRect(); return r?.width ? { left: r.left, top: r.top, width: r.width, height: r.height } : null; })()`), 'the last item');
    await mouseClicks(page, item);
    await clickOn(page, `document.querySelector('.note-format-toggle')`, 'the format button');
    await shown(page, '[aria-label="复选框列表"]');
    return { selector: null, inView: true, after: () => clickSelector(page, '[data-testid="rail-tab-todo"]') };
  },
  // A note open from its tab, with its insert menu (the tags among it) beside the button for a window of its own.
  'note-menu': async (page) => {
    await openSampleNote(page, NOTES[1], NOTE);
    await shown(page, '.note-document-insert button');
    await clickOn(page, `document.querySelector('.note-document-insert button')`, 'the insert button');
    await shown(page, '.note-document-menu');
    // Back to the to-dos, which the pictures after it start from.
    return { selector: null, inView: true, after: () => clickSelector(page, '[data-testid="rail-tab-todo"]') };
  },
  'task-completion': async (page) => {
    const row = `[...document.querySelectorAll('.todo-item')].find((r) => r.querySelector('[data-testid="todo-item"]')?.textContent === ${js(SAMPLE[3])})`;
    await clickOn(page, `${row}?.querySelector('[role="checkbox"], input[type="checkbox"], .todo-item__check, .todo-check')`, 'the circle');
    await waitFor(() => page.evaluate(appStore(`!!app.snapshot.todos.find((t) => t.title === ${js(SAMPLE[3])})?.isDone`)), 'the to-do done');
    await settle(page, 600);
    await rightClickOn(page, `${row}?.querySelector('.todo-item__main')`, 'the done row');
    await shown(page, '[data-menu-item="completion"]');
    return { selector: null, after: () => page.evaluate(appStore(`(app.toggleTodo(app.snapshot.todos.find((t) => t.title === ${js(SAMPLE[3])}).id), true)`)) };
  },
});

// Settings pages, by the tab that shows them, taken from the settings window laid out at their size; a
// name with a part of the page ([label, selector, y]) has that part scrolled to the height y.
const SETTINGS_TABS = {
  general: '通用', keys: '快捷键', about: '关于', feedback: '反馈', data: '数据', account: '账户',
  personal: '个性化', appearance: '个性化', 'entry-personal': '个性化', 'dock-setting': '面板设置', 'entry-panel-settings': '面板设置',
  'privacy-recording': ['个性化', '[data-testid="quick-recording-setting"]', 225],
  font: ['面板设置', '[data-testid="reset-fonts"]', 95],
  'schedule-sort': ['个性化', '[data-key="todoListSortMode"]', 140],
  // The dock modes' help opened beside its heading: every choice with what it does.
  'dock-choices': ['面板设置', null, 0, '[aria-label="查看贴边方式说明"]', '[data-testid="settings-help-popover"]'],
};

async function chooseTab(settings, label) {
  await settings.evaluate(`(() => { document.querySelectorAll('[data-e2e-tab]').forEach((e) => e.removeAttribute('data-e2e-tab'));
    [...document.querySelectorAll('[role="tab"]')].find((t) => t.textContent.trim() === ${js(label)})?.setAttribute('data-e2e-tab', ''); })()`);
  await clickSelector(settings, '[data-e2e-tab]');
  await waitFor(() => settings.evaluate(`document.querySelector('[data-e2e-tab]')?.getAttribute('aria-selected') === 'true'`), `the settings tab ${label}`);
  await settings.evaluate(`new Promise((r) => setTimeout(r, 400))`);
}

async function settingsShots(session, page, table, rendered) {
  await RENDERERS.menu(page);
  await clickSelector(page, '[data-testid="system-menu-settings"]');
  const settings = await session.attach((url) => url.includes('settings=1'), `!!document.querySelector('.settings-window')`);
  for (const [name, tab] of Object.entries(SETTINGS_TABS).filter(([name]) => wanted(name))) {
    const [label, part, at, press, opened] = Array.isArray(tab) ? tab : [tab, null, 0];
    const [width, height] = table[name];
    try {
      await settings.client.Emulation.setDeviceMetricsOverride({ width, height, deviceScaleFactor: 1, mobile: false });
      await chooseTab(settings, label);
      // A page that is still only its heading keeps the placeholder.
      const built = await settings.evaluate(`[...document.querySelectorAll('.settings-window input, .settings-window select, .settings-window textarea, .settings-window button')]
        .some((e) => !e.closest('[role="tablist"]') && !e.closest('header') && e.getClientRects().length > 0)`);
      if (!built) continue;
      // The page gets room below its end to scroll that far.
      if (part) await settings.evaluate(`(async () => { const e = document.querySelector(${js(part)}); const page = document.querySelector('.settings-dialog__page');
        page.style.paddingBottom = '${height}px'; page.scrollTop += e.getBoundingClientRect().top - ${at}; await new Promise((r) => setTimeout(r, 200)); })()`);
      if (press) {
        await clickSelector(settings, press);
        await waitFor(() => settings.evaluate(`getComputedStyle(document.querySelector(${js(opened)}) ?? document.body).visibility === 'visible' && !!document.querySelector(${js(opened)})`), opened);
        await settle(settings);
      }
      // A capture beyond the view would lay the page out anew, which closes the help.
      writeFileSync(join(OUT, `${name}.png`), await capture(settings, 0, 0, width, height, !press));
      rendered.push(name);
      if (press) await clickSelector(settings, press);
    } catch (error) {
      console.log(`${name}: ${error.message}; a placeholder instead`);
    }
  }
  return settings;
}

// A sound server of the script's own whose default source is a pipe fed with a 440 Hz tone in real time,
// so that quick recording has a microphone to record.
async function startSoundServer() {
  const dir = join(root, 'pulse');
  for (const sub of ['run', 'home']) mkdirSync(join(dir, sub), { recursive: true, mode: 0o700 });
  const env = { PATH: process.env.PATH, XDG_RUNTIME_DIR: join(dir, 'run'), HOME: join(dir, 'home') };
  const fifo = join(dir, 'mic');
  const rate = 48000;
  const daemon = spawn('pulseaudio', ['-n', '--daemonize=no', '--exit-idle-time=-1', '-L', 'module-native-protocol-unix', '-L', `module-pipe-source source_name=testmic file=${fifo} format=s16le rate=${rate} channels=1`], { env, stdio: 'ignore' });
  daemon.on('error', () => {});
  accounts.started.push(() => daemon.exitCode === null && daemon.kill('SIGTERM'));
  await waitFor(() => promisify(execFile)('pactl', ['set-default-source', 'testmic'], { env }).then(() => true), 'the sound server', 15000, 100);
  const fd = openSync(fifo, 'w');
  let phase = 0;
  let busy = false;
  const timer = setInterval(() => {
    if (busy) return;
    const bytes = Buffer.alloc(rate / 10);
    for (let i = 0; i < rate / 20; i += 1, phase += (2 * Math.PI * 440) / rate) bytes.writeInt16LE(Math.round(Math.sin(phase) * 16000), i * 2);
    busy = true;
    write(fd, bytes, () => (busy = false));
  }, 50);
  accounts.started.push(() => (clearInterval(timer), closeSync(fd)));
  return `unix:${join(dir, 'run', 'pulse', 'native')}`;
}

// The panel recording: quick recording switched on in the settings window, the composer's microphone
// pressed, the live line taken once it counts; stop saves it and the result is dismissed.
async function recordingShot(settings, page, [width, height]) {
  await chooseTab(settings, '个性化');
  await clickSelector(settings, '[data-testid="quick-recording-enabled"]');
  await waitFor(() => page.evaluate(appStore(`app.settings.quickRecordingEnabled === true`)), 'quick recording on');
  await pressKey(settings, 'Escape', 'Escape', 27);
  await page.client.Emulation.setDeviceMetricsOverride({ width: Math.max(width, 540), height: Math.max(height, 720), deviceScaleFactor: 1, mobile: false });
  // Another scope first: a change of scope closes the quadrant face left by its screenshot.
  await page.evaluate(appStore(`(app.closePanelPages(), app.setBoardScope('week'), true)`));
  await board('today')(page);
  await waitFor(() => page.evaluate(`document.querySelector('[data-testid="todo-add"]')?.dataset.icon === 'microphone'`), 'the microphone in the composer');
  await clickSelector(page, '[data-testid="todo-add"]');
  const shown = (testid) => page.evaluate(`document.querySelector('[data-testid=${js(testid)}]')?.textContent?.trim() ?? ''`);
  await waitFor(async () => (await shown('recording-live-time')) >= '00:03', 'the live line counting', 20000);
  const image = await capture(page, 0, 0, width, height);
  await clickSelector(page, '[data-testid="todo-add"]');
  await waitFor(() => visible(page, 'recording-dialog'), 'the recording saved', 60000);
  await clickSelector(page, '[data-testid="recording-dismiss"]');
  return image;
}

// Types `path` into the save dialog's file name field and accepts it, with keys as a user's.
async function answerSaveDialog(path) {
  const window = await waitFor(async () => (await session.x('xdotool', ['search', '--onlyvisible', '--name', '选择导出文件的保存位置']).catch(() => '')).trim().split('\n')[0] || null, 'the save dialog');
  await session.x('xdotool', ['windowactivate', '--sync', window]).catch(() => session.x('xdotool', ['windowfocus', '--sync', window]));
  await session.x('xdotool', ['key', 'ctrl+a']);
  await session.x('xdotool', ['type', '--delay', '5', path]);
  await session.x('xdotool', ['key', 'Return']);
}

// The dock mode chosen on the list in the settings window's panel page (its native popup is beyond
// the page's reach, so the choice is made on the list itself); the window is closed after, since an open
// window keeps the panel expanded.
async function dockFromSettings(page, mode) {
  // A collapsed panel is opened again by a click on its to-do tab.
  if ((await onDocking(page, 'docking.state.value')) === 'docked-collapsed') {
    const g = await windowGeometry(session, await session.windowId('Quorvelle'));
    const tab = await page.evaluate(`(() => { const r = document.querySelector('[data-rail-tab="todo"]').getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2]; })()`);
    await session.x('xdotool', ['mousemove', String(Math.round(g.left + tab[0])), String(Math.round(g.top + tab[1])), 'click', '1']);
    await waitFor(async () => (await onDocking(page, 'docking.state.value')) === 'docked-expanded', 'the panel opened again');
    await settle(page, 600);
  }
  await RENDERERS.menu(page);
  await clickSelector(page, '[data-testid="system-menu-settings"]');
  const settings = await session.attach((url) => url.includes('settings=1'), `!!document.querySelector('.settings-window')`);
  await settings.client.Emulation.clearDeviceMetricsOverride();
  await chooseTab(settings, '面板设置');
  await settings.evaluate(`(() => { const list = document.querySelector('[data-key="dockMode"]'); list.focus(); if (list.value !== ${js(mode)}) { list.value = ${js(mode)}; list.dispatchEvent(new Event('change', { bubbles: true })); } return true; })()`);
  await waitFor(() => onDocking(page, `docking.dockMode.value === ${js(mode)}`), `the dock mode ${mode}`);
  // A panel not docked yet is docked by the page's reset of size and position.
  if ((await onDocking(page, 'docking.state.value')) !== 'docked-expanded') await clickSelector(settings, '[data-testid="reset-layout"]');
  await waitFor(() => onDocking(page, `docking.state.value === 'docked-expanded'`), `the panel docked as ${mode}`);
  // The window may be gone before the key's answer comes.
  await pressKey(settings, 'Escape', 'Escape', 27).catch(() => {});
  await settle(page, 800);
}

// The panel collapsed once the pointer went to the far side of the screen, and the strip's box on screen.
async function collapsedStrip(page, edge) {
  const area = await workArea(session);
  const away = edge === 'left' ? [area.right - 40, area.bottom - 40] : [area.left + 40, area.bottom - 40];
  await session.x('xdotool', ['mousemove', String(away[0]), String(away[1])]);
  await waitFor(async () => (await onDocking(page, 'docking.state.value')) === 'docked-collapsed', 'the panel collapsed', 15000);
  const id = await session.windowId('Quorvelle');
  const strip = await waitFor(async () => {
    const g = await windowGeometry(session, id);
    const rects = await windowShape(session, id);
    if (!rects?.length) return null;
    return { left: g.left + Math.min(...rects.map(([x]) => x)), top: g.top + Math.min(...rects.map(([, y]) => y)), right: g.left + Math.max(...rects.map(([x, , w]) => x + w)) };
  }, 'the shaped strip', 8000);
  await settle(page, 600);
  return strip;
}

// The strip of the panel docked at the right, its inner edge held and dragged outwards with the real
// pointer, taken from the screen while the widened strip shows; then the to-do tab's menu, which offers
// the default width back, and the width put back from it.
async function railWidthDrag(page, table) {
  const [width, height] = table['rail-width-drag'];
  const g = await windowGeometry(session, await session.windowId('Quorvelle'));
  const at = await page.evaluate(`(() => { const h = document.querySelector('[data-testid="rail-width-handle"]').getBoundingClientRect(); const r = document.querySelector('[data-testid="side-rail"]').getBoundingClientRect(); return { x: h.left + h.width / 2, y: h.top + h.height / 2, right: r.right, top: r.top }; })()`);
  const [x, y] = [Math.round(g.left + at.x), Math.round(g.top + at.y)];
  await session.x('xdotool', ['mousemove', String(x), String(y), 'mousedown', '1']);
  let image;
  try {
    for (const dx of [6, 14, 24, 34, 40]) {
      await session.x('xdotool', ['mousemove', String(x - dx), String(y)]);
      await settle(page, 60);
    }
    await settle(page, 500);
    image = await captureScreen(Math.round(g.left + at.right - width), Math.round(g.top + at.top), width, height);
  } finally {
    await session.x('xdotool', ['mouseup', '1']);
  }

  // The menu offers the reset once the new width is kept.
  await waitFor(() => page.evaluate(appStore(`typeof app.settings.sideRailWidth === 'number'`)), 'the new width kept');
  await settle(page, 800);
  // The strip takes its menu once the window has its new width, a moment after the release.
  await waitFor(async () => {
    // A real press of the right button on it: the pointer stays over the panel, which a pointer that
    // left would collapse and close the menu of.
    const now = await windowGeometry(session, await session.windowId('Quorvelle'));
    const tab = await page.evaluate(`(() => { const r = document.querySelector('[data-testid="rail-tab-todo"]').getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2]; })()`);
    await session.x('xdotool', ['mousemove', String(Math.round(now.left + tab[0])), String(Math.round(now.top + tab[1])), 'click', '3']);
    await settle(page, 500);
    return page.evaluate(`!!document.querySelector('[data-testid="rail-menu-reset-width"]')`);
  }, 'the to-do tab menu with the reset of the width', 20000, 500);
  await settle(page, 300);
  const [menuWidth, menuHeight] = table['rail-width-reset'];
  const top = await page.evaluate(`Math.max(0, document.querySelector('[data-testid="rail-menu"]').getBoundingClientRect().top - 4)`);
  const rail = await page.evaluate(`Math.max(0, document.querySelector('[data-testid="side-rail"]').getBoundingClientRect().left)`);
  const reset = await capture(page, rail, top, menuWidth, menuHeight, false);
  await clickOn(page, `document.querySelector('[data-testid="rail-menu-reset-width"]')`, 'the reset of the width');
  await waitFor(() => page.evaluate(appStore(`typeof app.settings.sideRailWidth !== 'number'`)), 'the default width back');
  return { drag: image, reset };
}

// A part of the screen as X shows it, with what lies beneath a shaped window.
async function captureScreen(x, y, width, height) {
  const file = join(root, 'screen.png');
  await promisify(execFile)('import', ['-window', 'root', '-crop', `${width}x${height}+${Math.max(0, x)}+${Math.max(0, y)}`, '+repage', file], { env: session.env });
  return readFileSync(file);
}

async function capture(page, x, y, width, height, beyond = true) {
  const { data } = await page.client.Page.captureScreenshot({ format: 'png', clip: { x, y, width, height, scale: 1 }, captureBeyondViewport: beyond });
  return Buffer.from(data, 'base64');
}

const root = mkdtempSync(join(tmpdir(), 'quorvelle-guide-shots-'));
const accounts = new AccountFixture(root);
const session = new Session();
try {
  mkdirSync(OUT, { recursive: true });
  const table = screenshotTable();
  const bus = await accounts.startSecretService();
  const service = await accounts.startAccountService();
  accounts.started.push(() => session.stop());
  const sound = !wanted('recording-live') ? null : await startSoundServer().catch((error) => console.log(`no sound server (${error.message}): recording-live stays a placeholder`));
  await session.start({ root, env: { DBUS_SESSION_BUS_ADDRESS: bus, ...service.env, ...(sound ? { PULSE_SERVER: sound } : {}) } });
  const page = await session.attach();
  await signInWithSms(page, service, '13800000085');
  await page.evaluate(appStore(`(${js(SAMPLE)}).forEach((title) => app.addTodo(title)), true`));
  const rendered = [];
  // The board's scopes first: the pages after them (the quadrant face among them) replace the board.
  const BOARD = ['main', 'week', 'month', 'unplanned'];
  // Then those that put notes or lists in the account, last.
  const LATE = /^(tabs-|library-|todo-list-|password-|note-)/;
  const rank = (name) => (BOARD.includes(name) ? 0 : LATE.test(name) ? 2 : 1);
  const order = Object.entries(table).filter(([name]) => wanted(name)).sort(([a], [b]) => rank(a) - rank(b));
  // The panel docked by the mode chosen in its settings and
  // collapsed to its strip once the pointer leaves it, taken from the screen around the strip.
  const DOCKED = [
    ['rail', ['dock-rail-collapsed', 'tabs-hidden'], 'right'],
    ['left-rail', ['dock-left-rail-collapsed'], 'left'],
    ['top-rail', ['dock-top-rail-collapsed'], 'top'],
  ].filter(([, names]) => names.some(wanted));
  const dockedShots = async () => {
    if (!DOCKED.length && !wanted('rail-width-drag') && !wanted('rail-width-reset')) return;
    await waitFor(() => onDocking(page, 'docking !== null'), 'the docking controller');
    await page.client.Emulation.clearDeviceMetricsOverride();
    await page.evaluate(appStore(`(app.endSearchSession(), app.closePanelPages(), true)`));
    for (const [mode, names, edge] of [...DOCKED, ['rail', [], 'right']]) {
      try {
        await dockFromSettings(page, mode);
        if (!names.length) break;
        const strip = await collapsedStrip(page, edge);
        for (const name of names.filter(wanted)) {
          const [width, height] = table[name];
          const x = edge === 'right' ? strip.right - width : strip.left;
          writeFileSync(join(OUT, `${name}.png`), await captureScreen(x, strip.top, width, height));
          rendered.push(name);
        }
      } catch (error) {
        console.log(`${names.join(', ') || 'docking back'}: ${error.message}; ${names.length ? 'placeholders instead' : 'left as it is'}`);
      }
    }
    DOCKED.length = 0;
    const WIDTH = ['rail-width-drag', 'rail-width-reset'];
    if (WIDTH.some((name) => wanted(name) && !rendered.includes(name))) {
      try {
        const { drag, reset } = await railWidthDrag(page, table);
        for (const [name, image] of [[WIDTH[0], drag], [WIDTH[1], reset]].filter(([name]) => wanted(name))) {
          writeFileSync(join(OUT, `${name}.png`), image);
          rendered.push(name);
        }
      } catch (error) {
        console.log(`${WIDTH.join(', ')}: ${error.message}; placeholders instead`);
      }
    }
  };
  for (const [name, [width, height]] of order) {
    // Before the notes come onto the strip, which a collapsed strip then shows as it is new.
    if (rank(name) === 2) await dockedShots();
    const render = RENDERERS[name];
    if (!render) {
      // Taken on the real desktop before this point.
      if (ONLY || rendered.includes(name)) continue;
      writeFileSync(join(OUT, `${name}.png`), png(width, height));
      continue;
    }
    await page.client.Emulation.setDeviceMetricsOverride({ width: Math.max(width, 540), height: Math.max(height, 720), deviceScaleFactor: 1, mobile: false });
    // Another scope first, seen on its own: a change of scope closes the quadrant face a picture before may have left.
    await page.evaluate(appStore(`(app.endSearchSession(), app.closePanelPages(), app.setBoardScope('week'), true)`));
    await page.evaluate(`new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))`);
    await page.evaluate(appStore(`(app.setBoardScope('today'), true)`));
    await page.evaluate(`new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))`);
    // A picture of a note leaves its page open; the others start from the to-dos.
    if (!(await page.evaluate(`!!document.querySelector('[data-testid="todo-board"]')`))) await clickSelector(page, '[data-testid="rail-tab-todo"]');
    let corner;
    try {
      corner = await render(page);
    } catch (error) {
      console.log(`${name}: ${error.message}; a placeholder instead`);
      writeFileSync(join(OUT, `${name}.png`), png(width, height));
      continue;
    }
    await page.evaluate(`new Promise((r) => setTimeout(r, 400))`);
    // A menu that opens leftwards is taken from its right edge.
    // `x` or `y` given: the capture starts there instead.
    const { selector, right = false, inView = false, after, ...at } = typeof corner === 'string' ? { selector: corner } : (corner ?? {});
    const found = selector
      ? await page.evaluate(`(() => { const r = document.querySelector(${js(selector)}).getBoundingClientRect(); return { x: Math.max(0, ${right} ? r.right + 4 - ${width} : r.left), y: Math.max(0, r.top - 4) }; })()`)
      : { x: 0, y: 0 };
    const { x, y } = { ...found, ...at };
    writeFileSync(join(OUT, `${name}.png`), await capture(page, x, y, width, height, !inView));
    await page.client.Input.dispatchKeyEvent({ type: 'rawKeyDown', key: 'Escape', code: 'Escape', windowsVirtualKeyCode: 27 });
    await page.client.Input.dispatchKeyEvent({ type: 'keyUp', key: 'Escape', code: 'Escape', windowsVirtualKeyCode: 27 });
    if (after) await after().catch((error) => console.log(`${name}: tidying up failed: ${error.message}`));
    rendered.push(name);
  }
  await dockedShots();
  const settings = Object.keys(SETTINGS_TABS).some(wanted) || wanted('recording-live') ? await settingsShots(session, page, table, rendered) : null;
  if (sound && wanted('recording-live')) {
    try {
      writeFileSync(join(OUT, 'recording-live.png'), await recordingShot(settings, page, table['recording-live']));
      rendered.push('recording-live');
    } catch (error) {
      console.log(`recording-live: ${error.message}; a placeholder instead`);
    }
  }
  // A picker of the to-do editor window, opened from its property row and taken at the window's real
  // size, which the pickers fit themselves to.
  const editorPicker = (property, opened) => async () => {
    const editor = await openEditorWindow(session, page, SAMPLE[0]);
    await editor.client.Emulation.clearDeviceMetricsOverride();
    await settle(editor);
    await clickSelector(editor, `[data-property="${property}"] button`);
    await shown(editor, opened);
    await settle(editor);
    return { page: editor, real: true, after: () => pressKey(editor, 'Escape', 'Escape', 27) };
  };
  // Windows of their own, laid out at their screenshot's size.
  const WINDOWS = {
    editor: () => openEditorWindow(session, page, SAMPLE[0]),
    'schedule-time': editorPicker('schedule', '[data-detail-layer]'),
    reminder: editorPicker('reminder', '[data-detail-layer]'),
    // The reminder's second page, a weekly cycle chosen.
    'reminder-cycle': async () => {
      const shot = await editorPicker('reminder', '[data-detail-layer]')();
      await clickOn(shot.page, `[...document.querySelectorAll('[data-detail-layer] button')].find((b) => b.textContent.trim() === '高级提醒')`, 'the advanced reminder');
      await clickOn(shot.page, `[...document.querySelectorAll('.todo-schedule-popover__frequencies label')].find((l) => l.textContent.trim() === '每周')?.querySelector('input')`, 'weekly');
      await shown(shot.page, '.todo-schedule-popover__weekdays');
      await settle(shot.page);
      return shot;
    },
    repeat: editorPicker('repeat', '.todo-detail-fields__repeat-picker'),
    'repeat-custom': async () => {
      const shot = await editorPicker('repeat', '.todo-detail-fields__repeat-picker')();
      await clickOn(shot.page, `document.querySelector('.repeat-options__label')?.parentElement && [...document.querySelectorAll('.repeat-options__option')].find((b) => b.querySelector('.repeat-options__label')?.textContent.trim() === '自定义')`, 'the custom repeat');
      await shown(shot.page, '.custom-repeat');
      await settle(shot.page);
      return { ...shot, after: async () => { await pressKey(shot.page, 'Escape', 'Escape', 27); await settle(shot.page); await pressKey(shot.page, 'Escape', 'Escape', 27); } };
    },
    'todo-list-tags': async () => {
      await page.evaluate(appStore(`(() => { if (!app.snapshot.tags?.some((t) => t.name === '重要')) { app.createTag('重要'); app.createTag('会议'); app.createTag('采购'); } return true; })()`));
      return editorPicker('tags', '[data-inline-picker="tags"]')();
    },
    export: async () => {
      await fromSystemMenu(page, 'search');
      await clickSelector(page, '[data-testid="search-export-window"]');
      return session.attach((url) => url.includes('export=1'), `!!document.querySelector('[data-testid="export-list"] .search-row')`);
    },
    // The export's outcome, taken from the corner of its dialog in the export window at that window's size.
    'export-result': async () => {
      const exporter = await WINDOWS.export();
      await exporter.client.Emulation.setDeviceMetricsOverride({ width: table.export[0], height: table.export[1], deviceScaleFactor: 1, mobile: false });
      await clickSelector(exporter, '[data-testid="export-run"]');
      // The save dialog's name field takes typed keys, which reach only ASCII.
      mkdirSync(join(root, 'Documents'), { recursive: true });
      await answerSaveDialog(join(root, 'Documents', 'todos.csv'));
      await waitFor(() => visible(exporter, 'export-result'), 'the export result', 90000);
      return {
        page: exporter,
        selector: '[data-testid="export-result"]',
        after: async () => {
          if (await mark(exporter, `[...document.querySelectorAll('[data-testid="export-result"] button')].find((b) => b.textContent.trim() === '知道了')`)) await clickSelector(exporter, MARK);
        },
      };
    },
    // A to-do's remark with a line of text and a picture pasted from the clipboard, as a user pastes it.
    'remark-image': async () => {
      const editor = await openEditorWindow(session, page, REMARKED);
      const remark = `document.querySelector('.todo-local-images__rich [contenteditable]')`;
      await waitFor(() => editor.evaluate(`!!${remark}`), 'the remark editor');
      if (!(await editor.evaluate(`!!document.querySelector('.todo-local-images__rich .note-image img')`))) {
        await clickOn(editor, remark, 'the remark');
        await typeText(editor, '收据已拍照，报销时附上');
        const picture = join(root, 'receipt.png');
        await promisify(execFile)('convert', ['-size', '320x200', 'gradient:#93c5fd-#fde68a', '-fill', '#ffffff', '-draw', 'roundrectangle 60,40 260,160 12,12', '-fill', '#60a5fa', '-draw', 'rectangle 80,70 240,80', '-draw', 'rectangle 80,95 210,105', '-draw', 'rectangle 80,120 230,130', picture]);
        await toClipboard('image/png', picture);
        await session.x('xdotool', ['key', '--window', await session.windowId('编辑待办'), 'ctrl+v']);
      }
      await waitFor(() => editor.evaluate(`(() => { const img = document.querySelector('.todo-local-images__rich .note-image img'); return !!img && img.complete && img.naturalWidth === 320; })()`), 'the picture in the remark');
      await editor.client.Input.dispatchMouseEvent({ type: 'mouseMoved', x: 2, y: 2 });
      return editor;
    },
    // The remark's picture double-clicked, shown large in the preview window.
    'remark-preview': async () => {
      const editor = await WINDOWS['remark-image']();
      const image = await editor.evaluate(`(() => { const r = document.querySelector('.todo-local-images__rich .note-image-frame').getBoundingClientRect(); return { left: r.left, top: r.top, width: r.width, height: r.height }; })()`);
      await mouseClicks(editor, image, [1, 2]);
      const preview = await session.attach((url) => url.includes('note-image-preview=1'), `!!document.querySelector('.image-preview__canvas')`);
      await waitFor(() => preview.evaluate(`document.querySelector('.image-preview__zoom')?.textContent.trim().endsWith('%')`), 'the picture drawn in the preview');
      return {
        page: preview,
        after: async () => {
          await session.x('xdotool', ['key', '--window', await session.windowId('查看图片 - Quorvelle'), 'Escape']);
        },
      };
    },
    calendar: async () => (await openCalendar(session, page)).calendar,
    // Fixed to the desktop, so that the title bar offers putting it below the desktop's icons.
    'calendar-overflow': async () => {
      const calendar = (await openCalendar(session, page)).calendar;
      const fix = `[...document.querySelectorAll('.calendar-mode-button')].find((b) => b.textContent.trim() === '固定在桌面')`;
      if (await mark(calendar, fix)) {
        await clickSelector(calendar, MARK);
        await waitFor(() => calendar.evaluate(`document.querySelector('.calendar-mode-button')?.getAttribute('aria-pressed') === 'true'`), 'the calendar fixed');
      }
      return {
        page: calendar,
        after: async () => {
          if (await mark(calendar, `[...document.querySelectorAll('.calendar-mode-button')].find((b) => b.textContent.trim() === '取消固定在桌面')`)) await clickSelector(calendar, MARK);
        },
      };
    },
    'calendar-month': async () => {
      const calendar = await openCalendar(session, page).then((shown) => shown.calendar);
      const month = `[...document.querySelectorAll('.calendar-window button')].find((b) => b.textContent.trim() === '月')`;
      await calendar.evaluate(`${month}.setAttribute('data-e2e-month', '')`);
      await clickSelector(calendar, '[data-e2e-month]');
      await waitFor(() => calendar.evaluate(`${month}.getAttribute('aria-pressed') === 'true'`), 'the month view');
      return calendar;
    },
  };
  for (const [name, open] of Object.entries(WINDOWS).filter(([name]) => wanted(name))) {
    const [width, height] = table[name];
    try {
      await page.evaluate(appStore(`(app.endSearchSession(), app.closePanelPages(), true)`));
      const opened = await open();
      // A window, or { page, selector, after }: a part of the window, taken from that element's corner at the window's own size.
      // `real`: the window as it is, whose size the table gives.
      const { page: shown, selector = null, after = null, real = false } = opened.client ? { page: opened } : opened;
      if (!selector && !real) await shown.client.Emulation.setDeviceMetricsOverride({ width, height, deviceScaleFactor: 1, mobile: false });
      await shown.evaluate(`new Promise((r) => setTimeout(r, 600))`);
      if (real) {
        const inner = await shown.evaluate(`[innerWidth, innerHeight].join('x')`);
        if (inner !== `${width}x${height}`) throw new Error(`the window is ${inner}, the table says ${width}x${height}`);
      }
      const { x, y } = selector ? await shown.evaluate(`(() => { const r = document.querySelector(${js(selector)}).getBoundingClientRect(); return { x: Math.max(0, Math.round(r.left + r.width / 2 - ${width} / 2)), y: Math.max(0, Math.round(r.top + r.height / 2 - ${height} / 2)) }; })()`) : { x: 0, y: 0 };
      writeFileSync(join(OUT, `${name}.png`), await capture(shown, x, y, width, height, !selector && !real));
      rendered.push(name);
      // The override belongs to this connection, which a later picture of the same window does not share.
      if (!selector && !real) await shown.client.Emulation.clearDeviceMetricsOverride();
      if (after) await after().catch((error) => console.log(`${name}: tidying up failed: ${error.message}`));
    } catch (error) {
      console.log(`${name}: ${error.message}; a placeholder instead`);
    }
  }
  // Last, as it puts a note on the panel's tab strip: a plain note made from the rail's "+" and opened.
  if (wanted('note')) try {
    const [width, height] = table.note;
    await page.client.Emulation.setDeviceMetricsOverride({ width, height, deviceScaleFactor: 1, mobile: false });
    await page.evaluate(appStore(`(app.endSearchSession(), app.closePanelPages(), true)`));
    await panelPage('[data-testid="rail-add"]', '[data-testid="new-note-name"]')(page);
    await page.evaluate(`document.querySelector('[data-testid="new-note-name"]').select()`);
    await page.client.Input.insertText({ text: '会议纪要' });
    await clickSelector(page, '[data-testid="library-dialog-accept"]');
    const id = await waitFor(() => page.evaluate(appStore(`app.snapshot.categories.find((c) => c.title === '会议纪要')?.id ?? null`)), 'the note made');
    await waitFor(() => page.evaluate(appStore(`app.activeCategory?.id === ${js(id)}`)), 'the note open');
    await page.evaluate(appStore(`(app.updateNote(${js(NOTE)}, ${js(id)}), true)`));
    await page.evaluate(`new Promise((r) => setTimeout(r, 600))`);
    writeFileSync(join(OUT, 'note.png'), await capture(page, 0, 0, width, height));
    rendered.push('note');
  } catch (error) {
    console.log(`note: ${error.message}; a placeholder instead`);
  }
  console.log(`rendered ${rendered.length} screenshots (${rendered.join(', ')}); ${Object.keys(table).length - rendered.length} placeholders`);
} finally {
  await accounts.stop();
  rmSync(root, { recursive: true, force: true });
}
