// Saves killed at random moments: the database a killed process leaves is whole and holds either the
// last acknowledged snapshot or the one that was being written.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/app_state.h"
#include "core/store/snapshot_generator.h"
#include "core/store/store_test_support.h"
#include "fakes/fake_app.h"
#include "fakes/fake_privacy.h"
#include "fakes/fake_replies.h"
#include "snapshot/save_snapshot.h"
#include "store/row_loading.h"
#include "util/task_pool.h"

namespace quorvelle::snapshot {
namespace {

using commands::Json;

constexpr std::string_view kSpace = "9a8b7c6d5e4f3a2b1c0d9e8f7a6b5c4d3e2f1a0b9c8d7e6f5a4b3c2d1e0f9a8b";
constexpr std::uint32_t kSeed = 20240611;
constexpr int kRounds = 30;
constexpr int kSavesPerRound = 40;
// A failed save is reported as this value minus its index.
constexpr std::int32_t kFailedSave = -1;

// The loaded form the comparison uses: the snapshot as JSON without its privacy status.
std::string loaded_form(const model::AppSnapshot& snapshot) {
    Json value = Json::parse(model::snapshot_to_json(snapshot));
    value.erase("privacy");
    return value.dump();
}

// Runs in the forked child: saves `arguments` in order through the command, each acknowledged on
// `report` once its reply arrived. Never returns.
[[noreturn]] void save_until_killed(const std::filesystem::path& folder, const std::vector<Json>& arguments,
                                    int report) {
    fakes::FakeRestoreJournal journal;
    fakes::FakeApp app;
    auto state = std::make_shared<commands::AppState>(std::make_shared<fakes::FakePrivacyLayer>());
    app.registry.manage(state);
    {
        auto guard = state->lock_store();
        auto opened = store::open_storage(folder, journal);
        if (!guard || !opened)
            ::_exit(3);
        guard->slot().store = std::move(*opened);
        guard->slot().folder = folder;
        guard->slot().space_id = std::string(kSpace);
    }
    util::TaskPool pool(1);
    commands::Dispatcher dispatcher(app, pool, {save_snapshot_command()});
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(arguments.size()); ++i) {
        fakes::ReplyRecorder replies;
        fakes::bridge_invoke(dispatcher, fakes::make_invocation("save_snapshot", arguments[i], "main", replies));
        if (!replies.wait_for(1))
            ::_exit(4);
        const std::int32_t ack = replies.outcomes().at(0).ok ? i : kFailedSave - i;
        if (::write(report, &ack, sizeof ack) != static_cast<ssize_t>(sizeof ack))
            ::_exit(5);
    }
    // Every save was acknowledged before the kill came: wait for it all the same.
    for (;;)
        ::pause();
}

std::vector<std::int32_t> read_reports(int fd) {
    std::vector<std::int32_t> reports;
    std::int32_t value = 0;
    while (::read(fd, &value, sizeof value) == static_cast<ssize_t>(sizeof value))
        reports.push_back(value);
    return reports;
}

TEST(SaveSnapshotCrash, AKilledSaveLeavesTheLastAcknowledgedOrTheNextSnapshot) {
    fakes::TempFolder temp;
    fakes::FakeRestoreJournal journal;
    std::string previous;
    {
        store::Store store = store::testing::open_ok(temp.path(), journal);
        auto loaded = store::load_all_rows(store);
        ASSERT_TRUE(loaded.has_value());
        previous = loaded_form(*loaded);
        store::drop_store(std::move(store));
    }

    std::mt19937 random(kSeed);
    // Until a save has landed the store is empty, and each load of it builds the default anew with the
    // time of that load: the empty store itself is then the last acknowledged state.
    bool saved_yet = false;
    int acknowledged = 0;
    int killed_after_the_last_ack = 0;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        store::testing::SnapshotGenerator generator(kSeed + static_cast<std::uint32_t>(round));
        std::vector<std::string> expected;
        std::vector<Json> arguments;
        for (int i = 0; i < kSavesPerRound; ++i) {
            model::AppSnapshot snapshot = generator.next();
            // A shared list lets a snapshot without to-dos replace one with to-dos.
            snapshot.categories.front().id = "shared";
            for (model::TodoRecord& todo : snapshot.todos)
                todo.source_timeline_record.reset();
            expected.push_back(loaded_form(store::testing::as_loaded(snapshot)));
            arguments.push_back(Json{{"snapshot", Json::parse(model::snapshot_to_json(snapshot))}});
        }

        int pipe_fds[2];
        ASSERT_EQ(::pipe(pipe_fds), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(pipe_fds[0]);
            save_until_killed(temp.path(), arguments, pipe_fds[1]);
        }
        ::close(pipe_fds[1]);
        // The kill follows a chosen number of acknowledgements and a short random delay, so that it
        // lands among the saves however fast this machine saves.
        std::vector<std::int32_t> reports;
        const int acks_first = std::uniform_int_distribution<int>(0, kSavesPerRound - 2)(random);
        for (std::int32_t value = 0; static_cast<int>(reports.size()) < acks_first &&
                                     ::read(pipe_fds[0], &value, sizeof value) == static_cast<ssize_t>(sizeof value);)
            reports.push_back(value);
        ::usleep(static_cast<useconds_t>(std::uniform_int_distribution<int>(0, 3000)(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended on its own with " << WEXITSTATUS(status);
        for (std::int32_t value : read_reports(pipe_fds[0]))
            reports.push_back(value);
        ::close(pipe_fds[0]);

        for (std::size_t i = 0; i < reports.size(); ++i)
            ASSERT_EQ(reports[i], static_cast<std::int32_t>(i)) << "save " << i << " was refused";
        acknowledged += static_cast<int>(reports.size());
        const std::string& last = reports.empty() ? previous : expected[reports.size() - 1];
        const std::optional<std::string> next =
            reports.size() < expected.size() ? std::optional(expected[reports.size()]) : std::nullopt;

        {
            store::Connection raw = store::testing::raw_connection(temp.path());
            EXPECT_EQ(store::testing::text_of(raw, "PRAGMA integrity_check"), "ok");
        }
        store::Store store = store::testing::open_ok(temp.path(), journal);
        auto loaded = store::load_all_rows(store);
        ASSERT_TRUE(loaded.has_value()) << store::store_error_text(loaded.error());
        const std::string found = loaded_form(*loaded);
        auto empty = store::store_is_empty(store);
        ASSERT_TRUE(empty.has_value());
        store::drop_store(std::move(store));
        const bool still_empty = reports.empty() && !saved_yet && *empty;
        saved_yet = saved_yet || !*empty;
        if (found == last || still_empty) {
            ++killed_after_the_last_ack;
        } else {
            ASSERT_TRUE(next.has_value()) << "after the last save the data differs from it";
            ASSERT_EQ(found, *next) << "neither the acknowledged nor the next snapshot after "
                                    << reports.size() << " acknowledgements";
        }
        previous = found;
    }
    // The kills must have come while saves ran, not before the first or after the last.
    EXPECT_GT(acknowledged, kRounds);
    EXPECT_LT(acknowledged, kRounds * kSavesPerRound);
    std::printf("[ crash ] %d saves acknowledged, %d of %d kills found the last acknowledged one\n",
                acknowledged, killed_after_the_last_ack, kRounds);
}

}  // namespace
}  // namespace quorvelle::snapshot
