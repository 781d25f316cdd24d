/*
 * Runs the data part of the start against temporary folders: session markers, the forced reveal,
 * startup settings, the database check, the import of older data and the sweep of leftovers. The
 * larger tests build a `StartupInputs` from a fake environment and journal and pass it to
 * `prepare_startup_data`. Several call it twice or plant files first, because what one run leaves
 * on disk decides what the next one does. An open store is reset before the same data is started
 * again.
 */
#include "shell/startup_data_home.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fakes/fake_restore_journal.h"
#include "fakes/temp_folder.h"
#include "store/storage.h"

namespace quorvelle::shell {
namespace {

namespace fs = std::filesystem;
using fakes::TempFolder;
using fakes::write_file;
using nlohmann::json;

// Keeps events in the order they arrive, with a copy of each context, so a test can check both
// after the start has returned.
class RecordingDiagnostics : public commands::Diagnostics {
  public:
    void log_event(std::string_view name, const json& context) override {
        events.emplace_back(name, context);
    }
    std::vector<std::pair<std::string, json>> events;
};

// The environment of a user whose data folder is `data` and, when given, whose home folder is `home`.
store::EnvironmentLookup environment_of(const fs::path& data, std::optional<fs::path> home = std::nullopt) {
    // Captures by value, so the lookup outlives the arguments. Names other than these two count as
    // unset, which keeps the real environment of the machine out of the tests.
    return [data, home](std::string_view name) -> std::optional<std::string> {
        if (home && name == "HOME")
            return home->string();
        if (name == "XDG_DATA_HOME")
            return data.string();
        return std::nullopt;
    };
}

// A leftover `session-active` means an unclean exit unless `upgrade-pending` lies beside it, as in
// the last case. The start then removes the upgrade marker and overwrites the session marker, so
// `old` must give way to the new time.
TEST(StartupDataHomeTest, SessionMarkersTellAnUncleanExitFromAPlannedUpgrade) {
    struct Case {
        bool active;
        bool upgrade;
        bool unclean;
    };
    for (const Case c : {Case{false, false, false}, Case{true, false, true}, Case{false, true, false},
                         Case{true, true, false}}) {
        TempFolder home;
        if (c.active)
            write_file(home / "session-active", "old");
        if (c.upgrade)
            write_file(home / "upgrade-pending", "old");
        auto markers = mark_session_started(home.path(), "2025-03-01T08:30:00+08:00");
        ASSERT_TRUE(markers.has_value());
        EXPECT_EQ(markers->previous_exit_unclean, c.unclean);
        EXPECT_EQ(markers->planned_upgrade, c.upgrade);
        EXPECT_FALSE(fs::exists(home / "upgrade-pending"));
        EXPECT_EQ(fakes::read_file(home / "session-active"), "2025-03-01T08:30:00+08:00");
    }
}

// The order of calls matters, as each one sees the file the previous one left. With `true` the
// marker is reported but kept, with `false` it is reported and deleted, and so the last call finds
// nothing.
TEST(StartupDataHomeTest, TheForcedRevealMarkerIsConsumedExceptAfterAnInstallation) {
    TempFolder home;
    EXPECT_FALSE(take_force_reveal(home.path(), false));
    write_file(home / "force-reveal-once", "");
    EXPECT_TRUE(take_force_reveal(home.path(), true));
    EXPECT_TRUE(fs::exists(home / "force-reveal-once"));
    EXPECT_TRUE(take_force_reveal(home.path(), false));
    EXPECT_FALSE(fs::exists(home / "force-reveal-once"));
    EXPECT_FALSE(take_force_reveal(home.path(), false));
}

TEST(StartupDataHomeTest, StartupSettingsWithTheirDefaults) {
    struct Case {
        json settings;
        StartupSettings expected;
    };
    // A value of the wrong type counts as absent, and so does a root that is not an object. An
    // `expandedWidth` of 300 is raised to 360. `width` is used only when `expandedWidth` is
    // missing: 800 alone gives 800, but next to the text "wide" the result is the default 500.
    const Case cases[] = {
        {json::object(), {}},
        {json::array(), {}},
        {{{"autoStart", false},
          {"startHiddenToTray", true},
          {"alwaysOnTop", false},
          {"isAutoSideCollapseEnabled", false}},
         {false, true, false, false, 500}},
        {{{"autoStart", "no"}, {"startHiddenToTray", 1}}, {}},
        {{{"expandedWidth", 300}}, {true, false, true, true, 360}},
        {{{"expandedWidth", 520}}, {true, false, true, true, 520}},
        {{{"expandedWidth", "wide"}, {"width", 800}}, {true, false, true, true, 500}},
        {{{"width", 800}}, {true, false, true, true, 800}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(read_startup_settings(c.settings), c.expected) << c.settings;
}

TEST(StartupDataHomeTest, TheDataStepsPrepareTheHomeMarkTheSessionAndCheckTheDatabase) {
    TempFolder root;
    fakes::FakeRestoreJournal journal;
    RecordingDiagnostics diagnostics;
    const auto environment = environment_of(root / "data", root.path());
    std::vector<fs::path> log_folders;
    // The same inputs serve both runs, so the second differs only in what is on disk. The callback
    // notes the folder as well, to show where each event would be logged.
    StartupInputs inputs{environment, journal,
                         [&](const fs::path& folder, std::string_view event, const json& context) {
                             log_folders.push_back(folder);
                             diagnostics.log_event(event, context);
                         }};

    auto first = prepare_startup_data(inputs);
    ASSERT_TRUE(first.has_value()) << first.error();
    EXPECT_EQ(first->app_data, root / "data" / "cn.tivelark.desktop");
    EXPECT_TRUE(fs::exists(first->data_home / "session-active"));
    EXPECT_EQ(first->health, commands::StartupHealth{});
    EXPECT_TRUE(first->store.has_value());
    // Fatal, because the next lines index into the list. The second run adds events of its own, so
    // these checks have to come before it.
    ASSERT_EQ(diagnostics.events.size(), 2u);
    EXPECT_EQ(diagnostics.events[0].first, "app.session_started");
    EXPECT_EQ(diagnostics.events[0].second,
              (json{{"previousExitUnclean", false}, {"plannedUpgrade", false}, {"version", "1.1.1"}}));
    EXPECT_EQ(diagnostics.events[1].first, "storage.startup_check");
    EXPECT_EQ(diagnostics.events[1].second, (json{{"status", "healthy"},
                                                  {"recoveredBackup", false},
                                                  {"quarantinedDatabase", false},
                                                  {"previousExitUnclean", false}}));
    EXPECT_EQ(log_folders, (std::vector<fs::path>{first->data_home, first->data_home}));
    // Closes the database, so that the file can be damaged without an open connection still using
    // it.
    first->store.reset();

    // The run was killed: "session-active" stays, and the database was damaged meanwhile.
    write_file(first->data_home / "tivelark.db", "damaged");
    // SQLite's side files belong to the old content and could otherwise be applied to the damaged
    // file. Removing one that does not exist is no error.
    fs::remove(first->data_home / "tivelark.db-wal");
    fs::remove(first->data_home / "tivelark.db-shm");
    auto second = prepare_startup_data(inputs);
    ASSERT_TRUE(second.has_value()) << second.error();
    EXPECT_TRUE(second->health.previous_exit_unclean);
    // Damage does not stop the start: a new database takes over, and the old file is kept in the
    // quarantine folder with its bytes intact.
    EXPECT_EQ(second->health.database_status, "reset_after_corruption");
    ASSERT_TRUE(second->health.quarantined_database.has_value());
    EXPECT_EQ(fakes::read_file(fs::path(*second->health.quarantined_database) / "tivelark.db"), "damaged");
}

// Takes the data of the folders it is told to and marks the store as the real import does.
class FakeLegacyImporter : public LegacyImporter {
  public:
    std::expected<bool, store::StoreError> import_legacy_data(store::Store& store,
                                                              const fs::path& folder) override {
        // Candidates end in `data`, so the parent's name tells them apart: `<root>/exe/data` is
        // noted as `exe`. It is noted before any outcome, so failed and declined folders are
        // listed too.
        tried.push_back(folder.parent_path().filename().string());
        if (failing)
            return std::unexpected(store::StoreError::invalid_legacy("todos.json 无法解析"));
        if (!taking.contains(tried.back()))
            return false;
        // The mark goes into the store because it has to survive into the next start, which reads
        // the same database.
        if (auto marked = store::set_app_meta(store, "legacy_imported", "1"); !marked)
            return std::unexpected(marked.error());
        return true;
    }
    std::set<std::string> taking;
    std::vector<std::string> tried;
    bool failing = false;
};

TEST(StartupDataHomeTest, OlderDataIsImportedOnceFromTheFirstFolderThatHoldsIt) {
    TempFolder root;
    fakes::FakeRestoreJournal journal;
    // All three folders exist, so it is the order of the list and the importer's answers that
    // decide.
    for (const char* name : {"exe", "work", "resources"})
        fs::create_directories(root / name / "data");
    EXPECT_EQ(
        legacy_data_candidates(root / "exe", root / "work", root / "resources"),
        (std::vector<fs::path>{root / "exe" / "data", root / "work" / "data", root / "resources" / "data"}));

    const auto environment = environment_of(root.path());
    FakeLegacyImporter importer;
    // Two folders hold data, but only the first of them may be imported. `exe` is tried and
    // declines, `work` takes it, and `resources` must not be asked.
    importer.taking = {"work", "resources"};
    StartupInputs inputs{environment, journal, nullptr};
    inputs.legacy = &importer;
    inputs.legacy_candidates = legacy_data_candidates(root / "exe", root / "work", root / "resources");

    auto first = prepare_startup_data(inputs);
    ASSERT_TRUE(first.has_value()) << first.error();
    EXPECT_EQ(importer.tried, (std::vector<std::string>{"exe", "work"}));
    first->store.reset();

    importer.tried.clear();
    auto again = prepare_startup_data(inputs);
    ASSERT_TRUE(again.has_value()) << again.error();
    // The importer would still take `work`, so an empty list shows that the finished import was
    // remembered and no folder was asked again.
    EXPECT_TRUE(importer.tried.empty());
}

TEST(StartupDataHomeTest, AFailedImportOfOlderDataStopsTheStart) {
    TempFolder root;
    fakes::FakeRestoreJournal journal;
    fs::create_directories(root / "exe" / "data");
    const auto environment = environment_of(root.path());
    FakeLegacyImporter importer;
    importer.failing = true;
    StartupInputs inputs{environment, journal, nullptr};
    inputs.legacy = &importer;
    inputs.legacy_candidates = {root / "exe" / "data"};
    auto started = prepare_startup_data(inputs);
    ASSERT_FALSE(started.has_value());
    // The importer's detail reaches the user behind two prefixes, one for the failed migration and
    // one for the invalid folder.
    EXPECT_EQ(started.error(), "旧数据迁移失败：旧数据目录无效：todos.json 无法解析");
}

TEST(StartupDataHomeTest, APointerToAMissingFolderStopsTheStartBeforeAnyMarker) {
    TempFolder root;
    fakes::FakeRestoreJournal journal;
    const auto environment = environment_of(root.path());
    // The pointer file lies in the application's own folder and names a data folder that was never
    // created.
    write_file(root / "cn.tivelark.desktop" / "data-home.txt", (root / "gone").string());
    auto started = prepare_startup_data({environment, journal, nullptr});
    ASSERT_FALSE(started.has_value());
    EXPECT_TRUE(
        started.error().starts_with("无法确定数据保存位置：自定义保存位置不可访问或校验失败，已停止加载："))
        << started.error();
    // The start must not create the folder to carry on, since an empty data home would look as if
    // the user's data were lost.
    EXPECT_FALSE(fs::exists(root / "gone"));
}

// A backup copy cut short by a kill is swept at start; one younger than this process is another
// writer's and stays.
TEST(StartupDataHomeTest, TheStartSweepsBackupCopiesLeftByAKilledRun) {
    TempFolder root;
    fakes::FakeRestoreJournal journal;
    const auto environment = environment_of(root / "data", root.path());
    const fs::path backups = root / "data" / "Quorvelle" / "backups";
    write_file(backups / ".tmp-tivelark-20250101-120000-000.db-old", "cut");
    // Has to follow the write, which sets the time to now. An hour back puts the copy before the
    // start of this process; the one written next is younger than the process and stays.
    fs::last_write_time(backups / ".tmp-tivelark-20250101-120000-000.db-old",
                        fs::file_time_type::clock::now() - std::chrono::hours(1));
    write_file(backups / ".tmp-tivelark-20250101-130000-000.db-young", "being written");
    // So is the copy of another profile's database that a killed claim was reading.
    const fs::path reading = root / "data" / "Quorvelle" / "profiles" / ".reading-1b4e28ba-2fa1-41d2-883f-0016d3cca427";
    write_file(reading / "tivelark.db", "copy");
    // The age of the folder itself is set, and only after the file is in it, because adding an
    // entry renews a folder's time.
    fs::last_write_time(reading, fs::file_time_type::clock::now() - std::chrono::hours(1));
    StartupInputs inputs{environment, journal, nullptr};
    auto started = prepare_startup_data(inputs);
    ASSERT_TRUE(started.has_value()) << started.error();
    EXPECT_FALSE(fs::exists(backups / ".tmp-tivelark-20250101-120000-000.db-old"));
    EXPECT_TRUE(fs::exists(backups / ".tmp-tivelark-20250101-130000-000.db-young"));
    EXPECT_FALSE(fs::exists(reading));
}

}  // namespace
}  // namespace quorvelle::shell
