// The account page of the settings window. Only the main panel holds the account's tokens and data, so
// the phone and password changes and the closure are its requests.
import { defineComponent, h } from 'vue'
import AccountSecurityDialog from '../../account/AccountSecurityDialog.vue'
import { accountDeviceId } from '../../account/account-security'
import { newRandomId } from '../../account/client'
import type { AccountSecurityApi } from '../../account/AccountSecurityDialog.vue'
import type { DataPageHost } from '../../data-management/host'
import { chooseBackupFolder, exportBackup } from '../../data-management/migrationBackup'
import type { SettingsChannel } from '../../shell/settings-channel'

function storage(): Storage | null {
  try {
    return window.localStorage
  } catch {
    return null
  }
}

export function accountPage(channel: SettingsChannel, data: DataPageHost, loaded: () => boolean) {
  const deviceId = accountDeviceId(storage(), newRandomId)
  const backup = async (): Promise<boolean> => {
    const folder = await chooseBackupFolder('')
    if (!folder) return false
    await data.saveFirst()
    if (!(await data.requireExport())) return false
    await exportBackup(data.invoke, folder, { data: true, settings: true }, data.scope(), data.todoIds())
    return true
  }
  const security = (operation: string, input: Record<string, unknown>) => channel.request('account-security', { operation, input })
  const api: AccountSecurityApi = {
    sendPhoneChangeCode: (phone, id) => security('phone-send', { phone, deviceId: id }),
    changePhone: async (phone, code, id) => void (await security('phone-change', { phone, code, deviceId: id })),
    changePassword: async (currentPassword, newPassword) => void (await security('password-change', { currentPassword, newPassword })),
  }
  return defineComponent({
    name: 'SettingsAccountPage',
    setup: () => () =>
      loaded()
        ? h(AccountSecurityDialog, {
            deviceId,
            identifier: channel.view?.accountIdentifier ?? '',
            signedIn: true,
            api,
            phoneChanged: async (phone: string) => void (await channel.request('action', { name: 'account-phone', value: phone })),
            closure: (operation: 'send' | 'confirm', input: Record<string, unknown>) => channel.request('account-closure', { operation, input }),
            exportBackup: data.desktop ? backup : undefined,
          })
        : h('p', { class: 'settings-window__loading' }, '正在读取设置…'),
  })
}
