#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/processes.h"
#include "util/result.h"

namespace quorvelle::platform {

// Processes on Linux: /proc/self/exe, pidfd waits and double-forked detached children.
class LinuxProcesses final : public Processes {
  public:
    enum class WaitMethod {
        Pidfd,    // pidfd_open(2) and poll, falling back to polling when the kernel has no pidfd
        Polling,  // kill(pid, 0) every 50 ms
    };

    explicit LinuxProcesses(WaitMethod method = WaitMethod::Pidfd) : method_(method) {}

    [[nodiscard]] std::uint32_t current_pid() const override;
    [[nodiscard]] Result<std::filesystem::path> current_executable() const override;
    WaitResult wait_for_exit(std::uint32_t pid, std::chrono::milliseconds timeout) override;
    // The child runs in a session of its own and is reaped by the intermediate process, so no zombie
    // stays behind; an exec failure in the child is reported here as the system's text.
    Result<> spawn_detached(const std::filesystem::path& program, const std::filesystem::path& working_dir,
                            const std::vector<std::string>& arguments) override;

  private:
    WaitMethod method_;
};

// `name` itself when it holds a slash, else the first executable file of that name on PATH; the
// system's text for "No such file or directory" when there is none.
[[nodiscard]] Result<std::filesystem::path> find_program(std::string_view name);

// The file-creation mask detached children start with. The program runs with a private mask of its own;
// what the user opens from it (an editor on an attachment, the file manager) keeps the user's.
void set_children_umask(mode_t mask);

// Starts `program` with `arguments` as `LinuxProcesses::spawn_detached` starts it.
[[nodiscard]] Result<> spawn_detached_with(const std::filesystem::path& program,
                                           const std::vector<std::string>& arguments,
                                           const std::filesystem::path& working_dir);

}  // namespace quorvelle::platform
