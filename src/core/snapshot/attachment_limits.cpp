#include "snapshot/attachment_limits.h"

#include <unordered_map>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "json/reader.h"
#include "notes/remark_quota.h"

namespace quorvelle::snapshot {

namespace {

constexpr std::string_view kTimelinePrefix = "zq-timeline-v1:";

using store::StoreError;


}  // namespace

std::map<std::string, notes::AttachmentRefs> read_timeline_document(std::string_view opened) {
    std::map<std::string, notes::AttachmentRefs> units;
    if (opened.starts_with(kTimelinePrefix)) {
        const auto document =
            json::parse_text(opened.substr(kTimelinePrefix.size()), nullptr, /*allow_exceptions=*/false);
        if (!document.is_discarded()) {
            const auto entries = document.is_object() ? document.find("entries") : document.end();
            if (document.is_object() && entries != document.end() && entries->is_array()) {
                std::size_t index = 0;
                for (const auto& entry : *entries) {
                    std::string key = std::to_string(index++);
                    notes::AttachmentRefs refs;
                    if (entry.is_object()) {
                        if (const auto id = entry.find("id"); id != entry.end() && id->is_string())
                            key = id->get<std::string>();
                        for (const char* member : {"richContent", "text"})
                            if (const auto found = entry.find(member); found != entry.end())
                                notes::collect_refs_in_json(*found, refs);
                    }
                    units[key] = std::move(refs);
                }
            }
            return units;
        }
    }
    units[""] = notes::collect_rich_note_refs(opened);
    return units;
}

std::expected<void, StoreError> check_changed_note_attachments(store::Store& store,
                                                               const privacy::PrivacyLayer& privacy,
                                                               std::span<const model::CategoryRecord> categories) {
    const notes::Policy& policy = notes::attachment_policy_init();
    // One pass over the stored notes finds the changed ones without copying the unchanged contents.
    std::unordered_map<std::string_view, std::size_t> sent;
    for (std::size_t at = 0; at < categories.size(); ++at)
        if (model::is_note(categories[at]))
            sent.emplace(categories[at].id, at);
    std::map<std::size_t, std::string> changed;  // in the snapshot's order: the stored content
    auto scan = store.connection().prepare("SELECT id, content FROM categories WHERE kind=0");
    if (!scan)
        return std::unexpected(StoreError::invalid_import(scan.error()));
    while (true) {
        auto row = scan->step();
        if (!row)
            return std::unexpected(StoreError::invalid_import(row.error()));
        if (!*row)
            break;
        const auto found = sent.find(scan->column_text_view(0));
        if (found != sent.end() && scan->column_text_view(1) != categories[found->second].content)
            changed.emplace(found->second, scan->column_text(1));
    }
    for (auto& [at, stored] : changed) {
        const model::CategoryRecord& note = categories[at];
        auto old_text = privacy.unseal_private_text(std::move(stored), note.id);
        if (!old_text)
            return std::unexpected(StoreError::invalid_import(old_text.error()));
        auto new_text = privacy.unseal_private_text(note.content, note.id);
        if (!new_text)
            return std::unexpected(StoreError::invalid_import(new_text.error()));
        if (*old_text == *new_text)
            continue;
        const auto before = read_timeline_document(*old_text);
        const auto after = read_timeline_document(*new_text);
        auto sizes = notes::load_owner_attachment_sizes(store, note.id, std::nullopt);
        if (!sizes)
            return std::unexpected(StoreError::invalid_import(sizes.error()));
        const bool timeline = std::string_view(*new_text).starts_with(kTimelinePrefix);
        for (const auto& [key, refs] : after) {
            static const notes::AttachmentRefs kNone;
            const auto old_unit = before.find(key);
            const notes::AttachmentRefs& old_refs = old_unit == before.end() ? kNone : old_unit->second;
            auto checked = notes::check_attachment_quota(
                timeline ? notes::kRecordLabel : notes::kNoteLabel, timeline ? policy.record_limit : policy.item_limit,
                timeline ? policy.record_bytes : policy.note_bytes, refs.image_ids.size() + refs.file_ids.size(),
                notes::stored_bytes(refs, *sizes), old_refs.image_ids.size() + old_refs.file_ids.size(),
                notes::stored_bytes(old_refs, *sizes), false, 0);
            if (!checked)
                return std::unexpected(StoreError::invalid_import(checked.error()));
        }
    }
    return {};
}

store::AttachmentRules attachment_rules(const privacy::PrivacyLayer& privacy,
                                       const notes::AttachmentProtection& protection) {
    store::AttachmentRules rules;
    rules.changed_notes = [&privacy](store::Store& store, std::span<const model::CategoryRecord> categories) {
        return check_changed_note_attachments(store, privacy, categories);
    };
    rules.todo_remark = [](store::Store& store, std::string_view todo_id, std::string_view content) {
        return notes::check_todo_remark_quota(store, todo_id, "", content);
    };
    rules.open_file = [&protection](std::span<const std::uint8_t> stored, std::string_view file_id) {
        return notes::unprotect_private_attachment(protection, stored, file_id);
    };
    rules.file_size = [](std::string_view file_name, std::string_view extension, std::uint64_t size) {
        return notes::check_editor_file_size(file_name, size, notes::extension_byte_limit(extension));
    };
    return rules;
}

}  // namespace quorvelle::snapshot
