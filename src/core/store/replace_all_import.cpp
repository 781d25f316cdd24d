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
#include "store/row_digests.h"

namespace quorvelle::store {

namespace {

constexpr std::string_view kStoredLinks = "SELECT todo_id,tag_id FROM todo_tags";
constexpr std::string_view kStoredLinksOf = "SELECT todo_id,tag_id FROM todo_tags WHERE todo_id=?1";
constexpr std::string_view kLinkTag = "INSERT OR IGNORE INTO todo_tags(todo_id,tag_id) VALUES (?1,?2)";
constexpr std::string_view kUnlinkTag = "DELETE FROM todo_tags WHERE todo_id=?1 AND tag_id=?2";

// Unchanged settings are not rewritten either.
constexpr std::string_view kWriteSettings =
    "INSERT INTO app_settings(id,json) VALUES (1,?1) ON CONFLICT(id) DO UPDATE SET json=excluded.json "
    "WHERE json IS NOT excluded.json";

constexpr std::string_view kReadChangeCounter = "SELECT counter FROM record_changes WHERE id=1";
constexpr std::string_view kSetChangeCounter =
    "INSERT INTO record_changes(id,counter) VALUES (1,?1) ON CONFLICT(id) DO UPDATE SET counter=excluded.counter";

// None when the row is missing or holds no integer: then nothing is trusted.
std::expected<std::optional<std::int64_t>, StoreError> read_change_counter(Connection& connection) {
    QUORVELLE_PREPARE(read, kReadChangeCounter);
    BoundStatement query(read);
    auto row = query.query();
    if (!row)
        return std::unexpected(std::move(row.error()));
    if (!*row || read.column_type(0) != ColumnType::Integer)
        return std::optional<std::int64_t>();
    return std::optional<std::int64_t>(read.column_int64(0));
}

// Hands every row of `scan` to `visit`; the first failed step ends it.
template <class Visit>
StoreResult each_row(BoundStatement& scan, Visit&& visit) {
    while (true) {
        auto row = scan.query();
        if (!row)
            return std::unexpected(std::move(row.error()));
        if (!*row)
            return {};
        visit();
    }
}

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
    QUORVELLE_TRY(each_row(scan, [&] {
        // A NULL id equals no id, so the set-difference deletion never took such a row either; an id of
        // bytes is no snapshot's text, so it goes (by its bytes).
        const ColumnType id_type = rows.column_type(0);
        if (id_type == ColumnType::Null)
            return;
        if (id_type != ColumnType::Text) {
            changes.removed_blobs.push_back(rows.column_blob(0));
            return;
        }
        const std::string_view id = rows.column_text_view(0);
        const auto found = position.find(id);
        if (found == position.end())
            changes.removed.emplace_back(id);
        else if (found->second != kRepeated && row_holds(rows, records[found->second], columns))
            changes.write[found->second] = false;
    }));
    return changes;
}

// The digests of each record's stored form, in list order.
template <class R, class... C>
std::vector<RowDigest> digests_of(const Table<R, C...>& columns, std::span<const R> records) {
    std::vector<RowDigest> digests(records.size());
    RowDigestSink sink;
    for (std::size_t index = 0; index < records.size(); ++index) {
        sink.clear();
        store_columns(sink, records[index], columns);
        digests[index] = sink.digest();
    }
    return digests;
}

// The digests of each to-do's tag ids, in list order.
std::vector<RowDigest> link_digests_of(std::span<const model::TodoRecord> todos) {
    std::vector<RowDigest> digests(todos.size());
    RowDigestSink sink;
    for (std::size_t index = 0; index < todos.size(); ++index) {
        sink.clear();
        sink.structure(todos[index].tag_ids);
        digests[index] = sink.digest();
    }
    return digests;
}

// One table's part of a save: what changes, and the digests the table will have after it.
struct TableSave {
    std::size_t index = 0;  // in `SavedRows`
    std::vector<RowDigest> digests;
    std::vector<bool> repeated;
    TableChanges changes;
    // Trusted: the digests of each record's id before the save (none for a new id).
    std::vector<const SavedRow*> before;
};

// The same answer as `compare_with_stored` from the digests of the last save alone, trusted because the
// database has not changed since: a record is written when its id is new, repeated or not known, or its
// digest differs; the ids the digests hold and the snapshot lacks are removed.
template <class R>
TableSave compare_with_digests(SavedRows& saved, std::size_t index, std::vector<RowDigest> digests,
                               std::span<const R> records) {
    TableSave save{index, std::move(digests), std::vector<bool>(records.size(), false),
                   {std::vector<bool>(records.size(), false), {}, {}},
                   std::vector<const SavedRow*>(records.size(), nullptr)};
    SavedTable& table = saved.table(index);
    const std::uint64_t mark = saved.mark();
    std::unordered_map<std::string_view, std::size_t> fresh;
    std::size_t met = 0;
    const auto repeat = [&](std::size_t first, std::size_t again) {
        save.repeated[first] = save.repeated[again] = true;
        save.changes.write[first] = save.changes.write[again] = true;
    };
    for (std::size_t position = 0; position < records.size(); ++position) {
        const std::string& id = records[position].id;
        if (const auto found = table.find(std::string_view(id)); found != table.end()) {
            SavedRow& row = found->second;
            save.before[position] = &row;
            if (row.seen == mark) {
                repeat(row.position, position);
                continue;
            }
            row.seen = mark;
            row.position = position;
            ++met;
            save.changes.write[position] = !row.known || row.row != save.digests[position];
        } else if (const auto [first, added] = fresh.try_emplace(id, position); !added) {
            repeat(first->second, position);
        } else {
            save.changes.write[position] = true;
        }
    }
    if (met < table.size()) {
        for (const auto& [id, row] : table)
            if (row.seen != mark)
                save.changes.removed.push_back(id);
    }
    return save;
}

template <class R, class... C>
std::expected<TableSave, StoreError> find_changes(Connection& connection, SavedRows& saved, std::size_t index,
                                                  const Table<R, C...>& columns, std::span<const R> records) {
    std::vector<RowDigest> digests = digests_of(columns, records);
    if (saved.trusted())
        return compare_with_digests(saved, index, std::move(digests), records);
    auto changes = compare_with_stored(connection, columns, records);
    if (!changes)
        return std::unexpected(std::move(changes.error()));
    TableSave save{index, std::move(digests), std::vector<bool>(records.size(), false), std::move(*changes)};
    std::unordered_map<std::string_view, std::size_t> first;
    for (std::size_t position = 0; position < records.size(); ++position)
        if (const auto [found, added] = first.try_emplace(records[position].id, position); !added)
            save.repeated[found->second] = save.repeated[position] = true;
    return save;
}

// For to-dos: the digests of their tag ids, and whose links the save made equal to them.
struct LinkDigests {
    const std::vector<RowDigest>& links;
    const std::vector<bool>& linked;
};

// Once the table's rows are written: the digests it holds now. Untrusted digests were forgotten, so
// they are made whole again; trusted ones only gain the changes, kept aside until the database shows
// that the save stayed.
template <class R>
void remember(SavedRows& saved, const TableSave& save, std::span<const R> records,
              const LinkDigests* links = nullptr) {
    const auto row_of = [&](std::size_t position) {
        SavedRow row;
        row.known = !save.repeated[position];
        row.row = save.digests[position];
        if (links != nullptr) {
            const SavedRow* before = save.before.empty() ? nullptr : save.before[position];
            if (links->linked[position])
                row.links = links->links[position];
            else if (before != nullptr)
                row.links = before->links;
            else
                row.known = false;
        }
        return row;
    };
    if (!saved.trusted()) {
        SavedTable& table = saved.table(save.index);
        table.reserve(records.size());
        for (std::size_t position = 0; position < records.size(); ++position)
            table.insert_or_assign(records[position].id, row_of(position));
        return;
    }
    TableDelta& delta = saved.delta(save.index);
    for (std::size_t position = 0; position < records.size(); ++position)
        if (save.changes.write[position] || (links != nullptr && links->linked[position]))
            delta.written.emplace_back(records[position].id, row_of(position));
    delta.removed = save.changes.removed;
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
        BorrowingColumns sink(row);
        store_columns(sink, records[index], columns);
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
StoreResult compare_and_write(Connection& connection, SavedRows& saved, std::size_t index,
                              const Table<R, C...>& columns, std::span<const R> records, Removed& removed) {
    auto save = find_changes(connection, saved, index, columns, records);
    if (!save)
        return std::unexpected(std::move(save.error()));
    QUORVELLE_TRY(write_changed(connection, columns, records, save->changes));
    remember(saved, *save, records);
    removed[columns.name] = std::move(save->changes);
    return {};
}

// The tag links of the snapshot's to-dos (a repeated to-do id has the union of its records' links)
// against the stored ones: links to add and links to remove.
class LinkChanges {
  public:
    // `checked`: the to-dos whose links are compared and written, by list position; the links of the
    // others are known to be their records' already.
    LinkChanges(std::span<const model::TodoRecord> todos, std::vector<bool> checked)
        : todos_(todos), checked_(std::move(checked)) {
        wanted_.reserve(todos.size());
        for (std::size_t position = 0; position < todos.size(); ++position) {
            if (!checked_[position])
                continue;
            const model::TodoRecord& todo = todos[position];
            std::vector<Wanted>& links = wanted_[todo.id];
            for (const std::string& tag : todo.tag_ids)
                if (std::none_of(links.begin(), links.end(), [&](const Wanted& link) { return link.tag == tag; }))
                    links.push_back({tag});
        }
    }

    // Every stored link (with every to-do checked).
    StoreResult read_stored(Connection& connection) {
        QUORVELLE_PREPARE(links, kStoredLinks);
        BoundStatement scan(links);
        return each_row(scan, [&] { meet(links.column_text_view(0), links.column_text_view(1)); });
    }

    // The stored links of the checked to-dos only.
    StoreResult read_stored_of_checked(Connection& connection) {
        if (wanted_.empty())
            return {};
        QUORVELLE_PREPARE(links, kStoredLinksOf);
        for (const auto& [todo, wanted] : wanted_) {
            BoundStatement scan(links);
            scan.text(todo);
            QUORVELLE_TRY(each_row(scan, [&] { meet(links.column_text_view(0), links.column_text_view(1)); }));
        }
        return {};
    }

    // After the to-dos are written, since a link needs its to-do.
    StoreResult write(Connection& connection) {
        if (!stale_.empty()) {
            QUORVELLE_PREPARE(unlink, kUnlinkTag);
            for (const auto& [todo, tag] : stale_)
                QUORVELLE_TRY(BoundStatement(unlink).text(todo).text(tag).run());
        }
        std::optional<Statement> link;
        for (std::size_t position = 0; position < todos_.size(); ++position) {
            if (!checked_[position])
                continue;
            const model::TodoRecord& todo = todos_[position];
            for (Wanted& each : wanted_.at(todo.id)) {
                if (each.stored)
                    continue;
                if (!link) {
                    auto prepared = prepare_statement(connection, kLinkTag);
                    if (!prepared)
                        return std::unexpected(std::move(prepared.error()));
                    link = std::move(*prepared);
                }
                QUORVELLE_TRY(BoundStatement(*link).borrowed(todo.id).borrowed(each.tag).run());
                each.stored = true;
            }
        }
        return {};
    }

  private:
    void meet(std::string_view todo, std::string_view tag) {
        if (const auto found = wanted_.find(todo); found != wanted_.end()) {
            for (Wanted& each : found->second) {
                if (each.tag == tag) {
                    each.stored = true;
                    return;
                }
            }
        }
        stale_.emplace_back(std::string(todo), std::string(tag));
    }

    struct Wanted {
        std::string_view tag;
        bool stored = false;
    };
    std::span<const model::TodoRecord> todos_;
    std::vector<bool> checked_;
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
    SavedRows& saved = connection.saved_rows();
    auto counter = read_change_counter(connection);
    if (!counter)
        return std::unexpected(std::move(counter.error()));
    saved.trust(*counter);

    Removed removed;
    QUORVELLE_TRY(compare_and_write(connection, saved, 0, kCategoryColumns, rows.categories, removed));

    // Removed tags go before any tag is written, so that a kept or new tag may take a removed one's name.
    auto tags = find_changes(connection, saved, 1, kTagColumns, rows.tags);
    if (!tags)
        return std::unexpected(std::move(tags.error()));
    QUORVELLE_TRY(delete_removed(connection, kTagColumns.name, tags->changes.removed));
    QUORVELLE_TRY(delete_removed(connection, kTagColumns.name, tags->changes.removed_blobs));
    QUORVELLE_TRY(write_changed(connection, kTagColumns, rows.tags, tags->changes));
    remember(saved, *tags, rows.tags);

    // A removed tag took its links with it, so then every to-do's links are compared again; otherwise
    // those of new, changed and repeated ids only. Read after the removed tags took their links.
    auto todos = find_changes(connection, saved, 2, kTodoColumns, rows.todos);
    if (!todos)
        return std::unexpected(std::move(todos.error()));
    const bool every_link = !saved.trusted() || !tags->changes.removed.empty() ||
                            !tags->changes.removed_blobs.empty();
    const std::vector<RowDigest> link_digests = link_digests_of(rows.todos);
    std::vector<bool> checked(rows.todos.size(), every_link);
    if (!every_link) {
        for (std::size_t position = 0; position < rows.todos.size(); ++position) {
            const SavedRow* before = todos->before[position];
            checked[position] = before == nullptr || !before->known || todos->repeated[position] ||
                                before->links != link_digests[position];
        }
    }
    LinkChanges links(rows.todos, checked);
    QUORVELLE_TRY(every_link ? links.read_stored(connection) : links.read_stored_of_checked(connection));
    QUORVELLE_TRY(write_changed(connection, kTodoColumns, rows.todos, todos->changes));
    QUORVELLE_TRY(links.write(connection));
    const LinkDigests linked{link_digests, checked};
    remember(saved, *todos, rows.todos, &linked);
    removed[kTodoColumns.name] = std::move(todos->changes);

    QUORVELLE_TRY(compare_and_write(connection, saved, 3, kLegacyNoteColumns, rows.notes, removed));
    QUORVELLE_TRY(compare_and_write(connection, saved, 4, kTemplateColumns, rows.templates, removed));
    QUORVELLE_TRY(compare_and_write(connection, saved, 5, kPresetColumns, rows.quick_add_presets, removed));
    QUORVELLE_TRY(compare_and_write(connection, saved, 6, kFilterColumns, rows.saved_filters, removed));
    QUORVELLE_TRY(compare_and_write(connection, saved, 7, kReminderColumns, rows.advanced_reminders, removed));

    // Rows the snapshot no longer has, once everything it has is written, in the order the tables have
    // always been emptied.
    for (std::string_view table : {kTodoColumns.name, kCategoryColumns.name, kLegacyNoteColumns.name,
                                   kTemplateColumns.name, kPresetColumns.name, kFilterColumns.name,
                                   kReminderColumns.name}) {
        QUORVELLE_TRY(delete_removed(connection, table, removed[table].removed));
        QUORVELLE_TRY(delete_removed(connection, table, removed[table].removed_blobs));
    }

    // The last record write: from here the digests describe the tables, as long as the counter holds
    // this value.
    const std::int64_t fresh = fresh_change_counter();
    QUORVELLE_PREPARE(set_counter, kSetChangeCounter);
    QUORVELLE_TRY(BoundStatement(set_counter).integer(fresh).run());
    saved.expect(fresh);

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
