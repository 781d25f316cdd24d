/*
 * Validates and stores the rich-text remarks of to-dos and their steps, and extracts the note
 * references that older remarks carry. Saving checks the owner and the quota before it opens a
 * transaction, and expects content that check_remark_content has already accepted. The scan for
 * old references applies the idle lock, selects candidate rows by a text match, parses the ones in
 * unlocked lists and walks their node trees. Its result goes to legacy_associations_json, which
 * turns it into the reply text.
 */
#include "notes/todo_local_remarks.h"

#include <array>

#include <nlohmann/json.hpp>

#include "json/reader.h"
#include "notes/attachment_owners.h"
#include "notes/attachment_rows.h"
#include "notes/remark_quota.h"
#include "privacy/privacy_layer.h"
#include "store/record_columns.h"
#include "store/storage.h"
#include "store/timeline_remarks.h"

namespace quorvelle::notes {

namespace {

using store::kRichNotePrefix;

// The document after the rich prefix, or a discarded value when it is not one.
nlohmann::json rich_document(std::string_view content) {
    if (!content.starts_with(kRichNotePrefix))
        return nlohmann::json(nlohmann::json::value_t::discarded);
    auto document = json::parse_text(content.substr(kRichNotePrefix.size()), nullptr, false);
    // A discarded value, an array or a scalar is no object, so `type` becomes end() and the next
    // test rejects it before `*type` is read.
    const auto type = document.is_object() ? document.find("type") : document.end();
    if (document.is_discarded() || type == document.end() || *type != "doc")
        return nlohmann::json(nlohmann::json::value_t::discarded);
    return document;
}

// The length of the white space the web side's trim() removes at `at`, or 0: ASCII blanks and the
// Unicode spaces, line and paragraph separators and the byte order mark.
std::size_t space_at(std::string_view text, std::size_t at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    // The range from tab to carriage return covers bytes 9 to 13, so line feed, vertical tab and
    // form feed count as well.
    if (byte == ' ' || (byte >= '\t' && byte <= '\r'))
        return 1;
    static constexpr std::array<std::string_view, 19> kSpaces = {
        "\u00a0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006", "\u2007",
        "\u2008", "\u2009", "\u200a", "\u2028", "\u2029", "\u202f", "\u205f", "\u3000", "\ufeff"};
    for (std::string_view space : kSpaces)
        if (text.substr(at).starts_with(space))
            return space.size();
    return 0;
}

// Advances by whole characters, so a multi-byte space is never examined from its middle. In UTF-8,
// a blank followed by U+3000 moves `at` from 0 to 1 to 4 and gives true. Empty text is blank too.
bool blank(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t space = space_at(text, at);
        if (space == 0)
            return false;
        at += space;
    }
    return true;
}

std::optional<LegacyTarget> target_of(const nlohmann::json& node) {
    const auto attrs = node.find("attrs");
    if (attrs == node.end() || !attrs->is_object())
        return std::nullopt;
    const auto label = attrs->find("label");
    const auto follow = attrs->find("followTitle");
    const auto id = attrs->find("noteId");
    if (label == attrs->end() || !label->is_string() || blank(label->get_ref<const std::string&>()) ||
        follow == attrs->end() || !follow->is_boolean() || id == attrs->end() || !id->is_string())
        return std::nullopt;
    const auto kind = attrs->find("kind");
    const auto entry = attrs->find("entryId");
    const bool has_entry = entry != attrs->end() && !entry->is_null();
    if (kind != attrs->end() && *kind == "todo") {
        // A to-do has no timeline record, so a non-null `entryId` invalidates the reference. For a
        // note, an `entryId` that is not a string, such as 5, is dropped and the note itself stays
        // the target.
        if (has_entry)
            return std::nullopt;
        return LegacyTarget{"todo", id->get<std::string>(), std::nullopt};
    }
    if (kind != attrs->end() && !kind->is_null())
        return std::nullopt;
    return LegacyTarget{"note", id->get<std::string>(),
                        has_entry && entry->is_string() ? std::optional(entry->get<std::string>()) : std::nullopt};
}

}  // namespace

Result<> check_remark_content(std::string_view content) {
    // The size is tested before parsing, so oversized content never reaches the JSON parser. The
    // prefix counts towards the limit, and exactly kMaxRemarkBytes still passes.
    if (content.size() > kMaxRemarkBytes || !content.starts_with(kRichNotePrefix))
        return std::unexpected(std::string(kRemarkMalformedOrLarge));
    if (rich_document(content).is_discarded())
        return std::unexpected(std::string(kRemarkMalformed));
    return {};
}

Result<> save_todo_local_remark(store::Store& store, const privacy::PrivacyLayer& privacy, std::string_view todo_id,
                                std::string_view step_id, std::string_view content) {
    if (auto owner = resolve_todo_owner(store, privacy, todo_id, step_id, false); !owner)
        return owner;
    if (auto quota = check_todo_remark_quota(store, todo_id, step_id, content); !quota)
        return quota;
    auto& connection = store.connection();
    // Takes SQLite's write lock at once instead of at the first write. SQLite does not nest BEGIN,
    // so this function must not be called inside an open transaction.
    if (auto begun = connection.execute("BEGIN IMMEDIATE"); !begun)
        return std::unexpected(database_text(begun.error()));
    auto insert = prepare_bound(store, store::remark_upsert_sql(), {todo_id, step_id, content});
    if (!insert) {
        (void)connection.execute("ROLLBACK");
        return std::unexpected(insert.error());
    }
    if (auto done = insert->step(); !done) {
        (void)connection.execute("ROLLBACK");
        return std::unexpected(database_text(done.error()));
    }
    // A COMMIT that fails can leave the transaction open, and the next BEGIN on this connection
    // would then fail; hence the ROLLBACK, whose own result is ignored in favour of the first
    // error.
    if (auto committed = connection.execute("COMMIT"); !committed) {
        (void)connection.execute("ROLLBACK");
        return std::unexpected(database_text(committed.error()));
    }
    return {};
}

std::vector<LegacyTarget> legacy_reference_targets(const nlohmann::json& document) {
    std::vector<LegacyTarget> targets;
    // An explicit stack keeps deeply nested documents from using up the call stack. It holds
    // pointers into `document`, which must stay unchanged during the walk.
    std::vector<const nlohmann::json*> stack{&document};
    while (!stack.empty()) {
        const nlohmann::json& node = *stack.back();
        stack.pop_back();
        if (!node.is_object())
            continue;
        if (const auto type = node.find("type"); type != node.end() && *type == "noteReference")
            if (auto target = target_of(node))
                targets.push_back(std::move(*target));
        const auto children = node.find("content");
        if (children == node.end() || !children->is_array())
            continue;
        // Pushed in reverse because the stack pops the last entry first: for children A, B the
        // order is push B, push A, then A and its whole subtree are visited before B.
        for (auto child = children->rbegin(); child != children->rend(); ++child)
            stack.push_back(&*child);
    }
    return targets;
}

Result<std::vector<LegacyAssociation>> load_legacy_todo_associations(store::Store& store,
                                                                     const privacy::PrivacyLayer& privacy) {
    (void)privacy.enforce_privacy_idle_lock(store.privacy());
    // An empty step_id selects the to-do's own remark, and the join drops remarks whose to-do is
    // gone. The instr test only narrows the rows by text; parsing decides whether a reference is
    // valid.
    auto rows = prepare_bound(store,
                              "SELECT d.todo_id, t.category_id, d.content FROM todo_local_remark_documents d "
                              "JOIN todos t ON t.id = d.todo_id "
                              "WHERE d.step_id = '' AND instr(d.content, '\"noteReference\"') > 0 "
                              "ORDER BY d.todo_id",
                              {});
    if (!rows)
        return std::unexpected(rows.error());
    std::vector<LegacyAssociation> associations;
    while (true) {
        auto row = rows->step();
        if (!row)
            return std::unexpected(database_text(row.error()));
        if (!*row)
            return associations;
        // Depends on the idle rule having run at the start of the function, so that a list whose
        // unlock has just expired is already treated as locked.
        if (!privacy::ensure_note_unlocked(store.privacy(), rows->column_text(1)))
            continue;
        const auto document = rich_document(rows->column_text_view(2));
        if (document.is_discarded())
            continue;
        auto targets = legacy_reference_targets(document);
        // A row can pass the text match and still hold no valid target, for example when its only
        // reference has a blank label; such a to-do is left out.
        if (!targets.empty())
            associations.push_back({rows->column_text(0), std::move(targets)});
    }
}

std::string legacy_associations_json(const std::vector<LegacyAssociation>& associations) {
    nlohmann::ordered_json reply = nlohmann::ordered_json::array();
    for (const LegacyAssociation& association : associations) {
        nlohmann::ordered_json targets = nlohmann::ordered_json::array();
        for (const LegacyTarget& target : association.targets) {
            nlohmann::ordered_json address{{"kind", target.kind}, {"id", target.id}};
            if (target.kind == "note")
                address["entryId"] = target.entry_id ? nlohmann::ordered_json(*target.entry_id) : nullptr;
            targets.push_back(std::move(address));
        }
        reply.push_back({{"todoId", association.todo_id}, {"targets", std::move(targets)}});
    }
    return reply.dump();
}

}  // namespace quorvelle::notes
