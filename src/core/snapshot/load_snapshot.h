#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "commands/app_state.h"
#include "commands/dispatcher.h"
#include "model/app_snapshot.h"
#include "privacy/privacy_layer.h"
#include "util/result.h"

namespace quorvelle::snapshot {

// The whole data of the open account data space as the window `caller_label` may see it, as the reply's
// JSON text: "export" loads in the export privacy mode; windows other than "main" and "export" get every
// protected note masked, unlocked or not. The to-dos are written row by row as they are read, under the
// store lock. Failures are user texts: the guard's refusals, the store error's text or the privacy
// layer's texts.
[[nodiscard]] Result<std::string> load_snapshot_text_for(commands::AppState& state, std::string_view caller_label);
// The same with the store already held.
[[nodiscard]] Result<std::string> snapshot_text_of(store::Store& store, const privacy::PrivacyLayer& privacy,
                                                 std::string_view caller_label);

// `load_snapshot`: async, from every window, with the `AppState` (key "state"). Replies the snapshot
// object, written by the snapshot writer.
[[nodiscard]] commands::Command load_snapshot_command();

}  // namespace quorvelle::snapshot
