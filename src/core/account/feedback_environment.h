#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "commands/dispatcher.h"

namespace quorvelle::account {

// The kernel release as major.minor.patch ("6.1.0" of "6.1.0-18-amd64"), or "unknown" when the text
// does not start with three numbers.
[[nodiscard]] std::string kernel_version_text(std::string_view release);

// `get_feedback_environment` ("main", "settings"): {os, arch, osVersion} of this machine and the browser
// engine version of the calling window's page, read on the main thread, as `webviewVersion` with
// `webviewSource` "active-environment"; when the main thread does not answer within `limit`, or drops
// the query, `nativeStatus` "runtime-query-timeout" instead. A window the host cannot find fails the
// command with the host's text.
[[nodiscard]] commands::Command get_feedback_environment_command(
    std::string version, std::chrono::milliseconds limit = std::chrono::seconds(2));

}  // namespace quorvelle::account
