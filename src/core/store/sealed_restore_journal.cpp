/*
 * Keeps the record of a restore's file changes as sealed JSON and undoes such changes. Writing
 * goes from `journal_to_json` through the sealer to `write_new_file_durably`;
 * `replay_migration_journal` goes the opposite way and then puts each change through
 * `check_change`. Despite its name it changes no file: it returns the journal, and
 * `rollback_file_changes` is the method that acts on a list of changes. Path rules are applied
 * while parsing, so the later comparisons of parent folders can work on plain path text.
 */
#include "store/sealed_restore_journal.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <fmt/core.h>
#include <sys/stat.h>
#include <unistd.h>

#include "json/reader.h"
#include "json/writer.h"
#include "privacy/private_codec.h"
#include "store/data_home_layout.h"
#include "util/descriptor.h"
#include "util/io_errors.h"
#include "util/private_files.h"
#include "util/text_files.h"

namespace quorvelle::store {

namespace fs = std::filesystem;
using migration::FileChange;
using migration::Journal;
using Json = nlohmann::json;

namespace {

// File names on Linux are arbitrary bytes, while JSON text has to be UTF-8. Such a path is refused
// and not altered, because a replaced character would name another file when the journal is read
// back.
Result<std::string> path_text(const fs::path& path) {
    if (!util::is_valid_utf8(path.native()))
        return std::unexpected(std::string(kInvalidUtf8PathText));
    return path.native();
}

// With `fmt::runtime` the pattern is checked only when it is used: one that does not fit the
// single argument throws instead of failing to compile.
std::string path_refused(std::string_view text) {
    return fmt::format(fmt::runtime(kJournalPathInvalidText), text);
}

// Absolute, without "." or ".." parts and without a trailing separator.
Result<fs::path> read_path(const Json& value) {
    auto text = json::read_string(value);
    if (!text)
        return std::unexpected(std::move(text.error()));
    if (!util::is_valid_utf8(*text))
        return std::unexpected(std::string(kInvalidUtf8PathText));
    fs::path path(*text);
    // A zero byte would end the path early in system calls, which would then act on a shorter path
    // than the one checked. "/data/x/" has no file name and is refused, as is the relative "x";
    // "/data/x" passes.
    if (!path.is_absolute() || text->find('\0') != std::string::npos || !path.has_filename())
        return std::unexpected(path_refused(*text));
    // Goes by whole parts: "/data/../x" is refused, "/data/..x" is not. Without this,
    // `check_change` could compare a parent folder that is not the one the path leads to.
    for (const fs::path& part : path) {
        if (part == "." || part == "..")
            return std::unexpected(path_refused(*text));
    }
    return path;
}

// A missing key and null both mean "no path"; a value that is present but not an acceptable path
// is an error and not treated as none.
Result<std::optional<fs::path>> read_optional_path(const Json& object, std::string_view key) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return std::optional<fs::path>();
    auto path = read_path(*found);
    if (!path)
        return std::unexpected(std::move(path.error()));
    return std::optional<fs::path>(std::move(*path));
}

// `lstat` looks at the link itself and not at what it points to. A path that does not exist is no
// link, so a target that is not there yet passes.
bool is_link(const fs::path& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

// Has to be called right after the failed call, before another one can overwrite `errno`.
std::error_code last_errno() {
    return {errno, std::system_category()};
}

}  // namespace

Result<std::string> journal_to_json(const Journal& journal) {
    json::TextWriter out;
    auto checkpoint = path_text(journal.checkpoint);
    if (!checkpoint)
        return std::unexpected(std::move(checkpoint.error()));
    out.begin_object();
    out.key("checkpoint");
    out.string(*checkpoint);
    out.key("changes");
    out.begin_array();
    for (const FileChange& change : journal.changes) {
        auto target = path_text(change.target);
        if (!target)
            return std::unexpected(std::move(target.error()));
        out.begin_object();
        out.key("target");
        out.string(*target);
        // Pairs hold pointers to the optionals, so `*path` is the optional and `**path` the path
        // in it. A missing path is written as an explicit null.
        for (const auto& [key, path] : {std::pair{"before", &change.before}, std::pair{"after", &change.after}}) {
            out.key(key);
            if (!*path) {
                out.null();
                continue;
            }
            auto text = path_text(**path);
            if (!text)
                return std::unexpected(std::move(text.error()));
            out.string(*text);
        }
        out.end_object();
    }
    out.end_array();
    out.end_object();
    return out.take();
}

Result<Journal> journal_from_json(std::string_view text) {
    auto parsed = json::parse_unique_keys(text);
    if (!parsed)
        return std::unexpected(std::move(parsed.error()));
    if (!parsed->is_object())
        return std::unexpected(json::invalid_type(*parsed, "struct Journal"));
    Journal journal;
    const auto checkpoint = parsed->find("checkpoint");
    if (checkpoint == parsed->end())
        return std::unexpected(json::missing_field("checkpoint"));
    auto folder = read_path(*checkpoint);
    if (!folder)
        return std::unexpected(std::move(folder.error()));
    journal.checkpoint = std::move(*folder);
    const auto changes = parsed->find("changes");
    if (changes == parsed->end())
        return std::unexpected(json::missing_field("changes"));
    if (!changes->is_array())
        return std::unexpected(json::invalid_type(*changes, json::kExpectSequence));
    // An entry needs only "target"; other keys than the three read here are ignored. One bad entry
    // fails the whole journal.
    for (const Json& entry : *changes) {
        if (!entry.is_object())
            return std::unexpected(json::invalid_type(entry, "struct FileChange"));
        const auto target = entry.find("target");
        if (target == entry.end())
            return std::unexpected(json::missing_field("target"));
        FileChange change;
        auto target_path = read_path(*target);
        if (!target_path)
            return std::unexpected(std::move(target_path.error()));
        change.target = std::move(*target_path);
        auto before = read_optional_path(entry, "before");
        if (!before)
            return std::unexpected(std::move(before.error()));
        auto after = read_optional_path(entry, "after");
        if (!after)
            return std::unexpected(std::move(after.error()));
        change.before = std::move(*before);
        change.after = std::move(*after);
        journal.changes.push_back(std::move(change));
    }
    return journal;
}

Result<> write_new_file_durably(const fs::path& path, std::string_view bytes) {
    // O_EXCL: a journal already there belongs to a restore that is not settled.
    util::Descriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, util::kPrivateFileMode));
    // Returns before the cleanup below, so a file that was already there is not unlinked.
    if (!fd.valid())
        return std::unexpected(util::io_error_text(last_errno()));
    std::error_code error = util::write_all(fd.get(), bytes);
    if (!error && ::fsync(fd.get()) != 0)
        error = last_errno();
    // Closing can still report a failed write, so its error counts like one from writing or
    // `fsync`.
    if (!error)
        error = fd.close();
    // Removes the unfinished file; left in place, it would make the next O_EXCL open fail. `error`
    // already holds the first failure, so the cleanup calls cannot change the reported text.
    if (error) {
        fd.close();
        ::unlink(path.c_str());
        return std::unexpected(util::io_error_text(error));
    }
    fs::path folder = path.parent_path();
    // Syncing the file does not make its name durable; that takes an `fsync` of the folder. A bare
    // file name has an empty parent path, which stands for the current folder.
    util::Descriptor directory(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!directory.valid() || ::fsync(directory.get()) != 0)
        return std::unexpected(util::io_error_text(last_errno()));
    return {};
}

Result<> SealedRestoreJournal::write_migration_journal(const fs::path& path, const Journal& journal) const {
    auto text = journal_to_json(journal);
    if (!text)
        return std::unexpected(std::move(text.error()));
    auto sealed = sealer_.protect_private_text(*text, kJournalPurpose);
    if (!sealed)
        return std::unexpected(std::move(sealed.error()));
    // Only the sealed text is handed on for writing, never the plain JSON.
    return write_new_file_durably(path, *sealed);
}

Result<Journal> SealedRestoreJournal::replay_migration_journal(const fs::path& marker) const {
    std::error_code error;
    const auto size = fs::file_size(marker, error);
    if (error)
        return std::unexpected(util::io_error_text(error));
    // Checked before reading, so that an oversized file is not loaded into memory. A size equal to
    // the limit passes.
    if (size > kJournalSizeLimit)
        return std::unexpected(std::string(kJournalTooLargeText));
    auto text = util::read_whole_file(marker, util::FinalLink::refuse);
    if (!text)
        return std::unexpected(util::io_error_text(text.error()));
    if (!privacy::is_sealed_text(*text))
        return std::unexpected(std::string(kJournalNotSealedText));
    auto opened = sealer_.unseal_private_text(std::move(*text), kJournalPurpose);
    if (!opened)
        return std::unexpected(std::move(opened.error()));
    auto journal = journal_from_json(*opened);
    if (!journal)
        return journal;
    // Runs over all changes before the journal is returned, so a caller gets either a fully
    // checked list or an error.
    for (const FileChange& change : journal->changes) {
        if (auto checked = check_change(*journal, change); !checked)
            return std::unexpected(std::move(checked.error()));
    }
    return journal;
}

Result<> SealedRestoreJournal::check_change(const Journal& journal, const FileChange& change) const {
    const std::string name = change.target.filename().string();
    const bool known = std::ranges::find(kRestorableDeviceFiles, name) != kRestorableDeviceFiles.end();
    // The target must lie directly in `app_data_`: for "/a/app", "/a/app/f" fits when f is a
    // listed name, "/a/app/sub/f" does not. The comparison is by path parts, and an empty
    // `app_data_` refuses every target.
    if (!known || app_data_.empty() || change.target.parent_path() != app_data_)
        return std::unexpected(fmt::format(fmt::runtime(kJournalTargetRefusedText), util::display_path(change.target)));
    if (change.before && change.before->parent_path() != journal.checkpoint)
        return std::unexpected(fmt::format(fmt::runtime(kJournalCopyOutsideText), util::display_path(*change.before)));
    for (const fs::path* path : {&change.target, change.before ? &*change.before : nullptr}) {
        if (path != nullptr && is_link(*path))
            return std::unexpected(fmt::format(fmt::runtime(kJournalLinkText), util::display_path(*path)));
    }
    return {};
}

Result<> SealedRestoreJournal::rollback_file_changes(const std::vector<FileChange>& changes) const {
    // Backwards, so that a target changed twice ends with its oldest content: with copies A and
    // then B for the same file, B is written first and A last. A failure stops the loop with the
    // earlier changes not yet undone.
    for (auto change = changes.rbegin(); change != changes.rend(); ++change) {
        // No copy means the target did not exist before the change, so undoing it is removing it.
        if (!change->before) {
            std::error_code error;
            // `symlink_status` does not follow links, so a link to nowhere still counts as
            // present. A target already gone is skipped, which lets a rollback be run a second
            // time.
            const bool present = fs::exists(fs::symlink_status(change->target, error));
            if (!present)
                continue;
            if (auto removed = steps_.remove(change->target))
                return std::unexpected(util::io_error_text(removed));
            continue;
        }
        if (auto written = write_file_atomically(*change->before, change->target, steps_); !written)
            return written;
    }
    return {};
}

}  // namespace quorvelle::store
