#include "shell/uninstaller.h"

#include <filesystem>
#include <system_error>

#include <fmt/core.h>

#include "commands/command_catalogue.h"
#include "util/result.h"

namespace quorvelle::shell {

Result<> launch_installed_uninstaller(platform::Processes& processes) {
    auto executable = processes.current_executable();
    if (!executable)
        return std::unexpected(executable.error());
    const std::filesystem::path folder = executable->parent_path();
    if (folder.empty())
        return std::unexpected(std::string("无法找到安装目录"));
    const std::filesystem::path uninstaller = folder / kUninstallerFileName;
    std::error_code error;
    if (!std::filesystem::is_regular_file(uninstaller, error)) {
        return std::unexpected(std::string("安装目录没有卸载程序，请从 Windows 已安装的应用中卸载"));
    }
    if (auto started = processes.spawn_detached(uninstaller, folder, {}); !started) {
        return std::unexpected(fmt::format("无法打开卸载向导：{}", started.error()));
    }
    return {};
}

commands::Command launch_installed_uninstaller_command(platform::Processes& processes) {
    return commands::command_for("launch_installed_uninstaller")
        .run([&processes](commands::CommandContext&) -> commands::CommandResult {
            if (auto launched = launch_installed_uninstaller(processes); !launched) {
                return std::unexpected(commands::Json(launched.error()));
            }
            return commands::Json(nullptr);
        });
}

}  // namespace quorvelle::shell
