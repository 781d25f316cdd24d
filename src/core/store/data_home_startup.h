#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "store/data_home_move.h"
#include "util/result.h"

namespace quorvelle::store {

// Marks `folder` as the data home and names it in the pointer; "所选位置不是Quorvelle数据目录" unless it
// already is a data home. Gives the resolved folder.
[[nodiscard]] Result<std::filesystem::path> adopt_data_home(const std::filesystem::path& app_data,
                                                            const std::filesystem::path& folder);

// Looks for data left in older places beside the app data folder. None unless exactly one candidate
// holds user data; that one is adopted in place or moved into the default data home.
[[nodiscard]] Result<std::optional<std::filesystem::path>> resolve_data_home(
    const std::filesystem::path& app_data, const std::filesystem::path& current,
    const MoveOptions& options = {});

// Settles a move left by a previous run: completes it when the target holds the data and the pointer
// names it (or, once switched, is missing), else rolls it back. Errors stop start-up.
[[nodiscard]] Result<> recover_interrupted_move(const std::filesystem::path& app_data);

// The data home at start-up: settles an interrupted move, follows the pointer, adopts older data or
// creates the default data home. A pointer to a folder that is no data home stops start-up
// ("自定义保存位置不可访问或校验失败，已停止加载：{}") instead of creating empty data.
[[nodiscard]] Result<std::filesystem::path> prepare_data_home(const std::filesystem::path& app_data,
                                                              const MoveOptions& options = {});

}  // namespace quorvelle::store
