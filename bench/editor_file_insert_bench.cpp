// Inserting a 100 MiB zip into a note through the insert command (a scripted dialog choosing it) against
// copying the same file and flushing the copy, in alternating pairs; the median of the paired ratios is printed with its minimum
// and maximum.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pairs.h"
#include "attachments/editor_file_commands.h"
#include "bench_account.h"
#include "fakes/fake_app.h"
#include "fakes/fake_file_dialogs.h"
#include "fakes/fake_replies.h"
#include "notes/editor_files.h"
#include "util/task_pool.h"
#include "windows/shared_window_states.h"

namespace {

using namespace quorvelle;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Sends an insert command through the real dispatcher and times it until its reply arrives,
// against a plain file copy followed by fsync. The command and the bench's own clean-up work on
// one store, because the account's shared state is registered with the fake app. A scripted dialog
// supplies the generated file's path, and a reply recorder lets the timer wait for the command.
// One untimed run of each side comes first; then every pair starts from an emptied table and is
// followed by a separate timing of the file read.
constexpr std::size_t kBytes = 100u * 1024 * 1024;

double seconds_of(const std::function<void()>& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Never asked: the bench's owner is a note and nothing else needs sealing.
class NoProtection final : public notes::AttachmentProtection {
  public:
    // Both methods answer with an error rather than empty bytes, so an unexpected call could not
    // pass for a successful one.
    Result<std::vector<std::uint8_t>> protect(std::span<const std::uint8_t>, std::string_view) const override {
        return std::unexpected(std::string("unused"));
    }
    Result<std::vector<std::uint8_t>> unprotect(std::span<const std::uint8_t>, std::string_view) const override {
        return std::unexpected(std::string("unused"));
    }
};

// Reports that no account is signed in. The insert has to succeed all the same, because a failed
// reply ends the bench.
class NobodySignedIn final : public commands::SignedInAccount {
  public:
    Result<std::string> signed_in_account_id() const override { return std::unexpected(std::string("尚未登录")); }
};

}  // namespace

int main() {
    // The note's id 'n1' must match the owner id that the insert command sends below.
    bench::BenchAccount account([](store::Store& store) {
        auto made = store.connection().execute(
            "INSERT INTO categories(id,title,kind,sort_order,content,created_at,updated_at,is_floating,float_width,"
            "float_height,is_float_pinned,is_archived,deleted_at) VALUES('n1','n',0,0,'','t','t',0,1,1,0,0,NULL)");
        if (!made)
            bench::fail(made.error());
    });
    const fs::path zip = account.folder / "archive.zip";
    {
        // The inner block frees this 100 MiB buffer before anything is timed.
        std::vector<char> bytes(kBytes);
        // A repeatable pattern made of the low byte of a shifted product. For i = 1, 2654435761 >>
        // 13 is 324027, whose low byte is 187.
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
        // The temporary stream is closed at the end of this statement, so the file is fully
        // written before the first read.
        std::ofstream(zip, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

    fakes::FakeApp app;
    app.registry.manage(account.state);
    app.registry.manage(std::make_shared<windows::NoteWindows>());
    auto dialogs = std::make_shared<fakes::FakeFileDialogs>();
    dialogs->on_open = [&](const platform::OpenFileRequest&) { return std::vector<std::string>{zip.string()}; };
    app.registry.manage(std::shared_ptr<platform::NativeFileDialogs>(dialogs));
    // These two and the pool are declared before the dispatcher that is given them, so they
    // outlive it: locals are destroyed in reverse order.
    NoProtection protection;
    NobodySignedIn nobody;
    util::TaskPool pool{1};
    commands::Dispatcher dispatcher{app, pool, attachments::editor_file_commands({protection, nobody})};

    const auto insert = [&] {
        // A new recorder for each call means that the one awaited reply, and outcome 0, can only
        // belong to this call.
        fakes::ReplyRecorder replies;
        fakes::bridge_invoke(dispatcher, fakes::make_invocation("insert_editor_file",
                                                                commands::Json{{"owner", {{"kind", "note"}, {"id", "n1"}}},
                                                                               {"activeIds", commands::Json::array()},
                                                                               {"context", commands::Json::object()}},
                                                                "main", replies));
        if (!replies.wait_for(1) || !replies.outcomes().at(0).ok)
            bench::fail("the insert failed");
    };
    // Each round starts from an empty table, as the first insert of a note does; not timed.
    const auto empty_table = [&] {
        // Deleting the row leaves the pages of the last insert in the write-ahead log. The
        // truncating checkpoint empties the log, so the next timed insert does not start behind
        // 100 MiB of old writes.
        account.with_store([](store::Store& store) {
            if (!store.connection().execute("DELETE FROM editor_files") ||
                !store.connection().execute("PRAGMA wal_checkpoint(TRUNCATE)"))
                bench::fail("the table could not be emptied");
        });
    };
    const fs::path copy = account.folder / "copy.zip";
    // The insert's row is on the disk when it answers (the store syncs every commit), so the floor is a
    // copy that is flushed too.
    const auto copy_file = [&] {
        // copy_file without options throws when the target exists, so the old copy goes first.
        // Removing a file that is not there is no error, which lets the very first call pass.
        fs::remove(copy);
        fs::copy_file(zip, copy);
        // copy_file hands back no descriptor, so the copy is opened again. fsync flushes the
        // file's cached data whichever descriptor wrote it.
        const int fd = ::open(copy.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0 || ::fsync(fd) != 0)
            bench::fail("the copy could not be flushed");
        ::close(fd);
    };

    const int pairs = bench::pairs_to_run(7);
    // Untimed first runs keep one-off costs out of the samples. The row this insert leaves is
    // cleared before the first pair.
    insert();
    copy_file();
    std::vector<double> ratios, insert_seconds, copy_seconds, read_seconds;
    for (int pair = 0; pair < pairs; ++pair) {
        double inserted = 0;
        double copied = 0;
        // Runs ahead of both orders, even when the copy goes first, so neither clock includes the
        // delete.
        empty_table();
        if (pair % 2 == 0) {
            inserted = seconds_of(insert);
            copied = seconds_of(copy_file);
        } else {
            copied = seconds_of(copy_file);
            inserted = seconds_of(insert);
        }
        // Timed as an extra read after the pair, not inside the insert, so the split printed at
        // the end is an estimate.
        read_seconds.push_back(seconds_of([&] {
            if (!notes::read_chosen_file(zip))
                bench::fail("the file could not be read");
        }));
        insert_seconds.push_back(inserted);
        copy_seconds.push_back(copied);
        ratios.push_back(inserted / copied);
    }
    // Takes the vector by value because it sorts. Sorting `ratios` itself would leave the `low`
    // and `high` iterators below pointing at other values.
    const auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
    const double ratio = median(ratios);
    std::printf("inserting a 100 MiB zip through the dialog %.1f ms, copying and flushing it %.1f ms\n",
                median(insert_seconds) * 1e3, median(copy_seconds) * 1e3);
    std::printf("  of the insert, reading the chosen file takes %.1f ms; the rest is the store's row\n",
                median(read_seconds) * 1e3);
    // The goal includes its limit: 450 ms against 150 ms is 3.0 and still counts as met.
    std::printf("  ratio %.3fx (min %.3f, max %.3f, %d pairs)  goal <= 3x: %s\n", ratio, *low, *high, pairs,
                ratio <= 3.0 ? "MET" : "NOT MET");
    return 0;
}
