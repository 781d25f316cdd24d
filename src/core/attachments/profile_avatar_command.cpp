/*
 * Lets the user choose a picture file and returns its bytes as Base64 with a type taken from the
 * content. A process-wide flag admits one caller at a time and stays set through the dialog, the
 * reading and the encoding. The chosen path goes through a bounded read, then the signature check,
 * and only then is it encoded. The command wraps this and maps "nothing picked" to null.
 */
#include "attachments/profile_avatar_command.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <fmt/core.h>
#include <sys/stat.h>
#include <unistd.h>

#include "commands/command_catalogue.h"
#include "notes/note_uploads.h"
#include "platform/file_dialogs.h"

namespace quorvelle::attachments {

namespace {

std::atomic<bool> picker_open{false};

std::string unreadable(int code) { return fmt::format(fmt::runtime(kAvatarUnreadableText), std::strerror(code)); }

// Each length test comes before the bytes are touched, so short or empty input falls through to
// none. For WebP, bytes 4 to 7 are skipped because they hold the RIFF length, which varies from
// file to file.
std::optional<std::string> avatar_mime(const std::vector<std::uint8_t>& bytes) {
    static constexpr std::uint8_t kPng[] = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};
    if (bytes.size() >= 8 && std::equal(std::begin(kPng), std::end(kPng), bytes.begin()))
        return "image/png";
    if (bytes.size() >= 3 && bytes[0] == 0xff && bytes[1] == 0xd8 && bytes[2] == 0xff)
        return "image/jpeg";
    if (bytes.size() >= 12 && std::memcmp(bytes.data(), "RIFF", 4) == 0 && std::memcmp(bytes.data() + 8, "WEBP", 4) == 0)
        return "image/webp";
    return std::nullopt;
}

// Reads at most one byte past the limit, so a file that grew after its size was taken is refused too.
Result<std::vector<std::uint8_t>> read_avatar_file(const std::string& path) {
    // Error texts below are built from `errno` before `closer` runs, so closing the descriptor
    // can't change the reason reported.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::unexpected(unreadable(errno));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        return std::unexpected(unreadable(errno));
    if (static_cast<std::uint64_t>(status.st_size) > kMaxAvatarBytes)
        return std::unexpected(std::string(kAvatarTooLargeText));
    std::vector<std::uint8_t> bytes(kMaxAvatarBytes + 1);
    std::size_t got = 0;
    // A read may return fewer bytes than asked, so the loop adds them up. With exactly 5242880
    // bytes, the next read asks for the one byte left, gets 0 and ends; one byte more fills the
    // buffer and is refused below.
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::unexpected(unreadable(errno));
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    if (got > kMaxAvatarBytes)
        return std::unexpected(std::string(kAvatarTooLargeText));
    bytes.resize(got);
    return bytes;
}

}  // namespace

Result<std::optional<PickedProfileAvatar>> pick_profile_avatar(platform::NativeFileDialogs& dialogs,
                                                              std::string_view owner_label) {
    // `exchange` returns the previous value, so only the caller that turned false into true goes
    // on.
    if (picker_open.exchange(true))
        return std::optional<PickedProfileAvatar>();
    // Must stay below the early return above: otherwise a refused second caller would clear the
    // flag the first still holds.
    struct Release {
        ~Release() { picker_open.store(false); }
    } release;
    const auto chosen = dialogs.open_files(
        {std::string(owner_label), "选择头像", {{"图片", {"png", "jpg", "jpeg", "webp"}}}, false, true});
    if (chosen.empty())
        return std::optional<PickedProfileAvatar>();
    auto bytes = read_avatar_file(chosen.front());
    if (!bytes)
        return std::unexpected(std::move(bytes.error()));
    auto mime = avatar_mime(*bytes);
    if (!mime)
        return std::unexpected(std::string(kAvatarTypeText));
    return std::optional<PickedProfileAvatar>(PickedProfileAvatar{*mime, notes::base64_encode(*bytes)});
}

commands::Command pick_profile_avatar_command() {
    return commands::command_for("pick_profile_avatar")
        .state<platform::NativeFileDialogs>("dialogs")
        .run([](commands::CommandContext& context) -> commands::CommandResult {
            auto picked = pick_profile_avatar(*context.state<platform::NativeFileDialogs>(), context.caller_label());
            if (!picked)
                return std::unexpected(commands::Json(std::move(picked.error())));
            // The outer result was an error or not; the inner optional is empty both after a
            // cancel and when another picker was open.
            if (!*picked)
                return commands::Json(nullptr);
            return commands::Json{{"mime", (*picked)->mime}, {"data", (*picked)->data}};
        });
}

}  // namespace quorvelle::attachments
