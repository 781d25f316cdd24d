/*
 * Runs the privacy commands from dispatcher to disk, with real sealing and a fake credential store
 * for the key. The fixture prepares one plain note, a configured main surface and a visible
 * picture preview, so one protect action can be followed through its reply, the stored row, the
 * database files, the window policy and the emitted event. Refusals are checked for leaving no
 * event and no lock behind. The lock has to be set up before a note can be protected or unlocked.
 */
#include "snapshot/privacy_commands.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "core/commands/data_space_fixture.h"
#include "core/store/store_test_support.h"
#include "fakes/fake_app.h"
#include "fakes/fake_credential_store.h"
#include "fakes/fake_replies.h"
#include "notes/sealing_privacy_layer.h"
#include "util/task_pool.h"
#include "windows/shared_window_states.h"

namespace quorvelle::snapshot {
namespace {

using commands::Json;
using fakes::FakeRestoreJournal;
using fakes::TempFolder;
using store::testing::exec;
using store::testing::text_of;

// The two privacy commands over a real store with the sealing lock, a set-up main surface and an open
// picture preview.
class PrivacyActionCommandTest : public ::testing::Test {
  protected:
    void SetUp() override {
        app.registry.manage(state);
        app.registry.manage(policy);
        // A new surface token is issued only when the surface is configured and no login is
        // required, so both flags must be set before a test acts. The open preview gives the
        // protect action something to hide.
        policy->surface_configured = true;
        policy->login_required = false;
        policy->preview_open = true;
        app.host.add("note-image-preview");
        commands::fixtures::open_data_space(*state, temp.path(), journal);
        // Held to the end of SetUp, so the store is unlocked before the first command needs it.
        auto guard = state->lock_store();
        ASSERT_TRUE(guard.has_value());
        exec(guard->slot().store->connection(),
             "INSERT INTO categories(id,title,kind,sort_order,content,created_at,updated_at,is_floating,"
             "float_width,float_height,is_float_pinned,is_archived,tag_ids_json,title_references_json) VALUES "
             "('p','日记',0,0,'绝密内容的文字','c','u',0,300,340,0,0,'[]','[]')");
    }

    commands::Outcome call(const std::string& name, const Json& args, const std::string& caller = "main") {
        fakes::ReplyRecorder replies;
        EXPECT_TRUE(fakes::bridge_invoke(dispatcher, fakes::make_invocation(name, args, caller, replies)));
        EXPECT_TRUE(replies.wait_for(1));
        auto outcome = replies.outcomes().at(0);
        // Replies without ready text keep the value they came with, so one helper can serve both
        // commands and their errors.
        if (outcome.ok && outcome.ready_json)
            outcome.value = Json::parse(*outcome.ready_json);
        return outcome;
    }

    // Reads the raw column past the privacy layer, so a protected note shows its sealed form even
    // while it is unlocked.
    std::string stored_content() {
        auto guard = state->lock_store();
        return text_of(guard->slot().store->connection(), "SELECT content FROM categories WHERE id='p'");
    }

    // Every byte of the database's files on disk.
    std::string files_on_disk() {
        // The name test looks for ".db" anywhere in the path, so SQLite side files such as one
        // ending in ".db-wal" are read as well.
        std::string all;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(temp.path()))
            if (entry.is_regular_file() && entry.path().string().find(".db") != std::string::npos) {
                std::ifstream in(entry.path(), std::ios::binary);
                all.append(std::istreambuf_iterator<char>(in), {});
            }
        return all;
    }

    TempFolder temp;
    FakeRestoreJournal journal;
    // The key store is built on this object, so it must be declared before the privacy layer and
    // outlive it.
    fakes::FakeCredentialStore keyring;
    std::shared_ptr<notes::SealingPrivacyLayer> privacy = std::make_shared<notes::SealingPrivacyLayer>(
        std::make_shared<privacy::PrivateCodec>(privacy::secret_service_key_store(keyring)));
    std::shared_ptr<commands::AppState> state = std::make_shared<commands::AppState>(privacy);
    std::shared_ptr<windows::WindowPolicy> policy = std::make_shared<windows::WindowPolicy>();
    fakes::FakeApp app;
    util::TaskPool pool{2};
    commands::Dispatcher dispatcher{app, pool, {privacy_status_command(), privacy_action_command()}};
};

TEST_F(PrivacyActionCommandTest, OnlyTheMainPanelActsAndBadArgumentsAreRefused) {
    // The password is valid, so the calling window is the only reason for this refusal.
    auto other = call("privacy_action", {{"action", "setup"}, {"password", "1234"}}, "settings");
    EXPECT_FALSE(other.ok);
    EXPECT_EQ(other.value, Json("请在主面板管理隐私锁"));
    // A number where text is expected fails while the arguments are decoded, before the action
    // name is looked at.
    auto malformed = call("privacy_action", {{"action", 5}});
    EXPECT_FALSE(malformed.ok);
    EXPECT_TRUE(malformed.value.get<std::string>().starts_with("invalid args `action` for command `privacy_action`"))
        << malformed.value;
    auto unknown = call("privacy_action", {{"action", "explode"}});
    EXPECT_EQ(unknown.value, Json("隐私锁操作无效"));
    // None of the three refused calls may announce a change.
    EXPECT_TRUE(app.emitted().empty());
    // Reading the status is open to the settings window. Its answer also proves that the refused
    // setup above stored no lock.
    auto status = call("privacy_status", Json::object(), "settings");
    ASSERT_TRUE(status.ok);
    EXPECT_FALSE(status.value.at("configured").get<bool>());
}

TEST_F(PrivacyActionCommandTest, ProtectingRepliesTheDataSetMasksTheSurfaceAndLeavesNoPlaintextOnDisk) {
    ASSERT_TRUE(call("privacy_action", {{"action", "setup"}, {"password", "1234"}}).ok);
    auto protect = call("privacy_action", {{"action", "protect"}, {"noteId", "p"}, {"password", "1234"}});
    ASSERT_TRUE(protect.ok) << protect.value;
    // The reply has the shape of a snapshot, with categories and privacy, and is already masked.
    ASSERT_TRUE(protect.value.contains("categories"));
    const Json& note = protect.value.at("categories").at(0);
    EXPECT_TRUE(note.at("privacyLocked").get<bool>());
    EXPECT_EQ(protect.value.at("privacy").at("protectedIds"), Json::array({"p"}));

    EXPECT_TRUE(stored_content().starts_with("quorvelle-private-v1:"));
    // Checking the row alone would not be enough: SQLite can leave an overwritten value in free
    // pages or in its log, so the raw bytes are searched for the old text.
    EXPECT_EQ(files_on_disk().find("绝密内容的文字"), std::string::npos);

    // The panel must confirm its masking again, and the private surfaces are gone.
    EXPECT_EQ(policy->privacy_surface_token.load() % 2, 1u);
    EXPECT_FALSE(app.host.window("note-image-preview")->visible);
    EXPECT_FALSE(policy->preview_open);
    const auto events = app.emitted();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().event, "privacy-changed");
    // The event must carry the very token the policy now holds, since an older one would no longer
    // match it.
    EXPECT_EQ(events.back().payload.at("surfaceToken"), policy->privacy_surface_token.load());

    auto unlock = call("privacy_action", {{"action", "unlock"}, {"noteId", "p"}, {"password", "1234"}});
    ASSERT_TRUE(unlock.ok);
    EXPECT_EQ(unlock.value.at("categories").at(0).at("content"), "绝密内容的文字");
    // Unlocking masks nothing, so its event has no token. The check also shows that unlock emitted
    // an event of its own, because the last one from protect did have a token.
    EXPECT_FALSE(app.emitted().back().payload.contains("surfaceToken"));
}

}  // namespace
}  // namespace quorvelle::snapshot
