// The snapshot load of a large account against the floor of any load: the same rows selected and
// written out as JSON with the same writer, with no records built. The goal is at most 1.5 times that.

#include <cstdio>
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

constexpr int kTodos = 10'000;
constexpr int kStepsPerTodo = 3;
constexpr int kTagsPerTodo = 2;
constexpr int kTags = 20;
constexpr int kNotes = 2'000;

// The same statements the snapshot load runs for the rows this store holds.
const std::string kTodoSelect = store::select_sql(store::kTodoColumns, "sort_order,created_at");
constexpr std::string_view kTodoTagSelect = "SELECT tag_id FROM todo_tags WHERE todo_id = ?1 ORDER BY tag_id";
const std::string kTagSelect = store::select_sql(store::kTagColumns, "sort_order,name");
const std::string kCategorySelect = store::select_sql(store::kCategoryColumns, "sort_order");

using bench::fail;

void must(std::expected<void, std::string> done) {
    if (!done)
        fail(done.error());
}

template <class T>
T must(std::expected<T, std::string> value) {
    if (!value)
        fail(value.error());
    return std::move(*value);
}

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
        must(todo.bind_int64(3, i % 4 == 0 ? 1 : 0));
        must(todo.bind_text(4, "2025-03-15"));
        must(todo.bind_text(5, "备注：和团队确认时间，记得带上上周的数据。"));
        must(todo.bind_int64(6, i));
        must(todo.bind_int64(7, i % 4));
        must(todo.bind_text(8, model::write_todo_steps(steps)));
        must(todo.step());
        for (int t = 0; t < kTagsPerTodo; ++t) {
            todo_tag.reset();
            must(todo_tag.bind_text(1, id));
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
        must(note.bind_int64(3, n + 1));
        must(
            note.bind_text(4, fmt::format("<p>会议记录 {}：讨论了季度计划、预算与人员安排，下周继续跟进。</p>"
                                          "<ul><li>准备报告</li><li>联系客户</li></ul>",
                                          n)));
        must(note.bind_text(5, fmt::format("[\"tag-{}\"]", n % kTags)));
        must(note.step());
    }
    must(db.execute("COMMIT"));
}

// Writes every column of every row under its column name, text as text.
void write_rows(store::Statement& statement, json::TextWriter& out, store::Statement* tags = nullptr) {
    out.begin_array();
    while (must(statement.step())) {
        out.begin_object();
        for (int c = 0; c < statement.column_count(); ++c) {
            out.key(statement.column_name(c));
            switch (statement.column_type(c)) {
                case store::ColumnType::Integer:
                    out.integer(statement.column_int64(c));
                    break;
                case store::ColumnType::Real:
                    out.float64(statement.column_double(c));
                    break;
                case store::ColumnType::Text:
                case store::ColumnType::Blob:
                    out.string(statement.column_text(c));
                    break;
                case store::ColumnType::Null:
                    out.null();
                    break;
            }
        }
        if (tags != nullptr) {
            tags->reset();
            must(tags->bind_text(1, statement.column_text(0)));
            out.key("tagIds");
            out.begin_array();
            while (must(tags->step()))
                out.string(tags->column_text(0));
            out.end_array();
        }
        out.end_object();
    }
    out.end_array();
}

std::string select_and_write(store::Connection& db) {
    auto todos = must(db.prepare(kTodoSelect));
    auto todo_tags = must(db.prepare(kTodoTagSelect));
    auto tags = must(db.prepare(kTagSelect));
    auto categories = must(db.prepare(kCategorySelect));
    json::TextWriter out;
    out.begin_object();
    out.key("todos");
    write_rows(todos, out, &todo_tags);
    out.key("tags");
    write_rows(tags, out);
    out.key("categories");
    write_rows(categories, out);
    out.end_object();
    return out.take();
}

// One folder and one store for the whole run.
using Fixture = bench::BenchAccount;

Fixture& fixture() {
    static Fixture instance([](store::Store& store) { fill(store.connection()); });
    return instance;
}

double g_load_seconds = 0;
double g_floor_seconds = 0;

void BM_LoadSnapshot(benchmark::State& bench) {
    auto& state = *fixture().state;
    std::size_t bytes = 0;
    for (auto _ : bench) {
        auto text = snapshot::load_snapshot_text_for(state, "main");
        if (!text)
            fail(text.error());
        bytes = text->size();
        benchmark::DoNotOptimize(text);
    }
    bench.counters["reply_bytes"] = static_cast<double>(bytes);
}

void BM_SelectAndWriteFloor(benchmark::State& bench) {
    auto& state = *fixture().state;
    std::size_t bytes = 0;
    for (auto _ : bench) {
        auto guard = commands::lock_store_for_command(state);
        if (!guard)
            fail(guard.error());
        std::string text = select_and_write(guard->store().connection());
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    bench.counters["reply_bytes"] = static_cast<double>(bytes);
}

// The writing part of the load alone, to tell reading from writing when the ratio moves.
void BM_WriteLoadedSnapshot(benchmark::State& bench) {
    commands::AppState& state = *fixture().state;
    Result<model::AppSnapshot> snapshot;
    {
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
    std::string text = R"({"settings":{)";
    for (int i = 0; i < 40000; ++i)
        text += fmt::format(R"("k{0}":1,"k{0}":2,)", i);
    text += R"("z":0}})";
    for (auto _ : bench) {
        auto snapshot = model::read_app_snapshot_text(text);
        if (!snapshot)
            std::abort();
        benchmark::DoNotOptimize(snapshot);
    }
}

BENCHMARK(BM_LoadSnapshot)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_SelectAndWriteFloor)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_WriteLoadedSnapshot)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ReadSnapshotTextWithRepeatedKeys)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Keeps each run's mean time per iteration, so the ratio can be printed after the table.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    // Colour only on a terminal, so a saved log stays plain text.
    RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) != 0 ? OO_Defaults : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.iterations == 0)
                continue;
            const double seconds = run.real_accumulated_time / static_cast<double>(run.iterations);
            const std::string name = run.benchmark_name();
            if (name.starts_with("BM_LoadSnapshot"))
                g_load_seconds = seconds;
            else if (name.starts_with("BM_SelectAndWriteFloor"))
                g_floor_seconds = seconds;
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    std::printf("store: %d to-dos with %d steps and %d tags each, %d notes\n", kTodos, kStepsPerTodo,
                kTagsPerTodo, kNotes);
    fixture();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    if (g_load_seconds > 0 && g_floor_seconds > 0) {
        const double ratio = g_load_seconds / g_floor_seconds;
        std::printf(
            "load_snapshot %.2f ms, select-and-write floor %.2f ms: ratio %.2fx (goal at most 1.5x) %s\n",
            g_load_seconds * 1e3, g_floor_seconds * 1e3, ratio, ratio <= 1.5 ? "MET" : "NOT MET");
    }
    return 0;
}
