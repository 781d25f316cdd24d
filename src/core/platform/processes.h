#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "util/result.h"

namespace quorvelle::platform {

// Processes of the operating system, as the shell needs them.
class Processes {
public:
    virtual ~Processes() = default;

    [[nodiscard]] virtual std::uint32_t current_pid() const = 0;
    // Path of the running executable; the error is the system's text.
    [[nodiscard]] virtual Result<std::filesystem::path> current_executable() const = 0;

    enum class WaitResult { Exited, TimedOut, CannotOpen };
    // Waits for the process to end, at most `timeout`. CannotOpen when it cannot be watched at all
    // (it may have ended already).
    virtual WaitResult wait_for_exit(std::uint32_t pid, std::chrono::milliseconds timeout) = 0;

    // Starts `program` with `arguments` in `working_dir`, in a session of its own with its standard
    // streams on /dev/null, and does not wait for it or keep a handle. A name without "/" is looked up
    // on PATH.
    virtual Result<> spawn_detached(const std::filesystem::path& program, const std::filesystem::path& working_dir,
                                    const std::vector<std::string>& arguments) = 0;
};

}  // namespace quorvelle::platform
