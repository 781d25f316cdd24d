#pragma once

#include <filesystem>
#include <optional>

#include "platform/toast_identity_entries.h"

namespace quorvelle::platform {

// The notification identity as desktop files: the identity is the desktop entry
// "{data home}/applications/cn.tivelark.desktop.desktop" (its Name is the display name), the
// notification settings are "{config home}/cn.tivelark.desktop.notifyrc".
class XdgToastIdentityEntries final : public ToastIdentityEntries {
  public:
    XdgToastIdentityEntries(std::optional<std::filesystem::path> data_home,
                            std::optional<std::filesystem::path> config_home)
        : data_home_(std::move(data_home)), config_home_(std::move(config_home)) {}

    [[nodiscard]] std::optional<std::filesystem::path> entry_path(ToastIdentityEntry entry) const;
    // A folder in the file's place is not removed and is a failure.
    std::expected<void, std::string> remove(ToastIdentityEntry entry) override;

  private:
    std::optional<std::filesystem::path> data_home_;
    std::optional<std::filesystem::path> config_home_;
};

}  // namespace quorvelle::platform
