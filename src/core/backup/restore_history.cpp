/*
 * Writes a restore record as JSON, reads it back from a sealed file, and gathers the records of a
 * folder into a command's reply. Reading runs inwards: the command lists the folder, each record
 * file is read, unsealed and parsed, and one helper converts its values by position. Errors travel
 * outwards as text until the command wraps them as JSON, so one unreadable record fails the whole
 * reply. The command takes the store guard first, because the folder it lists comes from the
 * guarded slot.
 */
#include "backup/restore_history.h"

#include <algorithm>
#include <optional>

#include "backup/backup_directory.h"
#include "commands/app_state.h"
#include "commands/command_catalogue.h"
#include "commands/data_home_commands.h"
#include "json/reader.h"
#include "json/writer.h"
#include "privacy/private_codec.h"
#include "store/data_home_layout.h"
#include "store/sealed_restore_journal.h"
#include "util/io_errors.h"
#include "util/text_files.h"

namespace quorvelle::backup {

namespace fs = std::filesystem;
using commands::CommandResult;
using commands::Json;

namespace {

// These two texts tell the reader's error messages what was expected: the first for a value of the
// wrong type, the second for an array of the wrong length. The 5 is plain text and has to follow
// the length of kHistoryKeys by hand.
constexpr std::string_view kHistoryType = "struct History";
constexpr std::string_view kHistoryElements = "struct History with 5 elements";

// Converts one value into the field at that position in kHistoryKeys, so index 3 fills `data` from
// a boolean. On failure the earlier fields stay filled, and the caller drops the whole record.
Result<> read_member(const Json& value, History& history, std::size_t index) {
    switch (index) {
    case 0: {
        auto id = json::read_string(value);
        if (!id)
            return std::unexpected(std::move(id.error()));
        history.id = std::move(*id);
        return {};
    }
    case 1: {
        auto created = json::read_string(value);
        if (!created)
            return std::unexpected(std::move(created.error()));
        history.created_at = std::move(*created);
        return {};
    }
    // Taken as it stands, whatever JSON type it has, null included; this reader does not check its
    // shape.
    case 2:
        history.device = value;
        return {};
    case 3: {
        auto data = json::read_bool(value);
        if (!data)
            return std::unexpected(std::move(data.error()));
        history.data = *data;
        return {};
    }
    // Position 4. The callers loop over kHistoryKeys, so nothing higher arrives; a sixth key
    // without its own case would land here and overwrite `settings`.
    default: {
        auto settings = json::read_bool(value);
        if (!settings)
            return std::unexpected(std::move(settings.error()));
        history.settings = *settings;
        return {};
    }
    }
}

// The order is both the layout of the array form and the numbering of read_member: moving a name
// without moving its case would read values into the wrong fields.
constexpr std::string_view kHistoryKeys[] = {"id", "createdAt", "device", "data", "settings"};

}  // namespace

// The names written here must match kHistoryKeys, or the record could not be read back. Their
// order does not matter to history_from_json, which looks each one up.
std::string history_to_json(const History& history) {
    json::TextWriter out;
    out.begin_object();
    out.key("id");
    out.string(history.id);
    out.key("createdAt");
    out.string(history.created_at);
    out.key("device");
    out.value(history.device);
    out.key("data");
    out.boolean(history.data);
    out.key("settings");
    out.boolean(history.settings);
    out.end_object();
    return out.take();
}

Result<History> history_from_json(std::string_view text) {
    auto parsed = json::parse_unique_keys(text);
    if (!parsed)
        return std::unexpected(std::move(parsed.error()));
    History history;
    if (parsed->is_array()) {
        if (parsed->size() != std::size(kHistoryKeys))
            return std::unexpected(json::invalid_length(parsed->size(), kHistoryElements));
        for (std::size_t index = 0; index < std::size(kHistoryKeys); ++index) {
            if (auto read = read_member((*parsed)[index], history, index); !read)
                return std::unexpected(std::move(read.error()));
        }
        return history;
    }
    if (!parsed->is_object())
        return std::unexpected(json::invalid_type(*parsed, kHistoryType));
    for (std::size_t index = 0; index < std::size(kHistoryKeys); ++index) {
        const auto found = parsed->find(kHistoryKeys[index]);
        if (found == parsed->end())
            return std::unexpected(json::missing_field(kHistoryKeys[index]));
        if (auto read = read_member(*found, history, index); !read)
            return std::unexpected(std::move(read.error()));
    }
    return history;
}

Result<History> read_history_record(const fs::path& file, const privacy::PrivacyLayer& sealer) {
    auto text = util::read_whole_file(file, util::FinalLink::refuse);
    if (!text)
        return std::unexpected(util::io_error_text(text.error()));
    // Tested before unsealing, so a plain record ends here with the journal's own message.
    if (!privacy::is_sealed_text(*text))
        return std::unexpected(std::string(store::kJournalNotSealedText));
    auto opened = sealer.unseal_private_text(std::move(*text), store::kJournalPurpose);
    if (!opened)
        return std::unexpected(std::move(opened.error()));
    return history_from_json(*opened);
}

Result<std::vector<History>> read_restore_history(const fs::path& records, const privacy::PrivacyLayer& sealer) {
    std::vector<History> history;
    std::error_code error;
    // A missing folder and a failed lookup both give false here. Only `error` tells them apart,
    // and only the missing folder means an empty history.
    if (!fs::exists(records, error)) {
        if (error)
            return std::unexpected(util::io_error_text(error));
        return history;
    }
    fs::directory_iterator entries(records, error);
    if (error)
        return std::unexpected(util::io_error_text(error));
    for (auto entry = fs::begin(entries); entry != fs::end(entries); entry.increment(error)) {
        if (error)
            return std::unexpected(util::io_error_text(error));
        const fs::path file = entry->path() / kHistoryRecordName;
        // A restore that failed before its record was written leaves a folder without one.
        if (!fs::is_regular_file(file, error))
            continue;
        auto record = read_history_record(file, sealer);
        if (!record)
            return std::unexpected(std::move(record.error()));
        history.push_back(std::move(*record));
    }
    // A failed increment turns the iterator into the end iterator, so the loop stops as if the
    // folder were exhausted. Without this check a half-read folder would pass for a full history.
    if (error)
        return std::unexpected(util::io_error_text(error));
    // Records with equal timestamps come out in no particular order, since this sort is not
    // stable.
    std::ranges::sort(history, std::ranges::greater{}, &History::created_at);
    return history;
}

commands::Command migration_backup_info_command() {
    return commands::command_for("migration_backup_info")
        .state<commands::AppState>("state")
        .state<commands::AppDataFolder>("appData")
        .run([](commands::CommandContext& context) -> CommandResult {
            auto& state = *context.state<commands::AppState>();
            // The guard lives to the end of the handler, so the records are read under the lock.
            auto guard = commands::lock_store_for_command(state);
            if (!guard)
                return std::unexpected(Json(std::move(guard.error())));
            auto history = read_restore_history(guard->slot().folder / store::kRestoreRecordsName, state.privacy());
            if (!history)
                return std::unexpected(Json(std::move(history.error())));
            auto directory = default_backup_directory(context.state<commands::AppDataFolder>()->path);
            if (!directory)
                return std::unexpected(Json(std::move(directory.error())));
            json::TextWriter out;
            out.begin_object();
            out.key("directory");
            out.string(util::display_path(*directory));
            out.key("history");
            out.begin_array();
            for (const History& record : *history) {
                out.begin_object();
                out.key("id");
                out.string(record.id);
                out.key("createdAt");
                out.string(record.created_at);
                out.key("data");
                out.boolean(record.data);
                out.key("settings");
                out.boolean(record.settings);
                out.end_object();
            }
            out.end_array();
            out.end_object();
            return commands::Reply::ready(out.take());
        });
}

}  // namespace quorvelle::backup
