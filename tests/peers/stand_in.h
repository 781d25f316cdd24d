#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/temp_folder.h"

namespace quorvelle::peers {

// One Node stand-in of tests/peers/ run as its own process with a fresh state folder: started with
// `--state DIR`, ready once it has printed "ready {json}", stopped with SIGTERM when destroyed. Every
// further line it prints is kept, so a test can wait for one.
class StandIn {
  public:
    // `script` relative to tests/peers/.
    explicit StandIn(std::string_view script);
    StandIn(const StandIn&) = delete;
    StandIn& operator=(const StandIn&) = delete;
    ~StandIn();

    // The JSON of the ready line; null when the process never got there (`failure` says why).
    [[nodiscard]] const nlohmann::json& ready() const { return ready_; }
    [[nodiscard]] const std::string& failure() const { return failure_; }
    [[nodiscard]] const std::filesystem::path& state() const { return state_.path(); }

    // Waits (at most 30 s) until `count` printed lines equal `line`; false when they did not come.
    [[nodiscard]] bool wait_for_lines(std::string_view line, std::size_t count);
    [[nodiscard]] std::size_t lines_equal(std::string_view line);
    // Writes a file of the state folder (over any earlier one).
    void write(std::string_view name, std::string_view content) const;

  private:
    void read_output(int fd);

    fakes::TempFolder state_;
    pid_t pid_ = -1;
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
    bool ended_ = false;
    nlohmann::json ready_;
    std::string failure_;
};

}  // namespace quorvelle::peers
