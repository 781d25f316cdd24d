// The merge of a received account's to-dos into the open account's (hashed lookups, normalisation and
// validation), 2,000 into 2,000 and 20,000 into 20,000, against loading both stores' rows, in
// alternating pairs. Prints each size's median ratio and how the merge grows from one size to the other.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <fmt/core.h>
#include <unistd.h>

#include "bench_account.h"
#include "pairs.h"
#include "model/app_snapshot.h"
#include "store/replace_all_import.h"
#include "store/row_loading.h"
#include "transfer/imported_merge.h"

namespace {

using namespace quorvelle;
using Clock = std::chrono::steady_clock;

// Tag i and tag i + 7, modulo this, are never the same one, so a to-do's two tags always differ.
constexpr int kTags = 50;

// An account's rows: one fixed list, `count` to-dos with steps and two tags each, a reminder on every
// tenth; ids carry `side` so the two accounts share nothing.
model::AppSnapshot account_rows(const std::string& side, int count) {
    model::AppSnapshot snapshot;
    snapshot.schema_version = 17;
    model::CategoryRecord list;
    list.id = side + "-list";
    list.title = "待办";
    // Pushed as a copy, because `list.id` is read again for each to-do and for the settings below.
    snapshot.categories.push_back(list);
    for (int t = 0; t < kTags; ++t) {
        model::TagRecord tag;
        tag.id = fmt::format("{}-tag-{}", side, t);
        tag.name = fmt::format("Tag {}", t);  // the same names on both sides: merged by name
        snapshot.tags.push_back(tag);
    }
    for (int n = 0; n < count; ++n) {
        model::TodoRecord todo;
        todo.id = fmt::format("{}-todo-{}", side, n);
        todo.title = fmt::format("第{}项：整理季度材料", n);
        todo.category_id = list.id;
        todo.created_at = "2025-03-01T09:00:00+08:00";
        // The index wraps around: to-do 45 gets tags 45 and 2.
        todo.tag_ids = {snapshot.tags[n % kTags].id, snapshot.tags[(n + 7) % kTags].id};
        todo.steps = bench::bench_steps(n, 3);
        snapshot.todos.push_back(std::move(todo));
        if (n % 10 == 0) {
            model::AdvancedReminder reminder;
            reminder.id = fmt::format("{}-reminder-{}", side, n);
            reminder.todo_id = snapshot.todos.back().id;
            reminder.remind_at = "2025-03-02T09:00:00+08:00";
            snapshot.advanced_reminders.push_back(std::move(reminder));
        }
    }
    snapshot.settings = model::Json{{"activeCategoryId", list.id}};
    return snapshot;
}

// Owns a fresh temporary directory and removes it with its contents on destruction. Whatever has
// files open in it should be declared after it, so that it is destroyed first.
struct Folder {
    Folder() {
        // mkdtemp needs the six trailing X's and overwrites them in place, hence a mutable string
        // that is read back as the path afterwards.
        std::string pattern = (std::filesystem::temp_directory_path() / "quorvelle-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            bench::fail("no temporary folder");
        path = pattern;
    }
    // The error_code overload keeps a failed removal from throwing out of a destructor.
    ~Folder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::filesystem::path path;
};

// The lines after each check dereference the result, so they count on `bench::fail` not returning.
store::Store seeded_store(const std::filesystem::path& folder, const model::AppSnapshot& rows,
                          const bench::NoJournal& journal) {
    auto opened = store::open_storage(folder, journal);
    if (!opened)
        bench::fail(store::store_error_text(opened.error()));
    if (auto written = store::import_snapshot_rows(opened->connection(), rows); !written)
        bench::fail(store::store_error_text(written.error()));
    return std::move(*opened);
}

// Used twice over: it prepares the merge's inputs, and it is the work the merge is measured
// against.
model::AppSnapshot loaded(store::Store& store) {
    auto rows = store::load_all_rows(store);
    if (!rows)
        bench::fail(store::store_error_text(rows.error()));
    return std::move(*rows);
}

double seconds_of(const std::function<void()>& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Takes a copy, so the caller's order survives the sort. Needs at least one value; an even count
// gives the upper of the two middle ones (index 2 of 4).
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct SizeResult {
    double merge_seconds;
    double ratio;
};

SizeResult run_size(int count, int pairs) {
    bench::NoJournal journal;
    Folder own_folder;
    Folder received_folder;
    // Declared after the folders and the journal, so both stores are destroyed before their
    // directories are removed.
    store::Store own = seeded_store(own_folder.path, account_rows("own", count), journal);
    store::Store received = seeded_store(received_folder.path, account_rows("received", count), journal);
    const model::AppSnapshot current = loaded(own);
    const model::AppSnapshot imported = loaded(received);

    // The copies a merge consumes are made before its clock starts: the import hands it the snapshots
    // it has just loaded.
    model::AppSnapshot current_copy;
    model::AppSnapshot imported_copy;
    // Must run before every merge: the merge moves from both copies, and a second run without it
    // would start from moved-from snapshots.
    const auto copy = [&] {
        current_copy = current;
        imported_copy = imported;
    };
    const auto merge = [&] {
        auto merged = transfer::merge_imported_snapshot(std::move(current_copy), std::move(imported_copy));
        if (!merged)
            bench::fail(store::store_error_text(merged.error()));
        // The two sides share no ids, so nothing may collapse: 2,000 into 2,000 must give 4,000.
        // This check and the destruction of the result fall inside the timed call.
        if (merged->todos.size() != static_cast<std::size_t>(2 * count))
            bench::fail("the merge lost to-dos");
    };
    const auto floor = [&] {
        (void)loaded(own);
        (void)loaded(received);
    };
    // One untimed round first, so that first-run costs stay out of the samples.
    copy();
    merge();
    floor();
    std::vector<double> merges;
    std::vector<double> ratios;
    for (int pair = 0; pair < pairs; ++pair) {
        double merged = 0;
        double loads = 0;
        copy();
        // Even pairs merge first and odd pairs load first, so a drift in machine speed does not
        // always favour the same side.
        if (pair % 2 == 0) {
            merged = seconds_of(merge);
            loads = seconds_of(floor);
        } else {
            loads = seconds_of(floor);
            merged = seconds_of(merge);
        }
        merges.push_back(merged);
        // Dividing within the pair lets a slow spell weigh on both halves instead of skewing the
        // ratio.
        ratios.push_back(merged / loads);
    }
    // These are iterators into `ratios`; they stay valid because `median` sorts its own copy.
    const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
    const double ratio = median(ratios);
    std::printf("%d received into %d local to-dos: merge %.2f ms; loading both stores' rows: ratio %.3fx "
                "(min %.3f, max %.3f, %d pairs)\n",
                count, count, median(merges) * 1e3, ratio, *low, *high, pairs);
    return {median(merges), ratio};
}

}  // namespace

int main() {
    const int pairs = bench::pairs_to_run(9);
    const SizeResult small = run_size(2000, pairs);
    const SizeResult large = run_size(20000, pairs);
    // Compares median merge times, not ratios. 3 ms growing to 33 ms is 11x and meets the goal;
    // quadratic work would be near 100x. A missed goal is only printed, and the exit code stays 0.
    const double growth = large.merge_seconds / small.merge_seconds;
    std::printf("  growth from 2,000 to 20,000: %.2fx for 10x the to-dos  goal linear (<= 13x): %s\n", growth,
                growth <= 13.0 ? "MET" : "NOT MET");
    return 0;
}
