// Saving and loading a large account against the floor of each, SQLite called directly with the texts
// bound without a copy: a prepared insert of the same rows, a raw parse of the same payload, a raw
// UPDATE of the one changed row, and a load floor that writes the same rows straight from the
// statements. Each pair of sides runs alternately; the median
// of the paired ratios is printed with its minimum and maximum, at 1k, 10k and 50k to-dos, with the
// growth of each figure from size to size.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <fmt/core.h>
#include <simdjson.h>
#include <unistd.h>

#include "bench_account.h"
#include "pairs.h"
#include "raw_sqlite.h"
#include "commands/app_state.h"
#include "commands/dispatcher.h"
#include "json/nesting.h"
#include "json/writer.h"
#include "migration/restore_journal.h"
#include "model/app_snapshot.h"
#include "snapshot/load_snapshot.h"
#include "snapshot/save_snapshot.h"
#include "store/database.h"
#include "store/database_backups.h"
#include "store/record_columns.h"
#include "store/storage.h"
#include "store/stored_privacy_layer.h"

namespace {

using namespace quorvelle;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kStepsPerTodo = 3;
constexpr int kTagsPerTodo = 2;
constexpr int kTags = 20;

using bench::fail;

template <class E>
void must(const std::expected<void, E>& done) {
    if (!done) {
        if constexpr (std::is_same_v<E, std::string>)
            fail(done.error());
        else
            fail(store::store_error_text(done.error()));
    }
}

template <class T, class E>
T must(std::expected<T, E> value) {
    if (!value) {
        if constexpr (std::is_same_v<E, std::string>)
            fail(value.error());
        else
            fail(store::store_error_text(value.error()));
    }
    return std::move(*value);
}

// An account of `todos` to-dos with steps and tags and one note per five to-dos.
model::AppSnapshot make_snapshot(int todos) {
    model::AppSnapshot snapshot;
    snapshot.schema_version = 17;
    for (int t = 0; t < kTags; ++t) {
        model::TagRecord tag;
        tag.id = fmt::format("tag-{}", t);
        tag.name = fmt::format("标签{}", t);
        tag.color = "#3b82f6";
        tag.sort_order = t;
        snapshot.tags.push_back(std::move(tag));
    }
    model::CategoryRecord list;
    list.id = "list-0";
    list.title = "待办";
    list.kind = 1;
    list.created_at = list.updated_at = "2025-01-01T08:00:00Z";
    list.float_width = 300;
    list.float_height = 340;
    snapshot.categories.push_back(list);
    for (int n = 0; n < todos / 5; ++n) {
        model::CategoryRecord note = list;
        note.id = fmt::format("note-{:05}", n);
        note.title = fmt::format("便签 {}", n);
        note.kind = 0;
        note.sort_order = n + 1;
        note.content = fmt::format("<p>会议记录 {}：讨论了季度计划、预算与人员安排，下周继续跟进。</p>"
                                   "<ul><li>准备报告</li><li>联系客户</li></ul>",
                                   n);
        note.tag_ids = {fmt::format("tag-{}", n % kTags)};
        snapshot.categories.push_back(std::move(note));
    }
    for (int i = 0; i < todos; ++i) {
        model::TodoRecord todo;
        todo.id = fmt::format("todo-{:05}", i);
        todo.title = fmt::format("待办事项 {} ：准备周会材料", i);
        todo.is_done = i % 4 == 0;
        todo.created_at = "2025-03-01T09:30:00Z";
        todo.updated_at = "2025-03-02T10:00:00Z";
        todo.due_date = "2025-03-15";
        todo.notes = "备注：和团队确认时间，记得带上上周的数据。\n第二行";
        todo.sort_order = i;
        todo.priority = i % 4;
        todo.category_id = "list-0";
        todo.steps = bench::bench_steps(i, kStepsPerTodo);
        for (int t = 0; t < kTagsPerTodo; ++t)
            todo.tag_ids.push_back(fmt::format("tag-{}", (i + t * 7) % kTags));
        std::sort(todo.tag_ids.begin(), todo.tag_ids.end());
        snapshot.todos.push_back(std::move(todo));
    }
    snapshot.settings = model::Json{{"themeId", "warm-order"}, {"boardScope", 0}, {"todoDateMode", "plan"}};
    return snapshot;
}

// The bench's account, emptied between full saves.
struct Account : bench::BenchAccount {
    void empty() {
        with_store([](store::Store& store) {
            must(store.connection().execute(
                "DELETE FROM todo_tags;DELETE FROM todos;DELETE FROM categories;DELETE FROM tags;"
                "DELETE FROM legacy_notes;DELETE FROM todo_templates;DELETE FROM quick_add_presets;"
                "DELETE FROM saved_filters;DELETE FROM advanced_reminders;DELETE FROM app_settings;"
                "DELETE FROM note_revisions;"));
        });
    }
};

// The save as the command body runs it, from records.
void save(Account& account, const model::AppSnapshot& snapshot) {
    account.with_store([&](store::Store& store) {
        must(snapshot::apply_snapshot(store, account.state->privacy(), snapshot, {}));
    });
}

// The whole command from its call payload text: the argument read into records (`read`), the save,
// the backup check, the reply.
std::string save_command(Account& account, const std::string& payload,
                         Result<model::AppSnapshot> (*read)(const std::string&)) {
    auto snapshot = read(payload);
    if (!snapshot)
        fail(snapshot.error());
    std::string reply;
    account.with_store([&](store::Store& store) {
        must(snapshot::apply_snapshot(store, account.state->privacy(), *snapshot, {}));
        (void)store::auto_backup_before_save(store);
        reply = "null";
    });
    return reply;
}

// The road the bridge takes: the records straight from the text by the command's parsed readers (the
// tree road, with its nesting check, only where they are not sure).
Result<model::AppSnapshot> read_on_the_program_road(const std::string& payload) {
    static const commands::Command command = snapshot::save_snapshot_command();
    // As the bridge: this road refuses deep nesting itself.
    auto values = commands::read_payload_parsed(command, payload);
    if (!values)
        fail("the save payload left the parsed road");
    return std::any_cast<model::AppSnapshot&&>(std::move(values->at("snapshot")));
}

// The road the bridge took before: the nesting check, the whole payload parsed into a value tree,
// then the records read from its member.
Result<model::AppSnapshot> read_on_the_tree_road(const std::string& payload) {
    if (json::nesting_exceeds(payload))
        fail("payload nests too deep");
    const model::Json tree = model::Json::parse(payload);
    return model::read_app_snapshot(tree.at("snapshot"));
}

// A call payload as the bridge holds it: UTF-8 with room after the end.
std::string call_payload(const std::string& snapshot_text) {
    std::string payload;
    payload.reserve(snapshot_text.size() + 16 + commands::kPayloadPadding);
    payload.append(R"({"snapshot":)").append(snapshot_text).append("}");
    return payload;
}

// The rows of a snapshot as the save stores them, ready to bind.
struct RawTable {
    std::string insert;
    std::vector<std::vector<store::StoredValue>> rows;
};

template <class R, class... C>
RawTable raw_table(const store::Table<R, C...>& columns, const std::vector<R>& records) {
    RawTable table;
    table.insert = "INSERT INTO " + std::string(columns.name) + "(" + store::column_names(columns) + ") VALUES (";
    for (std::size_t index = 1; index <= sizeof...(C); ++index)
        table.insert += (index == 1 ? "?" : ",?") + std::to_string(index);
    table.insert += ")";
    for (const R& record : records)
        table.rows.push_back(store::stored_values(record, columns));
    return table;
}

struct RawRows {
    explicit RawRows(const model::AppSnapshot& snapshot)
        : tables{raw_table(store::kCategoryColumns, snapshot.categories), raw_table(store::kTagColumns, snapshot.tags),
                 raw_table(store::kTodoColumns, snapshot.todos)},
          settings(json::value_to_text(snapshot.settings)) {
        for (const model::TodoRecord& todo : snapshot.todos)
            for (const std::string& tag : todo.tag_ids)
                links.emplace_back(todo.id, tag);
    }
    std::vector<RawTable> tables;
    std::vector<std::pair<std::string, std::string>> links;
    std::string settings;
};

void bind(bench::RawStatement& statement, int index, const store::StoredValue& value) {
    std::visit(
        [&](const auto& held) {
            using T = std::decay_t<decltype(held)>;
            if constexpr (std::is_same_v<T, std::monostate>)
                statement.null(index);
            else if constexpr (std::is_same_v<T, std::int64_t>)
                statement.integer(index, held);
            else if constexpr (std::is_same_v<T, double>)
                statement.real(index, held);
            else if constexpr (std::is_same_v<T, std::string>)
                statement.text(index, held);
            else
                statement.blob(index, held);
        },
        value);
}

// Prepared inserts of the same rows in one transaction, texts bound without a copy: what any save must
// at least do.
void raw_insert(Account& account, const RawRows& raw) {
    account.with_store([&](store::Store& store) {
        sqlite3* db = store.connection().handle();
        bench::exec(db, "BEGIN");
        for (const RawTable& table : raw.tables) {
            bench::RawStatement insert(db, table.insert);
            for (const auto& row : table.rows) {
                insert.reset();
                for (std::size_t column = 0; column < row.size(); ++column)
                    bind(insert, static_cast<int>(column) + 1, row[column]);
                (void)insert.step();
            }
        }
        bench::RawStatement link(db, "INSERT INTO todo_tags(todo_id,tag_id) VALUES (?1,?2)");
        for (const auto& [todo, tag] : raw.links) {
            link.reset();
            link.text(1, todo);
            link.text(2, tag);
            (void)link.step();
        }
        bench::RawStatement settings(db, "INSERT INTO app_settings(id,json) VALUES (1,?1)");
        settings.text(1, raw.settings);
        (void)settings.step();
        bench::exec(db, "COMMIT");
    });
}

// In place where the text has room after its end, as the program parses it.
void raw_parse(const std::string& payload) {
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    const bool padded = payload.capacity() - payload.size() >= simdjson::SIMDJSON_PADDING;
    if (parser.parse(payload.data(), payload.size(), !padded).get(root) != simdjson::SUCCESS)
        fail("payload does not parse");
}

void raw_update(Account& account, const std::string& id, const std::string& title) {
    account.with_store([&](store::Store& store) {
        sqlite3* db = store.connection().handle();
        bench::exec(db, "BEGIN");
        bench::RawStatement update(db, "UPDATE todos SET title=?1 WHERE id=?2");
        update.text(1, title);
        update.text(2, id);
        (void)update.step();
        bench::exec(db, "COMMIT");
    });
}

std::string load_reply(Account& account) {
    auto text = snapshot::load_snapshot_text_for(*account.state, "main");
    if (!text)
        fail(text.error());
    return std::move(*text);
}

std::string load_floor(Account& account, std::size_t reserve) {
    std::string out;
    account.with_store([&](store::Store& store) {
        out = bench::load_floor(store.connection().handle(), store::select_sql(store::kTodoColumns, "sort_order,created_at"),
                                store::select_sql(store::kCategoryColumns, "sort_order"),
                                store::select_sql(store::kTagColumns, "sort_order,name"), reserve);
    });
    return out;
}

double seconds_of(const std::function<void()>& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Figure {
    std::string name;
    double goal = 0;  // at most this ratio; 0 for none
    std::vector<double> ratios;
    std::vector<double> first_seconds;
    std::vector<double> floor_seconds;
    double median() const {
        std::vector<double> sorted = ratios;
        std::sort(sorted.begin(), sorted.end());
        return sorted[sorted.size() / 2];
    }
    static double median_of(std::vector<double> sorted) {
        std::sort(sorted.begin(), sorted.end());
        return sorted[sorted.size() / 2];
    }
    double median_seconds() const { return median_of(first_seconds); }
    double median_floor_seconds() const { return median_of(floor_seconds); }
};

// Runs `pairs` pairs, the two sides in turn (which goes first alternates); each side's `before` runs
// untimed ahead of it.
void measure(Figure& figure, int pairs, const std::function<void()>& before_side, const std::function<void()>& side,
             const std::function<void()>& before_floor, const std::function<void()>& floor) {
    before_side();
    side();  // warm-up
    before_floor();
    floor();
    for (int pair = 0; pair < pairs; ++pair) {
        double first = 0;
        double second = 0;
        if (pair % 2 == 0) {
            before_side();
            first = seconds_of(side);
            before_floor();
            second = seconds_of(floor);
        } else {
            before_floor();
            second = seconds_of(floor);
            before_side();
            first = seconds_of(side);
        }
        figure.first_seconds.push_back(first);
        figure.floor_seconds.push_back(second);
        figure.ratios.push_back(first / second);
    }
}

void print(const Figure& figure, int todos) {
    const auto [low, high] = std::minmax_element(figure.ratios.begin(), figure.ratios.end());
    std::string goal;
    if (figure.goal > 0)
        goal = fmt::format("  goal <= {:.2f}x: {}", figure.goal, figure.median() <= figure.goal ? "MET" : "NOT MET");
    std::printf("%6d to-dos  %-44s %9.2f ms  ratio %6.3fx (min %.3f, max %.3f, %zu pairs)%s\n", todos,
                figure.name.c_str(), figure.median_seconds() * 1e3, figure.median(), *low, *high,
                figure.ratios.size(), goal.c_str());
}

struct SizeResult {
    int todos;
    std::vector<Figure> figures;
};

SizeResult run_size(int todos, int pairs) {
    SizeResult result{todos, {}};
    Account account;
    const model::AppSnapshot snapshot = make_snapshot(todos);
    const RawRows raw(snapshot);
    const std::string payload = call_payload(model::snapshot_to_json(snapshot));
    std::printf("%6d to-dos: %zu notes, payload %.2f MB\n", todos, snapshot.categories.size() - 1,
                static_cast<double>(payload.size()) / 1e6);

    const auto empty = [&] { account.empty(); };
    Figure full{"full save / raw insert", 1.3};
    measure(full, pairs, empty, [&] { save(account, snapshot); }, empty, [&] { raw_insert(account, raw); });
    result.figures.push_back(full);

    Figure command{"save command (payload in) / raw parse + insert", 1.5};
    measure(command, pairs, empty, [&] { (void)save_command(account, payload, &read_on_the_program_road); },
            empty, [&] {
                raw_parse(payload);
                raw_insert(account, raw);
            });
    result.figures.push_back(command);

    Figure tree{"  the same on the tree road (before)", 0};
    measure(tree, pairs, empty, [&] { (void)save_command(account, payload, &read_on_the_tree_road); }, empty,
            [&] {
                raw_parse(payload);
                raw_insert(account, raw);
            });
    result.figures.push_back(tree);

    // One to-do changed, its title going back and forth, against the store holding the rest.
    account.empty();
    save(account, snapshot);
    model::AppSnapshot changed = snapshot;
    model::TodoRecord& target = changed.todos[changed.todos.size() / 2];
    const std::string titles[2] = {target.title + "（改）", target.title};
    int turn = 0;
    const auto one_changed = [&] {
        target.title = titles[turn++ % 2];
        save(account, changed);
    };
    const auto nothing = [] {};
    // The raw UPDATE runs on a second store of the same rows: on the save's own store it would be a
    // writer behind the save's back, after which the save compares every stored row again.
    Account beside;
    save(beside, snapshot);
    Figure one{"one to-do changed / raw UPDATE of its row", 0};
    measure(one, pairs * 2, nothing, one_changed, nothing, [&] { raw_update(beside, target.id, "raw"); });
    result.figures.push_back(one);

    // The full save runs into an empty store, after which the store holds the snapshot again.
    Figure one_full{"one to-do changed / full save", 0.05};
    measure(one_full, pairs, nothing, one_changed, empty, [&] { save(account, changed); });
    result.figures.push_back(one_full);

    std::size_t reply_bytes = load_reply(account).size();
    std::size_t floor_bytes = load_floor(account, reply_bytes).size();
    Figure load{"load / floor (names once, no copies)", 1.3};
    measure(load, pairs, nothing, [&] { reply_bytes = load_reply(account).size(); }, nothing,
            [&] { floor_bytes = load_floor(account, reply_bytes).size(); });
    result.figures.push_back(load);
    std::printf("%6d to-dos: load reply %.2f MB, floor %.2f MB\n", todos, static_cast<double>(reply_bytes) / 1e6,
                static_cast<double>(floor_bytes) / 1e6);
    for (const Figure& figure : result.figures)
        print(figure, todos);
    return result;
}

}  // namespace

int main() {
    // BENCH_RUNS sets the pairs of every figure (at least 7 by default; fewer for a quick look).
    const std::vector<std::pair<int, int>> sizes = {{1'000, 15}, {10'000, 9}, {50'000, 7}};
    // QUORVELLE_BENCH_LARGEST limits the sizes run (for a quick look at one of them).
    const char* largest_text = std::getenv("QUORVELLE_BENCH_LARGEST");
    const int largest = largest_text != nullptr ? std::atoi(largest_text) : 50'000;
    std::vector<SizeResult> results;
    for (const auto& [todos, pairs] : sizes)
        if (todos <= largest)
            results.push_back(run_size(todos, bench::pairs_to_run(pairs)));

    std::printf("\ngrowth of the median time per to-do (1.00 is linear), the program's side and its floor's:\n");
    for (std::size_t f = 0; f < results.front().figures.size(); ++f) {
        std::string line = fmt::format("  {:<44}", results.front().figures[f].name);
        for (std::size_t s = 1; s < results.size(); ++s) {
            const Figure& now = results[s].figures[f];
            const Figure& before = results[s - 1].figures[f];
            const double size = static_cast<double>(results[s].todos) / results[s - 1].todos;
            line += fmt::format("  {}k->{}k {:.2f} (floor {:.2f})", results[s - 1].todos / 1000,
                                results[s].todos / 1000, now.median_seconds() / before.median_seconds() / size,
                                now.median_floor_seconds() / before.median_floor_seconds() / size);
        }
        std::printf("%s\n", line.c_str());
    }
    std::printf("goals: full save <= 1.3x raw insert; save command <= 1.5x raw parse + insert; one to-do changed "
                "<= 0.05x a full save; load <= 1.3x its floor; every figure at most linear from 1k to 50k\n");
    return 0;
}
