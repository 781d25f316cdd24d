#include "platform/linux/file_manager_linux.h"

#include "platform/linux/processes_linux.h"
#include "util/result.h"

namespace quorvelle::platform {

Result<> XdgFileManager::open_folder(const std::filesystem::path& folder) {
    auto program = find_program(opener_);
    if (!program)
        return std::unexpected(std::move(program.error()));
    // The opener's own working folder stays out of the data home, which a later move removes.
    return spawn_detached_with(*program, {folder.string()}, "/");
}

}  // namespace quorvelle::platform
