/*
 * Tracks which toast identity entries exist as a set, starting with both present so that a test
 * can watch them being removed.
 */
#pragma once

#include <set>

#include "platform/toast_identity_entries.h"

namespace quorvelle::fakes {

class FakeToastIdentityEntries : public platform::ToastIdentityEntries {
  public:
    std::set<platform::ToastIdentityEntry> present{platform::ToastIdentityEntry::Identity,
                                                   platform::ToastIdentityEntry::NotificationSettings};
    std::set<platform::ToastIdentityEntry> stuck;  // removal fails, as for a record holding others

    std::expected<void, std::string> register_identity(std::string_view,
                                                       const std::filesystem::path&) override {
        // The arguments are ignored, and registering again changes nothing.
        present.insert(platform::ToastIdentityEntry::Identity);
        return {};
    }
    std::expected<void, std::string> remove(platform::ToastIdentityEntry entry) override {
        if (stuck.contains(entry))
            return std::unexpected(std::string("Is a directory (os error 21)"));
        // An entry already absent is still removed successfully; a stuck one fails above and stays
        // present.
        present.erase(entry);
        return {};
    }
};

}  // namespace quorvelle::fakes
