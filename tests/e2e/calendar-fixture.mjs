// The calendar window as the calendar tests reach it: opened from the panel's "···" menu, its X window
// mapped and its page showing the grid.
import { waitFor } from './harness.mjs';
import { fromSystemMenu } from './account-fixture.mjs';
import { windowByTitle, windowGeometry } from './x11-window.mjs';

export const CALENDAR_TITLE = 'Quorvelle · 日历视图';

// The calendar's page, once attached.
export const calendarPage = (session) => session.attach((url) => url.includes('calendar=1'), `!!document.querySelector('.calendar-window')`);

// The calendar window already on its way: its X window id and geometry once mapped, and its page.
export async function shownCalendar(session) {
  const id = await waitFor(() => windowByTitle(session, CALENDAR_TITLE), 'the calendar window', 30000);
  const geometry = await waitFor(async () => {
    const g = await windowGeometry(session, id).catch(() => ({}));
    return g.mapState === 'IsViewable' ? g : null;
  }, 'the calendar window mapped', 30000);
  const calendar = await calendarPage(session);
  await waitFor(() => calendar.evaluate(`!!document.querySelector('.calendar-grid')`), 'the calendar grid', 15000);
  return { id, geometry, calendar };
}

// Opens the calendar from the panel's menu the way a user does.
export async function openCalendar(session, page) {
  await fromSystemMenu(page, 'calendar');
  return shownCalendar(session);
}
