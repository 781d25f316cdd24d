#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

namespace quorvelle::commands {

// The diagnostics log as commands reach it: a shared state, found by type. Where none is registered,
// commands log nothing. Appends never fail the caller.
class Diagnostics {
  public:
    virtual ~Diagnostics() = default;

    // Appends the event `name` with its context object (written with its keys in byte order).
    virtual void log_event(std::string_view name, const nlohmann::json& context) = 0;
};

}  // namespace quorvelle::commands
