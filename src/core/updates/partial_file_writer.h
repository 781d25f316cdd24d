#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "updates/installer_file.h"
#include "util/result.h"

namespace quorvelle::updates {

// Appends a download's body to its partial file and feeds the running digest on a thread of its own, so
// the connection is read again at once while the disk and the hash catch up. Bytes are handed on in
// blocks of `kBlockBytes`; at most `kBlocks` are held, so a slow disk slows the download instead of
// filling memory. The digest sees the bytes in the order they were appended.
class PartialFileWriter {
  public:
    static constexpr std::size_t kBlockBytes = 1 << 20;
    static constexpr std::size_t kBlocks = 4;

    // Opens `path` to append after its bytes, or empties it first; the digest must outlive the writer.
    [[nodiscard]] static Result<std::unique_ptr<PartialFileWriter>> open(const std::filesystem::path& path,
                                                                        bool append, RunningDigest& digest);
    ~PartialFileWriter();
    PartialFileWriter(const PartialFileWriter&) = delete;
    PartialFileWriter& operator=(const PartialFileWriter&) = delete;

    // Takes the bytes; false once a write has failed (these bytes and later ones are not kept).
    [[nodiscard]] bool append(std::string_view bytes);
    // Hands on what is held, waits until it is written and hashed, and closes the file; true when every
    // appended byte reached the file. Later calls give the same answer.
    [[nodiscard]] bool finish();

  private:
    struct Block;
    PartialFileWriter(int fd, RunningDigest& digest);
    void work();
    void hand_on();

    int fd_;
    RunningDigest& digest_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::unique_ptr<Block>> full_;  // the oldest first
    std::vector<std::unique_ptr<Block>> spare_;
    std::unique_ptr<Block> current_;
    bool closing_ = false;
    std::atomic<bool> failed_{false};
    bool finished_ = false;
    bool written_ = false;
    std::thread worker_;
};

}  // namespace quorvelle::updates
