/*
 * Writes a stream of bytes to a file on a worker thread and updates a digest with the same bytes.
 * The caller's side fills `current_` and moves each full block to `full_`; the worker writes it,
 * hashes it and returns it to `spare_` for reuse. `mutex_` guards the two lists and `closing_`,
 * and `changed_` wakes either side. `current_` and `finished_` have no lock, so append and finish
 * must not run at the same time. The digest may be used elsewhere only after finish has joined the
 * worker.
 */
#include "updates/partial_file_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

namespace quorvelle::updates {

namespace {

bool write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t done = ::write(fd, data, size);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return false;
        // A write may take only part of the data. If 1000000 of 1048576 bytes are taken, the next
        // round writes the remaining 48576.
        data += done;
        size -= static_cast<std::size_t>(done);
    }
    return true;
}

}  // namespace

struct PartialFileWriter::Block {
    // The buffer starts uninitialised, so only its first `size` bytes may be read.
    std::unique_ptr<char[]> bytes = std::make_unique_for_overwrite<char[]>(kBlockBytes);
    std::size_t size = 0;
};

Result<std::unique_ptr<PartialFileWriter>> PartialFileWriter::open(const std::filesystem::path& path, bool append,
                                                                   RunningDigest& digest) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0666);
    if (fd < 0)
        return std::unexpected(fmt::format("{}: {}", path.string(), std::strerror(errno)));
    // Allocating the blocks or starting the thread can throw. The destructor does not run for a
    // half-built object, so the descriptor is closed here.
    try {
        return std::unique_ptr<PartialFileWriter>(new PartialFileWriter(fd, digest));
    } catch (const std::exception& error) {
        ::close(fd);
        return std::unexpected(std::string(error.what()));
    }
}

PartialFileWriter::PartialFileWriter(int fd, RunningDigest& digest) : fd_(fd), digest_(digest) {
    // All blocks and their places up front: an append runs inside the client's callback, where nothing
    // may throw.
    full_.reserve(kBlocks);
    spare_.reserve(kBlocks);
    for (std::size_t i = 0; i < kBlocks; ++i)
        spare_.push_back(std::make_unique<Block>());
    // Started last, because the worker uses the lists at once.
    worker_ = std::thread([this] { work(); });
}

PartialFileWriter::~PartialFileWriter() { (void)finish(); }

bool PartialFileWriter::append(std::string_view bytes) {
    while (!bytes.empty()) {
        // Writing happens later on the worker, so a failure may first show in a later append, or
        // only in finish.
        if (failed_.load(std::memory_order_relaxed))
            return false;
        if (!current_) {
            std::unique_lock lock(mutex_);
            // Blocks while the worker holds or has queued every block. The worker returns blocks
            // even after a failed write, so this wait cannot hang on a full disk.
            changed_.wait(lock, [&] { return !spare_.empty(); });
            current_ = std::move(spare_.back());
            spare_.pop_back();
        }
        // With 1048000 bytes in the block and 1000 arriving, 576 fill it and the other 424 open
        // the next one.
        const std::size_t taken = std::min(kBlockBytes - current_->size, bytes.size());
        std::memcpy(current_->bytes.get() + current_->size, bytes.data(), taken);
        current_->size += taken;
        bytes.remove_prefix(taken);
        if (current_->size == kBlockBytes)
            hand_on();
    }
    return !failed_.load(std::memory_order_relaxed);
}

void PartialFileWriter::hand_on() {
    {
        std::lock_guard lock(mutex_);
        full_.push_back(std::move(current_));
    }
    changed_.notify_all();
}

void PartialFileWriter::work() {
    for (;;) {
        std::unique_ptr<Block> block;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return !full_.empty() || closing_; });
            // `closing_` alone does not stop the worker: it leaves only when the list is empty, so
            // queued blocks are still written.
            if (full_.empty())
                return;
            block = std::move(full_.front());
            full_.erase(full_.begin());
        }
        // After a failed write nothing more is kept, so the file never has a gap.
        if (!failed_.load(std::memory_order_relaxed)) {
            // Runs outside the lock so appends can go on meanwhile. The digest takes a block only
            // after all of it was written.
            if (write_all(fd_, block->bytes.get(), block->size))
                digest_.update(std::string_view(block->bytes.get(), block->size));
            else
                failed_.store(true);
        }
        block->size = 0;
        {
            std::lock_guard lock(mutex_);
            spare_.push_back(std::move(block));
        }
        changed_.notify_all();
    }
}

bool PartialFileWriter::finish() {
    if (finished_)
        return written_;
    finished_ = true;
    if (current_ && current_->size > 0)
        hand_on();
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    changed_.notify_all();
    // Joining before the close keeps the descriptor valid for the last writes and makes the
    // worker's digest updates visible to the caller.
    worker_.join();
    const bool closed = ::close(fd_) == 0;
    written_ = closed && !failed_.load();
    return written_;
}

}  // namespace quorvelle::updates
