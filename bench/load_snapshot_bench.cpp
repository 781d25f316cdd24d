// The snapshot load of a large account against the floor of any load: the same rows selected through
// SQLite directly and written out as JSON, each column's key made once and the tag links read in one
// query, with no records built. The goal is at most 1.5 times that.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/core.h>
#include <unistd.h>

#include "bench_account.h"
#include "pairs.h"
#include "raw_sqlite.h"
#include "commands/app_state.h"
#include "json/writer.h"
#include "migration/restore_journal.h"
#include "model/app_snapshot.h"
#include "model/column_texts.h"
#include "privacy/privacy_layer.h"
#include "store/stored_privacy_layer.h"
#include "snapshot/load_snapshot.h"
#include "store/database.h"
#include "store/record_columns.h"
#include "store/storage.h"

namespace {

using namespace quorvelle;
namespace fs = std::filesystem;

// Fills one store with a large account and measures loading it in two ways: as Google Benchmark
// cases, and as alternating pairs of load and raw floor that decide the printed verdict. The load,
// floor and writing cases share one fixture, which main creates before any benchmark runs, so
// filling it is not timed. The load and the floor each return the length of the text they made,
// and such a length is passed to later floor runs as their reserve size. Two further cases,
// writing alone and reading a text with repeated keys, have no part in the verdict.
constexpr int kTodos = 10'000;
constexpr int kStepsPerTodo = 3;
constexpr int kTagsPerTodo = 2;
constexpr int kTags = 20;
constexpr int kNotes = 2'000;

// The same statements the snapshot load runs for the rows this store holds.
const std::string kTodoSelect = store::select_sql(store::kTodoColumns, "sort_order,created_at");
const std::string kTagSelect = store::select_sql(store::kTagColumns, "sort_order,name");
const std::string kCategorySelect = store::select_sql(store::kCategoryColumns, "sort_order");

using bench::fail;

void must(std::expected<void, std::string> done) {
    if (!done)
        fail(done.error());
}

// Unwraps a value or ends the process. The result is moved out of the function's own parameter, so
// types that cannot be copied pass through as well. For a void result, overload resolution prefers
// the plain function above.
template <class T>
T must(std::expected<T, std::string> value) {
    if (!value)
        fail(value.error());
    return std::move(*value);
}

// One transaction for everything: 20 tags, 1 list, 10,000 to-dos with 20,000 tag links, and 2,000
// notes. Rows come after those they refer to: tags and the list before the to-dos, and each to-do
// before its links.
void fill(store::Connection& db) {
    must(db.execute("BEGIN"));
    auto tag = must(db.prepare("INSERT INTO tags(id,name,color,sort_order) VALUES (?1,?2,'#3b82f6',?3)"));
    for (int t = 0; t < kTags; ++t) {
        tag.reset();
        must(tag.bind_text(1, fmt::format("tag-{}", t)));
        must(tag.bind_text(2, fmt::format("标签{}", t)));
        must(tag.bind_int64(3, t));
        must(tag.step());
    }
    must(db.execute(
        "INSERT INTO categories(id,title,kind,sort_order,content,created_at,updated_at,is_floating,"
        "float_width,float_height,is_float_pinned,is_archived) VALUES "
        "('list-0','待办',1,0,'','2025-01-01T08:00:00Z','2025-01-01T08:00:00Z',0,300,340,0,0)"));
    auto todo = must(db.prepare(
        "INSERT INTO todos(id,title,is_done,created_at,due_date,reminder_fired,notes,sort_order,priority,"
        "category_id,steps_json,updated_at) VALUES "
        "(?1,?2,?3,'2025-03-01T09:30:00Z',?4,0,?5,?6,?7,'list-0',?8,"
        "'2025-03-02T10:00:00Z')"));
    auto todo_tag = must(db.prepare("INSERT INTO todo_tags(todo_id,tag_id) VALUES (?1,?2)"));
    for (int i = 0; i < kTodos; ++i) {
        const std::vector<model::TodoStep> steps = bench::bench_steps(i, kStepsPerTodo);
        const std::string id = fmt::format("todo-{:05}", i);
        todo.reset();
        must(todo.bind_text(1, id));
        must(todo.bind_text(2, fmt::format("待办事项 {} ：准备周会材料", i)));
        // Every fourth to-do is done, 2,500 in all. Priority below uses the same remainder, so the
        // done ones are exactly those with priority 0.
        must(todo.bind_int64(3, i % 4 == 0 ? 1 : 0));
        must(todo.bind_text(4, "2025-03-15"));
        must(todo.bind_text(5, "备注：和团队确认时间，记得带上上周的数据。"));
        must(todo.bind_int64(6, i));
        must(todo.bind_int64(7, i % 4));
        // Written by the model's own function, so the stored steps have the form the model itself
        // produces.
        must(todo.bind_text(8, model::write_todo_steps(steps)));
        must(todo.step());
        for (int t = 0; t < kTagsPerTodo; ++t) {
            todo_tag.reset();
            must(todo_tag.bind_text(1, id));
            // The two tags of a to-do are 7 apart modulo 20 and so never the same, which keeps
            // each link pair unique. To-do 15 gets tag 15 and (15 + 7) % 20 = 2. Each tag ends up
            // on 1,000 to-dos.
            must(todo_tag.bind_text(2, fmt::format("tag-{}", (i + t * 7) % kTags)));
            must(todo_tag.step());
        }
    }
    auto note = must(db.prepare(
        "INSERT INTO "
        "categories(id,title,kind,sort_order,content,created_at,updated_at,is_floating,float_width,"
        "float_height,is_float_pinned,is_archived,tag_ids_json) VALUES (?1,?2,0,?3,?4,'2025-02-01T08:00:00Z',"
        "'2025-02-03T08:00:00Z',0,300,340,0,0,?5)"));
    for (int n = 0; n < kNotes; ++n) {
        note.reset();
        must(note.bind_text(1, fmt::format("note-{:05}", n)));
        must(note.bind_text(2, fmt::format("便签 {}", n)));
        // Starts at 1 because the list inserted above has sort order 0, so no two categories tie
        // when sorted.
        must(note.bind_int64(3, n + 1));
        must(
            note.bind_text(4, fmt::format("<p>会议记录 {}：讨论了季度计划、预算与人员安排，下周继续跟进。</p>"
                                          "<ul><li>准备报告</li><li>联系客户</li></ul>",
                                          n)));
        // A JSON array holding one tag id; note 25 stores ["tag-5"].
        must(note.bind_text(5, fmt::format("[\"tag-{}\"]", n % kTags)));
        must(note.step());
    }
    must(db.execute("COMMIT"));
}

// One folder and one store for the whole run.
using Fixture = bench::BenchAccount;

// Built on the first call and kept until the process exits, when its destructor closes the store
// and removes the folder.
Fixture& fixture() {
    static Fixture instance([](store::Store& store) { fill(store.connection()); });
    return instance;
}

// Makes one complete reply text and returns its length. DoNotOptimize keeps the compiler from
// dropping work whose result is otherwise unused.
std::size_t load_once(commands::AppState& state) {
    auto text = snapshot::load_snapshot_text_for(state, "main");
    if (!text)
        fail(text.error());
    benchmark::DoNotOptimize(text);
    return text->size();
}

std::size_t floor_once(commands::AppState& state, std::size_t reserve) {
    // The lock is taken inside the timed call, so it counts towards the floor, and it is held
    // while the raw handle is in use.
    auto guard = commands::lock_store_for_command(state);
    if (!guard)
        fail(guard.error());
    std::string text =
        bench::load_floor(guard->store().connection().handle(), kTodoSelect, kCategorySelect, kTagSelect, reserve);
    benchmark::DoNotOptimize(text);
    return text.size();
}

void BM_LoadSnapshot(benchmark::State& bench) {
    std::size_t bytes = 0;
    for (auto _ : bench)
        bytes = load_once(*fixture().state);
    bench.counters["reply_bytes"] = static_cast<double>(bytes);
}

void BM_SelectAndWriteFloor(benchmark::State& bench) {
    std::size_t bytes = 0;
    // `bytes` is 0 on the first pass, so that floor runs with no reserve size; later passes hand
    // in the length of the text before.
    for (auto _ : bench)
        bytes = floor_once(*fixture().state, bytes);
    bench.counters["reply_bytes"] = static_cast<double>(bytes);
}

// The writing part of the load alone, to tell reading from writing when the ratio moves.
void BM_WriteLoadedSnapshot(benchmark::State& bench) {
    commands::AppState& state = *fixture().state;
    Result<model::AppSnapshot> snapshot;
    {
        // The guard is released at the end of this block. The timed loop below needs only the
        // snapshot already in memory.
        auto guard = commands::lock_store_for_command(state);
        if (!guard)
            fail(guard.error());
        snapshot = state.privacy().load_data_with_privacy(guard->store(), privacy::PrivacyMode::Normal);
    }
    if (!snapshot)
        fail(snapshot.error());
    for (auto _ : bench) {
        std::string text = model::snapshot_to_json(*snapshot);
        benchmark::DoNotOptimize(text);
    }
}

// A record text that repeats many keys of one open object (about 840 KB): noting the repeats must stay
// linear in the text.
void BM_ReadSnapshotTextWithRepeatedKeys(benchmark::State& bench) {
    // Each round adds one key twice, so i = 7 appends "k7":1,"k7":2, and 40,000 rounds give 80,000
    // members.
    std::string text = R"({"settings":{)";
    for (int i = 0; i < 40000; ++i)
        text += fmt::format(R"("k{0}":1,"k{0}":2,)", i);
    // Every round ends with a comma, so one last member is needed to make the JSON valid before
    // both objects are closed.
    text += R"("z":0}})";
    for (auto _ : bench) {
        auto snapshot = model::read_app_snapshot_text(text);
        // A repeated key has to be accepted here; a reader that refused the text would abort the
        // run.
        if (!snapshot)
            std::abort();
        benchmark::DoNotOptimize(snapshot);
    }
}

// Each case repeats until it has run for at least one second, so a quick one gets more iterations.
BENCHMARK(BM_LoadSnapshot)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_SelectAndWriteFloor)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_WriteLoadedSnapshot)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ReadSnapshotTextWithRepeatedKeys)->Unit(benchmark::kMillisecond)->MinTime(1.0);

double seconds_of(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Sorts a copy and needs at least one sample. With 9 pairs it returns index 4, which leaves four
// values on either side.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Initialize takes the flags it knows out of argv, so whatever remains is a mistake. Leaving
    // here avoids filling the store for nothing.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    std::printf("store: %d to-dos with %d steps and %d tags each, %d notes\n", kTodos, kStepsPerTodo,
                kTagsPerTodo, kNotes);
    // The first call to fixture() fills the store, ahead of every benchmark clock.
    commands::AppState& state = *fixture().state;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // The load and its floor in turn (which goes first alternates); each pair gives one ratio.
    const int pairs = bench::pairs_to_run(9);
    // Untimed runs of both sides. This load also supplies the reserve size, which the floor needs
    // from the first pair on, including pairs where it goes first.
    std::size_t bytes = load_once(state);
    (void)floor_once(state, bytes);
    std::vector<double> loads, floors, ratios;
    for (int pair = 0; pair < pairs; ++pair) {
        double load = 0, floor = 0;
        if (pair % 2 == 0) {
            load = seconds_of([&] { bytes = load_once(state); });
            floor = seconds_of([&] { (void)floor_once(state, bytes); });
        } else {
            floor = seconds_of([&] { (void)floor_once(state, bytes); });
            load = seconds_of([&] { bytes = load_once(state); });
        }
        loads.push_back(load);
        floors.push_back(floor);
        // Dividing within the pair lets a slow spell of the machine weigh on both sides of one
        // ratio. A load of 30 ms over a floor of 20 ms gives 1.5, which still meets the goal.
        ratios.push_back(load / floor);
    }
    const double ratio = median(ratios);
    std::printf("\n%-34s %10s %10s %8s %8s %8s\n", "10k to-dos, 2k notes", "side ms", "floor ms", "ratio", "min",
                "max");
    std::printf("%-34s %10.2f %10.2f %7.2fx %7.2fx %7.2fx  %d pairs, goal <= 1.5x: %s\n", "load / raw select floor",
                median(loads) * 1e3, median(floors) * 1e3, ratio, *std::min_element(ratios.begin(), ratios.end()),
                *std::max_element(ratios.begin(), ratios.end()), pairs, ratio <= 1.5 ? "MET" : "NOT MET");
    return 0;
}
