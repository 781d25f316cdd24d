#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/autostart_registration.h"

namespace quorvelle::fakes {

// Start with the desktop in memory: every wanted state is logged in `writes`; with `write_error` set the
// write fails with it and changes nothing, with `check_error` set the check does.
class FakeAutostartRegistration : public platform::AutostartRegistration {
  public:
    std::vector<bool> writes;
    std::optional<std::string> write_error;
    std::optional<std::string> check_error;
    bool enabled = false;

    Result<> write_autostart_registration(bool wanted) override {
        writes.push_back(wanted);
        if (write_error)
            return std::unexpected(*write_error);
        enabled = wanted;
        return {};
    }
    Result<bool> autostart_enabled() override {
        if (check_error)
            return std::unexpected(*check_error);
        return enabled;
    }
};

}  // namespace quorvelle::fakes
