#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "commands/dispatcher.h"
#include "privacy/privacy_layer.h"
#include "shell/startup_data_home.h"
#include "store/storage.h"
#include "store/store_error.h"

namespace quorvelle::legacy {

inline constexpr std::string_view kNothingToImportText = "所选目录中没有找到旧版待办数据";
inline constexpr std::string_view kSafetyCopyPrefix = "legacy-backup-";
// A file past this is refused before it is read: parsed, it would take several times its size.
inline constexpr std::uintmax_t kMaxLegacyFileBytes = std::uintmax_t{256} << 20;

using Clock = std::function<std::chrono::system_clock::time_point()>;

// None when the file does not exist; otherwise the whole file as UTF-8 JSON, cleaned of the older
// versions' non-finite number texts. A file that cannot be read or is not UTF-8 is a file error,
// text that is not JSON (or nests deeper than a payload may) a data format error.
[[nodiscard]] std::expected<std::optional<nlohmann::json>, store::StoreError> read_legacy_json_file(
    const std::filesystem::path& path);

// Replaces the store's data with an older data folder's JSON files: false when the folder holds none of
// "todos.json", "categories.json" and "settings.json" (nothing changed). Everything is read and checked
// before anything is written; then the files are copied byte for byte into "legacy-backup-{stamp}" in the
// store's folder, the snapshot is applied in one savepoint and the three "legacy_*" app_meta keys are
// written. `clock` gives the import's instant (the copy's stamp and the recorded time). Needs the store
// held.
[[nodiscard]] std::expected<bool, store::StoreError> import_legacy_data(
    store::Store& store, const privacy::PrivacyLayer& privacy, const std::filesystem::path& folder,
    const Clock& clock = &std::chrono::system_clock::now);

// The set-up's importer over the program's privacy layer.
class FolderLegacyImporter final : public shell::LegacyImporter {
  public:
    explicit FolderLegacyImporter(const privacy::PrivacyLayer& privacy) : privacy_(privacy) {}
    [[nodiscard]] std::expected<bool, store::StoreError> import_legacy_data(
        store::Store& store, const std::filesystem::path& folder) override;

  private:
    const privacy::PrivacyLayer& privacy_;
};

// `import_legacy_data` {`path`}: inline, with the `AppState` (key "state"). Under the store guard it
// imports the folder and replies the account's data as the main panel's load does; "所选目录中没有找到
// 旧版待办数据" when the folder holds no older data, else the guard's refusal or the store error's text.
[[nodiscard]] commands::Command import_legacy_data_command();

}  // namespace quorvelle::legacy
