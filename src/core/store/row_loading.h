#pragma once

#include <expected>
#include <functional>
#include <vector>

#include "model/app_snapshot.h"
#include "privacy/privacy_layer.h"
#include "store/storage.h"
#include "util/result.h"

namespace quorvelle::store {

// The snapshot's schema version for a loaded store, and for the built-in default of an empty one.
inline constexpr std::int64_t kLoadedSchemaVersion = 17;
inline constexpr std::int64_t kDefaultSchemaVersion = 10;

// Reads the whole store into a snapshot, to-dos first and the settings, sync revision and migration
// facts last. An empty store (no to-dos, no categories) gives `default_app_snapshot` and nothing else is
// read. A malformed list column loads as an empty list (a malformed timeline source as none); a value
// of the wrong storage type, a repeat count outside u32 or a reminder calendar rule that is not JSON
// fails the whole load with the database error, unreadable settings with the data format error.
// `privacy` stays absent: the load command fills it. With `TodoRows::left_out` the to-dos are not
// read (`for_each_todo` reads them). Only reads.
[[nodiscard]] std::expected<model::AppSnapshot, StoreError> load_all_rows(
    Store& store, privacy::TodoRows todos = privacy::TodoRows::loaded);

// Hands every stored to-do to `visit` in load order, with the values and tag ids `load_all_rows` gives
// it and the same failures. The record is one reused from row to row, so that its texts keep their
// room: `visit` may move from it. Once a to-do has failed, no later one is visited.
[[nodiscard]] std::expected<void, StoreError> for_each_todo(
    Store& store, const std::function<void(model::TodoRecord&)>& visit);

// Writes every stored to-do as `for_each_todo` reads it into the open list of `out`; a failure is the
// store error's text.
[[nodiscard]] Result<> write_todos(Store& store, json::TextWriter& out);

// Bytes enough for the to-dos' JSON text as a rule: an allowance per to-do for its keys and short values,
// plus the size of the database, which holds all their stored texts.
[[nodiscard]] std::expected<std::size_t, StoreError> todo_text_room(Store& store);

// True when the store has neither to-dos nor categories.
[[nodiscard]] std::expected<bool, StoreError> store_is_empty(Store& store);

// The snapshot of an empty store: a to-do list "待办", a note "便签", one legacy note and the first-run
// settings; fresh ids and times on every call.
[[nodiscard]] model::AppSnapshot default_app_snapshot();

// `categories` by `sort_order`, the privacy marks at their defaults.
[[nodiscard]] std::expected<std::vector<model::CategoryRecord>, StoreError> load_categories(Store& store);
// `legacy_notes` by `sort_order`.
[[nodiscard]] std::expected<std::vector<model::NoteRecord>, StoreError> load_legacy_notes(Store& store);

}  // namespace quorvelle::store
