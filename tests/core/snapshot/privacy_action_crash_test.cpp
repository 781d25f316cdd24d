// Lock actions killed at random moments: the database is whole, every note, revision and picture opens
// to its original bytes, and the stored configuration agrees with what is sealed.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <string>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "core/store/store_test_support.h"
#include "notes/sealing_privacy_layer.h"
#include "snapshot/privacy_commands.h"

namespace quorvelle::snapshot {
namespace {

using store::testing::column_texts;
using store::testing::exec;
using store::testing::open_ok;
using store::testing::text_of;

// Six notes are enough for the group to cover some of them and "all" to cover the rest; the rounds
// share one database, so damage from an early kill would still show later.
constexpr int kNotes = 6;
constexpr int kRounds = 12;

// The number in the text makes each note's content unique, so contents swapped between notes are
// noticed as well as lost ones.
std::string original_text(int i) {
    return fmt::format("第{}条便签的原文", i);
}

// Eight bytes as upper-case hex, the format the final comparison builds: 3 gives
// "89504E4700000003".
std::string image_hex(int i) {
    return fmt::format("89504E47{:08X}", i);
}

// The key lives in a file in the shared folder, so the parent can open what a killed child sealed.
std::shared_ptr<notes::SealingPrivacyLayer> layer_in(const std::filesystem::path& folder) {
    return std::make_shared<notes::SealingPrivacyLayer>(
        std::make_shared<privacy::PrivateCodec>(privacy::file_key_store(folder / "private.key")));
}

// The forked child: the scope and group actions one after another until it is killed.
[[noreturn]] void act_until_killed(const std::filesystem::path& folder) {
    // The child opens its own store, because an SQLite connection must not be carried across a
    // fork.
    fakes::FakeRestoreJournal journal;
    auto opened = store::open_storage(folder / "data", journal);
    // _exit skips the exit handlers and buffered output that the child inherited from the test
    // process.
    if (!opened)
        ::_exit(3);
    auto layer = layer_in(folder);
    for (;;) {
        // Results are ignored because a round can start in whatever state the last kill left. If a
        // lock already exists, "setup" is refused and the loop moves on until "off" clears it and
        // the sequence fits again.
        for (const char* action : {"setup", "all", "selected", "off", "setup", "protect-group", "remove-group",
                                   "protect-group", "all", "off"})
            (void)run_privacy_action(*opened, *layer, {action, "g", "1234", std::nullopt});
    }
}

TEST(PrivacyActionCrashTest, AKilledActionLosesNothing) {
    fakes::TempFolder temp;
    fakes::FakeRestoreJournal journal;
    auto layer = layer_in(temp.path());
    ASSERT_TRUE(layer->codec().protect_private_text("x", "x"));  // the key exists before any child runs
    {
        // This block closes the parent's connection before the first fork.
        store::Store store = open_ok(temp.path() / "data", journal);
        for (int i = 0; i < kNotes; ++i) {
            exec(store.connection(),
                 fmt::format("INSERT INTO categories(id,title,kind,sort_order,content,created_at,updated_at,"
                             "is_floating,float_width,float_height,is_float_pinned,is_archived,tag_ids_json,"
                             "title_references_json) VALUES ('n{0}','t',0,{0},'{1}','c','u',0,300,340,0,0,'[]','[]')",
                             i, original_text(i)));
            exec(store.connection(), fmt::format("INSERT INTO note_attachments VALUES ('img{0}','n{0}','a.png',"
                                                 "'image/png',8,10,10,x'{1}','c')",
                                                 i, image_hex(i)));
            exec(store.connection(), fmt::format("INSERT INTO note_revisions(category_id,content,saved_at) VALUES "
                                                 "('n{0}','{1}',1)",
                                                 i, original_text(i)));
        }
        // Group "g" holds n0 and n1 only, so the group actions change two notes where "all"
        // changes six.
        exec(store.connection(),
             R"(INSERT OR REPLACE INTO app_settings(id,json) VALUES(1,'{"noteLibraryData":{"groups":[{"id":"g"}],)"
             R"("notes":[{"id":"n0","groupId":"g"},{"id":"n1","groupId":"g"}]}}'))");
    }

    // The fixed seed repeats the delays, between 20 and 900 milliseconds, but where a kill lands
    // still depends on the machine's timing.
    std::mt19937 random(20261228);
    for (int round = 0; round < kRounds; ++round) {
        // SIGKILL cannot be caught, so the child gets no chance to finish or clean up. Waiting for
        // it afterwards makes sure its file locks are gone before the database is opened again.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0)
            act_until_killed(temp.path());
        ::usleep(std::uniform_int_distribution<useconds_t>(20000, 900000)(random));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);

        // Reopening lets SQLite recover from an interrupted transaction. The store closes at the
        // end of the round, so no connection is open at the next fork.
        store::Store store = open_ok(temp.path() / "data", journal);
        EXPECT_EQ(text_of(store.connection(), "PRAGMA quick_check"), "ok") << round;
        const auto& protected_notes = store.privacy().config.protected_notes;
        const auto& codec = layer->codec();
        for (int i = 0; i < kNotes; ++i) {
            const std::string id = fmt::format("n{}", i);
            const std::string content =
                text_of(store.connection(), fmt::format("SELECT content FROM categories WHERE id='{}'", id));
            // Sealing and configuration must have been committed together: a sealed note missing
            // from the set, or a listed note still plain, fails here. This holds for "all" too, so
            // that action must list its notes by id.
            EXPECT_EQ(privacy::is_sealed_text(content), protected_notes.contains(id)) << round << " " << id;
            // Called for plain and sealed content alike, so unsealing has to hand plain text back
            // unchanged.
            EXPECT_EQ(codec.unseal_private_text(content, id).value_or("<unreadable>"), original_text(i)) << round;
            for (const auto& revision : column_texts(
                     store.connection(), fmt::format("SELECT content FROM note_revisions WHERE category_id='{}'", id)))
                EXPECT_EQ(codec.unseal_private_text(revision, id).value_or("<unreadable>"), original_text(i)) << round;
            auto stored = store.connection().prepare(
                fmt::format("SELECT data FROM note_attachments WHERE id='img{}'", i));
            ASSERT_TRUE(stored && stored->step().value_or(false));
            // Pictures are opened with their own id, whereas revisions use the id of their note.
            auto opened = codec.unseal_private_image(stored->column_blob(0), fmt::format("img{}", i));
            ASSERT_TRUE(opened) << round;
            std::string hex;
            for (auto byte : *opened)
                hex += fmt::format("{:02X}", byte);
            EXPECT_EQ(hex, image_hex(i)) << round;
        }
    }
}

}  // namespace
}  // namespace quorvelle::snapshot
