// A migration backup of 10,000 to-dos, 2,000 notes and 200 MiB of note pictures (incompressible, as
// photographs are), without and with a password, against its floor: VACUUM INTO of the same database
// plus deflating the same bytes into a ZIP with libzip. The sides run alternately; the median of the
// paired ratios is printed with its minimum and maximum, and how long a save from another window waited
// for the store while one export ran.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fmt/core.h>
#include <zip.h>

#include "bench_account.h"
#include "pairs.h"
#include "backup/backup_creation.h"
#include "notes/attachment_owners.h"

namespace {

using namespace quorvelle;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// Builds one seeded account in a temporary folder, then times the backup export and a
// SQLite-plus-libzip baseline against that same store, for each password setting. The seed runs
// while the account is being constructed, before the shared state owns the store. Each pair takes
// the command guard once, runs both halves inside it and uses one output folder that each half
// leaves removed. After the pairs, a second thread tries to write while an export holds the guard,
// and its time is printed below the ratios.
constexpr int kTodos = 10000;
constexpr int kNotes = 2000;
constexpr int kPictures = 800;
// Must stay a multiple of 8: the seed fills the buffer in 8-byte copies, and the last one would
// otherwise run past its end.
constexpr std::size_t kPictureBytes = 256 * 1024;  // 800 of them: 200 MiB

void exec(store::Connection& connection, const std::string& sql) {
    if (auto done = connection.execute(sql); !done)
        bench::fail(done.error());
}

// All 12,800 rows go in under one transaction, so they cost one commit instead of one each. Any
// failed bind or step ends the process, so a partly filled store is never measured.
void seed(store::Store& store) {
    store::Connection& c = store.connection();
    exec(c, "BEGIN");
    auto todo = c.prepare(
        "INSERT INTO todos(id,title,is_done,created_at,reminder_fired,notes,sort_order,priority,category_id) "
        "VALUES(?1,?2,0,'2025-03-01T08:00:00+08:00',0,'备注：整理材料并确认细节',?3,0,'')");
    auto note = c.prepare(
        "INSERT INTO categories(id,title,kind,sort_order,content,created_at,updated_at,is_floating,float_width,"
        "float_height,is_float_pinned,is_archived,tag_ids_json,title_references_json) "
        "VALUES(?1,?2,0,?3,?4,'c','u',0,300,340,0,0,'[]','[]')");
    auto picture = c.prepare(
        "INSERT INTO note_attachments VALUES(?1,?2,'p.jpg','image/jpeg',?3,640,480,?4,'c')");
    if (!todo || !note || !picture)
        bench::fail("the seed statements could not be prepared");
    for (int t = 0; t < kTodos; ++t) {
        // SQLite refuses new bindings on a statement that was stepped and not reset, so every
        // round starts with a reset.
        todo->reset();
        if (!todo->bind_text(1, fmt::format("todo-{}", t)) || !todo->bind_text(2, fmt::format("待办事项{}", t)) ||
            !todo->bind_int64(3, t) || !todo->step())
            bench::fail("a to-do could not be stored");
    }
    for (int n = 0; n < kNotes; ++n) {
        note->reset();
        const std::string content = fmt::format("zq-rich-note-v1:第{}篇便签的内容，记录会议要点和后续安排。", n);
        if (!note->bind_text(1, fmt::format("note-{}", n)) || !note->bind_text(2, fmt::format("便签{}", n)) ||
            !note->bind_int64(3, n) || !note->bind_text(4, content) || !note->step())
            bench::fail("a note could not be stored");
    }
    // A fixed seed gives the same picture bytes on every run, which keeps results from different
    // runs comparable.
    std::mt19937_64 random(42);
    std::vector<std::uint8_t> bytes(kPictureBytes);
    for (int p = 0; p < kPictures; ++p) {
        // Each draw supplies 8 bytes, so one picture takes 262,144 / 8 = 32,768 draws.
        for (std::size_t i = 0; i < bytes.size(); i += 8) {
            const std::uint64_t value = random();
            std::memcpy(bytes.data() + i, &value, 8);
        }
        picture->reset();
        // With 800 pictures and 2,000 notes, p % kNotes is p itself: notes 0 to 799 own one
        // picture each and the rest none. More pictures than notes would wrap round to note 0.
        if (!picture->bind_text(1, fmt::format("img-{}", p)) ||
            !picture->bind_text(2, fmt::format("note-{}", p % kNotes)) ||
            !picture->bind_int64(3, static_cast<std::int64_t>(kPictureBytes)) || !picture->bind_blob(4, bytes) ||
            !picture->step())
            bench::fail("a picture could not be stored");
    }
    exec(c, "COMMIT");
    // Moves the seeded pages from the write-ahead log into the database file and empties the log,
    // so no timed side has to do it. It has to follow the COMMIT, because a checkpoint cannot run
    // inside the write transaction.
    exec(c, "PRAGMA wal_checkpoint(TRUNCATE)");
}

double seconds_of(const std::function<void()>& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The floor: the database compacted into a file, then that file deflated into a new ZIP by libzip.
void floor_run(store::Store& store, const fs::path& out) {
    // VACUUM INTO refuses a target that already has content, and ZIP_EXCL refuses an existing
    // archive. Both files therefore need an empty folder, which the removal at the end of each run
    // provides for the next.
    fs::create_directories(out);
    const fs::path copy = out / "floor.sqlite";
    const fs::path zip = out / "floor.zip";
    auto vacuum = store.connection().prepare("VACUUM INTO ?1");
    if (!vacuum || !vacuum->bind_text(1, copy.string()) || !vacuum->step())
        bench::fail("VACUUM INTO failed");
    int code = 0;
    zip_t* archive = zip_open(zip.c_str(), ZIP_CREATE | ZIP_EXCL, &code);
    if (archive == nullptr)
        bench::fail("the floor's archive could not be made");
    // Start 0 and length -1 take the whole file. libzip reads it only in zip_close, so the copy
    // must stay in place until then.
    zip_source_t* source = zip_source_file(archive, copy.c_str(), 0, -1);
    const zip_int64_t index = source ? zip_file_add(archive, "payload/profile.sqlite", source, 0) : -1;
    // The order of the tests matters: zip_close does the deflating and writing, so it runs last,
    // once the entry and its method are set. Level 0 here means the method's default level, not an
    // uncompressed entry.
    if (index < 0 || zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0) != 0 ||
        zip_close(archive) != 0)
        bench::fail("the floor's archive could not be written");
    fs::remove_all(out);
}

// Runs one export and returns the path it reports; a failed export ends the process. An empty
// `started` tests as false, so the timed runs carry the same hook but do nothing in it.
fs::path export_run(store::Store& store, const privacy::PrivacyLayer& privacy, const fs::path& out,
                    std::string_view password, const std::function<void()>& started = {}) {
    auto hook = [&](backup::BackupStep at) -> Result<> {
        if (at == backup::BackupStep::work_folder && started)
            started();
        return {};
    };
    auto written = backup::create_backup_archive(
        {store, privacy, notes::unavailable_protection(), hook},
        {"5d41402abc4b2a76b9719d911017c592aaf0c9e1e2b7f7d2c3a4b5c6d7e8f901", out.string(), {true, false},
         std::string(password), nlohmann::json::object()});
    if (!written)
        bench::fail(written.error());
    return *written;
}

// Sorts its own copy, so the caller's samples keep their pair order. It needs at least one value;
// 7 values give the fourth smallest, and an even count gives the upper of the two middle ones.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main() {
    bench::BenchAccount account(seed);
    const privacy::PrivacyLayer& privacy = account.state->privacy();
    const fs::path out = account.folder / "out";
    const int pairs = bench::pairs_to_run(7);

    // The three vectors grow together, so the same index in each belongs to the same pair.
    struct Side {
        const char* name;
        std::string password;
        std::vector<double> ratios, seconds, floors;
    };
    std::vector<Side> sides = {{"without a password", "", {}, {}, {}}, {"with a password", "correct horse", {}, {}, {}}};
    for (int pair = 0; pair < pairs; ++pair)
        for (Side& side : sides) {
            double exported = 0;
            double floor = 0;
            // Both halves run under a single hold of the guard, so waiting for the lock falls
            // outside their clocks.
            account.with_store([&](store::Store& store) {
                const auto backup = [&] {
                    exported = seconds_of([&] { export_run(store, privacy, out, side.password); });
                    fs::remove_all(out);
                };
                const auto baseline = [&] { floor = seconds_of([&] { floor_run(store, out); }); };
                // Pairs 0, 2, 4 and 6 start with the backup and the others with the baseline, so
                // whatever the second runner gains, such as a warm file cache, is shared out
                // between the sides.
                if (pair % 2 == 0) {
                    backup();
                    baseline();
                } else {
                    baseline();
                    backup();
                }
            });
            side.seconds.push_back(exported);
            side.floors.push_back(floor);
            side.ratios.push_back(exported / floor);
        }

    // A save from another window while one export runs: it waits for the store guard the export holds.
    double waited = 0;
    {
        std::atomic<bool> begun{false};
        // Declared outside the guarded block because it can be joined only after the guard is
        // released.
        std::thread saver;
        account.with_store([&](store::Store& store) {
            export_run(store, privacy, out, "", [&] {
                // Only the first call starts the saver. Assigning a new thread to one that is
                // still joinable would terminate the program.
                if (begun.exchange(true))
                    return;
                saver = std::thread([&] {
                    // The clock starts before the guard is asked for, so the figure covers the
                    // wait and the update itself, and can include the pause the hook makes below.
                    waited = seconds_of([&] {
                        account.with_store([](store::Store& held) {
                            exec(held.connection(), "UPDATE todos SET title='改' WHERE id='todo-1'");
                        });
                    });
                });
                // Let the saver reach the guard before the export goes on.
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            });
        });
        // Joining inside the block above would deadlock, since the saver waits for the guard that
        // this thread holds there. The join also makes the plain double `waited` ready to read
        // here.
        saver.join();
        fs::remove_all(out);
    }

    // The multiplication comes before the shift: 800 * 262,144 = 209,715,200, and shifted right by
    // 20 bits that is 200.
    std::printf("%d to-dos, %d notes, %d MiB of pictures, %d pairs\n", kTodos, kNotes,
                static_cast<int>(kPictures * kPictureBytes >> 20), pairs);
    for (const Side& side : sides) {
        const auto [low, high] = std::minmax_element(side.ratios.begin(), side.ratios.end());
        // This is the median of the per-pair ratios, so it need not equal the quotient of the two
        // median times printed beside it.
        const double ratio = median(side.ratios);
        std::printf("  backup %s %.2f s, floor (VACUUM INTO and libzip deflate) %.2f s\n", side.name,
                    median(side.seconds), median(side.floors));
        std::printf("  ratio %.3fx (min %.3f, max %.3f)  goal <= 3.00x: %s\n", ratio, *low, *high,
                    ratio <= 3.0 ? "MET" : "NOT MET");
    }
    std::printf("  a save from another window waited %.2f s for the store during one export\n", waited);
    return 0;
}
