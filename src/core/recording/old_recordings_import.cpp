/*
 * Brings recordings from an older flat folder into the day folders of an account, one file at a
 * time. For each name not yet in the JSON record, it picks a day and a target name, copies through
 * a temporary file, and rewrites the record before moving on. An interrupted run can therefore
 * resume: recorded names are skipped, and a finished but unrecorded copy that kept its name is
 * recognised by its digest. The first error ends the run and leaves earlier copies and their
 * entries in place.
 */
#include "recording/old_recordings_import.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>
#include <vector>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "recording/account_folders.h"
#include "util/descriptor.h"
#include "util/io_errors.h"
#include "util/private_files.h"
#include "util/random_ids.h"
#include "util/text_files.h"

namespace quorvelle::recording {

namespace fs = std::filesystem;

namespace {

std::error_code last_error() {
    return {errno, std::system_category()};
}

std::string system_text(const std::error_code& error) {
    return util::io_error_text(error);
}

// An older file worth importing: a recording's name, a regular file (no folder, link or device), and
// not yet in the record.
bool importable_name(std::string_view name) {
    if (!name.starts_with(kRecordingNamePrefix) || name.find_first_of("/\\:") != std::string_view::npos)
        return false;
    // A ".part.wav" passes because it also ends in ".wav", while a ".part.m4a" is turned away as
    // an unfinished conversion.
    return (name.ends_with(".m4a") || name.ends_with(".wav")) && !name.ends_with(".part.m4a");
}

// Treats ".part.wav" as one extension, so the number added by choose_target goes before it:
// "X.part.wav" becomes "X_旧录音1.part.wav" and keeps its full ending.
std::string extension_of(std::string_view name) {
    if (name.ends_with(".part.wav"))
        return ".part.wav";
    return name.ends_with(".wav") ? ".wav" : ".m4a";
}

std::string local_day(std::time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return text;
}

// Uses lstat, so a symbolic link is seen as a link and fails the S_ISREG tests instead of standing
// for its target. Any failure, not just a missing file, comes back as none.
std::optional<struct stat> lstat_of(const fs::path& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0)
        return std::nullopt;
    return status;
}

// Where the file goes in its day folder, or none when an equal file is already there.
struct Target {
    fs::path path;
    bool present = false;
};

Result<Target> choose_target(const fs::path& day_folder, std::string_view name, const fs::path& older_file) {
    const fs::path same = day_folder / std::string(name);
    const auto there = lstat_of(same);
    if (!there)
        return Target{same};
    if (S_ISREG(there->st_mode)) {
        auto theirs = file_sha256(same);
        if (!theirs)
            return std::unexpected(std::move(theirs.error()));
        auto ours = file_sha256(older_file);
        if (!ours)
            return std::unexpected(std::move(ours.error()));
        // The same content is already there, so no second copy is made and the caller only records
        // it.
        if (*theirs == *ours)
            return Target{same, true};
    }
    const std::string extension = extension_of(name);
    const std::string_view stem = name.substr(0, name.size() - extension.size());
    // Takes the first free number: if "A.wav" holds other content and "A_旧录音1.wav" exists, the
    // result is "A_旧录音2.wav". The name is free only at this moment, so copy_into guards the rename
    // again.
    for (int n = 1; n <= 9999; ++n) {
        const fs::path candidate = day_folder / fmt::format("{}_旧录音{}{}", stem, n, extension);
        if (!lstat_of(candidate))
            return Target{candidate};
    }
    return std::unexpected(std::string(kTooManyNameClashesText));
}

// Copies `older_file` (`listed_size` bytes when listed) to `target` through a temporary file of the day
// folder; the cause of a failure, after which no temporary file is left.
Result<> copy_into(const fs::path& older_file, std::uint64_t listed_size, const fs::path& target) {
    // Lies in the target's own folder, since a rename cannot cross file systems.
    const fs::path temporary = target.parent_path() / fmt::format(".导入-{}.tmp", util::new_hyphenated_uuid());
    util::Descriptor out(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                                util::kPrivateFileMode));
    if (!out.valid())
        return std::unexpected(system_text(last_error()));
    // The cause is built before this runs, so errno is read before close and unlink can change it.
    auto failed = [&](std::string cause) -> Result<> {
        (void)out.close();
        ::unlink(temporary.c_str());
        return std::unexpected(fmt::format(fmt::runtime(kOlderFileNotImportedText), cause));
    };
    util::Descriptor in(::open(older_file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!in.valid())
        return failed(system_text(last_error()));
    auto copied = copy_stream(in.get(), out.get());
    if (!copied)
        return failed(system_text(copied.error()));
    struct stat now {};
    if (::fstat(in.get(), &now) != 0)
        return failed(system_text(last_error()));
    // Three sizes must agree: the one listed before the copy, the bytes read, and the size
    // afterwards. With 1000 listed, 1000 copied and 1200 now, the file is still growing and the
    // copy is dropped.
    if (*copied != listed_size || static_cast<std::uint64_t>(now.st_size) != *copied)
        return failed(std::string(kOlderFileChangingText));
    // The data is flushed before the rename; otherwise a crash could leave the final name on an
    // incomplete file.
    if (::fsync(out.get()) != 0)
        return failed(system_text(last_error()));
    if (auto closed = out.close())
        return failed(system_text(closed));
    // RENAME_NOREPLACE makes the kernel refuse if the target appeared since choose_target looked,
    // so that file stays as it is.
    if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0)
        return failed(system_text(last_error()));
    // The new name must survive a crash before the record names it.
    if (util::Descriptor folder(::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        folder.valid())
        (void)::fsync(folder.get());
    return {};
}

Result<> write_record(const fs::path& account, const std::map<std::string, std::string>& record) {
    // nlohmann's object is a std::map too: the keys come out in byte order.
    const std::string text = nlohmann::json(record).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return util::write_text_atomically(account / std::string(kImportRecordFileName), text,
                                       fmt::format(".导入记录-{}.tmp", util::new_hyphenated_uuid()));
}

}  // namespace

Result<Sha256> file_sha256(const fs::path& path) {
    util::Descriptor in(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in.valid())
        return std::unexpected(system_text(last_error()));
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        return std::unexpected(std::string("SHA-256 unavailable"));
    std::vector<unsigned char> block(64 * 1024);
    for (;;) {
        const ssize_t got = ::read(in.get(), block.data(), block.size());
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(system_text(last_error()));
        }
        if (got == 0)
            break;
        EVP_DigestUpdate(context.get(), block.data(), static_cast<std::size_t>(got));
    }
    Sha256 digest{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(context.get(), digest.data(), &length);
    return digest;
}

std::expected<std::uint64_t, std::error_code> copy_stream(int from, int to) {
    char buffer[8 * 1024];
    std::uint64_t total = 0;
    for (;;) {
        const ssize_t got = ::read(from, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(last_error());
        }
        if (got == 0)
            return total;
        if (auto written = util::write_all(to, std::string_view(buffer, static_cast<std::size_t>(got))))
            return std::unexpected(written);
        total += static_cast<std::uint64_t>(got);
    }
}

Result<std::map<std::string, std::string>> json_parse_string_map(std::string_view bytes) {
    // With exceptions turned off, malformed input comes back as a discarded value, which has to be
    // tested first.
    const auto value = nlohmann::json::parse(bytes, nullptr, false);
    if (value.is_discarded())
        return std::unexpected(std::string("not JSON"));
    if (!value.is_object())
        return std::unexpected(std::string("not an object"));
    std::map<std::string, std::string> map;
    for (const auto& [key, item] : value.items()) {
        if (!item.is_string())
            return std::unexpected(fmt::format("`{}` is not a string", key));
        map.emplace(key, item.get<std::string>());
    }
    return map;
}

Result<std::size_t> import_old_recordings(const fs::path& account, const fs::path& older) {
    if (!is_plain_folder(older))
        return 0;
    const fs::path record_path = account / std::string(kImportRecordFileName);
    std::map<std::string, std::string> record;
    auto text = util::read_file_if_present(record_path);
    if (!text)
        return std::unexpected(system_text(text.error()));
    // An absent record means a first import and leaves the map empty. One that exists but cannot
    // be parsed stops the import, because going on would lose track of what was already copied.
    if (*text) {
        auto parsed = json_parse_string_map(**text);
        if (!parsed)
            return std::unexpected(std::string(kImportRecordDamagedText));
        record = std::move(*parsed);
    }
    std::error_code error;
    // Paths are collected before anything is copied, so a listing that fails midway ends the run
    // with nothing imported. An error also turns the iterator into the end iterator, which is why
    // the error is tested again after the loop.
    fs::directory_iterator entries(older, error);
    std::vector<fs::path> files;
    for (; !error && entries != fs::directory_iterator(); entries.increment(error))
        files.push_back(entries->path());
    if (error)
        return std::unexpected(system_text(error));
    std::size_t copied = 0;
    for (const fs::path& file : files) {
        const std::string name = util::lossy_utf8(file.filename().string());
        const auto status = lstat_of(file);
        if (!importable_name(name) || !status || !S_ISREG(status->st_mode) || record.contains(name))
            continue;
        // The day comes from the name if either form is recognised; the modification time, as a
        // local date, is the last resort.
        std::optional<std::string> day = recording_name_day(name);
        if (!day)
            day = legacy_recording_name_day(name);
        if (!day)
            day = local_day(status->st_mtime);
        auto day_folder = day_folder_path(account, *day);
        if (!day_folder)
            return std::unexpected(std::move(day_folder.error()));
        auto target = choose_target(*day_folder, name, file);
        if (!target)
            return std::unexpected(std::move(target.error()));
        if (!target->present) {
            if (auto done = copy_into(file, static_cast<std::uint64_t>(status->st_size), target->path); !done)
                return std::unexpected(std::move(done.error()));
            ++copied;
        }
        // Keyed by the older name, with the day and final name as the value, so a copy that got a
        // number is still matched to its source. An equal file that was already present is
        // recorded here too, but not counted.
        record[name] = fmt::format("{}/{}", *day, target->path.filename().string());
        if (auto written = write_record(account, record); !written)
            return std::unexpected(std::move(written.error()));
    }
    return copied;
}

}  // namespace quorvelle::recording
