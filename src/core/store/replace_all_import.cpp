#include "store/replace_all_import.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "json/writer.h"
#include "store/bound_statement.h"
#include "store/record_columns.h"

namespace quorvelle::store {

namespace {

constexpr std::string_view kStoredLinks = "SELECT todo_id,tag_id FROM todo_tags";
constexpr std::string_view kLinkTag = "INSERT OR IGNORE INTO todo_tags(todo_id,tag_id) VALUES (?1,?2)";
constexpr std::string_view kUnlinkTag = "DELETE FROM todo_tags WHERE todo_id=?1 AND tag_id=?2";

// Unchanged settings are not rewritten either.
constexpr std::string_view kWriteSettings =
    "INSERT INTO app_settings(id,json) VALUES (1,?1) ON CONFLICT(id) DO UPDATE SET json=excluded.json "
    "WHERE json IS NOT excluded.json";

using StoreResult = std::expected<void, StoreError>;

// What a save does to one table: which records it writes (new or changed, by list position) and which
// stored rows it deletes because the snapshot no longer has their id.
struct TableChanges {
    std::vector<bool> write;
    std::vector<std::string> removed;
    std::vector<std::vector<std::uint8_t>> removed_blobs;
};

// One scan of the stored rows, each compared with the record of its id.
template <class R, class... C>
std::expected<TableChanges, StoreError> compare_with_stored(Connection& connection,
                                                            const Table<R, C...>& columns,
                                                            std::span<const R> records) {
    // A repeated id is written every time, so that the later record wins as it always did.
    constexpr std::size_t kRepeated = std::numeric_limits<std::size_t>::max();
    std::unordered_map<std::string_view, std::size_t> position;
    position.reserve(records.size());
    for (std::size_t index = 0; index < records.size(); ++index) {
        const auto [found, added] = position.try_emplace(records[index].id, index);
        if (!added)
            found->second = kRepeated;
    }
    TableChanges changes{std::vector<bool>(records.size(), true), {}};
    QUORVELLE_PREPARE(rows, "SELECT " + column_names(columns) + " FROM " + std::string(columns.name));
    BoundStatement scan(rows);
    while (true) {
        auto row = scan.query();
        if (!row)
            return std::unexpected(std::move(row.error()));
        if (!*row)
            break;
        // A NULL id equals no id, so the set-difference deletion never took such a row either; an id of
        // bytes is no snapshot's text, so it goes (by its bytes).
        const ColumnType id_type = rows.column_type(0);
        if (id_type == ColumnType::Null)
            continue;
        if (id_type != ColumnType::Text) {
            changes.removed_blobs.push_back(rows.column_blob(0));
            continue;
        }
        const std::string_view id = rows.column_text_view(0);
        const auto found = position.find(id);
        if (found == position.end())
            changes.removed.emplace_back(id);
        else if (found->second != kRepeated && row_holds(rows, records[found->second], columns))
            changes.write[found->second] = false;
    }
    return changes;
}

template <class R, class... C>
StoreResult write_changed(Connection& connection, const Table<R, C...>& columns, std::span<const R> records,
                          const TableChanges& changes) {
    if (std::find(changes.write.begin(), changes.write.end(), true) == changes.write.end())
        return {};
    QUORVELLE_PREPARE(upsert, upsert_sql(columns));
    for (std::size_t index = 0; index < records.size(); ++index) {
        if (!changes.write[index])
            continue;
        BoundStatement row(upsert);
        store_columns(row, records[index], columns);
        QUORVELLE_TRY(row.run());
    }
    return {};
}

// The ids are text, or bytes.
template <class Id>
StoreResult delete_removed(Connection& connection, std::string_view table, const std::vector<Id>& ids) {
    if (ids.empty())
        return {};
    QUORVELLE_PREPARE(remove, "DELETE FROM " + std::string(table) + " WHERE id=?1");
    for (const Id& id : ids) {
        if constexpr (std::is_same_v<Id, std::string>)
            QUORVELLE_TRY(BoundStatement(remove).text(id).run());
        else
            QUORVELLE_TRY(BoundStatement(remove).blob(id).run());
    }
    return {};
}

// The ids each table's snapshot no longer has, kept until everything the snapshot has is written.
using Removed = std::map<std::string_view, TableChanges>;

template <class R, class... C>
StoreResult compare_and_write(Connection& connection, const Table<R, C...>& columns, std::span<const R> records,
                              Removed& removed) {
    auto changes = compare_with_stored(connection, columns, records);
    if (!changes)
        return std::unexpected(std::move(changes.error()));
    QUORVELLE_TRY(write_changed(connection, columns, records, *changes));
    removed[columns.name] = std::move(*changes);
    return {};
}

// The tag links of the snapshot's to-dos (a repeated to-do id has the union of its records' links)
// against the stored ones: links to add and links to remove.
class LinkChanges {
  public:
    explicit LinkChanges(std::span<const model::TodoRecord> todos) : todos_(todos) {
        wanted_.reserve(todos.size());
        for (const model::TodoRecord& todo : todos) {
            std::vector<Wanted>& links = wanted_[todo.id];
            for (const std::string& tag : todo.tag_ids)
                if (std::none_of(links.begin(), links.end(), [&](const Wanted& link) { return link.tag == tag; }))
                    links.push_back({tag});
        }
    }

    StoreResult read_stored(Connection& connection) {
        QUORVELLE_PREPARE(links, kStoredLinks);
        BoundStatement scan(links);
        while (true) {
            auto row = scan.query();
            if (!row)
                return std::unexpected(std::move(row.error()));
            if (!*row)
                return {};
            const std::string_view todo = links.column_text_view(0);
            const std::string_view tag = links.column_text_view(1);
            Wanted* link = nullptr;
            if (const auto found = wanted_.find(todo); found != wanted_.end()) {
                for (Wanted& each : found->second)
                    if (each.tag == tag)
                        link = &each;
            }
            if (link != nullptr)
                link->stored = true;
            else
                stale_.emplace_back(std::string(todo), std::string(tag));
        }
    }

    // After the to-dos are written, since a link needs its to-do.
    StoreResult write(Connection& connection) {
        if (!stale_.empty()) {
            QUORVELLE_PREPARE(unlink, kUnlinkTag);
            for (const auto& [todo, tag] : stale_)
                QUORVELLE_TRY(BoundStatement(unlink).text(todo).text(tag).run());
        }
        std::optional<Statement> link;
        for (const model::TodoRecord& todo : todos_) {
            for (Wanted& each : wanted_.at(todo.id)) {
                if (each.stored)
                    continue;
                if (!link) {
                    auto prepared = prepare_statement(connection, kLinkTag);
                    if (!prepared)
                        return std::unexpected(std::move(prepared.error()));
                    link = std::move(*prepared);
                }
                QUORVELLE_TRY(BoundStatement(*link).text(todo.id).text(each.tag).run());
                each.stored = true;
            }
        }
        return {};
    }

  private:
    struct Wanted {
        std::string_view tag;
        bool stored = false;
    };
    std::span<const model::TodoRecord> todos_;
    std::unordered_map<std::string_view, std::vector<Wanted>> wanted_;
    std::vector<std::pair<std::string, std::string>> stale_;
};

}  // namespace

SnapshotRows rows_of(const model::AppSnapshot& snapshot) {
    return {snapshot.todos,          snapshot.notes,           snapshot.categories,
            snapshot.tags,           snapshot.templates,       snapshot.quick_add_presets,
            snapshot.saved_filters,  snapshot.advanced_reminders, &snapshot.settings};
}

StoreResult import_snapshot_rows(Connection& connection, const SnapshotRows& rows) {
    Removed removed;
    QUORVELLE_TRY(compare_and_write(connection, kCategoryColumns, rows.categories, removed));

    // Removed tags go before any tag is written, so that a kept or new tag may take a removed one's name.
    auto tags = compare_with_stored(connection, kTagColumns, rows.tags);
    if (!tags)
        return std::unexpected(std::move(tags.error()));
    QUORVELLE_TRY(delete_removed(connection, kTagColumns.name, tags->removed));
    QUORVELLE_TRY(delete_removed(connection, kTagColumns.name, tags->removed_blobs));
    QUORVELLE_TRY(write_changed(connection, kTagColumns, rows.tags, *tags));

    // Read after the removed tags took their links with them.
    LinkChanges links(rows.todos);
    QUORVELLE_TRY(links.read_stored(connection));
    QUORVELLE_TRY(compare_and_write(connection, kTodoColumns, rows.todos, removed));
    QUORVELLE_TRY(links.write(connection));

    QUORVELLE_TRY(compare_and_write(connection, kLegacyNoteColumns, rows.notes, removed));
    QUORVELLE_TRY(compare_and_write(connection, kTemplateColumns, rows.templates, removed));
    QUORVELLE_TRY(compare_and_write(connection, kPresetColumns, rows.quick_add_presets, removed));
    QUORVELLE_TRY(compare_and_write(connection, kFilterColumns, rows.saved_filters, removed));
    QUORVELLE_TRY(compare_and_write(connection, kReminderColumns, rows.advanced_reminders, removed));

    // Rows the snapshot no longer has, once everything it has is written, in the order the tables have
    // always been emptied.
    for (std::string_view table : {kTodoColumns.name, kCategoryColumns.name, kLegacyNoteColumns.name,
                                   kTemplateColumns.name, kPresetColumns.name, kFilterColumns.name,
                                   kReminderColumns.name}) {
        QUORVELLE_TRY(delete_removed(connection, table, removed[table].removed));
        QUORVELLE_TRY(delete_removed(connection, table, removed[table].removed_blobs));
    }

    QUORVELLE_PREPARE(settings_write, kWriteSettings);
    static const model::Json kNoSettings;
    return BoundStatement(settings_write)
        .text(json::value_to_text(rows.settings != nullptr ? *rows.settings : kNoSettings))
        .run();
}

StoreResult import_snapshot_rows(Connection& connection, const model::AppSnapshot& snapshot) {
    return import_snapshot_rows(connection, rows_of(snapshot));
}

}  // namespace quorvelle::store
