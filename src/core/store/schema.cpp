/*
 * Brings a database to the current table layout, whether it is empty or still has an older one.
 * `create_schema` runs in a fixed order: base tables, change-counting triggers, a copy of an older
 * database, then the missing columns from `kUpgradeSteps`, so that the copy is taken before any
 * table is altered. Whether a column exists is asked of SQLite through `table_columns` and not
 * concluded from the stored version, so a later open picks up where a failed one stopped.
 * `create_sync_tables` is a separate entry that does the same for the cloud tables. Both stop at
 * the first error and return it.
 */
#include "store/schema.h"

#include <array>
#include <chrono>
#include <set>

#include <fmt/core.h>

#include "store/data_files.h"
#include "store/local_stamps.h"
#include "store/row_digests.h"
#include "util/io_errors.h"
#include "util/private_files.h"
#include "util/result.h"

namespace quorvelle::store {

namespace fs = std::filesystem;

namespace {

// Each statement is guarded by IF NOT EXISTS or OR IGNORE, so an existing table keeps its columns
// and an existing counter its value; a column added only here never reaches an old table. An
// `editor_files` row has exactly one owner, a note or a to-do. When the content of a `kind` 0
// category changes, the old text is kept unless a revision is at most 300 seconds old: after one
// saved at 1000, a change at 1300 keeps nothing, one at 1301 does. The newest 48 stay.
// `note_revisions` has no foreign key, so a trigger clears it.
constexpr std::string_view kBaseSchema = R"sql(
CREATE TABLE IF NOT EXISTS app_meta (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS todos (
  id TEXT PRIMARY KEY,
  title TEXT NOT NULL,
  is_done INTEGER NOT NULL,
  created_at TEXT NOT NULL,
  completed_at TEXT,
  due_date TEXT,
  remind_at TEXT,
  reminder_fired INTEGER NOT NULL,
  notes TEXT NOT NULL,
  sort_order INTEGER NOT NULL,
  is_pinned INTEGER NOT NULL DEFAULT 0,
  pin_order INTEGER NOT NULL DEFAULT 0,
  priority INTEGER NOT NULL,
  category_id TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_todos_category_sort ON todos(category_id, is_done, sort_order);
CREATE INDEX IF NOT EXISTS idx_todos_due ON todos(due_date, is_done);
CREATE TABLE IF NOT EXISTS categories (
  id TEXT PRIMARY KEY,
  title TEXT NOT NULL,
  kind INTEGER NOT NULL,
  sort_order INTEGER NOT NULL,
  content TEXT NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  is_floating INTEGER NOT NULL,
  float_left REAL,
  float_top REAL,
  float_width REAL NOT NULL,
  float_height REAL NOT NULL,
  is_float_pinned INTEGER NOT NULL,
  is_archived INTEGER NOT NULL,
  archived_at TEXT,
  archived_from_index INTEGER,
  rail_pin_order INTEGER NOT NULL DEFAULT 0,
  deleted_at TEXT,
  tag_ids_json TEXT NOT NULL DEFAULT '[]'
);
CREATE TABLE IF NOT EXISTS note_attachments (
  id TEXT PRIMARY KEY,
  category_id TEXT NOT NULL REFERENCES categories(id) ON DELETE CASCADE,
  file_name TEXT NOT NULL,
  mime_type TEXT NOT NULL,
  byte_size INTEGER NOT NULL,
  width INTEGER NOT NULL,
  height INTEGER NOT NULL,
  data BLOB NOT NULL,
  created_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_note_attachments_category ON note_attachments(category_id, created_at);
CREATE TABLE IF NOT EXISTS todo_local_images (
  id TEXT PRIMARY KEY,
  todo_id TEXT NOT NULL REFERENCES todos(id) ON DELETE CASCADE,
  step_id TEXT NOT NULL DEFAULT '',
  file_name TEXT NOT NULL,
  mime_type TEXT NOT NULL,
  byte_size INTEGER NOT NULL,
  width INTEGER NOT NULL,
  height INTEGER NOT NULL,
  data BLOB NOT NULL,
  created_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_todo_local_images_owner ON todo_local_images(todo_id, step_id, created_at);
CREATE TABLE IF NOT EXISTS editor_files (
  id TEXT PRIMARY KEY,
  note_id TEXT REFERENCES categories(id) ON DELETE CASCADE,
  todo_id TEXT REFERENCES todos(id) ON DELETE CASCADE,
  step_id TEXT NOT NULL DEFAULT '',
  file_name TEXT NOT NULL,
  extension TEXT NOT NULL,
  byte_size INTEGER NOT NULL,
  data BLOB NOT NULL,
  origin_id TEXT,
  CHECK ((note_id IS NULL) <> (todo_id IS NULL))
);
CREATE INDEX IF NOT EXISTS idx_editor_files_note ON editor_files(note_id);
CREATE INDEX IF NOT EXISTS idx_editor_files_todo ON editor_files(todo_id, step_id);
CREATE UNIQUE INDEX IF NOT EXISTS idx_editor_files_copy ON editor_files(todo_id, step_id, origin_id);
CREATE TABLE IF NOT EXISTS todo_local_remark_documents (
  todo_id TEXT NOT NULL REFERENCES todos(id) ON DELETE CASCADE,
  step_id TEXT NOT NULL DEFAULT '',
  content TEXT NOT NULL,
  PRIMARY KEY (todo_id, step_id)
);
CREATE TABLE IF NOT EXISTS todo_local_remark_versions (
  todo_id TEXT NOT NULL REFERENCES todos(id) ON DELETE CASCADE,
  step_id TEXT NOT NULL DEFAULT '',
  version TEXT NOT NULL,
  PRIMARY KEY (todo_id, step_id)
);
CREATE TABLE IF NOT EXISTS todo_local_image_copies (
  source_id TEXT NOT NULL REFERENCES todo_local_images(id) ON DELETE CASCADE,
  todo_id TEXT NOT NULL REFERENCES todos(id) ON DELETE CASCADE,
  step_id TEXT NOT NULL DEFAULT '',
  image_id TEXT NOT NULL REFERENCES todo_local_images(id) ON DELETE CASCADE,
  PRIMARY KEY (source_id, todo_id, step_id)
);
CREATE TABLE IF NOT EXISTS note_revisions (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  category_id TEXT NOT NULL,
  content TEXT NOT NULL,
  saved_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_note_revisions_category ON note_revisions(category_id, saved_at DESC);
CREATE TRIGGER IF NOT EXISTS preserve_note_content_before_update
BEFORE UPDATE OF content ON categories
FOR EACH ROW
WHEN OLD.kind = 0
  AND OLD.content IS NOT NEW.content
  AND length(OLD.content) > 0
  AND NOT EXISTS (
    SELECT 1 FROM note_revisions
    WHERE category_id = OLD.id AND saved_at >= unixepoch() - 300
  )
BEGIN
  INSERT INTO note_revisions(category_id, content, saved_at) VALUES (OLD.id, OLD.content, unixepoch());
  DELETE FROM note_revisions
  WHERE category_id = OLD.id
    AND id NOT IN (
      SELECT id FROM note_revisions
      WHERE category_id = OLD.id
      ORDER BY saved_at DESC, id DESC
      LIMIT 48
    );
END;
CREATE TRIGGER IF NOT EXISTS remove_note_revisions_after_delete
AFTER DELETE ON categories
FOR EACH ROW
BEGIN
  DELETE FROM note_revisions WHERE category_id = OLD.id;
END;
CREATE TABLE IF NOT EXISTS tags (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL COLLATE NOCASE UNIQUE,
  color TEXT NOT NULL,
  sort_order INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS todo_tags (
  todo_id TEXT NOT NULL REFERENCES todos(id) ON DELETE CASCADE,
  tag_id TEXT NOT NULL REFERENCES tags(id) ON DELETE CASCADE,
  PRIMARY KEY (todo_id, tag_id)
);
CREATE TABLE IF NOT EXISTS todo_templates (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  title TEXT NOT NULL,
  notes TEXT NOT NULL,
  priority INTEGER NOT NULL,
  tag_ids_json TEXT NOT NULL,
  steps_json TEXT NOT NULL,
  due_offset_days INTEGER,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  sort_order INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_todo_templates_sort ON todo_templates(sort_order, created_at);
CREATE TABLE IF NOT EXISTS quick_add_presets (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  due_offset_days INTEGER,
  reminder_time TEXT,
  priority INTEGER NOT NULL,
  tag_ids_json TEXT NOT NULL,
  repeat_rule TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  sort_order INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_quick_add_presets_sort ON quick_add_presets(sort_order, created_at);
CREATE TABLE IF NOT EXISTS saved_filters (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  scope TEXT NOT NULL,
  list_filter TEXT NOT NULL,
  tag_ids_json TEXT NOT NULL,
  priorities_json TEXT NOT NULL,
  reminder TEXT NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  sort_order INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_saved_filters_sort ON saved_filters(sort_order, created_at);
CREATE TABLE IF NOT EXISTS advanced_reminders (
  id TEXT PRIMARY KEY,
  todo_id TEXT NOT NULL,
  remind_at TEXT NOT NULL,
  kind TEXT NOT NULL,
  label TEXT NOT NULL,
  offset_minutes INTEGER,
  repeat_interval_minutes INTEGER,
  repeat_remaining INTEGER NOT NULL,
  status TEXT NOT NULL,
  fired_at TEXT,
  dismissed_at TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_advanced_reminders_due ON advanced_reminders(status, remind_at);
CREATE INDEX IF NOT EXISTS idx_advanced_reminders_todo ON advanced_reminders(todo_id, created_at);
CREATE TABLE IF NOT EXISTS legacy_notes (
  id TEXT PRIMARY KEY,
  title TEXT NOT NULL,
  content TEXT NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  sort_order INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS app_settings (
  id INTEGER PRIMARY KEY CHECK(id = 1),
  json TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS record_changes (
  id INTEGER PRIMARY KEY CHECK(id = 1),
  counter INTEGER NOT NULL
);
INSERT OR IGNORE INTO record_changes(id, counter) VALUES (1, 0);
)sql";

// The outbox may hold several rows for one `key`, as its index on `key` is not unique, while
// records and conflicts hold one row per key. AUTOINCREMENT never hands out a `seq` again, even
// after its row is deleted, so sorting by `seq` gives the order of insertion. `depth` and `owner`
// appear here for a new table and again as ALTER statements in `create_sync_tables` for an
// existing one; type and default have to agree in both places, or databases would differ by age.
constexpr std::string_view kSyncSchema = R"sql(
CREATE TABLE IF NOT EXISTS cloud_meta (
  id INTEGER PRIMARY KEY CHECK(id=1),
  json TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS cloud_records (
  key TEXT PRIMARY KEY,
  observed TEXT NOT NULL,
  shadow TEXT
);
CREATE TABLE IF NOT EXISTS cloud_outbox (
  seq INTEGER PRIMARY KEY AUTOINCREMENT,
  op_id TEXT UNIQUE NOT NULL,
  key TEXT NOT NULL,
  payload TEXT NOT NULL,
  inflight INTEGER NOT NULL DEFAULT 0,
  depth INTEGER NOT NULL DEFAULT 0,
  owner TEXT NOT NULL DEFAULT ''
);
CREATE INDEX IF NOT EXISTS cloud_outbox_key ON cloud_outbox(key);
CREATE TABLE IF NOT EXISTS cloud_conflicts (
  key TEXT PRIMARY KEY,
  remote TEXT NOT NULL,
  cloud_id TEXT
);
CREATE TABLE IF NOT EXISTS cloud_baselines (
  revision INTEGER PRIMARY KEY,
  payload TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS cloud_versions (
  version TEXT PRIMARY KEY,
  kind TEXT NOT NULL,
  entity_id TEXT NOT NULL,
  created_at TEXT NOT NULL,
  payload TEXT NOT NULL,
  protected INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS cloud_versions_document ON cloud_versions(kind, entity_id);
CREATE TABLE IF NOT EXISTS cloud_version_parts (
  key TEXT PRIMARY KEY,
  payload TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS cloud_resolution_outbox (
  cloud_id TEXT PRIMARY KEY,
  key TEXT NOT NULL
);
)sql";

// Counts the triggers by name and by body, so a trigger with a matching name that does not move
// the counter is not counted. GLOB is case-sensitive and takes the underscore literally, and
// `sqlite_master` keeps the text of the CREATE statement as it was written. The text made by
// `record_change_triggers_sql` must therefore contain this UPDATE character for character; a
// different spacing there would make the count fall short and the triggers be run in again on
// every open.
constexpr std::string_view kCountingTriggers =
    "SELECT COUNT(*) FROM sqlite_master WHERE type='trigger' AND name GLOB 'count_*' AND sql GLOB "
    "'*UPDATE record_changes SET counter = counter + 1;*'";

enum class Probe { Categories, Todos, Reminders };

// One guarded column addition: `statements` run only when `column` is missing from the table.
struct UpgradeStep {
    // Must be the table that `statement` alters; nothing checks that the two agree. With the wrong
    // one the probe could find the column elsewhere and skip the step, or miss it each time and
    // run an ALTER that fails on a duplicate column.
    Probe table;
    // Compared exactly, case included, so it has to be spelled as in `statement`.
    std::string_view column;
    // SQLite adds a NOT NULL column only with a default that is not NULL, which is why such
    // columns carry DEFAULT '', '[]' or 0 and the others may stay NULL in existing rows.
    std::string_view statement;
    // Fills the new column in existing rows, right after it was added; empty when the default will
    // do. For `created_at`, old rows first get '' and then the value of their `updated_at`.
    std::string_view follow_up = {};
};

// Statements are constants: no name or value from outside ever reaches this SQL.
constexpr std::array<UpgradeStep, 34> kUpgradeSteps = {{
    {Probe::Categories, "created_at", "ALTER TABLE categories ADD COLUMN created_at TEXT NOT NULL DEFAULT ''",
     "UPDATE categories SET created_at = updated_at WHERE created_at = ''"},
    {Probe::Categories, "archived_from_index",
     "ALTER TABLE categories ADD COLUMN archived_from_index INTEGER"},
    {Probe::Todos, "repeat_rule", "ALTER TABLE todos ADD COLUMN repeat_rule TEXT"},
    {Probe::Todos, "title_references_json",
     "ALTER TABLE todos ADD COLUMN title_references_json TEXT NOT NULL DEFAULT '[]'"},
    {Probe::Todos, "title_formats_json",
     "ALTER TABLE todos ADD COLUMN title_formats_json TEXT NOT NULL DEFAULT '[]'"},
    {Probe::Todos, "source_timeline_record_json",
     "ALTER TABLE todos ADD COLUMN source_timeline_record_json TEXT"},
    {Probe::Categories, "title_references_json",
     "ALTER TABLE categories ADD COLUMN title_references_json TEXT NOT NULL DEFAULT '[]'"},
    {Probe::Todos, "repeat_series_id", "ALTER TABLE todos ADD COLUMN repeat_series_id TEXT"},
    {Probe::Todos, "repeat_parent_id", "ALTER TABLE todos ADD COLUMN repeat_parent_id TEXT"},
    {Probe::Todos, "repeat_occurrence_date", "ALTER TABLE todos ADD COLUMN repeat_occurrence_date TEXT"},
    {Probe::Todos, "reminder_acknowledged_at", "ALTER TABLE todos ADD COLUMN reminder_acknowledged_at TEXT"},
    {Probe::Todos, "completion_time_changes_json",
     "ALTER TABLE todos ADD COLUMN completion_time_changes_json TEXT NOT NULL DEFAULT '[]'"},
    {Probe::Todos, "updated_at", "ALTER TABLE todos ADD COLUMN updated_at TEXT"},
    {Probe::Todos, "repeat_ahead_count", "ALTER TABLE todos ADD COLUMN repeat_ahead_count INTEGER"},
    {Probe::Todos, "repeat_content_version", "ALTER TABLE todos ADD COLUMN repeat_content_version TEXT"},
    {Probe::Todos, "repeat_occurrence_edited",
     "ALTER TABLE todos ADD COLUMN repeat_occurrence_edited INTEGER NOT NULL DEFAULT 0"},
    {Probe::Todos, "progress_visible", "ALTER TABLE todos ADD COLUMN progress_visible INTEGER"},
    {Probe::Todos, "progress_mode", "ALTER TABLE todos ADD COLUMN progress_mode TEXT"},
    {Probe::Todos, "repeat_until", "ALTER TABLE todos ADD COLUMN repeat_until TEXT"},
    {Probe::Todos, "progress_percent",
     "ALTER TABLE todos ADD COLUMN progress_percent INTEGER NOT NULL DEFAULT 0"},
    {Probe::Todos, "steps_json", "ALTER TABLE todos ADD COLUMN steps_json TEXT NOT NULL DEFAULT '[]'"},
    {Probe::Todos, "deleted_at", "ALTER TABLE todos ADD COLUMN deleted_at TEXT"},
    {Probe::Todos, "is_pinned", "ALTER TABLE todos ADD COLUMN is_pinned INTEGER NOT NULL DEFAULT 0"},
    {Probe::Todos, "pin_order", "ALTER TABLE todos ADD COLUMN pin_order INTEGER NOT NULL DEFAULT 0"},
    {Probe::Todos, "due_end_date", "ALTER TABLE todos ADD COLUMN due_end_date TEXT"},
    {Probe::Todos, "schedule_has_time",
     "ALTER TABLE todos ADD COLUMN schedule_has_time INTEGER NOT NULL DEFAULT 0"},
    {Probe::Todos, "list_id", "ALTER TABLE todos ADD COLUMN list_id TEXT"},
    {Probe::Categories, "rail_pin_order",
     "ALTER TABLE categories ADD COLUMN rail_pin_order INTEGER NOT NULL DEFAULT 0"},
    {Probe::Categories, "deleted_at", "ALTER TABLE categories ADD COLUMN deleted_at TEXT"},
    {Probe::Categories, "tag_ids_json",
     "ALTER TABLE categories ADD COLUMN tag_ids_json TEXT NOT NULL DEFAULT '[]'"},
    {Probe::Reminders, "source_plan_id", "ALTER TABLE advanced_reminders ADD COLUMN source_plan_id TEXT"},
    {Probe::Reminders, "repeat_until_done",
     "ALTER TABLE advanced_reminders ADD COLUMN repeat_until_done INTEGER NOT NULL DEFAULT 0"},
    {Probe::Reminders, "cycle_mode", "ALTER TABLE advanced_reminders ADD COLUMN cycle_mode TEXT"},
    {Probe::Reminders, "calendar_rule", "ALTER TABLE advanced_reminders ADD COLUMN calendar_rule TEXT"},
}};

// The column names of a table; `pragma` is one of our constant PRAGMA texts.
std::expected<std::set<std::string>, StoreError> table_columns(Connection& connection,
                                                               std::string_view pragma) {
    auto statement = connection.prepare(pragma);
    if (!statement)
        return std::unexpected(StoreError::database(std::move(statement.error())));
    std::set<std::string> names;
    for (;;) {
        auto row = statement->step();
        if (!row)
            return std::unexpected(StoreError::database(std::move(row.error())));
        // A step without an error but also without a row is the end of the result.
        if (!*row)
            break;
        for (int column = 0; column < statement->column_count(); ++column) {
            if (statement->column_name(column) == "name")
                names.insert(statement->column_text(column));
        }
    }
    return names;
}

// Reads the whole column list anew on each call, so the answer includes a column that an earlier
// step has just added.
std::expected<bool, StoreError> has_column(Store& store, std::string_view pragma, std::string_view column) {
    auto names = table_columns(store.connection(), pragma);
    if (!names)
        return std::unexpected(std::move(names.error()));
    return names->contains(std::string(column));
}

// Gives SQLite's message the `StoreError` type that the functions here return. `sql` may hold many
// statements, as `kBaseSchema` does.
std::expected<void, StoreError> run(Connection& connection, std::string_view sql) {
    if (auto done = connection.execute(sql); !done)
        return std::unexpected(StoreError::database(std::move(done.error())));
    return {};
}

// Older layouts get one byte copy of their database before the first column is added to them.
std::expected<void, StoreError> copy_before_first_upgrade(Store& store) {
    // These two columns tell an older layout from a current one. `kBaseSchema` has both, so a
    // table created a moment ago ends at the check below, and only a `categories` table from
    // before them goes on to the copy.
    auto created = has_category_column(store, "created_at");
    if (!created)
        return std::unexpected(std::move(created.error()));
    auto archived = has_category_column(store, "archived_from_index");
    if (!archived)
        return std::unexpected(std::move(archived.error()));
    if (*created && *archived)
        return {};
    auto count = store.connection().query_int64("SELECT COUNT(*) FROM categories");
    if (!count)
        return std::unexpected(StoreError::database(std::move(count.error())));
    // Without categories no copy is made and no mark is set, so a later open would look again if
    // the columns were still missing.
    if (count->value_or(0) <= 0)
        return {};
    auto done = get_app_meta(store, "schema_2_backup");
    if (!done)
        return std::unexpected(std::move(done.error()));
    // The mark keeps the copy to one per database. If adding columns fails after the copy, the
    // next open comes here again, finds the mark and leaves the first copy as the only one.
    if (*done)
        return {};

    // In write-ahead mode recent commits can sit in the log file beside the database. Only the
    // main file is copied below, so the log is first written back into it.
    if (auto checkpoint = run(store.connection(), "PRAGMA wal_checkpoint(TRUNCATE);"); !checkpoint)
        return checkpoint;
    const fs::path backups = store.folder() / kBackupsFolderName;
    std::error_code error;
    util::create_private_directories(backups, error);
    if (error)
        return std::unexpected(StoreError::io(util::io_error_text(error)));
    // The local time in the name tells copies apart. The copy has the old columns but already the
    // new base tables and triggers, as those are created before this function runs.
    const fs::path copy = backups / fmt::format("tivelark-before-schema-2-{}.db",
                                                local_file_stamp(std::chrono::system_clock::now(), false));
    if (auto copied = util::copy_file_atomically(store.folder() / kDatabaseFileName, copy); !copied)
        return std::unexpected(StoreError::io(std::move(copied.error())));
    // Set last, so that a failed checkpoint, folder or copy leaves no mark and the next open tries
    // again. The copy itself does not contain the mark.
    return set_app_meta(store, "schema_2_backup", "1");
}

}  // namespace

std::expected<bool, StoreError> has_category_column(Store& store, std::string_view column) {
    return has_column(store, "PRAGMA table_info(categories)", column);
}

std::expected<bool, StoreError> has_todo_column(Store& store, std::string_view column) {
    return has_column(store, "PRAGMA table_info(todos)", column);
}

std::expected<void, StoreError> create_schema(Store& store) {
    Connection& connection = store.connection();
    // Has to come first: the trigger count is followed by statements on `record_changes`, the copy
    // reads `categories` and `app_meta`, and the last line writes to `app_meta`. In an empty file
    // none of these would exist yet.
    if (auto base = run(connection, kBaseSchema); !base)
        return base;
    // The counter a save trusts its digests by: every write of a record table moves it. Made only when
    // one of its triggers is missing or counts nothing, so that an open does not parse them all every time.
    auto counting = connection.query_int64(kCountingTriggers);
    if (!counting)
        return std::unexpected(StoreError::database(std::move(counting.error())));
    // Each counted table needs three triggers, for insert, update and delete; ten tables would
    // need 30. The test is for inequality, so a surplus, such as triggers of a table no longer in
    // `kCountedTables`, also runs the SQL again.
    if (counting->value_or(0) != static_cast<std::int64_t>(kCountedTables.size() * 3)) {
        if (auto counted = run(connection, record_change_triggers_sql()); !counted)
            return counted;
    }
    // Must stay ahead of the loop below, as the copy is meant to hold the columns as they were.
    if (auto copied = copy_before_first_upgrade(store); !copied)
        return copied;

    // Empty until the first reminder step; an optional keeps "not read yet" apart from "read, no
    // columns".
    std::optional<std::set<std::string>> reminder_columns;
    // A new database passes through here too. The base tables already have seven of these columns,
    // such as `is_pinned` and `rail_pin_order`; the other 27 are added by this loop, so dropping a
    // step as "only for old files" would take the column from new ones as well.
    for (const UpgradeStep& step : kUpgradeSteps) {
        bool present = false;
        switch (step.table) {
            case Probe::Categories:
            case Probe::Todos: {
                auto found = step.table == Probe::Categories ? has_category_column(store, step.column)
                                                             : has_todo_column(store, step.column);
                if (!found)
                    return std::unexpected(std::move(found.error()));
                present = *found;
                break;
            }
            case Probe::Reminders:
                // Read once before the four reminder steps, as none of them adds a column another probes.
                if (!reminder_columns) {
                    auto names = table_columns(connection, "PRAGMA table_info(advanced_reminders)");
                    if (!names)
                        return std::unexpected(std::move(names.error()));
                    reminder_columns = std::move(*names);
                }
                present = reminder_columns->contains(std::string(step.column));
                break;
        }
        // This check makes a repeated open cheap in writes and lets an interrupted upgrade go on:
        // columns added before a failure are skipped, the rest are added.
        if (present)
            continue;
        if (auto added = run(connection, step.statement); !added)
            return added;
        // Reached only in the run that added the column, so rows written later with the same value
        // as the default are not touched on the next open.
        if (!step.follow_up.empty()) {
            if (auto filled = run(connection, step.follow_up); !filled)
                return filled;
        }
    }
    // Written after all steps, on every open; when a step fails, the key keeps what it held
    // before.
    return set_app_meta(store, "schema_version", kSchemaVersion);
}

// Returns the connection's plain error and not a `StoreError`, which is why it calls `execute`
// directly instead of `run`.
Result<> create_sync_tables(Connection& connection) {
    if (auto created = connection.execute(kSyncSchema); !created)
        return created;
    // An outbox table that already existed is left alone by the schema above and may lack these
    // two columns. Each pair is a probe and the statement that runs when the probe finds nothing.
    for (const auto& [probe, statement] :
         {std::pair<std::string_view, std::string_view>{
              "SELECT count(*) FROM pragma_table_info('cloud_outbox') WHERE name='depth'",
              "ALTER TABLE cloud_outbox ADD COLUMN depth INTEGER NOT NULL DEFAULT 0"},
          std::pair<std::string_view, std::string_view>{
              "SELECT count(*) FROM pragma_table_info('cloud_outbox') WHERE name='owner'",
              "ALTER TABLE cloud_outbox ADD COLUMN owner TEXT NOT NULL DEFAULT ''"}}) {
        auto count = connection.query_int64(probe);
        if (!count)
            return std::unexpected(std::move(count.error()));
        // The probe counts the columns with that name, so it gives 0 or 1: 1 for a table just
        // created from `kSyncSchema`, which needs no ALTER, and 0 for one without the column.
        if (count->value_or(0) == 0) {
            if (auto added = connection.execute(statement); !added)
                return added;
        }
    }
    return {};
}

}  // namespace quorvelle::store
