#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "store/data_home_layout.h"
#include "util/result.h"

namespace quorvelle::store {

// Reads an environment variable; none when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;
[[nodiscard]] EnvironmentLookup process_environment();

// The XDG data home ($XDG_DATA_HOME, else $HOME/.local/share) and config home ($XDG_CONFIG_HOME, else
// $HOME/.config); an empty or relative XDG value is ignored. None when neither it nor HOME is usable.
[[nodiscard]] std::optional<std::filesystem::path> xdg_data_home(const EnvironmentLookup& env);
[[nodiscard]] std::optional<std::filesystem::path> xdg_config_home(const EnvironmentLookup& env);

// The app data folder "cn.tivelark.desktop" in the XDG data home, and its twin in the config home.
[[nodiscard]] std::optional<std::filesystem::path> local_app_data_folder(const EnvironmentLookup& env);
[[nodiscard]] std::optional<std::filesystem::path> roaming_app_data_folder(const EnvironmentLookup& env);

// True when both paths resolve to the same folder; paths that cannot be resolved compare as given.
[[nodiscard]] bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);
// True when `path` is `root` or lies below it, compared component by component.
[[nodiscard]] bool path_starts_with(const std::filesystem::path& path, const std::filesystem::path& root);
// The final path of an existing entry, or the error's text.
[[nodiscard]] Result<std::filesystem::path> resolve_final_path(const std::filesystem::path& path);

// "Quorvelle" beside the app data folder (inside it when it has no parent).
[[nodiscard]] std::filesystem::path default_data_home(const std::filesystem::path& app_data);

// A data home holds ".quorvelle-home", a folder "profiles" or "tivelark.db".
[[nodiscard]] bool is_data_home(const std::filesystem::path& folder);
// User data: "tivelark.db", or a profile folder holding "tivelark.db" or ".owner".
[[nodiscard]] bool holds_user_data(const std::filesystem::path& folder);
// The final path, or `path` as given when it cannot be resolved.
[[nodiscard]] std::filesystem::path resolved_or_given(const std::filesystem::path& path);

// What the start says of a pointer that names no usable data home.
inline constexpr std::string_view kPointerUnusable = "自定义保存位置不可访问或校验失败，已停止加载：{}";

// None when "data-home.txt" is missing or blank, else its trimmed path; "无法读取保存位置：{}".
// A path that holds a NUL or is relative is refused with `kPointerUnusable`.
[[nodiscard]] Result<std::optional<std::filesystem::path>> read_home_pointer(
    const std::filesystem::path& app_data);
[[nodiscard]] Result<> write_home_pointer(const std::filesystem::path& app_data,
                                          const std::filesystem::path& home);
[[nodiscard]] Result<> write_home_marker(const std::filesystem::path& folder);

}  // namespace quorvelle::store
