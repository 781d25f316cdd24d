/*
 * Holds large replies in memory until the page reads them by path, and offers a text as a device
 * Qt can read from. One lock guards the map in every method that touches it.
 */
#include "app/reply_bodies.h"

#include <algorithm>
#include <cstring>

#include "util/random_ids.h"

namespace quorvelle::app {

std::string ReplyBodies::keep(std::uintptr_t owner, std::string body) {
    std::string token = util::new_record_id();
    std::string path = std::string(kReplyBodyPrefix) + token;
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(mutex_);
    // Old bodies are swept only here, so one past its lifetime can still be taken until another is
    // kept.
    std::erase_if(bodies_, [&](const auto& entry) { return now - entry.second.kept > kReplyBodyLifetime; });
    bodies_.emplace(std::move(token), Body{owner, now, std::move(body)});
    return path;
}

std::optional<std::string> ReplyBodies::take(std::string_view path) {
    if (!path.starts_with(kReplyBodyPrefix))
        return std::nullopt;
    path.remove_prefix(kReplyBodyPrefix.size());
    std::lock_guard lock(mutex_);
    auto found = bodies_.find(std::string(path));
    if (found == bodies_.end())
        return std::nullopt;
    // Moved out and erased under the same lock, so of two reads of one path the second finds
    // nothing.
    std::string bytes = std::move(found->second.bytes);
    bodies_.erase(found);
    return bytes;
}

void ReplyBodies::drop(std::uintptr_t owner) {
    std::lock_guard lock(mutex_);
    std::erase_if(bodies_, [&](const auto& entry) { return entry.second.owner == owner; });
}

std::size_t ReplyBodies::size() const {
    std::lock_guard lock(mutex_);
    return bodies_.size();
}

TextDevice::TextDevice(std::string text, QObject* parent) : QIODevice(parent), text_(std::move(text)) {}

qint64 TextDevice::readData(char* data, qint64 max_size) {
    const qint64 at = pos();
    // At position 8 of 10 bytes, a read of up to 64 gives 2; at the end it gives 0.
    const qint64 count = std::min(max_size, size() - at);
    if (count <= 0)
        return 0;
    std::memcpy(data, text_.data() + at, static_cast<std::size_t>(count));
    return count;
}

}  // namespace quorvelle::app
