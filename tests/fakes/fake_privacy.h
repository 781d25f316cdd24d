#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "privacy/privacy_layer.h"
#include "store/row_loading.h"

namespace quorvelle::fakes {

// A privacy lock that protects nothing unless a test says so: notes in `protected_notes` load locked
// unless they are in `unlocked_notes` (an export also needs `export_allowed`), and unlocked ones carry
// the token of `edit_tokens` in the normal mode. `failure` makes every load fail with its text. Every
// call is recorded with its mode.
class FakePrivacyLayer : public privacy::PrivacyLayer {
  public:
    std::set<std::string> protected_notes;
    std::set<std::string> unlocked_notes;
    std::map<std::string, std::string> edit_tokens;
    bool export_allowed = false;
    std::optional<std::string> failure;

    [[nodiscard]] std::expected<model::AppSnapshot, std::string> load_data_with_privacy(
        store::Store& store, privacy::PrivacyMode mode,
        privacy::TodoRows todos = privacy::TodoRows::loaded) const override {
        {
            std::lock_guard lock(mutex_);
            modes_.push_back(mode);
        }
        if (failure)
            return std::unexpected(*failure);
        auto snapshot = store::load_all_rows(store, todos);
        if (!snapshot)
            return std::unexpected(store::store_error_text(snapshot.error()));
        for (model::CategoryRecord& category : snapshot->categories) {
            if (!protected_notes.contains(category.id))
                continue;
            category.privacy_protected = true;
            const bool open = unlocked_notes.contains(category.id) &&
                              (mode == privacy::PrivacyMode::Normal || export_allowed);
            if (!open) {
                privacy::mask_locked_note(category);
                continue;
            }
            if (auto token = edit_tokens.find(category.id);
                mode == privacy::PrivacyMode::Normal && token != edit_tokens.end())
                category.privacy_edit_token = token->second;
        }
        snapshot->privacy = nlohmann::json{{"protectedIds", protected_notes}, {"epoch", 1}};
        return std::move(*snapshot);
    }

    [[nodiscard]] std::vector<privacy::PrivacyMode> modes() const {
        std::lock_guard lock(mutex_);
        return modes_;
    }

  private:
    mutable std::mutex mutex_;
    mutable std::vector<privacy::PrivacyMode> modes_;
};

}  // namespace quorvelle::fakes
