// The data page of the settings window as its tests drive it: what it shows, its dialogs, and the
// system file dialogs answered by keys.
import { sleep, waitFor } from './harness.mjs';
import { clickSelector, fromSystemMenu } from './account-fixture.mjs';

// Opens the settings from the panel's menu and its tab `id`; resolves to the settings page once
// `ready` (a script) holds there.
export async function openSettingsTab(session, page, id, ready, what = `the settings page ${id}`) {
  await fromSystemMenu(page, 'settings');
  const settings = await session.attach((url) => url.includes('settings=1'), `!!document.querySelector('.settings-window')`);
  // A click given while the new window is still taking its size can land beside the tab: click again
  // until the tab is the chosen one.
  const chosen = () => settings.evaluate(`document.querySelector('#settings-tab-${id}')?.getAttribute('aria-selected') === 'true'`);
  await waitFor(async () => {
    if (await chosen()) return true;
    await clickSelector(settings, `#settings-tab-${id}`);
    await sleep(250);
    return chosen();
  }, `the tab ${id} chosen`);
  const shownText = () => settings.evaluate(`document.querySelector('.settings-dialog__page')?.innerText ?? ''`);
  await waitFor(() => settings.evaluate(ready), what, 60000).catch(async (error) => {
    throw new Error(`${error.message}; the page shows: ${JSON.stringify(await shownText().catch(() => '?'))}`);
  });
  return settings;
}

// The "数据" page.
export const openDataPage = (session, page) =>
  openSettingsTab(session, page, 'data', `!!document.querySelector('[data-testid="data-path"]')?.textContent`, 'the data page');

export function dataPage(session, settings) {
  const shown = (selector) => settings.evaluate(`document.querySelector(${JSON.stringify(selector)})?.innerText ?? null`);
  const dialog = () => settings.evaluate(`(() => { const d = document.querySelector('[data-testid="action-confirmation"]'); return d ? { title: d.querySelector('h2').textContent, message: d.querySelector('.action-confirmation__message').textContent, busy: !!d.querySelector('[aria-busy="true"]') } : null; })()`);

  // The X window of a dialog titled `title`, once it is mapped.
  const dialogWindow = (title) =>
    waitFor(async () => {
      const found = (await session.x('xdotool', ['search', '--onlyvisible', '--name', title]).catch(() => '')).trim().split('\n');
      return found.find(Boolean) ?? null;
    }, `the dialog ${title}`);

  // Types `path` into the dialog's file name field and accepts it, through XTEST as a user's keys; the
  // keys go again when the dialog was not ready for them and stayed open.
  async function choosePath(title, path, shot) {
    const window = await dialogWindow(title);
    for (let attempt = 1; ; attempt++) {
      await session.x('xdotool', ['windowactivate', '--sync', window]).catch(() => session.x('xdotool', ['windowfocus', '--sync', window]).catch(() => ''));
      await session.x('xdotool', ['key', '--window', window, 'ctrl+a']).catch(() => session.x('xdotool', ['key', 'ctrl+a']));
      await session.x('xdotool', ['type', '--delay', '5', path]);
      if (shot && attempt === 1) await session.screenshotRoot(shot);
      await session.x('xdotool', ['key', 'Return']);
      const closed = await waitFor(async () => !(await session.x('xdotool', ['search', '--onlyvisible', '--name', title]).catch(() => '')).trim(), `${title} closed`, 5000).catch(() => false);
      if (closed) return;
      if (attempt === 3) throw new Error(`the dialog ${title} stayed open after the path was typed three times`);
    }
  }

  return {
    shown,
    dialog,
    choosePath,
    // A picture once the dialogs' fade-in is over.
    async shot(name) {
      await sleep(300);
      await settings.screenshot(name);
    },
    async closeResult() {
      await clickSelector(settings, '[data-result-accept]');
      await waitFor(async () => !(await shown('[data-testid="backup-result"]')), 'the result closed');
    },
  };
}
