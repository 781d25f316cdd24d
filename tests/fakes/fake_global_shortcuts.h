#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/global_shortcut_facility.h"

namespace quorvelle::fakes {

// System-wide combinations in memory, by canonical text. A combination in `refused` cannot be
// registered ("held by test"), one in `stuck` cannot be unregistered ("stuck in test"); registering a
// combination twice fails as the real facility does. `calls` logs "register {text}" and
// "unregister {text}" for every attempt.
class FakeGlobalShortcuts : public platform::GlobalShortcutFacility {
  public:
    std::set<std::string> refused;
    std::set<std::string> stuck;
    std::map<std::string, int> registered;  // text -> action
    std::vector<int> attempts;              // the action of every registration attempt
    std::vector<std::string> calls;

    Result<> register_combination(const platform::Combination& combination, int action) override {
        attempts.push_back(action);
        const auto text = platform::combination_text(combination);
        calls.push_back("register " + text);
        if (refused.contains(text) || registered.contains(text))
            return std::unexpected(std::string("held by test"));
        registered.emplace(text, action);
        return {};
    }
    Result<> unregister_combination(const platform::Combination& combination) override {
        const auto text = platform::combination_text(combination);
        calls.push_back("unregister " + text);
        if (stuck.contains(text))
            return std::unexpected(std::string("stuck in test"));
        if (registered.erase(text) == 0)
            return std::unexpected(std::string("not registered"));
        return {};
    }
    bool is_registered(const platform::Combination& combination) const override {
        return registered.contains(platform::combination_text(combination));
    }
};

}  // namespace quorvelle::fakes
