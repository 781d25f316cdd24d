/*
 * Imports an older data folder of JSON files into the store, through a plain function, an importer
 * class or a command that replies with the newly loaded snapshot. The order is fixed: check the
 * folder, read its files into one AppSnapshot, copy the originals aside, apply the snapshot, then
 * record the import as app metadata. Reading and parsing come before the first write, so a
 * malformed file stops the import with the store unchanged. One clock reading supplies both the
 * recorded timestamps and the name of the copy folder.
 */
#include "legacy/legacy_import.h"

#include <array>
#include <ctime>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/core.h>

#include "commands/app_state.h"
#include "commands/command_catalogue.h"
#include "json/nesting.h"
#include "json/reader.h"
#include "model/legacy_records.h"
#include "model/record_identity.h"
#include "snapshot/load_snapshot.h"
#include "snapshot/save_snapshot.h"
#include "store/row_loading.h"
#include "util/io_errors.h"
#include "util/private_files.h"
#include "util/text_files.h"

namespace quorvelle::legacy {

namespace fs = std::filesystem;
using store::StoreError;

namespace {

constexpr std::string_view kTodosFile = "todos.json";
constexpr std::string_view kNotesFile = "notes.json";
constexpr std::string_view kCategoriesFile = "categories.json";
constexpr std::string_view kTagsFile = "tags.json";
constexpr std::string_view kSettingsFile = "settings.json";
// The files that make a folder an older data folder; notes and tags alone do not.
constexpr std::array kMarkingFiles{kTodosFile, kCategoriesFile, kSettingsFile};
// The same five files that read_folder reads. A file added there belongs here too, or the safety
// copy would lack something that was imported.
constexpr std::array kCopiedFiles{kTodosFile, kNotesFile, kCategoriesFile, kTagsFile, kSettingsFile};

StoreError file_error(const fs::path& path, const std::error_code& error) {
    return StoreError::io(fmt::format("{}: {}", util::display_path(path), util::io_error_text(error)));
}

// A lookup that fails counts as absent; read_legacy_json_file reports such a failure instead.
bool exists_quietly(const fs::path& path) {
    std::error_code ignored;
    return fs::exists(path, ignored);
}

// The import's instant as its two texts: RFC 3339 with the local offset, and the copy folder's stamp.
struct ImportTime {
    std::string timestamp;
    std::string stamp;
};

ImportTime import_time(std::chrono::system_clock::time_point at) {
    const auto since = at.time_since_epoch();
    // floor, not a truncating cast, keeps the remainder from going negative before the epoch:
    // -0.25 s splits into -1 s and 750,000,000 ns. The remainder is always below one second, so it
    // fits the std::uint32_t below.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(since);
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds);
    const std::time_t whole = seconds.count();
    std::tm local{};
    ::localtime_r(&whole, &local);
    std::array<char, 32> stamp{};
    // Gives eight date digits, a hyphen and six time digits in local time. strftime returns that
    // length without the terminating NUL.
    const std::size_t size = std::strftime(stamp.data(), stamp.size(), "%Y%m%d-%H%M%S", &local);
    return {model::format_timestamp(whole, static_cast<std::uint32_t>(nanoseconds.count()),
                                    static_cast<std::int32_t>(local.tm_gmtoff)),
            std::string(stamp.data(), size)};
}

// Reads one of the folder's record files into `out`; a missing file leaves `out` empty.
template <class R>
std::expected<void, StoreError> read_records(const fs::path& folder, std::string_view name,
                                             Result<std::vector<R>> (*read)(const nlohmann::json&),
                                             std::vector<R>& out) {
    auto value = read_legacy_json_file(folder / name);
    if (!value)
        return std::unexpected(std::move(value.error()));
    // Cleared before the missing-file return, so that records from the default snapshot do not
    // pass for records of the folder.
    out.clear();
    if (!*value)
        return {};
    auto records = read(**value);
    if (!records)
        return std::unexpected(StoreError::json(std::move(records.error())));
    out = std::move(*records);
    return {};
}

// Steps that only read: the whole snapshot the folder gives.
std::expected<model::AppSnapshot, StoreError> read_folder(const fs::path& folder, const ImportTime& time) {
    model::AppSnapshot snapshot = store::default_app_snapshot();
    if (auto read = read_records(folder, kTodosFile, &model::read_legacy_todos, snapshot.todos); !read)
        return std::unexpected(std::move(read.error()));
    if (auto read = read_records(folder, kNotesFile, &model::read_legacy_notes, snapshot.notes); !read)
        return std::unexpected(std::move(read.error()));
    if (auto read = read_records(folder, kCategoriesFile, &model::read_legacy_categories, snapshot.categories);
        !read)
        return std::unexpected(std::move(read.error()));
    if (auto read = read_records(folder, kTagsFile, &model::read_legacy_tags, snapshot.tags); !read)
        return std::unexpected(std::move(read.error()));
    auto settings = read_legacy_json_file(folder / kSettingsFile);
    if (!settings)
        return std::unexpected(std::move(settings.error()));
    snapshot.settings = *settings ? std::move(**settings) : nlohmann::json::object();

    // Reached both for a missing categories file and for one with an empty list; either way the
    // default categories are used.
    if (snapshot.categories.empty())
        snapshot.categories = store::default_app_snapshot().categories;
    // An empty created_at takes the record's updated_at, or the import's timestamp when that is
    // empty as well. Default categories put in just above go through this too.
    for (model::CategoryRecord& category : snapshot.categories) {
        if (category.created_at.empty())
            category.created_at = category.updated_at.empty() ? time.timestamp : category.updated_at;
    }
    snapshot.migration.imported_legacy_data = true;
    snapshot.migration.legacy_source = util::display_path(folder);
    snapshot.migration.imported_at = time.timestamp;
    return snapshot;
}

// Removing the link can return false without an error when the name is already gone, and the copy
// then goes on; only false together with an error stops it.
std::expected<void, StoreError> copy_into(const fs::path& from, const fs::path& to) {
    std::error_code error;
    // Only bytes go into the copy: a link already standing at the name is replaced, never written through.
    if (fs::is_symlink(fs::symlink_status(to, error)) && !fs::remove(to, error) && error)
        return std::unexpected(file_error(to, error));
    if (auto failed = util::copy_file_privately(from, to))
        return std::unexpected(file_error(from, failed));
    return {};
}

std::expected<void, StoreError> make_safety_copy(const fs::path& folder, const fs::path& target) {
    std::error_code error;
    fs::create_directories(target, error);
    // create_directories also returns false for a folder that already exists, so the error code
    // alone tells a failure.
    if (error)
        return std::unexpected(file_error(target, error));
    for (std::string_view name : kCopiedFiles) {
        if (!exists_quietly(folder / name))
            continue;
        if (auto copied = copy_into(folder / name, target / name); !copied)
            return copied;
    }
    return {};
}

}  // namespace

// Three outcomes: an error, an empty optional for a missing file, or the parsed value. Callers
// test the expected first and then the optional inside it.
std::expected<std::optional<nlohmann::json>, StoreError> read_legacy_json_file(const fs::path& path) {
    std::error_code error;
    const bool present = fs::exists(path, error);
    // exists leaves no error for a path that is simply missing, so an error here means that the
    // lookup itself failed.
    if (error)
        return std::unexpected(file_error(path, error));
    if (!present)
        return std::nullopt;
    // The size is looked up before the text is loaded, so an oversized regular file is refused
    // without being read into memory. A file of exactly kMaxLegacyFileBytes passes. If the lookup
    // fails, control falls through to the read below.
    const std::uintmax_t size = fs::is_regular_file(path, error) ? fs::file_size(path, error) : 0;
    if (!error && size > kMaxLegacyFileBytes)
        return std::unexpected(StoreError::io(fmt::format("{}: 文件过大（{} 字节，上限 {} 字节）",
                                                          util::display_path(path), size, kMaxLegacyFileBytes)));
    auto text = util::read_whole_file(path);
    if (!text)
        return std::unexpected(file_error(path, text.error()));
    if (!util::is_valid_utf8(*text))
        return std::unexpected(
            StoreError::io(fmt::format("{}: stream did not contain valid UTF-8", util::display_path(path))));
    // Depth is checked on the raw text, before a value is built, because recursive code such as
    // json::append_value uses one call per nesting level.
    if (json::nesting_exceeds(*text))
        return std::unexpected(StoreError::json("recursion limit exceeded"));
    nlohmann::json value;
    try {
        // Throws for malformed JSON and also for a NUL outside a string; the handler turns both
        // into the parser's message.
        value = json::parse_text(*text);
    } catch (const std::exception& failure) {
        return std::unexpected(StoreError::json(json::parser_message(failure)));
    }
    model::clear_non_finite_texts(value);
    return value;
}

// Gives true after a completed import and false when none of the marking files is there. That
// false is returned before anything is read or written.
std::expected<bool, StoreError> import_legacy_data(store::Store& store, const privacy::PrivacyLayer& privacy,
                                                   const fs::path& folder, const Clock& clock) {
    std::error_code error;
    if (!fs::is_directory(folder, error))
        return std::unexpected(StoreError::invalid_legacy(util::display_path(folder)));
    if (std::ranges::none_of(kMarkingFiles, [&](std::string_view name) { return exists_quietly(folder / name); }))
        return false;

    const ImportTime time = import_time(clock());
    auto snapshot = read_folder(folder, time);
    if (!snapshot)
        return std::unexpected(std::move(snapshot.error()));

    if (auto copied = make_safety_copy(folder, store.folder() / (std::string(kSafetyCopyPrefix) + time.stamp));
        !copied)
        return std::unexpected(std::move(copied.error()));
    // The local variable does not hide the namespace here, because a name before `::` is looked up
    // only among namespaces and types. The safety copy is complete by now; had it failed, the
    // store would not have been touched.
    if (auto applied = snapshot::apply_snapshot(store, privacy, *snapshot, {}); !applied)
        return std::unexpected(std::move(applied.error()));
    // Recorded last, so a failed apply leaves no import marker behind. Dereferencing legacy_source
    // is valid because read_folder sets it on every successful return.
    for (const auto& [key, value] :
         {std::pair<std::string_view, std::string>{"legacy_imported", "1"},
          {"legacy_source", *snapshot->migration.legacy_source},
          {"legacy_imported_at", time.timestamp}}) {
        if (auto written = store::set_app_meta(store, key, value); !written)
            return std::unexpected(std::move(written.error()));
    }
    return true;
}

std::expected<bool, StoreError> FolderLegacyImporter::import_legacy_data(store::Store& store,
                                                                         const fs::path& folder) {
    // The qualifier is required: inside the class, the unqualified name would find this method and
    // not the free function.
    return legacy::import_legacy_data(store, privacy_, folder);
}

commands::Command import_legacy_data_command() {
    return commands::command_for("import_legacy_data")
        .state<commands::AppState>("state")
        .run([](commands::CommandContext& context) -> commands::CommandResult {
            auto state = context.state<commands::AppState>();
            // The guard lives to the end of the handler, so the import and the load for the reply
            // run under one lock.
            auto guard = commands::lock_store_for_command(*state);
            if (!guard)
                return std::unexpected(commands::Json(std::move(guard.error())));
            auto imported = import_legacy_data(guard->store(), state->privacy(),
                                               fs::path(context.get<std::string>("path")));
            if (!imported)
                return std::unexpected(commands::Json(store::store_error_text(imported.error())));
            // The command reports an import that found nothing as an error text, whereas
            // FolderLegacyImporter passes the plain false on to its caller.
            if (!*imported)
                return std::unexpected(commands::Json(std::string(kNothingToImportText)));
            // The reply is the load of the main panel's own data: never the export's unmasked mode.
            // Held as a string: the conditional yields a temporary, which a view would outlive.
            const std::string caller = context.caller_label() == "export" ? "main" : std::string(context.caller_label());
            auto text = snapshot::snapshot_text_of(guard->store(), state->privacy(), caller);
            if (!text)
                return std::unexpected(commands::Json(std::move(text.error())));
            return commands::Reply::ready(std::move(*text));
        });
}

}  // namespace quorvelle::legacy
