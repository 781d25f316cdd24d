/*
 * Checks that a diagnostics report holds counts, settings and machine facts but none of the user's
 * text. The fixture uses two folders: home receives the event log, while folder holds the database
 * and the exports. build_diagnostics_report is tested through report(), and export_diagnostics by
 * reading back the file it writes. Seeding, the backup and the log events come before the report,
 * because it shows the state found at the time of the call.
 */
#include "transfer/diagnostics_report.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/transfer/transfer_test_support.h"
#include "fakes/fake_restore_journal.h"
#include "fakes/temp_folder.h"
#include "shell/diagnostics_log.h"
#include "store/database_backups.h"

namespace quorvelle::transfer {
namespace {

namespace fs = std::filesystem;
using model::Json;

// Filled by position: version, platform, architecture. The report gives them back as appVersion,
// platform and architecture.
const account::RuntimeFacts kFacts{"1.2.3", "linux", "aarch64"};

class DiagnosticsReportTest : public ::testing::Test {
  protected:
    // Returns a null JSON value after a failed build; at() on it then throws, which ends the test
    // as failed instead of letting it read on.
    nlohmann::ordered_json report() {
        auto built = build_diagnostics_report(store, home.path(), kFacts);
        EXPECT_TRUE(built.has_value()) << (built ? "" : store::store_error_text(built.error()));
        return built ? *built : nlohmann::ordered_json();
    }

    fakes::TempFolder home;
    fakes::TempFolder folder;
    fakes::FakeRestoreJournal journal;
    // Declared last because its initialiser uses folder and journal, which must already exist and
    // must outlive it.
    store::Store store = store::testing::open_ok(folder.path(), journal);
};

TEST_F(DiagnosticsReportTest, AnEmptyAccountCountsNothing) {
    const auto built = report();
    for (const auto& [key, count] : built.at("counts").items())
        EXPECT_EQ(count, 0) << key;
    EXPECT_EQ(built.at("databaseBytes"), fs::file_size(folder.path() / "tivelark.db"));
    EXPECT_EQ(built.at("recentEvents"), nlohmann::ordered_json::array());
}

// Every text the user wrote carries a marker; the report shows counts and machine facts only.
TEST_F(DiagnosticsReportTest, TheReportCountsRecordsAndHoldsNoneOfTheirText) {
    model::AppSnapshot snapshot = testing::basic_snapshot();
    snapshot.categories[1].content = "MARK-NOTE-BODY";
    snapshot.categories[1].title = "MARK-NOTE-TITLE";
    snapshot.categories.push_back(testing::note("archived", "MARK-ARCHIVED-BODY"));
    snapshot.categories.back().is_archived = true;
    snapshot.categories.push_back(testing::note("binned", "MARK-BINNED-BODY"));
    snapshot.categories.back().deleted_at = "2025-02-01T00:00:00+08:00";
    snapshot.tags = {testing::tag("tag", "MARK-TAG-NAME")};
    model::TodoRecord open = testing::todo("open", "list", {"tag"});
    open.title = "MARK-TODO-TITLE";
    open.notes = "MARK-TODO-DETAIL";
    model::TodoStep step;
    step.id = "step";
    step.title = "MARK-STEP-TITLE";
    step.notes = "MARK-STEP-DETAIL";
    open.steps = {step};
    model::TodoRecord done = testing::todo("done", "list");
    done.is_done = true;
    model::TodoRecord trashed = testing::todo("trashed", "list");
    trashed.deleted_at = "2025-02-01T00:00:00+08:00";
    // Both done and deleted: it counts as trashed and not as completed, so the three to-dos split
    // into 1 open, 1 completed and 1 trashed.
    trashed.is_done = true;
    snapshot.todos = {open, done, trashed};
    model::NoteRecord legacy;
    legacy.id = "old";
    legacy.title = "MARK-OLDER-TITLE";
    legacy.content = "MARK-OLDER-BODY";
    snapshot.notes = {legacy};
    snapshot.settings = Json{{"activeCategoryId", "list"}, {"themeId", "mint"}, {"isAutoSideCollapseEnabled", false}};
    testing::seed(store, snapshot);
    ASSERT_TRUE(store::create_manual_backup(store).has_value());
    shell::append_diagnostic_event(home.path(), "app.session_started", Json{{"pid", 1}});

    const auto built = report();
    // ordered_json keeps an object as a sequence, so this comparison also fixes the order of the
    // keys.
    EXPECT_EQ(built.at("counts"), (nlohmann::ordered_json{{"todos", 3},
                                                          {"openTodos", 1},
                                                          {"completedTodos", 1},
                                                          {"trashedTodos", 1},
                                                          {"notes", 2},
                                                          {"archivedNotes", 1},
                                                          {"tags", 1},
                                                          {"templates", 0},
                                                          {"quickAddPresets", 0},
                                                          {"savedFilters", 0},
                                                          {"advancedReminders", 0},
                                                          {"backups", 1}}));
    // activeCategoryId is left out, isAutoSideCollapseEnabled appears as autoCollapse, and a
    // schedule that was not set shows as null.
    EXPECT_EQ(built.at("settings"),
              (nlohmann::ordered_json{{"themeId", "mint"}, {"backupSchedule", nullptr}, {"autoCollapse", false}}));
    EXPECT_EQ(built.at("platform"), "linux");
    EXPECT_EQ(built.at("architecture"), "aarch64");
    EXPECT_EQ(built.at("appVersion"), "1.2.3");
    EXPECT_EQ(built.at("privacy"), kReportPrivacyNote);
    ASSERT_EQ(built.at("recentEvents").size(), 1u);
    EXPECT_EQ(built.at("recentEvents")[0].at("event"), "app.session_started");

    auto file = export_diagnostics(store, home.path(), kFacts);
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(file->parent_path(), folder.path() / "exports");
    EXPECT_TRUE(file->filename().string().starts_with("tivelark-diagnostics-"));
    const std::string text = fakes::read_file(*file);
    EXPECT_EQ(Json::parse(text).at("counts").at("todos"), 3);
    // Searching the whole file covers fields the checks above do not name, and the text is printed
    // when a marker is found.
    EXPECT_EQ(text.find("MARK-"), std::string::npos) << text;
}

TEST_F(DiagnosticsReportTest, TheLogShowsItsLastHundredEvents) {
    for (int i = 0; i < 120; ++i)
        shell::append_diagnostic_event(home.path(), "test.event", Json{{"n", i}});
    // Plain auto copies the array out of the temporary report; a reference would dangle once this
    // statement ends.
    const auto events = report().at("recentEvents");
    ASSERT_EQ(events.size(), kReportEvents);
    // Events 0 to 119 were logged and the last 100 are kept, so the first one shown is 120 - 100 =
    // 20.
    EXPECT_EQ(events.front().at("context").at("n"), 20);
    EXPECT_EQ(events.back().at("context").at("n"), 119);
}

TEST_F(DiagnosticsReportTest, AReportThatCannotBeWrittenLeavesNothing) {
    // A regular file under the name exports stops the folder from being created, which forces the
    // write to fail.
    fakes::write_file(folder.path() / "exports", "a file where the folder should be");
    auto file = export_diagnostics(store, home.path(), kFacts);
    ASSERT_FALSE(file.has_value());
    EXPECT_TRUE(store::store_error_text(file.error()).starts_with("文件错误：")) << store::store_error_text(file.error());
    EXPECT_TRUE(fs::is_regular_file(folder.path() / "exports"));
}

}  // namespace
}  // namespace quorvelle::transfer
