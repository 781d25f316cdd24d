#include "commands/data_home_commands.h"

#include <thread>

#include <fmt/core.h>

#include "commands/command_catalogue.h"

#include "privacy/privacy_state.h"
#include "store/account_data_spaces.h"
#include "store/data_files.h"
#include "store/database_backups.h"
#include "util/io_errors.h"
#include "util/result.h"

namespace quorvelle::commands {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kCheckpointSql = "PRAGMA wal_checkpoint(TRUNCATE);";

Result<> profile_at(AppState& state, const fs::path& home, const std::string& id,
                    const migration::RestoreJournal& journal) {
    auto profile = store::resolve_profile_dir(home, id);
    if (!profile)
        return std::unexpected(std::move(profile.error()));
    return activate_profile_store(state, id, *profile, journal, false);
}

CommandResult text_reply(Result<std::string> reply) {
    if (!reply)
        return std::unexpected(Json(std::move(reply.error())));
    return Json(std::move(*reply));
}

}  // namespace

AppDataHomeMoveHost::AppDataHomeMoveHost(AppState& state, AppHandle& app, fs::path app_data,
                                         const DataHomeServices& services)
    : state_(state), app_(app), app_data_(std::move(app_data)), services_(services) {}

AppDataHomeMoveHost::~AppDataHomeMoveHost() {
    if (placeholder_)
        store::drop_store(std::move(*placeholder_));
}

Result<RecordingOperationsGuard> AppDataHomeMoveHost::hold_recording_operations() {
    return services_.recording.lock_recording_operations();
}

Result<bool> AppDataHomeMoveHost::account_data_space_open() {
    auto guard = lock_store_for_command(state_);
    if (!guard)
        return std::unexpected(std::move(guard.error()));
    if (auto same = ensure_data_space_unchanged(guard->slot().space_id, services_.account); !same)
        return std::unexpected(std::move(same.error()));
    return guard->slot().space_id.has_value();
}

fs::path AppDataHomeMoveHost::current_data_dir() {
    return state_.current_data_dir();
}

fs::path AppDataHomeMoveHost::app_data_dir() {
    return app_data_;
}

Result<> AppDataHomeMoveHost::open_placeholder(const fs::path& hold) {
    auto opened = store::open_storage(hold, services_.journal);
    if (!opened)
        return std::unexpected(store::store_error_text(opened.error()));
    placeholder_ = std::move(*opened);
    return {};
}

std::expected<std::optional<std::string>, DataHomeMoveHost::HandOverFailure>
AppDataHomeMoveHost::hand_over_store() {
    auto guard = state_.lock_store();
    if (!guard) {
        store::drop_store(std::move(*placeholder_));
        placeholder_.reset();
        return std::unexpected(HandOverFailure{std::move(guard.error())});
    }
    StoreSlot& slot = guard->slot();
    if (slot.store) {
        (void)slot.store->connection().execute(kCheckpointSql);
        if (slot.space_id) {
            if (auto backup = store::create_manual_backup(*slot.store); !backup) {
                store::drop_store(std::move(*placeholder_));
                placeholder_.reset();
                return std::unexpected(HandOverFailure{store::store_error_text(backup.error())});
            }
            (void)slot.store->connection().execute(kCheckpointSql);
        }
    }
    std::optional<std::string> account = std::move(slot.space_id);
    slot.space_id.reset();
    if (slot.store) {
        // The database files are copied next: everything has to be in "tivelark.db" itself.
        store::leave_wal_mode(*slot.store);
        store::drop_store(std::move(*slot.store));
    }
    slot.store = std::move(*placeholder_);
    placeholder_.reset();
    slot.folder = app_data_ / store::kRelocateHoldName;
    return account;
}

void AppDataHomeMoveHost::pause(std::chrono::milliseconds duration) {
    if (services_.pause)
        services_.pause(duration);
    else
        std::this_thread::sleep_for(duration);
}

Result<> AppDataHomeMoveHost::check_account_profile(const fs::path& target, const std::string& account) {
    auto profile = store::resolve_profile_dir(target, account);
    if (!profile)
        return std::unexpected(std::move(profile.error()));
    if (auto owned = store::check_profile_owner(*profile, account); !owned)
        return owned;
    auto opened = store::check_recovery_required(*profile, services_.journal);
    if (!opened)
        return std::unexpected(std::move(opened.error()));
    store::leave_wal_mode(opened->store);
    store::drop_store(std::move(opened->store));
    return {};
}

Result<> AppDataHomeMoveHost::reopen_at(const fs::path& folder, const std::optional<std::string>& account) {
    const fs::path locked = folder / store::kSessionLockedName;
    std::error_code error;
    fs::create_directories(locked, error);
    if (error)
        return std::unexpected(util::io_error_text(error));
    auto opened = store::open_storage(locked, services_.journal);
    if (!opened)
        return std::unexpected(store::store_error_text(opened.error()));
    {
        auto guard = state_.lock_store();
        if (!guard) {
            store::drop_store(std::move(*opened));
            return std::unexpected(std::move(guard.error()));
        }
        StoreSlot& slot = guard->slot();
        if (slot.store)
            store::drop_store(std::move(*slot.store));
        slot.store = std::move(*opened);
        slot.folder = locked;
        slot.space_id.reset();
        state_.set_data_dir(folder);
        state_.set_locked_context_dir(locked);
    }
    if (account)
        return profile_at(state_, folder, *account, services_.journal);
    return {};
}

Result<> AppDataHomeMoveHost::after_reopen() {
    auto guard = lock_store_for_command(state_);
    if (!guard)
        return std::unexpected(std::move(guard.error()));
    const privacy::PrivacyStatus status = privacy::compute_privacy_status(guard->store().privacy());
    app_.emit("privacy-changed", privacy::privacy_status_to_value(status));
    return {};
}

Command data_directory_command() {
    return command_for("data_directory")
        .state<AppState>("state")
        .run([](CommandContext& context) -> CommandResult {
            return Json(util::display_path(context.state<AppState>()->current_data_dir()));
        });
}

namespace {

// A command over `parentDirectory` whose body works through the move host.
Command host_command(std::string_view name, DataHomeServices services,
                     Result<std::string> (*body)(DataHomeMoveHost&, const fs::path&)) {
    return command_for(name)
        .state<AppState>("state")
        .state<AppDataFolder>("appData")
        .run([services, body](CommandContext& context) -> CommandResult {
            AppDataHomeMoveHost host(*context.state<AppState>(), context.app(),
                                     context.state<AppDataFolder>()->path, services);
            return text_reply(body(host, fs::path(context.get<std::string>("parentDirectory"))));
        });
}

}  // namespace

Command plan_data_home_directory_command(DataHomeServices services) {
    return host_command("plan_data_home_directory", std::move(services), plan_data_home_command);
}

Command migrate_data_directory_command(DataHomeServices services) {
    return host_command("migrate_data_directory", std::move(services),
                        [](DataHomeMoveHost& host, const fs::path& parent) {
                            return migrate_data_directory(host, parent);
                        });
}

Command open_data_directory_command(platform::FileManager& file_manager) {
    return command_for("open_data_directory")
        .state<AppState>("state")
        .run([&file_manager](CommandContext& context) -> CommandResult {
            const fs::path folder = context.state<AppState>()->current_data_dir();
            if (auto opened = file_manager.open_folder(folder); !opened)
                return std::unexpected(
                    Json(fmt::format(fmt::runtime(kOpenDataDirectoryFailedText), opened.error())));
            return Json(nullptr);
        });
}

}  // namespace quorvelle::commands
