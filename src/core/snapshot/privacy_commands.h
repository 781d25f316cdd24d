#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "commands/dispatcher.h"
#include "privacy/privacy_layer.h"
#include "store/storage.h"
#include "util/result.h"

namespace quorvelle::snapshot {

inline constexpr std::string_view kPrivacyConfigSaveFailed = "隐私设置保存失败";

// Stores the held store's privacy configuration; "隐私设置保存失败" when it cannot. Memory is left as it is.
[[nodiscard]] Result<> save_privacy_config(store::Store& store);

// Replaces the lock password (new salt and verifier, no failures, no block) and locks all private
// content; a refusal or a failed save leaves the configuration as it was.
[[nodiscard]] Result<> set_lock_password(store::Store& store, const privacy::PrivacyLayer& privacy,
                                         std::string_view password);

// One lock action's arguments; a missing note id or password is the empty text.
struct PrivacyActionArgs {
    std::string action;
    std::string note_id;
    std::string password;
    std::optional<std::int64_t> minutes;  // none: 3
};

// Whether the action changes what the main panel may show (its surface is to be re-masked).
[[nodiscard]] bool is_surface_action(std::string_view action);

// Runs one lock action on the held store after the idle rule: its refusals and failures are user
// texts, and a refusal changes nothing stored or in memory.
[[nodiscard]] Result<> run_privacy_action(store::Store& store, const privacy::PrivacyLayer& privacy,
                                          const PrivacyActionArgs& args);

// Checks `password` against the lock: the rule, the block, the verifier; a wrong password is counted
// (the third in a row blocks checks for 60 s) and the count is stored.
[[nodiscard]] Result<> verify_privacy_password(store::Store& store, const privacy::PrivacyLayer& privacy,
                                               std::string_view password);

// `privacy_status`: from every window; the status without `surfaceToken`.
[[nodiscard]] commands::Command privacy_status_command();
// `privacy_action`: from "main" only; replies the whole data set as `load_snapshot` gives it to "main",
// emits "privacy-changed" and, for the surface actions, re-masks the main panel and closes the private
// surfaces.
[[nodiscard]] commands::Command privacy_action_command();

}  // namespace quorvelle::snapshot
