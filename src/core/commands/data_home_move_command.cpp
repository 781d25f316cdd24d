#include "commands/data_home_move_command.h"

#include <fmt/core.h>

#include "store/data_files.h"
#include "util/io_errors.h"
#include "util/result.h"

namespace quorvelle::commands {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kAccountLockedPrefix = "ACCOUNT_DATA_LOCKED: ";

std::string strip_all(std::string text, std::string_view part) {
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at))
        text.erase(at, part.size());
    return text;
}

}  // namespace

Result<std::string> plan_data_home_command(DataHomeMoveHost& host, const fs::path& parent) {
    auto target = store::plan_data_home_directory(parent, host.current_data_dir());
    if (!target)
        return std::unexpected(target.error());
    return util::display_path(*target);
}

Result<std::string> migrate_data_directory(DataHomeMoveHost& host, const fs::path& parent,
                                           const store::MoveOptions& options) {
    auto recording_guard = host.hold_recording_operations();
    if (!recording_guard)
        return std::unexpected(recording_guard.error());
    auto open = host.account_data_space_open();
    if (!open)
        return std::unexpected(open.error());
    if (!*open)
        return std::unexpected(std::string("请先登录"));

    const fs::path current = host.current_data_dir();
    auto target = store::plan_data_home_directory(parent, current);
    if (!target)
        return std::unexpected(target.error());
    auto resolved_target = store::resolve_final_path(*target);
    auto resolved_current = store::resolve_final_path(current);
    if (resolved_target && resolved_current && *resolved_target == *resolved_current)
        return util::display_path(*target);

    const fs::path app_data = host.app_data_dir();
    const fs::path hold = app_data / store::kRelocateHoldName;
    if (auto opened = host.open_placeholder(hold); !opened)
        return std::unexpected(opened.error());
    auto account = host.hand_over_store();
    if (!account)
        return std::unexpected(fmt::format("更改位置前安全备份失败：{}", account.error().backup_error));
    host.pause(std::chrono::milliseconds(200));

    std::expected<fs::path, store::MoveError> moved = std::unexpected(store::MoveError{});
    auto old_home = store::resolve_final_path(current);
    if (!old_home) {
        moved = std::unexpected(store::MoveError{store::MoveErrorKind::Failed,
                                                 fmt::format("无法读取当前保存位置：{}", old_home.error())});
    } else {
        store::MoveOptions manual = options;
        manual.manual = true;
        if (*account) {
            const std::string id = **account;
            manual.check_target = [&host, id](const fs::path& folder) {
                return host.check_account_profile(folder, id);
            };
        }
        moved = store::move_data_home(app_data, *old_home, *target, manual);
    }

    // Where the pointer names the folder the program goes on with: the target after a move, even one
    // whose pointer could not be put back, else the old folder.
    const bool at_target = moved || moved.error().kind == store::MoveErrorKind::PointerNotRestored;
    const fs::path kept = moved       ? *moved
                          : at_target ? store::resolved_or_given(*target)
                          : old_home  ? *old_home
                                      : current;
    auto reopened = host.reopen_at(kept, *account);
    if (!reopened) {
        const std::string cause = strip_all(reopened.error(), kAccountLockedPrefix);
        if (!at_target)
            return std::unexpected(
                fmt::format("{}。已尝试继续使用原位置，但未能重新打开数据：{}", moved.error().text, cause));
        return std::unexpected(fmt::format("保存位置已改为 {}，但重新打开数据失败，请重启Quorvelle。{}",
                                           util::display_path(kept), cause));
    }
    (void)store::remove_path_with_retry(hold);
    if (auto guarded = host.after_reopen(); !guarded)
        return std::unexpected(guarded.error());
    if (!moved)
        return std::unexpected(moved.error().text);
    return util::display_path(kept);
}

}  // namespace quorvelle::commands
