#include "shell/update_handoff.h"

#include <array>
#include <ctime>
#include <fstream>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "commands/app_state.h"
#include "commands/command_catalogue.h"
#include "platform/tray_control.h"
#include "shell/app_lifecycle.h"
#include "shell/diagnostics_log.h"
#include "shell/lifecycle.h"
#include "store/data_home_layout.h"
#include "updates/installer_download.h"
#include "updates/installer_file.h"
#include "updates/update_download.h"

namespace quorvelle::shell {

namespace {

namespace fs = std::filesystem;
using commands::Json;

constexpr std::string_view kNothingDownloaded = "请先下载安装包";
constexpr std::string_view kOtherRelease = "已下载文件与当前发布版本不一致，请重新下载";
constexpr std::string_view kChangedOnDisk = "安装包完整性校验失败，文件已删除";
constexpr std::string_view kCannotStart =
    "安装包已下载并校验，但无法启动安装程序：{}。请重试安装；仍失败可从官网下载后手动安装，无需卸载或删除本机数据。";
constexpr std::uint64_t kHandoffMs = 30000;
constexpr std::array<std::string_view, 4> kHiddenWindows = {"main", "todo-editor", "quick-add", "export"};

std::unexpected<commands::Reply> refuse(std::string text) { return std::unexpected(commands::Reply(Json(std::move(text)))); }

// Local time with its offset, as RFC 3339 writes it.
std::string local_time_text() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[40];
    if (std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local) == 0)
        return {};
    // strftime writes the offset as +0800; RFC 3339 wants +08:00.
    const std::string_view written(text);
    if (written.size() < 5)
        return std::string(written);
    return fmt::format("{}:{}", written.substr(0, written.size() - 2), written.substr(written.size() - 2));
}

}  // namespace

Result<> launch_update_installer(platform::Processes& processes, const fs::path& installer) {
    const std::vector<std::string> arguments = {"apt-get", "install", "-y", "--reinstall", installer.string()};
    auto started = processes.spawn_detached("pkexec", "/", arguments);
    const auto denied = [](const std::string& text) {
        return text == std::generic_category().message(EACCES) || text == std::generic_category().message(EPERM);
    };
    if (!started && denied(started.error()))
        started = processes.spawn_detached("pkexec", "/", arguments);
    return started;
}

commands::Command install_downloaded_update_command(platform::Processes& processes, updates::ReleaseTrust trust) {
    return commands::command_for("install_downloaded_update")
        .state<updates::UpdateDownloadState>("state")
        .run([&processes, trust = std::move(trust)](commands::CommandContext& context) -> commands::CommandResult {
            commands::AppHandle& app = context.app();
            auto state = context.state<updates::UpdateDownloadState>();
            updates::ReadyInstaller ready;
            {
                std::lock_guard lock(state->mutex);
                if (!state->ready)
                    return refuse(std::string(kNothingDownloaded));
                ready = *state->ready;
            }
            auto release = updates::load_verified_release(app, true, trust);
            if (!release)
                return refuse(std::move(release.error()));
            const std::string expected = updates::ascii_lower(release->sha256);
            if (ready.version != release->version || updates::ascii_lower(ready.sha256) != expected)
                return refuse(std::string(kOtherRelease));
            auto digest = updates::hash_installer_file(ready.path);
            if (!digest)
                return refuse(std::move(digest.error()));
            if (*digest != expected) {
                std::error_code ignored;
                fs::remove(ready.path, ignored);
                // The file is gone, so it is no longer a download that is ready.
                std::lock_guard lock(state->mutex);
                if (state->ready && state->ready->path == ready.path)
                    state->ready.reset();
                return refuse(std::string(kChangedOnDisk));
            }
            auto app_state = app.states().get<commands::AppState>();
            if (app_state)
                exit_checkpoint(*app_state);
            if (auto checked = updates::check_installer_executable(ready.path, {"quorvelle", release->version, trust.target.arch});
                !checked)
                return refuse(std::move(checked.error()));
            if (auto started = launch_update_installer(processes, ready.path); !started)
                return refuse(fmt::format(fmt::runtime(kCannotStart), started.error()));

            // The installer runs: from here every step is best effort and the reply is null.
            const fs::path data = app_state ? app_state->current_data_dir() : fs::path();
            if (!data.empty()) {
                append_diagnostic_event(data, "app.planned_upgrade", Json::object());
                mark_clean_shutdown(data);
                std::error_code ignored;
                fs::create_directories(data, ignored);
                std::ofstream(data / store::kUpgradePendingName, std::ios::binary | std::ios::trunc) << local_time_text();
            }
            if (auto lifecycle = app.states().get<Lifecycle>()) {
                lifecycle->install_handoff_until = lifecycle_stamp(*lifecycle) + kHandoffMs;
                log_event(*lifecycle, "app.install_handoff");
            }
            for (std::string_view label : kHiddenWindows) {
                if (!app.windows().exists(label))
                    continue;
                (void)app.windows().set_always_on_top(label, false);
                (void)app.windows().hide(label);
            }
            if (auto tray = app.states().get<platform::TrayControl>())
                tray->hide_tray();
            return Json(nullptr);
        });
}

}  // namespace quorvelle::shell
