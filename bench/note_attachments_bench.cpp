// The save of an account whose 2,000 notes hold 20 pictures each, one note changed, with and without the
// attachment limits of changed notes. The two sides run alternately; the median of the paired ratios is
// printed with its minimum and maximum.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <fmt/core.h>

#include "pairs.h"
#include "bench_account.h"
#include "model/app_snapshot.h"
#include "notes/attachment_owners.h"
#include "snapshot/attachment_limits.h"
#include "store/replace_all_import.h"
#include "store/snapshot_writing.h"

namespace {

using namespace quorvelle;
using Clock = std::chrono::steady_clock;

// Fills a store once with the account and its picture rows, then saves the whole snapshot again
// and again with one note's text changed, the two sides differing only in the attachment rules
// they pass. The snapshot, the store and the version counter are shared by both sides, so each
// save starts from what the one before it left. The picture rows must be in place, and each side
// must have run once, before the timing starts.
constexpr int kNotes = 2000;
constexpr int kPictures = 20;

// Only the version at the end differs between two contents of the same note; its picture
// references stay as they were. The picture ids, such as img-1000-0, must match the rows `main`
// inserts.
std::string note_content(int note, int version) {
    std::string text = R"(zq-rich-note-v1:{"type":"doc","content":[)";
    for (int p = 0; p < kPictures; ++p)
        text += fmt::format(R"({}{{"type":"paragraph","content":[{{"type":"text","text":"第{}段"}}]}},)"
                            R"({{"type":"noteImage","attrs":{{"attachmentId":"img-{}-{}","byteSize":2048}}}})",
                            p ? "," : "", p, note, p);
    return text + fmt::format(R"(,{{"type":"text","text":"v{}"}}]}})", version);
}

// The list goes in first, so note n sits at index n + 1; `main` counts on this when it picks the
// note to change.
model::AppSnapshot make_snapshot() {
    model::AppSnapshot snapshot;
    snapshot.schema_version = 17;
    model::CategoryRecord list;
    list.id = "list";
    list.title = "待办";
    snapshot.categories.push_back(list);
    for (int n = 0; n < kNotes; ++n) {
        model::CategoryRecord note;
        note.id = fmt::format("note-{}", n);
        note.title = fmt::format("便签{}", n);
        note.kind = 0;
        note.sort_order = n + 1;
        note.content = note_content(n, 0);
        snapshot.categories.push_back(std::move(note));
    }
    snapshot.settings = model::Json{{"themeId", "warm-order"}};
    return snapshot;
}

double seconds_of(const std::function<void()>& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main() {
    bench::BenchAccount account;
    model::AppSnapshot snapshot = make_snapshot();
    const privacy::PrivacyLayer& privacy = account.state->privacy();
    store::AttachmentRules with_limits;
    // Only `changed_notes` is taken over. The other rules keep their defaults on both sides, so
    // the ratio shows the cost of this one alone.
    with_limits.changed_notes = snapshot::attachment_rules(privacy, notes::unavailable_protection()).changed_notes;
    const store::AttachmentRules without_limits;
    account.with_store([&](store::Store& store) {
        auto written = store::write_snapshot_rows(store, privacy, snapshot, {}, {}, without_limits);
        if (!written)
            bench::fail(store::store_error_text(written.error()));
        // The 40,000 rows give the same byte size as the notes' text, 2048, but hold a single zero
        // byte of data, which keeps the table small.
        auto insert = store.connection().prepare(
            "INSERT INTO note_attachments(id,category_id,file_name,mime_type,byte_size,width,height,data,created_at) "
            "VALUES(?1,?2,'a.png','image/png',2048,10,10,X'00','t')");
        if (!insert)
            bench::fail(insert.error());
        for (int n = 0; n < kNotes; ++n)
            for (int p = 0; p < kPictures; ++p) {
                // SQLite refuses new bindings on a statement that was stepped and not reset.
                insert->reset();
                if (!insert->bind_text(1, fmt::format("img-{}-{}", n, p)) ||
                    !insert->bind_text(2, fmt::format("note-{}", n)) || !insert->step())
                    bench::fail("the pictures could not be stored");
            }
    });

    // Index 1 + 2000 / 2 = 1001 is note-1000, as the list takes index 0. The reference holds only
    // while `categories` does not grow.
    model::CategoryRecord& changed = snapshot.categories[1 + kNotes / 2];
    int version = 0;
    const auto save = [&](const store::AttachmentRules& rules) {
        // Counting up makes every save a real change: v0 is stored at first, so the first save
        // brings v1. Building the text is timed too, alike on both sides.
        changed.content = note_content(kNotes / 2, ++version);
        account.with_store([&](store::Store& store) {
            auto written = store::write_snapshot_rows(store, privacy, snapshot, {}, {}, rules);
            if (!written)
                bench::fail(store::store_error_text(written.error()));
        });
    };
    const int pairs = bench::pairs_to_run(15);
    // One untimed save of each side, so that first-run costs stay out of the first pair.
    save(with_limits);
    save(without_limits);
    std::vector<double> ratios;
    std::vector<double> with_seconds;
    std::vector<double> without_seconds;
    for (int pair = 0; pair < pairs; ++pair) {
        double with = 0;
        double without = 0;
        // Swapping which side goes first spreads drift, and whatever one save leaves for the next,
        // over both.
        if (pair % 2 == 0) {
            with = seconds_of([&] { save(with_limits); });
            without = seconds_of([&] { save(without_limits); });
        } else {
            without = seconds_of([&] { save(without_limits); });
            with = seconds_of([&] { save(with_limits); });
        }
        with_seconds.push_back(with);
        without_seconds.push_back(without);
        ratios.push_back(with / without);
    }
    // Takes a copy, because `low` and `high` point into `ratios` and sorting that in place would
    // change what they show. An even count gives the upper of the two middle values: index 2 of 4.
    const auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
    const double ratio = median(ratios);
    std::printf("%d notes x %d pictures, one note changed: with the attachment limits %.2f ms, without %.2f ms\n",
                kNotes, kPictures, median(with_seconds) * 1e3, median(without_seconds) * 1e3);
    // The goal is checked on the unrounded ratio, so 1.2004 prints as 1.200 and still reads NOT
    // MET.
    std::printf("  ratio %.3fx (min %.3f, max %.3f, %d pairs)  goal <= 1.20x: %s\n", ratio, *low, *high, pairs,
                ratio <= 1.2 ? "MET" : "NOT MET");
    return 0;
}
