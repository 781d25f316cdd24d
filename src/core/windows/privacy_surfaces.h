#pragma once

#include <cstdint>
#include <optional>

#include <nlohmann/json.hpp>

#include "commands/app_handle.h"
#include "privacy/privacy_state.h"
#include "windows/shared_window_states.h"

namespace quorvelle::windows {

// Marks the main panel's privacy masking as unconfirmed: the token becomes (token | 1) + 2, odd and
// larger than any before. Only while the main surface is set up and not showing the login; the new
// token, or none when nothing was bumped.
[[nodiscard]] std::optional<std::uint64_t> bump_privacy_surface_token(WindowPolicy& policy);

// Hides the picture preview and the export window where they exist and forgets the preview.
void close_private_surfaces(commands::AppHandle& app, WindowPolicy* policy);

// "privacy-changed" to every window, with `surfaceToken` when a token was bumped.
void emit_privacy_changed(commands::AppHandle& app, const privacy::PrivacyStatus& status,
                          std::optional<std::uint64_t> token = std::nullopt);

}  // namespace quorvelle::windows
