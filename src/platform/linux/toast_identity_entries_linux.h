#pragma once

#include <filesystem>
#include <optional>

#include "platform/toast_identity_entries.h"
#include "util/result.h"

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
    // Writes the identity's desktop entry atomically: Type=Application, Name=`display_name`, Exec=the
    // quoted executable, NoDisplay=true (no menu item), X-GNOME-UsesNotifications=true.
    Result<> register_identity(std::string_view display_name,
                               const std::filesystem::path& executable) override;
    // A folder in the file's place is not removed and is a failure.
    Result<> remove(ToastIdentityEntry entry) override;

  private:
    std::optional<std::filesystem::path> data_home_;
    std::optional<std::filesystem::path> config_home_;
};

// `argument` as one quoted argument of an Exec key: inside double quotes, with '"', '`', '$' and '\'
// escaped by a backslash and '%' doubled, so that a launcher passes it through unchanged.
[[nodiscard]] std::string quote_exec_argument(std::string_view argument);

}  // namespace quorvelle::platform
