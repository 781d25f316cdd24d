#include "app/reply_bodies.h"


#include "util/random_ids.h"

namespace quorvelle::app {

std::string ReplyBodies::keep(std::uintptr_t owner, QByteArray body) {
    std::string token = util::new_record_id();
    std::string path = std::string(kReplyBodyPrefix) + token;
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(mutex_);
    std::erase_if(bodies_, [&](const auto& entry) { return now - entry.second.kept > kReplyBodyLifetime; });
    bodies_.emplace(std::move(token), Body{owner, now, std::move(body)});
    return path;
}

std::optional<QByteArray> ReplyBodies::take(std::string_view path) {
    if (!path.starts_with(kReplyBodyPrefix))
        return std::nullopt;
    path.remove_prefix(kReplyBodyPrefix.size());
    std::lock_guard lock(mutex_);
    auto found = bodies_.find(std::string(path));
    if (found == bodies_.end())
        return std::nullopt;
    QByteArray bytes = std::move(found->second.bytes);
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

}  // namespace quorvelle::app
