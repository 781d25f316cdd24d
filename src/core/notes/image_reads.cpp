/*
 * Serves the pictures and local remarks kept in the SQLite tables of notes and to-dos: reading
 * them whole or in pieces, listing, inserting, deleting and summing their sizes. A bare picture id
 * is looked up among the to-do pictures first and then among the note pictures, and the row found
 * names the owner whose access is checked. To-do content is checked through resolve_todo_owner;
 * note content goes through the idle lock and then ensure_note_unlocked. The helpers that take a
 * bare store, and read_note_image_data, make no such check, so their callers must do it
 * beforehand. Failures travel back as texts in Result.
 */
#include "notes/image_reads.h"

#include <algorithm>
#include <chrono>
#include <limits>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "json/reader.h"
#include "notes/attachment_rows.h"
#include "notes/note_uploads.h"
#include "privacy/privacy_layer.h"
#include "store/record_columns.h"
#include "store/storage.h"
#include "util/random_ids.h"

namespace quorvelle::notes {

namespace {

// Flooring to whole seconds keeps the remainder within 0 to 999 ms, so the padded field has three
// digits: 7 ms after 08:03:09 gives "08:03:09.007+00:00". With fixed-width fields in one zone,
// comparing two results as text compares them in time.
std::string utc_now_rfc3339() {
    const auto now = std::chrono::system_clock::now();
    const auto seconds = std::chrono::floor<std::chrono::seconds>(now);
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now - seconds).count();
    return fmt::format("{:%Y-%m-%dT%H:%M:%S}.{:03}+00:00", seconds, millis);
}

}  // namespace

// A failed query gives false just as a missing row does; read_image_by_id then goes on to the note
// pictures.
bool todo_image_exists(store::Store& store, std::string_view id) {
    auto row = first_row(store, "SELECT 1 FROM todo_local_images WHERE id=?1", {id});
    return row && *row;
}

// The owner comes from the picture's own row, so a caller needs nothing but the picture id. Reads
// here pass true for `allow_deleted` and delete_todo_image passes false. A database error keeps
// its own text, while a missing row gives kTodoImageMissing.
Result<> todo_image_owner(const ImageStore& images, std::string_view id, bool allow_deleted) {
    auto row = first_row(images.store, "SELECT todo_id,step_id FROM todo_local_images WHERE id=?1", {id});
    if (!row)
        return std::unexpected(row.error());
    if (!*row)
        return std::unexpected(std::string(kTodoImageMissing));
    const std::string todo_id = (*row)->column_text(0);
    const std::string step_id = (*row)->column_text(1);
    return resolve_todo_owner(images.store, images.privacy, todo_id, step_id, allow_deleted);
}

// `category_id` holds the id of the owning note, which is why callers hand the result straight to
// ensure_note_unlocked. A failed query and an unknown id give the same text.
Result<std::string> note_attachment_category(store::Store& store, std::string_view id) {
    auto row = first_row(store, "SELECT category_id FROM note_attachments WHERE id=?1", {id});
    if (!row || !*row)
        return std::unexpected(std::string(kImageMissing));
    return (*row)->column_text(0);
}

// Makes no lock check, so the caller must have found the note unlocked first. The limits sit in
// the WHERE clause, so a row outside them looks like a missing one and its data is never fetched.
// Both the sides and the area count: 6000 x 4000 is exactly 24000000 and passes, while 12000 x
// 2001 is 24012000 and is refused although each side is allowed.
Result<StoredImage> read_note_image_data(const ImageStore& images, std::string_view id) {
    auto row = first_row(images.store,
                         "SELECT mime_type,data FROM note_attachments WHERE id=?1 AND byte_size BETWEEN 1 AND "
                         "10485760 AND width BETWEEN 1 AND 12000 AND height BETWEEN 1 AND 12000 AND "
                         "width*height<=24000000 AND mime_type IN ('image/png','image/jpeg','image/webp')",
                         {id});
    if (!row || !*row)
        return std::unexpected(std::string(kImageOutOfLimits));
    StoredImage image{(*row)->column_text(0), {}};
    auto bytes = open_private_image(images.protection, (*row)->column_blob(1), id);
    if (!bytes)
        return std::unexpected(bytes.error());
    image.bytes = std::move(*bytes);
    return image;
}

// The idle lock is applied before anything is looked up, because ensure_note_unlocked below judges
// by the same privacy state. Its result is deliberately discarded.
Result<StoredImage> read_image_by_id(const ImageStore& images, std::string_view id) {
    (void)images.privacy.enforce_privacy_idle_lock(images.store.privacy());
    if (todo_image_exists(images.store, id)) {
        if (auto owner = todo_image_owner(images, id, true); !owner)
            return std::unexpected(owner.error());
        // The row was already found above, so an empty result here means its size or area is out
        // of bounds; it is still reported as missing. To-do pictures are returned as stored,
        // whereas note pictures pass through open_private_image.
        auto row = first_row(images.store,
                             "SELECT mime_type,data FROM todo_local_images WHERE id=?1 AND byte_size BETWEEN 1 "
                             "AND 10485760 AND width*height<=24000000",
                             {id});
        if (!row)
            return std::unexpected(row.error());
        if (!*row)
            return std::unexpected(std::string(kTodoImageMissing));
        return StoredImage{(*row)->column_text(0), (*row)->column_blob(1)};
    }
    auto note = note_attachment_category(images.store, id);
    if (!note)
        return std::unexpected(note.error());
    if (auto unlocked = privacy::ensure_note_unlocked(images.store.privacy(), *note); !unlocked)
        return std::unexpected(unlocked.error());
    return read_note_image_data(images, id);
}

Result<> require_privacy_export_verification(const privacy::PrivacyLockState& state) {
    // A lock password alone is enough: exports hold the verifier and every sealed form opened.
    const privacy::PrivacyConfig& config = state.config;
    const bool configured = !config.verifier.empty() || config.all_notes || !config.protected_notes.empty() ||
                            !config.protected_groups.empty() || !config.legacy_notes.empty();
    if (!configured)
        return {};
    // The deadline is on the steady clock, so changing the system time neither extends nor ends a
    // verification. The comparison is strict: a deadline equal to the current time has already run
    // out.
    if (state.export_verification && std::chrono::steady_clock::now() < *state.export_verification)
        return {};
    return std::unexpected(std::string(kExportVerificationNeeded));
}

// Leaves the data column alone, so nothing has to be unsealed to describe a picture. The lock is
// still checked first, since the file name belongs to the note's content too.
Result<NoteAttachmentInfo> load_note_attachment_info(const ImageStore& images, std::string_view id) {
    (void)images.privacy.enforce_privacy_idle_lock(images.store.privacy());
    auto note = note_attachment_category(images.store, id);
    if (!note)
        return std::unexpected(note.error());
    if (auto unlocked = privacy::ensure_note_unlocked(images.store.privacy(), *note); !unlocked)
        return std::unexpected(unlocked.error());
    auto row = first_row(images.store,
                         "SELECT file_name,mime_type,width,height,byte_size FROM note_attachments WHERE id=?1", {id});
    if (!row)
        return std::unexpected(row.error());
    if (!*row)
        return std::unexpected(std::string(kNoteImageRecordMissing));
    NoteAttachmentInfo info{std::string(id), (*row)->column_text(0), (*row)->column_text(1),
                            (*row)->column_int64(2), (*row)->column_int64(3), (*row)->column_int64(4)};
    // The recorded size must lie in 1 to kMaxImageBytes before it is handed out; width and height
    // are passed on as stored.
    if (info.byte_size < 1 || info.byte_size > static_cast<std::int64_t>(kMaxImageBytes))
        return std::unexpected(std::string(kImageSizeInvalid));
    return info;
}

// The upper end of `offset` is not tested, because the picture's size is unknown here; slice_of
// cuts whatever lies beyond it. Refusing negative values matters to slice_of, which converts both
// numbers to unsigned.
Result<> check_chunk_range(std::int64_t offset, std::int64_t length) {
    if (offset < 0 || length < 1 || length > static_cast<std::int64_t>(kMaxImageChunk))
        return std::unexpected(std::string(kChunkRangeInvalid));
    return {};
}

// Needs a non-negative `offset` and `length`. For 10 bytes, offset 8 and length 5 give start 8 and
// end 10, so two bytes come back; offset 12 is pulled back to 10 and gives an empty result.
std::vector<std::uint8_t> slice_of(const std::vector<std::uint8_t>& bytes, std::int64_t offset, std::int64_t length) {
    const auto n = static_cast<std::uint64_t>(bytes.size());
    const std::uint64_t start = std::min(static_cast<std::uint64_t>(offset), n);
    const std::uint64_t wanted = static_cast<std::uint64_t>(length);
    // Comparing with the bytes left, instead of adding first, cannot overflow for a huge `length`;
    // `n - start` cannot wrap because `start` was capped at `n`.
    const std::uint64_t end = wanted > n - start ? n : start + wanted;
    return {bytes.begin() + static_cast<std::ptrdiff_t>(start), bytes.begin() + static_cast<std::ptrdiff_t>(end)};
}

// Checks neither the owner nor any picture limit, so both are up to the caller. The recorded size
// is taken from `bytes` itself, and the returned record carries the new id.
Result<TodoImage> insert_todo_image(store::Store& store, std::string_view todo_id, std::string_view step_id,
                                    std::string_view file_name, std::string_view mime_type,
                                    const std::vector<std::uint8_t>& bytes, std::int64_t width, std::int64_t height) {
    TodoImage image{util::new_record_id(), std::string(file_name), std::string(mime_type),
                    static_cast<std::int64_t>(bytes.size()), width, height};
    auto insert = store.connection().prepare(store::insert_sql(store::kTodoImageColumns));
    if (!insert)
        return std::unexpected(insert.error());
    // The positions 1 to 10 must follow the column order of kTodoImageColumns, from which the
    // statement is built. All ten binds run before the loop looks at the first result; the first
    // failure in order is returned and the insert is not run.
    for (Result<> bound :
         {insert->bind_text(1, image.id), insert->bind_text(2, todo_id), insert->bind_text(3, step_id),
          insert->bind_text(4, file_name), insert->bind_text(5, mime_type), insert->bind_int64(6, image.byte_size),
          insert->bind_int64(7, width), insert->bind_int64(8, height), insert->bind_blob(9, bytes),
          insert->bind_text(10, utc_now_rfc3339())})
        if (!bound)
            return std::unexpected(bound.error());
    if (auto step_done = insert->step(); !step_done)
        return std::unexpected(step_done.error());
    return image;
}

Result<bool> todo_step_listed(store::Store& store, std::string_view todo_id, std::string_view step_id) {
    auto row = first_row(store, "SELECT steps_json FROM todos WHERE id=?1", {todo_id});
    if (!row)
        return std::unexpected(row.error());
    if (!*row)
        return false;
    // An empty step id means the to-do itself, so the row alone is enough and `steps_json` is not
    // parsed; damaged step data therefore affects step lookups only.
    if (step_id.empty())
        return true;
    nlohmann::json steps;
    try {
        // Parser exceptions are turned into an error text here, so a caller sees a failed Result
        // for malformed JSON.
        steps = json::parse_text((*row)->column_text(0));
    } catch (const std::exception& error) {
        return std::unexpected(json::parser_message(error));
    }
    if (!steps.is_array())
        return std::unexpected(json::invalid_type(steps, json::kExpectSequence));
    // Entries that are not objects, or whose "id" is missing or not a string, are passed over and
    // do not fail the search. The order of the tests matters: `get_ref` throws on a value that is
    // not a string, so `is_string` must come before it.
    return std::any_of(steps.begin(), steps.end(), [&](const nlohmann::json& step) {
        const auto id = step.is_object() ? step.find("id") : step.end();
        return step.is_object() && id != step.end() && id->is_string() && id->get_ref<const std::string&>() == step_id;
    });
}

Result<std::optional<std::string>> load_todo_local_remark(const ImageStore& images, std::string_view todo_id,
                                                         std::string_view step_id) {
    // Asked before the owner check, so that an absent to-do or a step no longer listed yields none
    // instead of an error.
    auto listed = todo_step_listed(images.store, todo_id, step_id);
    if (!listed)
        return std::unexpected(listed.error());
    if (!*listed)
        return std::optional<std::string>{};
    if (auto owner = resolve_todo_owner(images.store, images.privacy, todo_id, step_id, true); !owner)
        return std::unexpected(owner.error());
    auto row = first_row(images.store,
                         "SELECT content FROM todo_local_remark_documents WHERE todo_id=?1 AND step_id=?2",
                         {todo_id, step_id});
    if (!row)
        return std::unexpected(row.error());
    // No row gives none, which differs from a stored empty remark: that comes back as an empty
    // string.
    if (!*row)
        return std::optional<std::string>{};
    return std::optional<std::string>((*row)->column_text(0));
}

Result<std::vector<TodoImage>> list_todo_images(const ImageStore& images, std::string_view todo_id,
                                                std::string_view step_id) {
    auto listed = todo_step_listed(images.store, todo_id, step_id);
    if (!listed)
        return std::unexpected(listed.error());
    if (!*listed)
        return std::vector<TodoImage>{};
    if (auto owner = resolve_todo_owner(images.store, images.privacy, todo_id, step_id, true); !owner)
        return std::unexpected(owner.error());
    // The id breaks ties between pictures with the same `created_at`, which keeps the order the
    // same from call to call.
    auto select = prepare_bound(images.store,
                                "SELECT id,file_name,mime_type,byte_size,width,height FROM todo_local_images "
                                "WHERE todo_id=?1 AND step_id=?2 ORDER BY created_at,id",
                                {todo_id, step_id});
    if (!select)
        return std::unexpected(select.error());
    std::vector<TodoImage> list;
    while (true) {
        auto row = select->step();
        if (!row)
            return std::unexpected(row.error());
        if (!*row)
            return list;
        list.push_back({select->column_text(0), select->column_text(1), select->column_text(2),
                        select->column_int64(3), select->column_int64(4), select->column_int64(5)});
    }
}

// The caller must have checked the range: SQLite's substr gives a negative start or length a
// different meaning instead of failing.
Result<std::vector<std::uint8_t>> read_todo_image_chunk(const ImageStore& images, std::string_view id,
                                                        std::int64_t offset, std::int64_t length) {
    if (auto owner = todo_image_owner(images, id, true); !owner)
        return std::unexpected(owner.error());
    // substr counts from 1, hence the +1: offset 0 starts at the first byte and offset 196608 at
    // byte 196609. On a blob it counts bytes, and it shortens a piece that runs past the end; an
    // offset at or after the end gives an empty piece, not an error.
    auto select = images.store.connection().prepare("SELECT substr(data,?2+1,?3) FROM todo_local_images WHERE id=?1");
    if (!select)
        return std::unexpected(select.error());
    for (Result<> bound : {select->bind_text(1, id), select->bind_int64(2, offset), select->bind_int64(3, length)})
        if (!bound)
            return std::unexpected(bound.error());
    auto row = select->step();
    if (!row)
        return std::unexpected(row.error());
    if (!*row)
        return std::unexpected(std::string(kTodoImageMissing));
    return select->column_blob(0);
}

// Passing false refuses a picture whose to-do or step is in the trash, although the reads above
// still serve it.
Result<> delete_todo_image(const ImageStore& images, std::string_view id) {
    if (auto owner = todo_image_owner(images, id, false); !owner)
        return std::unexpected(owner.error());
    auto remove = images.store.connection().prepare("DELETE FROM todo_local_images WHERE id=?1");
    if (!remove)
        return std::unexpected(remove.error());
    if (auto bound = remove->bind_text(1, id); !bound)
        return bound;
    if (auto done = remove->step(); !done)
        return std::unexpected(done.error());
    return {};
}

Result<std::uint64_t> attachment_usage(const ImageStore& images, const Owner& owner) {
    if (auto exists = check_owner_exists(images.store, images.privacy, owner, true); !exists)
        return std::unexpected(exists.error());
    const bool note = owner.kind == Owner::Kind::Note;
    // `editor_files` has a column for either kind of owner, and IS also matches NULL, so for a
    // note the pair means "this note and no to-do". In the other two tables `=` against the NULL
    // parameter matches nothing, and COALESCE turns the empty sum into 0. A note with editor files
    // of 300 and 200 bytes and one picture of 1000 gives 500 + 1000 + 0 = 1500.
    auto select = images.store.connection().prepare(
        "SELECT COALESCE((SELECT SUM(byte_size) FROM editor_files WHERE note_id IS ?1 AND todo_id IS ?2),0)"
        "+COALESCE((SELECT SUM(byte_size) FROM note_attachments WHERE category_id = ?1),0)"
        "+COALESCE((SELECT SUM(byte_size) FROM todo_local_images WHERE todo_id = ?2),0)");
    if (!select)
        return std::unexpected(database_text(select.error()));
    for (Result<> bound : {note ? select->bind_text(1, owner.id) : select->bind_null(1),
                           note ? select->bind_null(2) : select->bind_text(2, owner.id)})
        if (!bound)
            return std::unexpected(database_text(bound.error()));
    auto row = select->step();
    if (!row)
        return std::unexpected(database_text(row.error()));
    const std::int64_t sum = *row ? select->column_int64(0) : 0;
    // A negative sum becomes 0, because converting it to unsigned would give an enormous number.
    return sum > 0 ? static_cast<std::uint64_t>(sum) : 0;
}

// An empty `keep` deletes all pictures of the note; ids in `keep` that the note does not have are
// ignored.
Result<std::uint64_t> reconcile_note_images(const ImageStore& images, std::string_view note_id,
                                            const std::unordered_set<std::string>& keep) {
    (void)images.privacy.enforce_privacy_idle_lock(images.store.privacy());
    if (auto unlocked = privacy::ensure_note_unlocked(images.store.privacy(), note_id); !unlocked)
        return std::unexpected(unlocked.error());
    auto select = prepare_bound(images.store, "SELECT id FROM note_attachments WHERE category_id=?1", {note_id});
    if (!select)
        return std::unexpected(select.error());
    // The ids are collected before any deletion, so the table is not changed while the query is
    // still stepping through it.
    std::vector<std::string> gone;
    while (true) {
        auto row = select->step();
        if (!row)
            return std::unexpected(database_text(row.error()));
        if (!*row)
            break;
        std::string id = select->column_text(0);
        if (!keep.contains(id))
            gone.push_back(std::move(id));
    }
    store::Connection& connection = images.store.connection();
    // A savepoint works both on its own and inside a transaction the caller has already opened,
    // where a plain BEGIN would fail.
    if (auto begun = connection.execute("SAVEPOINT reconcile_note_images"); !begun)
        return std::unexpected(database_text(begun.error()));
    std::uint64_t deleted = 0;
    for (const std::string& id : gone) {
        auto remove = prepare_bound(images.store, "DELETE FROM note_attachments WHERE id=?1 AND category_id=?2",
                                    {id, note_id});
        Result<bool> done = remove ? remove->step() : Result<bool>(std::unexpected(remove.error()));
        // changes() reports the rows of the latest completed DELETE on this connection, so it has
        // to be asked right after the step, before another statement changes rows.
        auto changed = done ? connection.query_int64("SELECT changes()")
                            : Result<std::optional<std::int64_t>>(std::unexpected(done.error()));
        // ROLLBACK TO undoes the earlier deletions but leaves the savepoint open, so RELEASE must
        // follow to close it. The failure is reported as a whole; no partial count is returned.
        if (!changed) {
            (void)connection.execute("ROLLBACK TO reconcile_note_images; RELEASE reconcile_note_images");
            // A failure to prepare the statement is passed on as it came, while failures of the
            // step or the count go through database_text.
            return std::unexpected(remove ? database_text(changed.error()) : changed.error());
        }
        deleted += static_cast<std::uint64_t>(changed->value_or(0));
    }
    // Releasing an outermost savepoint commits, which can fail and leave it open; the deletions
    // are then undone and the savepoint is closed.
    if (auto released = connection.execute("RELEASE reconcile_note_images"); !released) {
        (void)connection.execute("ROLLBACK TO reconcile_note_images; RELEASE reconcile_note_images");
        return std::unexpected(database_text(released.error()));
    }
    return deleted;
}

}  // namespace quorvelle::notes
