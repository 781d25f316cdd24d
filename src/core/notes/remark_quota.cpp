/*
 * Works out what a to-do's attachments would be if one remark were replaced, and puts that next to
 * what they are now. One pass over the stored remarks fills both sets, and the sizes are loaded
 * once for the whole to-do and used for both. The limits themselves are applied by
 * check_attachment_quota; nothing is written here.
 */
#include "notes/remark_quota.h"

#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "json/reader.h"
#include "notes/attachment_policy.h"
#include "notes/attachment_rows.h"
#include "store/storage.h"

namespace quorvelle::notes {

namespace {

void merge(AttachmentRefs& into, const AttachmentRefs& refs) {
    into.image_ids.insert(refs.image_ids.begin(), refs.image_ids.end());
    into.file_ids.insert(refs.file_ids.begin(), refs.file_ids.end());
}


// The ids of the to-do's live steps, from its `steps_json`.
Result<std::set<std::string>> live_steps(store::Store& store, std::string_view todo_id) {
    auto row = first_row(store, "SELECT steps_json FROM todos WHERE id=?1", {todo_id});
    if (!row)
        return std::unexpected(row.error());
    std::set<std::string> steps;
    if (!*row)
        return steps;
    const auto parsed = json::parse_text((*row)->column_text(0), nullptr, false);
    // Anything but an array leaves the set empty, and entries without a string id are passed over;
    // stored remarks of steps not in the set do not count.
    if (parsed.is_array())
        for (const auto& step : parsed)
            if (step.is_object())
                if (const auto id = step.find("id"); id != step.end() && id->is_string())
                    steps.insert(id->get<std::string>());
    return steps;
}

}  // namespace

Result<> check_todo_remark_quota(store::Store& store, std::string_view todo_id, std::string_view step_id,
                                 std::string_view content) {
    const Policy& policy = attachment_policy_init();
    auto steps = live_steps(store, todo_id);
    if (!steps)
        return std::unexpected(steps.error());
    auto rows = prepare_bound(store, "SELECT step_id, content FROM todo_local_remark_documents WHERE todo_id=?1",
                              {todo_id});
    if (!rows)
        return std::unexpected(rows.error());
    AttachmentRefs before;
    // Starts from the new content, so it counts even when the remark has no stored row yet.
    AttachmentRefs after = collect_rich_note_refs(content);
    while (true) {
        auto row = rows->step();
        if (!row)
            return std::unexpected(database_text(row.error()));
        if (!*row)
            break;
        const std::string step = rows->column_text(0);
        // An empty step id marks the to-do's own remark, which is not in the set of steps and must
        // not be skipped.
        if (!step.empty() && !steps->contains(step))
            continue;
        const AttachmentRefs refs = collect_rich_note_refs(rows->column_text_view(1));
        merge(before, refs);
        // The remark being replaced counts only as before. If the to-do's own remark holds A and
        // step S holds B, new content C for S gives before {A, B} and after {C, A}.
        if (step != step_id)
            merge(after, refs);
    }
    auto sizes = load_owner_attachment_sizes(store, std::nullopt, std::string(todo_id));
    if (!sizes)
        return std::unexpected(sizes.error());
    return check_attachment_quota(kTodoLabel, policy.item_limit, policy.todo_bytes,
                                  after.image_ids.size() + after.file_ids.size(), stored_bytes(after, *sizes),
                                  before.image_ids.size() + before.file_ids.size(), stored_bytes(before, *sizes), false,
                                  0);
}

}  // namespace quorvelle::notes
