#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "model/app_snapshot.h"
#include "store/storage.h"

namespace quorvelle::privacy {

// Which copy of private notes a load is for: the panels, or an export (which needs a running export
// verification to include private content and never receives edit tokens).
enum class PrivacyMode { Normal, Export };

inline constexpr std::string_view kPrivateDataInvalidText = "隐私数据格式异常";
inline constexpr std::string_view kPrivacyStatusInvalidText = "隐私状态异常";

// What the snapshot exchange needs of the privacy lock.
class PrivacyLayer {
  public:
    virtual ~PrivacyLayer() = default;

    // Every row of the held store with the privacy state applied: protected notes marked, locked ones
    // emptied (content, tags, title references), unlocked ones opened, older-list notes sealed by a
    // protection emptied, and `privacy` set to the status. Failures are user texts: the store error's
    // text, "隐私数据格式异常" or "隐私状态异常".
    [[nodiscard]] virtual std::expected<model::AppSnapshot, std::string> load_data_with_privacy(
        store::Store& store, PrivacyMode mode) const = 0;
};

// The privacy lock as far as it goes without sealing: the stored configuration decides which notes are
// protected, and since nothing can unlock a note yet, every protected note loads locked. A sealed text
// that would have to be shown is refused rather than passed on.
class StoredPrivacyLayer final : public PrivacyLayer {
  public:
    [[nodiscard]] std::expected<model::AppSnapshot, std::string> load_data_with_privacy(
        store::Store& store, PrivacyMode mode) const override;
};

// Empties what a locked note must not show: content, tags and title references; the title stays.
void mask_locked_note(model::CategoryRecord& note);

}  // namespace quorvelle::privacy
