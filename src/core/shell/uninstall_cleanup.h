#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/credential_store.h"
#include "platform/processes.h"
#include "platform/startup_entries.h"
#include "platform/toast_identity_entries.h"
#include "shell/entry.h"
#include "store/data_home_paths.h"

namespace quorvelle::shell {

// Exit code bits of the clean-up; 0 when everything succeeded.
inline constexpr int kCleanupRegistryFailed = 1;     // a start entry or a notification identity record
inline constexpr int kCleanupCredentialsFailed = 2;  // listing or deleting a stored secret
inline constexpr int kCleanupDataFailed = 4;         // the data clean-up, with "--delete-data"
inline constexpr int kCleanupCachesFailed = 8;       // the cache clean-up, without "--delete-data"
// The program's own path is unknown: nothing is attempted.
inline constexpr int kCleanupNoProgramPath = 7;

struct UninstallServices {
    platform::Processes& processes;
    platform::StartupEntries& startup_entries;
    platform::ToastIdentityEntries& toast_identity;
    platform::CredentialStore& credentials;
    platform::Console& console;
    // The user's folders are read from here (XDG_DATA_HOME, XDG_CONFIG_HOME, HOME).
    store::EnvironmentLookup environment;
    // File names of the program in its folder that a start entry may name.
    std::vector<std::string> program_file_names = {"quorvelle", "tivelark"};
};

// The start entry names the clean-up examines, in order.
inline constexpr std::string_view kStartEntryNames[] = {"Quorvelle", "tivelark", "quorvelle"};

// A start command as it is compared: trimmed, without the trailing " --tivelark-autostart", without
// surrounding double quotes and without a long-path prefix.
[[nodiscard]] std::string normalize_start_command(std::string_view command);

// Whether a stored secret's target is one of this program's: the refresh token, the account session
// and the remembered login passwords "phone-1XXXXXXXXXX.com.quorvelle.desktop.login-password".
[[nodiscard]] bool is_cleanup_credential_target(std::string_view target);

// The report file's bytes: UTF-16LE with a byte-order mark, lines joined by CR LF, no final break.
[[nodiscard]] std::string encode_cleanup_report(std::span<const std::string> lines);

// The uninstall clean-up, given the arguments behind its switch ("--delete-data", "--cleanup-report"
// PATH): removes this installation's start entries and notification identity, with "--delete-data"
// the stored secrets and every data folder proven ours, else only the runtime caches. Every step runs
// whatever the earlier ones gave; report lines go to standard error and to the report file, which is
// created new (an existing file is never overwritten). Answers the exit code.
[[nodiscard]] int run_uninstall_cleanup(std::span<const std::string> options, UninstallServices& services);

}  // namespace quorvelle::shell
