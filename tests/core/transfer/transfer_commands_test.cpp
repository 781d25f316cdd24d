/*
 * Calls the export, import and diagnostics commands as the app would and checks their replies,
 * their refusals and the files they write. The fixture supplies an open data space with its store;
 * helpers put it into the state a test needs, such as locked, verified or without a space. Import
 * input is made by exporting from a second, temporary store, so its bytes are a real transfer
 * file.
 */
#include "transfer/transfer_commands.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/commands/data_space_fixture.h"
#include "core/transfer/transfer_test_support.h"
#include "transfer/transfer_file.h"

namespace quorvelle::transfer {
namespace {

namespace fs = std::filesystem;
using commands::Json;

// The export and the import share this one refusal, and the tests compare it in full, prefix
// included.
constexpr std::string_view kPrivacyRefusal = "PRIVACY_EXPORT: 请在导出时验证隐私锁密码；导出文件不受隐私锁保护";

class TransferCommandsTest : public commands::fixtures::DataSpaceFixture<> {
  protected:
    // The version is made up, so finding it in the report shows that it came from this argument.
    TransferCommandsTest() {
        serve({export_data_file_command(), import_data_file_command(), export_diagnostics_command("9.9.9")});
    }
    void lock_a_note() {
        with_store([](store::Store& store) { store.privacy().config.protected_notes = {"note"}; });
    }
    // Verification is a deadline on the steady clock; an hour ahead outlasts the test, and changes
    // to the wall clock do not affect it.
    void verify_export() {
        with_store([](store::Store& store) {
            store.privacy().export_verification = std::chrono::steady_clock::now() + std::chrono::hours(1);
        });
    }
    // Clears only the space id in the slot, under the store lock; it does not touch the store's
    // files.
    void leave_data_space() {
        auto guard = state->lock_store();
        guard->slot().space_id.reset();
    }
    // A transfer file of another store for the open data space, as a JSON array of its bytes.
    Json transfer_bytes(std::string_view owner = commands::fixtures::kDataSpace) {
        // Declared before the store, so the folder is destroyed after it and outlives its open
        // database.
        fakes::TempFolder source_folder;
        store::Store source = store::testing::open_ok(source_folder.path(), journal);
        model::AppSnapshot snapshot = testing::basic_snapshot();
        snapshot.todos = {testing::todo("theirs", "list")};
        testing::seed(source, snapshot);
        auto file = export_data_file(source, *privacy, owner);
        EXPECT_TRUE(file.has_value());
        // Each byte becomes one JSON number from 0 to 255, the form in which the import command
        // takes the file.
        Json bytes = Json::array();
        for (std::uint8_t byte : testing::file_bytes(*file))
            bytes.push_back(byte);
        return bytes;
    }
};

TEST_F(TransferCommandsTest, TheExportRefusesWhileTheLockHoldsAndWritesOnceVerified) {
    lock_a_note();
    auto refused = call("export_data_file", Json::object());
    ASSERT_FALSE(refused.ok);
    EXPECT_EQ(refused.value, kPrivacyRefusal);
    // The refusal comes before the folder is made, so nothing unprotected is left on disk.
    EXPECT_FALSE(fs::exists(temp.path() / "exports"));

    verify_export();
    auto written = call("export_data_file", Json::object());
    ASSERT_TRUE(written.ok) << written.value;
    const fs::path file(written.value.get<std::string>());
    EXPECT_EQ(file.parent_path(), temp.path() / "exports");
    // Opens the written file as a database and reads the owner stamped into it, which an import
    // compares with its own space.
    store::Connection copy = *store::Connection::open(file, false);
    EXPECT_EQ(store::testing::text_of(copy, "SELECT value FROM app_meta WHERE key='transfer_owner'"),
              commands::fixtures::kDataSpace);
}

TEST_F(TransferCommandsTest, CommandsRefuseWithoutAnAccountDataSpace) {
    leave_data_space();
    // The single byte 1 is no transfer file, so the locked prefix also shows that the space is
    // checked before the content.
    for (const auto& [command, arguments] :
         std::vector<std::pair<std::string, Json>>{{"export_data_file", Json::object()},
                                                   {"import_data_file", Json{{"bytes", Json::array({1})}}}}) {
        SCOPED_TRACE(command);
        auto refused = call(command, arguments);
        ASSERT_FALSE(refused.ok);
        EXPECT_TRUE(refused.value.get<std::string>().starts_with("ACCOUNT_DATA_LOCKED: ")) << refused.value;
    }
}

TEST_F(TransferCommandsTest, TheImportRefusesWhileTheLockHoldsBeforeLookingAtTheBytes) {
    lock_a_note();
    // An empty array holds no transfer file either; getting the privacy text shows that the lock
    // is checked first.
    auto refused = call("import_data_file", Json{{"bytes", Json::array()}});
    ASSERT_FALSE(refused.ok);
    EXPECT_EQ(refused.value, kPrivacyRefusal);
}

TEST_F(TransferCommandsTest, TheImportRepliesTheAccountsDataWithTheMergedRecords) {
    auto imported = call("import_data_file", Json{{"bytes", transfer_bytes()}});
    ASSERT_TRUE(imported.ok) << imported.value;
    std::vector<std::string> ids;
    for (const Json& todo : imported.value.at("todos"))
        ids.push_back(todo.at("id").get<std::string>());
    EXPECT_EQ(ids, (std::vector<std::string>{"theirs"}));
    EXPECT_EQ(number("SELECT COUNT(*) FROM todos WHERE id='theirs'"), 1);

    // The same kind of file but stamped for another owner, so the owner alone decides the refusal.
    auto foreign = call("import_data_file", Json{{"bytes", transfer_bytes("someone-else")}});
    ASSERT_FALSE(foreign.ok);
    EXPECT_EQ(foreign.value, "导入数据无效：" + std::string(kOtherOwnerText));
    // 256 is one more than a byte can hold, and it has to be refused rather than wrapped to 0.
    auto not_bytes = call("import_data_file", Json{{"bytes", Json::array({256})}});
    ASSERT_FALSE(not_bytes.ok);
}

TEST_F(TransferCommandsTest, TheDiagnosticsReportIsWrittenIntoTheExportsFolder) {
    auto written = call("export_diagnostics", Json::object());
    ASSERT_TRUE(written.ok) << written.value;
    const fs::path file(written.value.get<std::string>());
    EXPECT_EQ(file.parent_path(), temp.path() / "exports");
    // The reply carries only the path, so the report is read back from disk; parsing throws if it
    // is not valid JSON.
    const Json report = Json::parse(fakes::read_file(file));
    EXPECT_EQ(report.at("appVersion"), "9.9.9");
    EXPECT_EQ(report.at("platform"), "linux");
}

}  // namespace
}  // namespace quorvelle::transfer
