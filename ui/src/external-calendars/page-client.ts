// The page's one client over the real bridge, the account API client and the ICS reader loaded on
// demand; and the reader the calendar window reads its external calendars through.
import { accountClient, newRandomId } from '../account/client'
import { hasDesktopBridge, pageBridge } from '../native/bridge'
import { NativeCommand } from '../native/commands.generated'
import { accountDataScope, secureLoadAccountSession } from '../shell/native-commands'
import { createExternalCalendarClient, type CalendarFeed, type ExternalCalendarClient } from './client'
import { loadIcsReader, type IcsReader } from './load-ics-reader'

let client: ExternalCalendarClient | undefined

export function externalCalendars(): ExternalCalendarClient {
  client ??= createExternalCalendarClient({
    supported: () => hasDesktopBridge(),
    action: (scope, action) => pageBridge().invoke(NativeCommand.external_calendar_action, { scope, action }),
    scope: accountDataScope,
    session: secureLoadAccountSession,
    request: (path, options, userId) => accountClient().session.authorizedRequest(path, options, userId),
    parse: async (text) => (await loadIcsReader()).parseExternalCalendarIcs(text),
    newId: () => newRandomId().replace(/-/g, ''),
    now: () => Date.now(),
    online: () => navigator.onLine !== false,
    onOnline: (listener) => {
      window.addEventListener('online', listener)
      return () => window.removeEventListener('online', listener)
    },
  })
  return client
}

// Tests put a client over fakes here.
export function setExternalCalendarClient(next?: ExternalCalendarClient): void {
  client = next
}

// What the calendar window reads: the scope's feeds, parsed by the reader, which is loaded before the
// first parse.
export function calendarFeedReader(read: (scope: string) => Promise<CalendarFeed[]> = (scope) => externalCalendars().readExternalCalendars(scope)) {
  let reader: IcsReader | undefined
  return {
    async read(scope: string) {
      reader ??= await loadIcsReader()
      return read(scope)
    },
    parse(content: string) {
      if (!reader) throw new Error('ICS reader not loaded')
      const ics = reader
      const parsed = ics.parseExternalCalendarIcs(content)
      return (firstDay: string, lastDay: string) => ics.expandExternalCalendarWithWarnings(parsed, firstDay, lastDay)
    },
  }
}
