// Backups made by the archive writer over a database the test builds, opened into `Pending` and
// restored over an account's open data space.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "backup/archive_opening.h"
#include "backup/archive_writer.h"
#include "backup/pending_backup.h"
#include "backup/restore_command.h"
#include "commands/app_state.h"
#include "commands/data_home_commands.h"
#include "core/commands/data_space_fixture.h"
#include "core/store/store_test_support.h"
#include "fakes/fake_autostart_registration.h"
#include "fakes/fake_recording_operations.h"
#include "fakes/fake_signed_in_account.h"
#include "fakes/fake_window_system.h"
#include "notes/sealing_privacy_layer.h"
#include "platform/system_fonts.h"
#include "privacy/private_codec.h"
#include "snapshot/save_snapshot.h"
#include "store/sealed_restore_journal.h"

namespace quorvelle::backup::testing {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Sets up a signed-in account with an open data space, runs the restore command against it and
// exposes what changed. `prepare` packs and opens an archive and parks the result in the shared
// `pending`; `restore` then calls the command with the token that `prepare` returned. The command
// works through `services`, whose callbacks read and fill fixture members, so a test sets those
// members before the call and inspects them after. Data space, sign-in and archive owner all come
// from `kAccount`, which keeps the three in agreement.
inline const std::string kAccount = "user-1";

// The real sealing under a key file of the test run's own, so that a forked child seals as its parent.
class MachineSealing : public notes::SealingPrivacyLayer {
  public:
    // Each instance builds its own codec, but all of them use the one key file, so text sealed by
    // one instance can be opened by another.
    MachineSealing()
        : SealingPrivacyLayer(std::make_shared<privacy::PrivateCodec>(privacy::file_key_store(key_file()))) {}
    // The function-local static creates the folder on the first call and keeps it until the
    // process ends, so the path stays the same for every later instance.
    static fs::path key_file() {
        static const fakes::TempFolder folder;
        return folder / "sealing.key";
    }
};

// The system's windows answer on the main thread only, so asking them with the store held would wait
// on a thread that may be waiting for the store: the check stops the run as the program's does.
struct MainThreadWindows : fakes::FakeWindowSystem {
    // The lock check comes before the fake answers, so a query made with the store held is caught
    // whatever the answer would have been.
    [[nodiscard]] bool exists(std::string_view label) const override {
        commands::expect_no_store_lock_held("a window query");
        return FakeWindowSystem::exists(label);
    }
    [[nodiscard]] bool visible(std::string_view label) const override {
        commands::expect_no_store_lock_held("a window query");
        return FakeWindowSystem::visible(label);
    }
};

// The list starts empty, so a test that needs an installed family has to add it to `families`
// first.
struct InstalledFonts : platform::SystemFonts {
    std::vector<std::string> families;
    [[nodiscard]] std::vector<std::string> chinese_families() const override { return families; }
};

// What a backup holds: SQL run on a fresh store, the preferences document, the parts.
struct BackupSpec {
    // Left empty, the backup holds just what a newly opened store contains.
    std::string sql;
    // Stored under `kPortablePrivacyKey` after `sql` has run; with no value the key is not written
    // at all, which differs from writing an empty text.
    std::optional<std::string> portable_privacy;
    // Reaches the archive only when `selection.settings` is true; otherwise `prepare` ignores it.
    Json preferences = Json::object();
    Selection selection{.data = true, .settings = false};
};

// A to-do list, a note with content and one to-do in it.
inline constexpr std::string_view kBackupRows =
    "INSERT INTO categories(id,title,kind,sort_order,content,created_at,updated_at,is_floating,float_width,"
    "float_height,is_float_pinned,is_archived,tag_ids_json,title_references_json) VALUES "
    "('note','便签',0,0,'备份里的秘密','c','u',0,300,340,0,0,'[]','[]'),"
    "('list','清单',1,1,'','c','u',0,300,340,0,0,'[]','[]');"
    "INSERT INTO todos(id,title,is_done,created_at,reminder_fired,notes,sort_order,priority,category_id,"
    "steps_json) VALUES('backup-todo','备份的待办',0,'t',0,'',0,0,'list','[]');";

// The default binding, Ctrl+Alt+T, differs from the fixture's live one, Ctrl+Alt+Q, so a test can
// tell bindings taken from the record from those that were there before.
inline Json device_record(Json shortcuts = Json{{"showPanel", "Ctrl+Alt+T"}}) {
    return Json{{"frontend", {{"theme-cache", "light"}}},
                {"files",
                 {{"calendar-fixed.json", true},
                  {"calendar-bottom.json", false},
                  {"calendar-bounds.json", {{"x", 10}, {"y", 20}, {"width", 400}, {"height", 300}}}}},
                {"shortcuts", std::move(shortcuts)},
                {"autostart", false},
                {"calendarVisible", true}};
}

// The base class is constructed first, so `temp` and `privacy` can already be used in the member
// initialisers below. Among the members, declaration order counts: `sealed_journal` needs
// `app_data`, and `services` needs the fakes and the journal.
class RestoreFixture : public commands::fixtures::DataSpaceFixture<MachineSealing> {
  public:
    void SetUp() override {
        // `services` is complete here because GoogleTest calls SetUp after the whole object has
        // been constructed.
        serve({restore_migration_backup_command(services), snapshot::save_snapshot_command()});
        DataSpaceFixture::SetUp();
        // The live data space sits directly under `temp`, under the same id that `owner` returns
        // for the archives.
        commands::fixtures::open_data_space(*state, temp.path(), journal, commands::profile_space_id(kAccount));
        account.sign_in(kAccount);
        // The registry shares this pointer, so the backup that `prepare` places in `pending` is
        // the one the command finds.
        app.registry.manage(pending);
        app.registry.manage(std::make_shared<commands::AppDataFolder>(commands::AppDataFolder{app_data}));
        // The cast hands the registry a pointer of the interface type instead of the fake's own
        // type; `fonts` gets the same treatment.
        app.registry.manage(std::static_pointer_cast<platform::WindowSystem>(window_system));
        app.registry.manage(std::static_pointer_cast<platform::SystemFonts>(fonts));
        // `device_files` iterates this folder, and a directory iterator throws when the folder
        // does not exist.
        fs::create_directories(app_data);
    }

    // Packs `spec` with the writer, opens it for this account and leaves it in `Pending`; its token.
    std::string prepare(const BackupSpec& spec) {
        // The counter gives every call its own folder, source-1, then source-2, so a second backup
        // in one test does not reopen the database of the first.
        const fs::path source = temp / fmt::format("source-{}", ++backups_);
        {
            // The inner block closes the store before its file is packed below.
            store::Store made = store::testing::open_ok(source, journal);
            if (!spec.sql.empty())
                store::testing::exec(made.connection(), spec.sql);
            if (spec.portable_privacy) {
                EXPECT_TRUE(store::set_app_meta(made, kPortablePrivacyKey, *spec.portable_privacy).has_value());
            }
            // In WAL mode committed rows may still sit in a side file. Only the main database file
            // is packed, so the rows must be in it by then.
            store::leave_wal_mode(made);
        }
        std::vector<PayloadFile> payloads;
        // The archive name and the name on disk differ: the store's tivelark.db travels as
        // profile.sqlite.
        if (spec.selection.data)
            payloads.push_back({"profile.sqlite", source / "tivelark.db"});
        if (spec.selection.settings) {
            fakes::write_file(source / "preferences.json", spec.preferences.dump());
            payloads.push_back({"preferences.json", source / "preferences.json"});
        }
        // Fixed values keep the manifest the same from run to run.
        Manifest manifest;
        manifest.owner = owner();
        manifest.exported_at = "2025-03-01T10:20:30+08:00";
        manifest.app_version = "1.1.1";
        manifest.selection = spec.selection;
        // These counts are written by hand to fit `kBackupRows`: one to-do, one note, one list, no
        // image. They do not follow `spec.sql`, so other rows leave the manifest saying the same.
        if (spec.selection.data)
            manifest.counts = {{"todos", 1}, {"notes", 1}, {"lists", 1}, {"images", 0}};
        const fs::path archive = source / "backup.qvlbackup";
        auto packed = pack_backup_archive(archive, manifest, std::move(payloads));
        EXPECT_TRUE(packed.has_value()) << packed.error();
        // The work folder is made under `temp`, the same root as the live data space.
        auto opened = open_backup_archive(archive, "", owner(), temp.path());
        EXPECT_TRUE(opened.has_value()) << (opened ? "" : opened.error());
        // The expectation above has already failed the test; the empty token merely avoids reading
        // a missing value.
        if (!opened)
            return {};
        // Copied out before the move below, after which `opened` no longer reliably holds its
        // token.
        std::string token = opened->token;
        // Held until the function returns, so `held` is replaced under the lock.
        auto guard = pending->lock.acquire();
        EXPECT_TRUE(guard.has_value());
        pending->held = std::move(*opened);
        return token;
    }

    // The same derivation as in SetUp; an archive packed with this owner therefore belongs to the
    // open data space.
    static std::string owner() { return commands::profile_space_id(kAccount); }

    // `token` is set last and so wins over a "token" inside `extra`. `extra` has to be a JSON
    // object, since adding a key to an array or a string throws.
    commands::Outcome restore(const std::string& token, Json extra = Json::object()) {
        Json arguments = std::move(extra);
        arguments["token"] = token;
        return call("restore_migration_backup", std::move(arguments));
    }
    // An accepted call yields a marker text, so comparing with an expected error fails readably. A
    // refused call must carry a JSON string, because `get` throws on other types.
    static std::string error_of(const commands::Outcome& outcome) {
        return outcome.ok ? std::string("<accepted>") : outcome.value.get<std::string>();
    }

    // Taken before and after a restore, two dumps show whether the live data changed.
    std::vector<std::string> live_dump() {
        std::vector<std::string> dump;
        with_store([&](store::Store& store) { dump = store::testing::database_dump(store.connection()); });
        return dump;
    }
    // The device files by name with their bytes.
    std::map<std::string, std::string> device_files() const {
        // The map sorts by name, which makes two results comparable although directory order is
        // unspecified. Only the top level of the folder is read.
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::directory_iterator(app_data))
            files[entry.path().filename().string()] = fakes::read_file(entry.path());
        return files;
    }

    fs::path app_data = temp / "appdata";
    std::shared_ptr<Pending> pending = std::make_shared<Pending>();
    std::shared_ptr<MainThreadWindows> window_system = std::make_shared<MainThreadWindows>();
    std::shared_ptr<InstalledFonts> fonts = std::make_shared<InstalledFonts>();
    fakes::FakeRecordingOperations recording;
    fakes::FakeSignedInAccount account;
    fakes::FakeAutostartRegistration autostart;
    // This journal serves the restore itself, while the base's `journal` is the one used to open
    // the stores.
    store::SealedRestoreJournal sealed_journal{*privacy, app_data};
    ShortcutMap live_shortcuts{{"showPanel", "Ctrl+Alt+Q"}};
    // Gets one entry per apply call, including calls that then fail through `shortcut_failure`.
    std::vector<ShortcutMap> applied_shortcuts;
    std::optional<std::string> shortcut_failure;
    std::vector<bool> autostart_calls;
    // Lets a test act or fail at a chosen step; while it is empty, each step succeeds.
    std::function<Result<>(RestoreStep, int)> at_step;
    std::optional<std::chrono::system_clock::time_point> fixed_now;
    // The callbacks capture `this` and read the members when called, so changes made after
    // construction, even between two restores, take effect.
    RestoreServices services{
        .recording = recording,
        .account = account,
        .journal = sealed_journal,
        .autostart = autostart,
        .read_shortcuts = [this](commands::AppHandle&) -> Result<ShortcutMap> { return live_shortcuts; },
        .check_shortcuts = [](const ShortcutMap&) -> Result<> { return {}; },
        .apply_shortcuts = [this](commands::AppHandle& handle, const ShortcutMap& bindings) -> Result<> {
            // Registering may wait for the main thread, as the system's shortcut facility does.
            handle.run_on_main_and_wait([] {});
            // Recorded before the failure check, so a test can also see which bindings a failing
            // call was given.
            applied_shortcuts.push_back(bindings);
            if (shortcut_failure)
                return std::unexpected(*shortcut_failure);
            return {};
        },
        .set_autostart = [this](const fs::path&, bool enabled) -> Result<> {
            autostart_calls.push_back(enabled);
            return {};
        },
        .clock = [this] { return fixed_now.value_or(std::chrono::system_clock::now()); },
        .at_step = [this](RestoreStep step, int index) -> Result<> {
            // Calling an empty `std::function` throws, so the hook is tested first.
            return at_step ? at_step(step, index) : Result<>{};
        },
    };

  private:
    int backups_ = 0;
};

}  // namespace quorvelle::backup::testing
