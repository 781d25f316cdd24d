/*
 * Duplicates a note of the library under a free title, together with its pictures and editor
 * files. `duplicate_library_note` checks the lock, picks source and title, and opens a savepoint;
 * `copy_in_savepoint` then inserts an empty row, lets `NoteCopy` build the new content, writes it
 * and reads the finished note back. The privacy state in memory is changed along the way, so a
 * failure has to undo both the savepoint and that state. Attachments get new ids, and the content
 * is rewritten to point at them.
 */
#include "notes/duplicate_library_note.h"

#include <chrono>
#include <exception>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include <fmt/format.h>

#include "json/reader.h"
#include "notes/attachment_rows.h"
#include "notes/editor_files.h"
#include "notes/image_reads.h"
#include "notes/note_uploads.h"
#include "privacy/privacy_layer.h"
#include "store/local_stamps.h"
#include "store/row_loading.h"
#include "store/storage.h"
#include "store/timeline_remarks.h"
#include "util/random_ids.h"
#include "util/text_files.h"

namespace quorvelle::notes {

namespace {

// A savepoint can be opened inside a transaction that is already running, where a plain BEGIN
// would fail. The three statements must use the same name.
constexpr std::string_view kOpenSavepoint = "SAVEPOINT duplicate_library_note";
constexpr std::string_view kReleaseSavepoint = "RELEASE duplicate_library_note";
// ROLLBACK TO undoes the changes but leaves the savepoint open, so the RELEASE after it is needed
// to close it.
constexpr std::string_view kRollbackSavepoint = "ROLLBACK TO duplicate_library_note; RELEASE duplicate_library_note";
constexpr std::size_t kTitleLimit = 20;

// A syntax error gives none instead of an exception. The text "null" is valid JSON and gives a
// value, so callers still check the type they need.
std::optional<DocumentJson> parse_document(std::string_view text) {
    DocumentJson value = json::parse_text<DocumentJson>(text, nullptr, false);
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

// The text after a stored-document prefix, or none.
std::optional<std::string_view> document_body(std::string_view text) {
    for (std::string_view prefix : {store::kRichNotePrefix, store::kTimelinePrefix})
        if (text.starts_with(prefix))
            return text.substr(prefix.size());
    return std::nullopt;
}

std::string with_prefix(std::string_view prefix, const DocumentJson& value) {
    return std::string(prefix) + value.dump();
}

// New ids for the entries of a timeline and for their reminders, which point back at their entry.
void renew_timeline_ids(DocumentJson& timeline) {
    if (!timeline.is_object())
        return;
    const auto entries = timeline.find("entries");
    if (entries == timeline.end() || !entries->is_array())
        return;
    for (DocumentJson& entry : *entries) {
        if (!entry.is_object())
            continue;
        const std::string id = util::new_hyphenated_uuid();
        entry["id"] = id;
        const auto reminders = entry.find("advancedReminders");
        if (reminders == entry.end() || !reminders->is_array())
            continue;
        for (DocumentJson& reminder : *reminders) {
            if (!reminder.is_object())
                continue;
            reminder["id"] = util::new_hyphenated_uuid();
            reminder["todoId"] = id;
        }
    }
}

// The search resumes behind the inserted text, so a replacement that contains `from` is not
// matched again: "aXbX" with X to XY becomes "aXYbXY". An empty `from` would match at each
// position and never finish, hence the early return.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
    if (from.empty())
        return;
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

Result<> execute(store::Store& store, std::string_view sql) {
    if (auto done = store.connection().execute(sql); !done)
        return std::unexpected(database_text(done.error()));
    return {};
}

// Builds the row from the source in one statement: float size and tags are taken over, while
// floating, pinning, archive and trash marks start cleared. The sort order is one below the
// smallest present, so with a minimum of 3 the copy gets 2. Content stays empty until
// `write_content`, and both time stamps are the same moment.
Result<> insert_copy_row(store::Store& store, std::string_view source_id, std::string_view copy_id,
                         std::string_view title) {
    const std::string now = store::local_rfc3339(std::chrono::system_clock::now());
    auto insert = prepare_bound(
        store,
        "INSERT INTO categories(id,title,kind,sort_order,content,created_at,updated_at,is_floating,float_left,"
        "float_top,float_width,float_height,is_float_pinned,is_archived,archived_at,archived_from_index,"
        "rail_pin_order,deleted_at,tag_ids_json) SELECT ?1,?2,0,(SELECT COALESCE(MIN(sort_order),0) FROM "
        "categories)-1,'',?3,?3,0,NULL,NULL,float_width,float_height,0,0,NULL,NULL,0,NULL,tag_ids_json FROM "
        "categories WHERE id=?4",
        {copy_id, title, now, source_id});
    if (!insert)
        return std::unexpected(insert.error());
    if (auto step = insert->step(); !step)
        return std::unexpected(database_text(step.error()));
    return {};
}

// The stored facts about a picture that its bytes alone do not give; file name, type and
// dimensions are handed on when the copy is stored.
struct AttachmentRow {
    std::string file_name;
    std::string mime_type;
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::int64_t byte_size = 0;
};

// Adds every `attachmentId` text in the value, going into nested stored documents.
void collect_attachment_ids_in_json(const DocumentJson& value, std::set<std::string>& ids) {
    // Takes the key wherever it occurs, whatever the node's type, and searches each member rather
    // than `content` alone. Strings that carry a stored-document prefix are parsed and searched
    // too, which reaches the rich notes inside a timeline.
    if (value.is_array()) {
        for (const DocumentJson& element : value)
            collect_attachment_ids_in_json(element, ids);
    } else if (value.is_object()) {
        for (const auto& [key, member] : value.items()) {
            if (key == "attachmentId" && member.is_string())
                ids.insert(member.get<std::string>());
            collect_attachment_ids_in_json(member, ids);
        }
    } else if (value.is_string()) {
        if (const auto body = document_body(value.get_ref<const std::string&>()))
            if (auto nested = parse_document(*body))
                collect_attachment_ids_in_json(*nested, ids);
    }
}

// Stores a copy of the source's editor file for the copy; the new id.
using EditorFileCopier = std::function<Result<std::string>(const std::string& old_id)>;
// Rewrites every editor file's `fileId` through `files`, copying a file the map does not know yet; true
// when something changed.
Result<bool> copy_editor_files_in_json(DocumentJson& value, std::map<std::string, std::string>& files,
                                       const EditorFileCopier& copy) {
    bool changed = false;
    if (value.is_string()) {
        const std::string& text = value.get_ref<const std::string&>();
        if (!text.starts_with(store::kRichNotePrefix))
            return false;
        auto nested = parse_document(std::string_view(text).substr(store::kRichNotePrefix.size()));
        if (!nested)
            return false;
        auto inner = copy_editor_files_in_json(*nested, files, copy);
        // Returning here when nothing changed keeps the original text as it was; only a changed
        // document is serialized again under its prefix.
        if (!inner || !*inner)
            return inner;
        value = with_prefix(store::kRichNotePrefix, *nested);
        return true;
    }
    if (value.is_array()) {
        for (DocumentJson& element : value) {
            auto inner = copy_editor_files_in_json(element, files, copy);
            if (!inner)
                return inner;
            // The recursive call has already run when its result is combined, so a change found
            // earlier does not keep later elements from being visited.
            changed = changed || *inner;
        }
        return changed;
    }
    if (!value.is_object())
        return false;
    // An editor file node ends the descent: its own children are not searched. Without a text
    // `fileId` it is left alone and reported as unchanged.
    if (const auto type = value.find("type"); type != value.end() && *type == "editorFile") {
        const auto attrs = value.find("attrs");
        if (attrs == value.end() || !attrs->is_object())
            return false;
        const auto file = attrs->find("fileId");
        if (file == attrs->end() || !file->is_string())
            return false;
        const std::string old_id = file->get<std::string>();
        auto known = files.find(old_id);
        // Looked up before copying so that a file shown twice is stored once. The first use of f1
        // copies it as, say, f9 and records the pair; the second finds the pair, and both nodes
        // end up with f9. A failed copy stops the whole walk.
        if (known == files.end()) {
            auto copied = copy(old_id);
            if (!copied)
                return std::unexpected(copied.error());
            known = files.emplace(old_id, std::move(*copied)).first;
        }
        *file = known->second;
        return true;
    }
    for (auto& [key, member] : value.items()) {
        auto inner = copy_editor_files_in_json(member, files, copy);
        if (!inner)
            return inner;
        changed = changed || *inner;
    }
    return changed;
}

Result<std::optional<AttachmentRow>> load_note_attachment_row(store::Store& store, std::string_view id) {
    auto row = first_row(store, "SELECT file_name,mime_type,width,height,byte_size FROM note_attachments WHERE id=?1",
                         {id});
    if (!row)
        return std::unexpected(row.error());
    if (!*row)
        return std::optional<AttachmentRow>();
    store::Statement& found = **row;
    return AttachmentRow{found.column_text(0), found.column_text(1), found.column_int64(2), found.column_int64(3),
                         found.column_int64(4)};
}

// The copy's steps after its row is in: pictures, files, the private seal, the content.
class NoteCopy {
  public:
    NoteCopy(store::Store& store, const privacy::PrivacyLayer& privacy, const AttachmentProtection& protection,
             std::string source_id, std::string copy_id)
        : store_(store),
          privacy_(privacy),
          protection_(protection),
          source_(std::move(source_id)),
          copy_(std::move(copy_id)) {}

    // Works on unsealed content and returns what belongs in the row, sealed when the note is
    // private. Text without a known prefix, or whose JSON does not parse, has no pictures
    // collected and is otherwise passed along the same steps.
    Result<std::string> copy_content(std::string content, bool is_private) {
        std::set<std::string> images;
        if (const auto body = document_body(content)) {
            if (auto document = parse_document(*body)) {
                collect_attachment_ids_in_json(*document, images);
                if (content.starts_with(store::kTimelinePrefix)) {
                    // The timeline is serialized with its new ids before pictures are handled,
                    // because the loop below edits the text itself; writing `document` back later
                    // would undo those replacements.
                    renew_timeline_ids(*document);
                    content = with_prefix(store::kTimelinePrefix, *document);
                }
            }
        }
        // Each distinct picture is copied once, then its id is replaced throughout the text.
        // Working on the text also reaches ids in nested documents, with no need to parse and
        // rebuild each level.
        for (const std::string& image : images) {
            auto copied = copy_image(image);
            if (!copied)
                return std::unexpected(copied.error());
            replace_all(content, image, *copied);
        }
        if (auto files = copy_files(content); !files)
            return std::unexpected(files.error());
        if (!is_private)
            return content;
        // Whether the copy is a timeline is read from the prefix of the plain text, so this has to
        // happen before the sealed text takes its place.
        if (content.starts_with(store::kTimelinePrefix))
            store_.privacy().config.timeline_notes.insert(copy_);
        // Sealed with the copy's id, not the source's, just as the source was unsealed with its
        // own id.
        return privacy_.protect_private_text(content, copy_);
    }

  private:
    Result<std::string> copy_image(const std::string& id) {
        auto owner = note_attachment_category(store_, id);
        if (!owner)
            return std::unexpected(owner.error());
        // Content may name a picture stored under another note; copying it would carry that note's
        // data into this one, so the whole duplication is refused.
        if (*owner != source_)
            return std::unexpected(std::string(kDuplicateImageForeign));
        auto row = load_note_attachment_row(store_, id);
        if (!row)
            return std::unexpected(row.error());
        if (!*row)
            return std::unexpected(std::string(kDuplicateImageRowGone));
        auto image = read_image_by_id({store_, privacy_, protection_}, id);
        // The picture is read through the privacy layer and the protection and stored anew under
        // the copy's id, so the two notes share no attachment row.
        if (!image)
            return std::unexpected(image.error());
        return store_note_attachment(store_, protection_, copy_, (*row)->file_name, (*row)->mime_type, image->bytes,
                                     (*row)->width, (*row)->height);
    }

    Result<> copy_files(std::string& content) {
        const bool timeline = content.starts_with(store::kTimelinePrefix);
        // A rich note stays one JSON string, which the walker recognizes by its prefix. A timeline
        // prefix is unknown to the walker, so that text is parsed here first and the prefix put
        // back afterwards.
        DocumentJson value = content;
        if (timeline) {
            auto document = parse_document(std::string_view(content).substr(store::kTimelinePrefix.size()));
            // A timeline that does not parse keeps its text, and the duplication goes on.
            if (!document)
                return {};
            value = std::move(*document);
        }
        const Owner source{Owner::Kind::Note, source_, {}};
        const Owner copy{Owner::Kind::Note, copy_, {}};
        // Called by the walker only for ids not yet in `files_`. Reading names the source as owner
        // and storing names the copy, so each side is handled under its own note.
        auto changed = copy_editor_files_in_json(value, files_, [&](const std::string& old_id) -> Result<std::string> {
            auto file = read_editor_file(store_, privacy_, protection_, source, old_id);
            if (!file)
                return std::unexpected(file.error());
            auto stored = store_editor_file(store_, privacy_, protection_, copy, file->file_name, file->extension,
                                            file->bytes);
            if (!stored)
                return std::unexpected(stored.error());
            return stored->id;
        });
        if (!changed)
            return std::unexpected(changed.error());
        // Unchanged content is not rebuilt. For a rich note the walker has already put the prefix
        // back into the string, so only the timeline needs it here.
        if (*changed)
            content = timeline ? with_prefix(store::kTimelinePrefix, value) : value.get<std::string>();
        return {};
    }

    store::Store& store_;
    const privacy::PrivacyLayer& privacy_;
    const AttachmentProtection& protection_;
    std::string source_;
    std::string copy_;
    // Old file id to new file id, shared by the whole walk including nested documents.
    std::map<std::string, std::string> files_;
};

Result<> write_content(store::Store& store, std::string_view id, std::string_view content) {
    auto update = prepare_bound(store, "UPDATE categories SET content=?2 WHERE id=?1", {id, content});
    if (!update)
        return std::unexpected(update.error());
    if (auto step = update->step(); !step)
        return std::unexpected(database_text(step.error()));
    return {};
}

// Runs between opening and closing the savepoint and returns at the first failure without cleaning
// up; the caller rolls back the database and restores the privacy state. The order matters:
// unseal, insert the row, mark the copy private, copy the attachments, write the content, save the
// configuration, read back.
Result<DuplicatedNote> copy_in_savepoint(store::Store& store, const privacy::PrivacyLayer& privacy,
                                         const AttachmentProtection& protection, const model::CategoryRecord& source,
                                         const std::string& title, const std::string& copy_id) {
    auto content = privacy.unseal_private_text(source.content, source.id);
    if (!content)
        return std::unexpected(content.error());
    if (auto inserted = insert_copy_row(store, source.id, copy_id, title); !inserted)
        return std::unexpected(inserted.error());
    privacy::PrivacyLockState& state = store.privacy();
    // A note is private through its own entry or because all notes are protected. The copy gets
    // its own entry in both cases, so it stays protected when the general setting is later turned
    // off.
    const bool is_private = state.config.all_notes || state.config.protected_notes.contains(source.id);
    if (is_private) {
        state.config.protected_notes.insert(copy_id);
        // Unlocked only while its attachments and content are produced; the entry is removed again
        // below, so the copy does not stay unlocked just because it was made.
        state.unlocked_notes.insert(copy_id);
    }
    NoteCopy copy(store, privacy, protection, source.id, copy_id);
    auto final_content = copy.copy_content(std::move(*content), is_private);
    if (!final_content)
        return std::unexpected(final_content.error());
    if (auto written = write_content(store, copy_id, *final_content); !written)
        return std::unexpected(written.error());
    if (is_private) {
        // The configuration is saved while the savepoint is open, so a later failure takes back
        // the saved text along with the new row.
        if (auto saved = store::set_app_meta(store, "privacy-lock-v1", privacy::serialize_privacy_config(state.config));
            !saved)
            return std::unexpected(store::store_error_text(saved.error()));
        state.unlocked_notes.erase(copy_id);
        // Follows the last change to the lock state, so the status computed for the result already
        // has the new epoch.
        state.epoch = privacy::take_privacy_epoch();
    }
    // Loaded through the privacy layer instead of being assembled from local values, so the caller
    // receives the copy in the form normal loading gives it, not the plain content held here.
    auto loaded = privacy.load_data_with_privacy(store, privacy::PrivacyMode::Normal, privacy::TodoRows::left_out);
    if (!loaded)
        return std::unexpected(loaded.error());
    for (model::CategoryRecord& category : loaded->categories)
        if (category.id == copy_id)
            return DuplicatedNote{std::move(category), privacy::compute_privacy_status(state)};
    return std::unexpected(std::string(kDuplicateReadBackFailed));
}

}  // namespace

// Counts code points, not bytes, so a cut never splits a UTF-8 character. The first suffix has 3
// code points and leaves 17 for the title, " 副本2" leaves 16 and " 副本10" leaves 15. Numbers rise
// until `taken` says no, so the loop ends only if some candidate is free.
std::string duplicate_title(std::string_view source, const std::function<bool(const std::string&)>& taken) {
    std::vector<std::string> characters;
    for (std::string_view rest = source; !rest.empty();) {
        const std::size_t before = rest.size();
        (void)util::next_code_point(rest);
        // The decoder shortens `rest`, and the difference in length gives the bytes of one
        // character. In "a便" the first pass takes 1 byte at offset 0, the second 3 bytes at offset
        // 1.
        characters.emplace_back(source.substr(source.size() - before, before - rest.size()));
    }
    for (std::size_t n = 1;; ++n) {
        const std::string suffix = n == 1 ? std::string(" 副本") : fmt::format(" 副本{}", n);
        std::size_t suffix_length = 0;
        for (std::string_view rest = suffix; !rest.empty(); ++suffix_length)
            (void)util::next_code_point(rest);
        const std::size_t keep = suffix_length > kTitleLimit ? 0 : kTitleLimit - suffix_length;
        std::string candidate;
        for (std::size_t i = 0; i < characters.size() && i < keep; ++i)
            candidate += characters[i];
        candidate += suffix;
        if (!taken(candidate))
            return candidate;
    }
}

// The idle check comes first because it may lock the source again; asking for the unlocked state
// before it could accept a note whose time has run out.
Result<DuplicatedNote> duplicate_library_note(store::Store& store, const privacy::PrivacyLayer& privacy,
                                              const AttachmentProtection& protection, std::string_view source_id) {
    (void)privacy.enforce_privacy_idle_lock(store.privacy());
    if (auto unlocked = privacy::ensure_note_unlocked(store.privacy(), source_id); !unlocked)
        return std::unexpected(unlocked.error());
    auto categories = store::load_categories(store);
    if (!categories)
        return std::unexpected(store::store_error_text(categories.error()));
    const model::CategoryRecord* source = nullptr;
    std::set<std::string> titles;
    // Entries in the trash are skipped, so they cannot be duplicated and their titles are free for
    // reuse. Titles of all other categories count as taken, not only those of notes.
    for (const model::CategoryRecord& category : *categories) {
        if (category.deleted_at)
            continue;
        titles.insert(category.title);
        // The pointer refers into `categories`, so that vector must stay unchanged until the copy
        // is finished.
        if (!source && category.id == source_id && model::is_note(category))
            source = &category;
    }
    if (!source)
        return std::unexpected(std::string(kDuplicateSourceMissing));
    const std::string title = duplicate_title(source->title, [&](const std::string& t) { return titles.contains(t); });
    const std::string copy_id = util::new_hyphenated_uuid();

    if (auto opened = execute(store, kOpenSavepoint); !opened)
        return std::unexpected(opened.error());
    // Kept after the idle check, so a failed duplication brings back the state with any relocking
    // in place.
    const privacy::PrivacyLockState kept = store.privacy();
    Result<DuplicatedNote> copied = std::unexpected(std::string());
    // An exception is turned into an error result here; letting it pass would skip the rollback
    // and leave the savepoint open and the privacy state changed.
    try {
        copied = copy_in_savepoint(store, privacy, protection, *source, title, copy_id);
    } catch (const std::exception& error) {
        copied = std::unexpected(fmt::format(fmt::runtime(kDuplicateTaskFailed), error.what()));
    }
    // Success counts only once the savepoint is released. If the release fails, its error replaces
    // the result and control falls through to the rollback.
    if (copied) {
        if (auto released = execute(store, kReleaseSavepoint); released)
            return copied;
        else
            copied = std::unexpected(released.error());
    }
    (void)store.connection().execute(kRollbackSavepoint);
    // The rollback covers the database only; protected, timeline and unlocked entries added in
    // memory for the copy have to be taken back by hand.
    store.privacy() = kept;
    return copied;
}

}  // namespace quorvelle::notes
