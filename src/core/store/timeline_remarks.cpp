/*
 * Gives to-dos their remark documents from two sources: drafts handed in with a snapshot, and
 * other occurrences of a repeated to-do or step. Either way the document is parsed, the images and
 * files it refers to are copied to rows owned by the new to-do or step, and the ids in the
 * document are rewritten before it is stored. Drafts only fill an empty remark. Propagation first
 * fills gaps from parents and then overwrites from the head of a group, once per content version.
 * Nothing here rolls back, so rows written before an error are left to the caller.
 */
#include "store/timeline_remarks.h"
#include "json/reader.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include <fmt/core.h>
#include <sqlite3.h>

#include "json/writer.h"
#include "model/record_identity.h"
#include "store/bound_statement.h"
#include "store/record_columns.h"
#include "util/random_ids.h"

namespace quorvelle::store {

namespace {

using model::Json;

// A remark's owner: the to-do, and the step ("" for the to-do itself).
struct Owner {
    std::string todo_id;
    std::string step_id;

    friend bool operator==(const Owner&, const Owner&) = default;
};

StoreError refusal(std::string_view text) {
    return StoreError::invalid_import(std::string(text));
}

// The caller must have cut off the rich-note prefix, since the text has to be bare JSON. The
// reader's exception ends here and becomes an error value.
std::expected<Json, StoreError> parse_document(std::string_view text) {
    try {
        return quorvelle::json::parse_text<Json>(text);
    } catch (const Json::exception& error) {
        return std::unexpected(StoreError::json(json::parser_message(error)));
    }
}

// Puts the prefix back, without which a later read would treat the text as plain and skip it.
std::string document_text(const Json& document) {
    return std::string(kRichNotePrefix) + json::value_to_text(document);
}

// Returns a pointer into the node, or null when the node, its attrs or the value has another
// shape. Changing the node can end the pointer, so callers finish the copy before they assign the
// new id. A non-null result also proves that attrs is an object, which the write of the new id
// relies on.
const std::string* text_attr(const Json& node, std::string_view key) {
    if (!node.is_object())
        return nullptr;
    const auto attrs = node.find("attrs");
    if (attrs == node.end() || !attrs->is_object())
        return nullptr;
    const auto value = attrs->find(key);
    if (value == attrs->end() || !value->is_string())
        return nullptr;
    return value->get_ptr<const std::string*>();
}

bool has_type(const Json& node, std::string_view type) {
    if (!node.is_object())
        return false;
    const auto found = node.find("type");
    return found != node.end() && found->is_string() && found->get<std::string>() == type;
}

// Image nodes are looked for along `content` arrays only.
bool contains_note_image(const Json& node) {
    if (has_type(node, "noteImage"))
        return true;
    if (!node.is_object())
        return false;
    const auto content = node.find("content");
    if (content == node.end() || !content->is_array())
        return false;
    for (const Json& child : *content)
        if (contains_note_image(child))
            return true;
    return false;
}

// Visits direct children only; the visitor does the recursion. A node without a content array
// counts as a leaf and succeeds, and the first error leaves the later children unvisited.
template <class Visit>
StoreResult for_each_content_child(Json& node, Visit&& visit) {
    if (!node.is_object())
        return {};
    const auto content = node.find("content");
    if (content == node.end() || !content->is_array())
        return {};
    for (Json& child : *content)
        QUORVELLE_TRY(visit(child));
    return {};
}

// Walks every value of a document; `on_file` rewrites the `attrs.fileId` of an `editorFile` node. A
// string that is itself a rich document is walked and written back in the same form.
template <class OnFile>
StoreResult walk_files(Json& value, OnFile& on_file) {
    if (value.is_string()) {
        const std::string& text = value.get_ref<const std::string&>();
        if (!std::string_view(text).starts_with(kRichNotePrefix))
            return {};
        Json nested;
        try {
            nested = quorvelle::json::parse_text<Json>(std::string_view(text).substr(kRichNotePrefix.size()));
        } catch (const Json::exception&) {
            // Text that has the prefix but does not parse stays as it is and is no error.
            return {};
        }
        QUORVELLE_TRY(walk_files(nested, on_file));
        // The reference to the old text dies with this assignment; the nested tree is separate and
        // already holds the rewritten ids.
        value = document_text(nested);
        return {};
    }
    if (value.is_array()) {
        for (Json& item : value)
            QUORVELLE_TRY(walk_files(item, on_file));
        return {};
    }
    if (!value.is_object())
        return {};
    if (has_type(value, "editorFile")) {
        if (const std::string* id = text_attr(value, "fileId")) {
            auto replaced = on_file(*id);
            if (!replaced)
                return std::unexpected(std::move(replaced.error()));
            value["attrs"]["fileId"] = std::move(*replaced);
        }
        // An editorFile node is a leaf here: nothing below it is walked, with or without a file
        // id.
        return {};
    }
    for (auto& [key, item] : value.items())
        QUORVELLE_TRY(walk_files(item, on_file));
    return {};
}

// Writes drafts one after another. The to-do and the two copy maps belong to the current draft:
// store_draft sets them and the copy methods read them, so those must not run before it. The
// store, the privacy layer and the rules are held by reference and must outlive the writer.
class DraftWriter {
  public:
    DraftWriter(Store& store, const privacy::PrivacyLayer& privacy, const AttachmentRules& rules)
        : store_(store), privacy_(privacy), rules_(rules) {}

    // Everything that can be checked on the draft alone comes before the first write: prefix,
    // size, JSON and root type. Then the ids are rewritten, the rule checks the finished text and
    // the row is inserted. A second draft for the same to-do finds the first one's row and is
    // skipped without an error, even if its content would be refused.
    StoreResult store_draft(const model::TodoRecord& todo, const model::TimelineRemarkDraft& draft) {
        Connection& connection = store_.connection();
        QUORVELLE_PREPARE(exists,
                          "SELECT EXISTS(SELECT 1 FROM todo_local_remark_documents WHERE todo_id=?1 AND "
                          "step_id='')");
        BoundStatement query(exists);
        query.text(todo.id);
        auto row = query.query();
        if (!row)
            return std::unexpected(std::move(row.error()));
        // A draft never replaces a remark the to-do already has.
        if (*row && exists.column_int64(0) != 0)
            return {};

        // The limit counts the bytes of the whole text, prefix included; a draft of exactly
        // kMaxRemarkDraftBytes passes.
        if (!std::string_view(draft.content).starts_with(kRichNotePrefix) ||
            draft.content.size() > kMaxRemarkDraftBytes)
            return std::unexpected(refusal("详情备注格式不正确或过大"));
        auto document = parse_document(std::string_view(draft.content).substr(kRichNotePrefix.size()));
        if (!document)
            return std::unexpected(std::move(document.error()));
        if (!has_type(*document, "doc"))
            return std::unexpected(refusal("详情备注格式不正确"));

        todo_ = &todo;
        // Copies belong to one to-do. Without clearing, a second to-do made from the same record
        // would refer to the first one's images and files.
        copied_images_.clear();
        copied_files_.clear();
        // Only a source record names a note to take images from, so without one any image is
        // refused. Files are refused later, in copy_editor_file, and a draft with neither goes
        // through.
        if (todo.source_timeline_record) {
            QUORVELLE_TRY(copy_note_images(*document));
        } else if (contains_note_image(*document)) {
            return std::unexpected(refusal("草稿中的图片尚未保存"));
        }
        auto on_file = [this](const std::string& file_id) { return copy_editor_file(file_id); };
        QUORVELLE_TRY(walk_files(*document, on_file));

        const std::string content = document_text(*document);
        // The rule is optional and gets the final text, after the copies were inserted. Called
        // earlier, it would see ids that still belong to the note.
        if (rules_.todo_remark)
            if (auto checked = rules_.todo_remark(store_, todo.id, content); !checked)
                return std::unexpected(refusal(checked.error()));
        QUORVELLE_PREPARE(insert, insert_sql(kRemarkDocumentColumns));
        return BoundStatement(insert).text(todo.id).text("").text(content).run();
    }

  private:
    // Unlike the propagation walk, an image node without an attachment id is refused here, not
    // left as it is.
    StoreResult copy_note_images(Json& node) {
        if (has_type(node, "noteImage")) {
            const std::string* id = text_attr(node, "attachmentId");
            if (!id)
                return std::unexpected(refusal("记录中的图片信息不完整"));
            auto copy = copy_note_image(*id);
            if (!copy)
                return std::unexpected(std::move(copy.error()));
            node["attrs"]["attachmentId"] = std::move(*copy);
        }
        return for_each_content_child(node, [this](Json& child) { return copy_note_images(child); });
    }

    // Returns the id of this to-do's own copy. An image used twice in the document is copied once:
    // the first use fills the map and the second gets the same id from it.
    std::expected<std::string, StoreError> copy_note_image(const std::string& attachment_id) {
        if (auto found = copied_images_.find(attachment_id); found != copied_images_.end())
            return found->second;
        Connection& connection = store_.connection();
        // The row must belong to the source note, and the limits are part of the lookup, so an
        // image beyond them is refused just like a missing one. The area counts as well as the
        // sides: 12000 by 2000 is exactly 24000000 and passes, while 12000 by 2001 gives 24012000
        // and fails although each side is in range.
        QUORVELLE_PREPARE(
            read,
            "SELECT file_name,mime_type,byte_size,width,height,data,created_at FROM note_attachments "
            "WHERE id=?1 AND category_id=?2 AND byte_size BETWEEN 1 AND 10485760 AND width BETWEEN 1 "
            "AND 12000 AND height BETWEEN 1 AND 12000 AND width*height<=24000000");
        BoundStatement query(read);
        query.text(attachment_id).text(todo_->source_timeline_record->note_id);
        auto row = query.query();
        if (!row)
            return std::unexpected(std::move(row.error()));
        if (!*row)
            return std::unexpected(refusal("记录中的图片不存在或已无法读取"));
        const std::string file_name = read.column_text(0);
        const std::string mime_type = read.column_text(1);
        const std::int64_t byte_size = read.column_int64(2);
        const std::int64_t width = read.column_int64(3);
        const std::int64_t height = read.column_int64(4);
        const std::string created_at = read.column_text(6);
        auto data = privacy_.unseal_private_image(read.column_blob(5), attachment_id);
        if (!data)
            return std::unexpected(refusal(data.error()));
        // byte_size counts the opened bytes, so it can be compared only after unsealing. The copy
        // stores those opened bytes under the same size.
        if (static_cast<std::int64_t>(data->size()) != byte_size)
            return std::unexpected(refusal("记录中的图片数据不完整"));

        std::string copy_id = util::new_record_id();
        QUORVELLE_PREPARE(insert, insert_sql(kTodoImageColumns));
        // Values are bound by position and must follow the order of kTodoImageColumns. The empty
        // text is the step, and the original's creation time is kept.
        QUORVELLE_TRY(BoundStatement(insert)
                          .text(copy_id)
                          .text(todo_->id)
                          .text("")
                          .text(file_name)
                          .text(mime_type)
                          .integer(byte_size)
                          .integer(width)
                          .integer(height)
                          .blob(*data)
                          .text(created_at)
                          .run());
        // Remembered only after the insert succeeded, so the map never names a row that was not
        // written.
        copied_images_[attachment_id] = copy_id;
        return copy_id;
    }

    // Works like copy_note_image, with a row limit of 104857600 bytes (100 MiB). The file walk
    // also runs for drafts without a source record, so the record is checked here before its note
    // id is read.
    std::expected<std::string, StoreError> copy_editor_file(const std::string& file_id) {
        if (auto found = copied_files_.find(file_id); found != copied_files_.end())
            return found->second;
        if (!todo_->source_timeline_record)
            return std::unexpected(refusal("草稿中的附件尚未保存"));
        Connection& connection = store_.connection();
        QUORVELLE_PREPARE(read,
                          "SELECT file_name,extension,byte_size,data FROM editor_files WHERE id=?1 AND "
                          "note_id=?2 AND byte_size BETWEEN 1 AND 104857600");
        BoundStatement query(read);
        query.text(file_id).text(todo_->source_timeline_record->note_id);
        auto row = query.query();
        if (!row)
            return std::unexpected(std::move(row.error()));
        if (!*row)
            return std::unexpected(refusal("记录中的附件不存在或已无法读取"));
        const std::string file_name = read.column_text(0);
        const std::string extension = read.column_text(1);
        const std::int64_t byte_size = read.column_int64(2);
        // A to-do's files are never sealed: a private note's file is copied opened.
        std::vector<std::uint8_t> data = read.column_blob(3);
        // Without this rule the stored bytes are taken as they are. Opening has to come before the
        // size check, which compares the opened length.
        if (rules_.open_file) {
            auto opened = rules_.open_file(data, file_id);
            if (!opened)
                return std::unexpected(refusal(opened.error()));
            data = std::move(*opened);
        }
        if (static_cast<std::int64_t>(data.size()) != byte_size)
            return std::unexpected(refusal("记录中的附件不完整"));
        // Sees the real length together with name and extension, and can refuse a file that the
        // query let through.
        if (rules_.file_size)
            if (auto size = rules_.file_size(file_name, extension, data.size()); !size)
                return std::unexpected(refusal(size.error()));

        std::string copy_id = util::new_record_id();
        QUORVELLE_PREPARE(insert, insert_sql(kEditorFileColumns));
        QUORVELLE_TRY(BoundStatement(insert)
                          .text(copy_id)
                          .text(std::optional<std::string>())
                          .text(todo_->id)
                          .text("")
                          .text(file_name)
                          .text(extension)
                          .integer(byte_size)
                          .blob(data)
                          .run());
        copied_files_[file_id] = copy_id;
        return copy_id;
    }

    Store& store_;
    const privacy::PrivacyLayer& privacy_;
    const AttachmentRules& rules_;
    // Points at the to-do passed to the current store_draft call; null before the first draft gets
    // past its checks.
    const model::TodoRecord* todo_ = nullptr;
    std::map<std::string, std::string> copied_images_;
    std::map<std::string, std::string> copied_files_;
};

// Looks up a text among the step's kept values. A value of another type counts as absent, like a
// missing key. The pointer leads into the step and lasts only while that entry is unchanged.
const std::string* kept_text(const model::TodoStep& step, std::string_view key) {
    // Most steps keep nothing: no key text is made for them.
    if (step.kept.empty())
        return nullptr;
    const auto found = step.kept.find(std::string(key));
    if (found == step.kept.end() || !found->second.is_string())
        return nullptr;
    return found->second.get_ptr<const std::string*>();
}

// Key for finding the earliest occurrence, compared as text. Ten characters is the length of
// YYYY-MM-DD, so a time after the day plays no part. A to-do with neither date gets the empty key,
// which sorts before any other and so puts it ahead of dated ones.
std::string todo_occurrence_key(const model::TodoRecord& todo) {
    if (todo.repeat_occurrence_date)
        return *todo.repeat_occurrence_date;
    if (todo.due_date)
        return todo.due_date->substr(0, 10);
    return {};
}

// The same idea for steps, but the due date is used whole, not cut to ten characters. A step
// without a date again sorts first.
std::string occurrence_key_of(const model::TodoStep& step) {
    if (const std::string* date = kept_text(step, "repeatOccurrenceDate"))
        return *date;
    return step.due_date.value_or("");
}

// Carries remarks between occurrences in two ways. Inheritance copies only where the destination
// has no document. Versioned copies overwrite, but each destination records the content version it
// last took, so a remark edited afterwards survives until the version changes.
class RemarkPropagation {
  public:
    explicit RemarkPropagation(Connection& connection) : connection_(connection) {}

    StoreResult run(const model::AppSnapshot& snapshot) {
        // Keyed by views of the snapshot's ids, which outlive the run: a save runs this every time.
        std::unordered_map<std::string_view, const model::TodoRecord*> index;
        index.reserve(snapshot.todos.size());
        // Of two to-dos with the same id, emplace keeps the first.
        for (const model::TodoRecord& todo : snapshot.todos)
            index.emplace(todo.id, &todo);
        std::unordered_set<std::string_view> visited;
        visited.reserve(snapshot.todos.size());
        // Inheritance covers all to-dos before any versioned copy, so a head already holds what
        // its parent gives it when others copy from it.
        for (const model::TodoRecord& todo : snapshot.todos)
            QUORVELLE_TRY(inherit(todo, index, visited));

        // The head of each (series, content version, list) group: the earliest occurrence.
        std::map<std::tuple<std::string, std::string, std::string>, const model::TodoRecord*> heads;
        for (const model::TodoRecord& todo : snapshot.todos) {
            if (!todo.repeat_series_id || !todo.repeat_content_version)
                continue;
            auto [slot, inserted] = heads.try_emplace(
                {*todo.repeat_series_id, *todo.repeat_content_version, todo.category_id}, &todo);
            // Only a strictly smaller key replaces the head; on equal keys the to-do that comes
            // first in the snapshot stays. Done and deleted to-dos take part too, so either can be
            // the head.
            if (!inserted && todo_occurrence_key(todo) < todo_occurrence_key(*slot->second))
                slot->second = &todo;
        }

        for (const model::TodoRecord& todo : snapshot.todos) {
            // Done or deleted to-dos take nothing from the head, yet their repeated steps are
            // still handled below. The lookup with at() cannot miss, because the loop above made
            // an entry for each to-do that has both values.
            if (!todo.is_done && !todo.deleted_at && todo.repeat_series_id && todo.repeat_content_version)
                QUORVELLE_TRY(take_from_head(
                    todo,
                    *heads.at({*todo.repeat_series_id, *todo.repeat_content_version, todo.category_id})));
            QUORVELLE_TRY(repeated_steps(todo));
        }
        return {};
    }

  private:
    StoreResult take_from_head(const model::TodoRecord& todo, const model::TodoRecord& head) {
        const std::string& version = *todo.repeat_content_version;
        // For a to-do that is its own head this copies nothing and only records the version.
        QUORVELLE_TRY(store_remark_version({head.id, ""}, {todo.id, ""}, version));
        for (std::size_t i = 0; i < todo.steps.size(); ++i) {
            const model::TodoStep& step = todo.steps[i];
            if (step.is_done)
                continue;
            // The source step id links steps even when their order differs. A head step answers
            // with its own source id, or with its plain id when it has none: source "s1" matches a
            // head step whose source is "s1" or whose id is "s1". Only the first match counts, and
            // without one nothing is copied or recorded.
            if (const std::string* source = kept_text(step, "repeatSourceStepId")) {
                for (const model::TodoStep& candidate : head.steps) {
                    const std::string* candidate_source = kept_text(candidate, "repeatSourceStepId");
                    if ((candidate_source ? *candidate_source : candidate.id) == *source) {
                        QUORVELLE_TRY(
                            store_remark_version({head.id, candidate.id}, {todo.id, step.id}, version));
                        break;
                    }
                }
            } else if (i < head.steps.size()) {
                // Without a link, steps pair up by index, and a step past the end of the head's
                // list is left out.
                QUORVELLE_TRY(store_remark_version({head.id, head.steps[i].id}, {todo.id, step.id}, version));
            }
        }
        return {};
    }

    // Handles steps that repeat within one to-do: the earliest step of the same series and version
    // is the source for the others. Done steps can be that source but take nothing themselves.
    StoreResult repeated_steps(const model::TodoRecord& todo) {
        for (const model::TodoStep& step : todo.steps) {
            // The series is compared as a JSON value and need not be text, whereas the version
            // must be.
            const auto series = step.kept.find("repeatSeriesId");
            const std::string* version = kept_text(step, "repeatContentVersion");
            if (step.is_done || series == step.kept.end() || !version)
                continue;
            const model::TodoStep* first = nullptr;
            for (const model::TodoStep& candidate : todo.steps) {
                const auto candidate_series = candidate.kept.find("repeatSeriesId");
                const std::string* candidate_version = kept_text(candidate, "repeatContentVersion");
                if (candidate_series == candidate.kept.end() || candidate_series->second != series->second ||
                    !candidate_version || *candidate_version != *version)
                    continue;
                if (!first || occurrence_key_of(candidate) < occurrence_key_of(*first))
                    first = &candidate;
            }
            // The pointer is set, since the step itself meets the conditions of the search. If it
            // is the earliest, source and destination are equal and only the version is recorded.
            QUORVELLE_TRY(store_remark_version({todo.id, first->id}, {todo.id, step.id}, *version));
        }
        return {};
    }

    // The parent inherits before its remark is passed on, so in a chain A, B, C the remark of A
    // can reach C in one run, whatever the snapshot order. The visited mark is set before the
    // recursion, which ends a loop of parents.
    StoreResult inherit(const model::TodoRecord& todo,
                   const std::unordered_map<std::string_view, const model::TodoRecord*>& index,
                   std::unordered_set<std::string_view>& visited) {
        if (!visited.insert(todo.id).second)
            return {};
        if (todo.repeat_parent_id) {
            const auto parent = index.find(*todo.repeat_parent_id);
            // A parent that is absent from the snapshot or sits in another list passes nothing on.
            if (parent != index.end() && parent->second->category_id == todo.category_id) {
                const model::TodoRecord& from = *parent->second;
                QUORVELLE_TRY(inherit(from, index, visited));
                QUORVELLE_TRY(copy_remark_document({from.id, ""}, {todo.id, ""}, false));
                for (std::size_t i = 0; i < todo.steps.size() && i < from.steps.size(); ++i) {
                    // Steps pair up by index only if the id names this to-do and this very index:
                    // for to-do "t9" the step at index 1 must be "t9:step:1". Any other step is
                    // skipped, so it does not pick up the remark of an unrelated parent step.
                    if (todo.steps[i].id == fmt::format("{}:step:{}", todo.id, i))
                        QUORVELLE_TRY(copy_remark_document({from.id, from.steps[i].id},
                                                           {todo.id, todo.steps[i].id}, false));
                }
            }
        }
        // A step can also name a parent step in the same to-do; this part runs even when the to-do
        // has no parent.
        for (const model::TodoStep& step : todo.steps) {
            const std::string* parent_step = kept_text(step, "repeatParentId");
            if (!parent_step)
                continue;
            for (const model::TodoStep& candidate : todo.steps) {
                if (candidate.id == *parent_step) {
                    QUORVELLE_TRY(copy_remark_document({todo.id, candidate.id}, {todo.id, step.id}, false));
                    break;
                }
            }
        }
        return {};
    }

    // Brings the destination to a version once. With "v1" recorded and "v2" asked for, the source
    // document is copied over and "v2" recorded; the next save finds "v2" and returns early, which
    // leaves later edits of the remark alone.
    StoreResult store_remark_version(const Owner& source, const Owner& destination, const std::string& version) {
        Connection& connection = connection_;
        QUORVELLE_PREPARE(read,
                          "SELECT version FROM todo_local_remark_versions WHERE todo_id=?1 AND step_id=?2");
        BoundStatement query(read);
        query.text(destination.todo_id).text(destination.step_id);
        auto row = query.query();
        if (!row)
            return std::unexpected(std::move(row.error()));
        if (*row && read.column_type(0) == ColumnType::Text && read.column_text(0) == version)
            return {};
        if (source != destination)
            QUORVELLE_TRY(copy_remark_document(source, destination, true));
        // Written after the copy, so a failed copy does not mark the destination as up to date. A
        // source without a document is no failure: the destination keeps its own text and is
        // marked all the same.
        QUORVELLE_PREPARE(write,
                          "INSERT INTO todo_local_remark_versions VALUES(?1,?2,?3) ON "
                          "CONFLICT(todo_id,step_id) DO UPDATE SET version=excluded.version");
        return BoundStatement(write).text(destination.todo_id).text(destination.step_id).text(version).run();
    }

    // With overwrite off, an existing destination document ends the call before anything is
    // copied. A source that is missing or is not rich text copies nothing and counts as success,
    // but rich text with broken JSON is an error that stops the whole run.
    StoreResult copy_remark_document(const Owner& source, const Owner& destination, bool overwrite) {
        Connection& connection = connection_;
        if (!overwrite) {
            QUORVELLE_PREPARE(exists,
                              "SELECT EXISTS(SELECT 1 FROM todo_local_remark_documents WHERE todo_id=?1 "
                              "AND step_id=?2)");
            BoundStatement query(exists);
            query.text(destination.todo_id).text(destination.step_id);
            auto row = query.query();
            if (!row)
                return std::unexpected(std::move(row.error()));
            if (*row && exists.column_int64(0) != 0)
                return {};
        }
        QUORVELLE_PREPARE(read,
                          "SELECT content FROM todo_local_remark_documents WHERE todo_id=?1 AND step_id=?2");
        BoundStatement query(read);
        query.text(source.todo_id).text(source.step_id);
        auto row = query.query();
        if (!row)
            return std::unexpected(std::move(row.error()));
        if (!*row)
            return {};
        const std::string content = read.column_text(0);
        if (!std::string_view(content).starts_with(kRichNotePrefix))
            return {};
        auto document = parse_document(std::string_view(content).substr(kRichNotePrefix.size()));
        if (!document)
            return std::unexpected(std::move(document.error()));
        std::map<std::string, std::string> copied;
        QUORVELLE_TRY(copy_remark_images(*document, source, destination, copied));
        auto on_file = [&](const std::string& file_id) {
            return copy_remark_file(file_id, source, destination);
        };
        QUORVELLE_TRY(walk_files(*document, on_file));

        QUORVELLE_PREPARE(write, remark_upsert_sql());
        return BoundStatement(write)
            .text(destination.todo_id)
            .text(destination.step_id)
            .text(document_text(*document))
            .run();
    }

    StoreResult copy_remark_images(Json& node, const Owner& source, const Owner& destination,
                              std::map<std::string, std::string>& copied) {
        if (has_type(node, "noteImage")) {
            if (const std::string* id = text_attr(node, "attachmentId")) {
                auto copy = copy_remark_image(*id, source, destination, copied);
                if (!copy)
                    return std::unexpected(std::move(copy.error()));
                node["attrs"]["attachmentId"] = std::move(*copy);
            }
        }
        return for_each_content_child(
            node, [&](Json& child) { return copy_remark_images(child, source, destination, copied); });
    }

    // Looks for a copy in this document's map, then among the copies recorded by earlier saves,
    // and makes a new row only when both have none.
    std::expected<std::string, StoreError> copy_remark_image(const std::string& image_id, const Owner& source,
                                                             const Owner& destination,
                                                             std::map<std::string, std::string>& copied) {
        if (auto found = copied.find(image_id); found != copied.end())
            return found->second;
        Connection& connection = connection_;
        // An image is copied at most once per destination, across saves.
        QUORVELLE_PREPARE(earlier,
                          "SELECT image_id FROM todo_local_image_copies WHERE source_id=?1 AND todo_id=?2 "
                          "AND step_id=?3");
        BoundStatement query(earlier);
        query.text(image_id).text(destination.todo_id).text(destination.step_id);
        auto row = query.query();
        if (!row)
            return std::unexpected(std::move(row.error()));
        std::string copy_id;
        if (*row) {
            copy_id = earlier.column_text(0);
        } else {
            copy_id = util::new_record_id();
            // The row is copied within SQLite, so the image data never reaches this code. The
            // owner is part of the condition: an image of another to-do or step yields no row.
            QUORVELLE_PREPARE(
                copy,
                "INSERT INTO todo_local_images(id,todo_id,step_id,file_name,mime_type,byte_size,"
                "width,height,data,created_at) SELECT ?1,?2,?3,file_name,mime_type,byte_size,"
                "width,height,data,created_at FROM todo_local_images WHERE id=?4 AND "
                "todo_id=?5 AND step_id=?6");
            QUORVELLE_TRY(BoundStatement(copy)
                              .text(copy_id)
                              .text(destination.todo_id)
                              .text(destination.step_id)
                              .text(image_id)
                              .text(source.todo_id)
                              .text(source.step_id)
                              .run());
            // An INSERT from a SELECT without rows succeeds, so a missing original shows only in
            // this count. It must be read before the next write on the connection replaces it.
            if (sqlite3_changes(connection_.handle()) == 0)
                return std::unexpected(refusal("重复待办图片继承失败：原图片不存在或归属不匹配"));
            QUORVELLE_PREPARE(record, "INSERT INTO todo_local_image_copies VALUES(?1,?2,?3,?4)");
            QUORVELLE_TRY(BoundStatement(record)
                              .text(image_id)
                              .text(destination.todo_id)
                              .text(destination.step_id)
                              .text(copy_id)
                              .run());
        }
        copied[image_id] = copy_id;
        return copy_id;
    }

    // Files need no separate table of copies, because origin_id in the copied row holds the
    // original's id. The insert is skipped on a conflict, and the query then returns the row with
    // that origin, made now or by an earlier save. The id must therefore come from the query, not
    // from the freshly generated one.
    std::expected<std::string, StoreError> copy_remark_file(const std::string& file_id, const Owner& source,
                                                            const Owner& destination) {
        if (source == destination)
            return file_id;
        Connection& connection = connection_;
        QUORVELLE_PREPARE(
            copy,
            "INSERT OR IGNORE INTO editor_files(id,todo_id,step_id,file_name,extension,byte_size,"
            "data,origin_id) SELECT ?1,?2,?3,file_name,extension,byte_size,data,?4 FROM "
            "editor_files WHERE id=?4 AND todo_id=?5 AND step_id=?6");
        QUORVELLE_TRY(BoundStatement(copy)
                          .text(util::new_record_id())
                          .text(destination.todo_id)
                          .text(destination.step_id)
                          .text(file_id)
                          .text(source.todo_id)
                          .text(source.step_id)
                          .run());
        QUORVELLE_PREPARE(find,
                          "SELECT id FROM editor_files WHERE todo_id=?1 AND step_id=?2 AND origin_id=?3");
        BoundStatement query(find);
        query.text(destination.todo_id).text(destination.step_id).text(file_id);
        auto row = query.query();
        if (!row)
            return std::unexpected(std::move(row.error()));
        // Unlike with images, finding no copy is no error: the node keeps its old id.
        return *row ? find.column_text(0) : file_id;
    }

    Connection& connection_;
};

}  // namespace

// Stores the drafts in the given order with one writer. A draft whose to-do is not live in the
// snapshot ends the batch with a refusal; an empty list does nothing.
StoreResult store_timeline_remark_drafts(Store& store, const privacy::PrivacyLayer& privacy,
                                    const model::AppSnapshot& snapshot,
                                    const std::vector<model::TimelineRemarkDraft>& drafts,
                                    const AttachmentRules& rules) {
    DraftWriter writer(store, privacy, rules);
    for (const model::TimelineRemarkDraft& draft : drafts) {
        const model::TodoRecord* todo = model::find_live_todo(snapshot, draft.todo_id);
        if (!todo)
            return std::unexpected(refusal("待办已失效"));
        QUORVELLE_TRY(writer.store_draft(*todo, draft));
    }
    return {};
}

// The snapshot must stay unchanged during the run, which keeps pointers and string views into it.
StoreResult propagate_repeat_remarks(Connection& connection, const model::AppSnapshot& snapshot) {
    return RemarkPropagation(connection).run(snapshot);
}

}  // namespace quorvelle::store
