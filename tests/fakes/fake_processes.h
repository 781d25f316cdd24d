/*
 * Answers process queries, waits and spawns from values a test sets beforehand, without starting
 * or waiting for a real process. Waits and spawns are recorded before their answer is chosen, so
 * failed attempts show up too.
 */
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/processes.h"

namespace quorvelle::fakes {

// Processes with scripted answers; records every wait and spawn.
class FakeProcesses : public platform::Processes {
  public:
    struct Wait {
        std::uint32_t pid;
        std::chrono::milliseconds timeout;
    };
    struct Spawn {
        std::filesystem::path program;
        std::filesystem::path working_dir;
        std::vector<std::string> arguments;
    };

    std::uint32_t pid = 4242;
    std::expected<std::filesystem::path, std::string> executable =
        std::filesystem::path("/opt/quorvelle/quorvelle");
    // Answer of a wait by pid; a pid not listed cannot be opened.
    std::map<std::uint32_t, WaitResult> wait_results;
    // Answers of the spawns in turn; past the list, `spawn_result`.
    std::vector<std::expected<void, std::string>> spawn_results;
    // Success by default, so a test that scripts nothing sees every spawn succeed.
    std::expected<void, std::string> spawn_result;

    std::vector<Wait> waits;
    std::vector<Spawn> spawns;

    [[nodiscard]] std::uint32_t current_pid() const override { return pid; }
    [[nodiscard]] std::expected<std::filesystem::path, std::string> current_executable() const override {
        return executable;
    }
    // Returns at once whatever the timeout, which is only recorded.
    WaitResult wait_for_exit(std::uint32_t target, std::chrono::milliseconds timeout) override {
        waits.push_back({target, timeout});
        auto found = wait_results.find(target);
        return found == wait_results.end() ? WaitResult::CannotOpen : found->second;
    }
    std::expected<void, std::string> spawn_detached(const std::filesystem::path& program,
                                                    const std::filesystem::path& working_dir,
                                                    const std::vector<std::string>& arguments) override {
        spawns.push_back({program, working_dir, arguments});
        // The call is already recorded, so its index is size - 1. With two scripted results, the
        // first spawn takes index 0, the second index 1, and the third falls through to the fixed
        // answer. Clearing the recorded spawns therefore also starts the script again from the
        // top.
        return spawns.size() <= spawn_results.size() ? spawn_results[spawns.size() - 1] : spawn_result;
    }
};

}  // namespace quorvelle::fakes
