#pragma once

#include <cstdint>
#include <expected>

#include "store/storage.h"

namespace quorvelle::store {

// What a store holds of the user's own making; a fresh store's default note "便签" does not count.
struct UserDataCounts {
    std::int64_t todos = 0;
    std::int64_t notes = 0;  // notes with content, another title or archived, plus non-empty legacy notes
    std::int64_t attachments = 0;
    std::int64_t other = 0;  // tags, templates and advanced reminders

    [[nodiscard]] bool has_data() const { return todos > 0 || notes > 0 || attachments > 0 || other > 0; }
};

// Five counting queries; a negative count is taken as 0 and the note parts add up without overflow.
[[nodiscard]] std::expected<UserDataCounts, StoreError> count_user_data(Store& store);

}  // namespace quorvelle::store
