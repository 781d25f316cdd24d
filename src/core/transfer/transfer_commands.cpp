/*
 * Builds three commands, each locking the store before it works and turning a failure into a JSON
 * text for the caller. Export and import both need an open data space and pass the privacy check
 * before any transfer work starts; diagnostics needs neither here. The store guard stays held
 * until the reply is built, so an import and the reload that follows it run under one lock.
 */
#include "transfer/transfer_commands.h"

#include <any>
#include <cstdint>
#include <vector>

#include "commands/app_state.h"
#include "commands/command_catalogue.h"
#include "json/reader.h"
#include "notes/image_reads.h"
#include "transfer/diagnostics_report.h"
#include "transfer/transfer_file.h"
#include "util/io_errors.h"

namespace quorvelle::transfer {

using commands::CommandContext;
using commands::CommandResult;
using commands::Json;

namespace {

using Bytes = std::vector<std::uint8_t>;

CommandResult refuse(std::string text) { return std::unexpected(Json(std::move(text))); }

// Turns a JSON array into bytes, stopping at the first item that does not read as a u8 and
// returning that item's error. An array of 0 and 255 gives two bytes. An empty array passes here
// and is refused by the import's size check. The any must hold exactly Bytes, since the import
// command fetches it by that type.
Result<std::any> read_bytes(const Json& value) {
    if (!value.is_array())
        return std::unexpected(json::invalid_type(value, "a sequence"));
    Bytes bytes;
    bytes.reserve(value.size());
    for (const Json& item : value) {
        auto byte = json::read_u8(item);
        if (!byte)
            return std::unexpected(std::move(byte.error()));
        bytes.push_back(*byte);
    }
    return std::any(std::move(bytes));
}

// Runs the work with the lock held in this frame, so the guard outlives the work and is released
// on each return path. The work may use references to the state and the guard but must not keep
// them.
template <class Work>
CommandResult with_guard(CommandContext& context, Work work) {
    auto state = context.state<commands::AppState>();
    auto guard = commands::lock_store_for_command(*state);
    if (!guard)
        return refuse(std::move(guard.error()));
    return work(*state, *guard);
}

}  // namespace

commands::Command export_data_file_command() {
    return commands::command_for("export_data_file")
        .state<commands::AppState>("state")
        .run([](CommandContext& context) {
            return with_guard(context, [](commands::AppState& state, commands::StoreGuard& guard) -> CommandResult {
                store::Store& store = guard.store();
                (void)state.privacy().enforce_privacy_idle_lock(store.privacy());
                // Checked after the idle lock above, so a lock that has just taken effect counts
                // for this export.
                if (auto allowed = notes::require_privacy_export_verification(store.privacy()); !allowed)
                    return refuse(std::move(allowed.error()));
                const auto& owner = guard.slot().space_id;
                if (!owner)
                    return refuse(std::string(kDataSpaceNotReadyText));
                auto file = export_data_file(store, state.privacy(), *owner);
                if (!file)
                    return refuse(store::store_error_text(file.error()));
                return Json(util::display_path(*file));
            });
        });
}

commands::Command import_data_file_command() {
    return commands::command_for("import_data_file", {{"bytes", read_bytes}})
        .state<commands::AppState>("state")
        .run([](CommandContext& context) {
            return with_guard(context, [&](commands::AppState& state, commands::StoreGuard& guard) -> CommandResult {
                const auto& owner = guard.slot().space_id;
                if (!owner)
                    return refuse(std::string(kDataSpaceNotReadyText));
                store::Store& store = guard.store();
                if (auto allowed = notes::require_privacy_export_verification(store.privacy()); !allowed)
                    return refuse(std::move(allowed.error()));
                const auto& bytes = context.get<Bytes>("bytes");
                // The open space's id is the sole accepted owner, so a file stamped for another
                // one is refused.
                auto imported = import_transfer_file(store, state.privacy(), bytes, {*owner});
                if (!imported)
                    return refuse(store::store_error_text(imported.error()));
                // The reply comes from this privacy-aware load and not from the snapshot the
                // import returns, which is a plain load of the rows.
                auto loaded = state.privacy().load_data_with_privacy(store, privacy::PrivacyMode::Normal);
                if (!loaded)
                    return refuse(std::move(loaded.error()));
                return commands::Reply::ready(model::snapshot_to_json(*loaded));
            });
        });
}

commands::Command export_diagnostics_command(std::string version) {
    // The version is moved into the outer callback because the command outlives this call. The
    // inner one can borrow it, as with_guard runs it before returning.
    return commands::command_for("export_diagnostics")
        .state<commands::AppState>("state")
        .run([version = std::move(version)](CommandContext& context) {
            return with_guard(context, [&](commands::AppState& state, commands::StoreGuard& guard) -> CommandResult {
                auto file = export_diagnostics(guard.store(), state.current_data_dir(), account::runtime_facts(version));
                if (!file)
                    return refuse(store::store_error_text(file.error()));
                return Json(util::display_path(*file));
            });
        });
}

}  // namespace quorvelle::transfer
